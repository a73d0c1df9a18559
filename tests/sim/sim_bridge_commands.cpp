// The bridge's stored command state: what its firmware holds for the numbered device commands
// that the exported functions send. Every command answers with its state (class, number); a
// command that sets something stores it where the command that reads it back finds it, in that
// command's reply form, so a host can set a value and read it back. This table is the
// simulated firmware's own; it does not come from the library's command table.
#include "sim/sim_bridge.h"

#include <algorithm>
#include <map>
#include <memory>

namespace kvx::sim {

namespace {

uint32_t le16(const Bytes &b, size_t at)
{
    return at + 2 <= b.size() ? uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 : 0;
}

uint32_t le32(const Bytes &b, size_t at)
{
    return at + 4 <= b.size() ? le16(b, at) | le16(b, at + 2) << 16 : 0;
}

Bytes le32Bytes(uint32_t v)
{
    return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
}

// The first n request bytes, zero-filled when the request is shorter.
Bytes head(const Bytes &request, size_t n)
{
    Bytes b(n, 0);
    std::copy_n(request.begin(), std::min(n, request.size()), b.begin());
    return b;
}

// Values kept per channel or per pin, which the test reaches only through the commands.
struct Held {
    std::map<uint32_t, uint32_t> pwmFreq;
    std::map<uint32_t, uint32_t> pwmDuty;
    std::map<uint32_t, uint8_t> gpio;
    size_t tableCursor[3] = {0, 0, 0};  // commands 87, 88, 89
};

}  // namespace

void SimBridge::installCommandState()
{
    auto held = std::make_shared<Held>();
    const uint32_t c1 = 1;

    // Setters whose value a getter reads back: setter number, getter number, bytes kept.
    struct Link {
        uint32_t cls, set, get;
        size_t width;
    };
    static const Link links[] = {
        {1, 8, 116, 1}, {1, 9, 117, 1},   {1, 10, 11, 2},   {1, 12, 13, 2},   {1, 16, 17, 2},
        {1, 38, 39, 2}, {1, 40, 41, 2},   {1, 42, 43, 2},   {1, 44, 45, 1},   {1, 46, 47, 1},
        {1, 48, 49, 1}, {1, 50, 51, 4},   {1, 52, 53, 1},   {1, 77, 78, 1},   {1, 81, 82, 32},
        {1, 85, 86, 1}, {1, 102, 103, 2}, {1, 112, 113, 2}, {1, 142, 141, 8}, {2, 2, 3, 1},
    };
    for (const Link &l : links) {
        const Link link = l;
        setHandler(link.cls, link.set, [link](SimBridge &b, const DeviceCommand &cmd) {
            b.state(link.cls, link.get) = head(cmd.request, link.width);
            return b.state(link.cls, link.set);
        });
    }

    // Serial number: u32 count and the text; read back as a counted text.
    setHandler(c1, 79, [](SimBridge &b, const DeviceCommand &cmd) {
        const uint32_t n = std::min<uint32_t>(le32(cmd.request, 0), 124);
        Bytes text = le32Bytes(n);
        const Bytes body = head(
            Bytes(cmd.request.begin() + std::min<size_t>(4, cmd.request.size()), cmd.request.end()),
            n);
        text.insert(text.end(), body.begin(), body.end());
        b.state(1, 80) = text;
        return b.state(1, 79);
    });
    // CDC switch: u32 1, u8 on; its reader answers the switch byte at offset 4.
    setHandler(c1, 104, [](SimBridge &b, const DeviceCommand &cmd) {
        b.state(1, 139) = head(cmd.request, 5);
        return b.state(1, 104);
    });

    // Colour settings by selector: the setter carries (selector, value).
    for (uint32_t get : {121u, 123u}) {
        setHandler(c1, get + 1, [get](SimBridge &b, const DeviceCommand &cmd) {
            const Bytes r = head(cmd.request, 2);
            Bytes &table = b.state(1, get);
            if (table.size() <= r[0])
                table.resize(size_t(r[0]) + 1, 0);
            table[r[0]] = r[1];
            return b.state(1, get + 1);
        });
        setHandler(c1, get, [get](SimBridge &b, const DeviceCommand &cmd) {
            const uint8_t selector = head(cmd.request, 1)[0];
            const Bytes &table = b.state(1, get);
            return Bytes{selector < table.size() ? table[selector] : uint8_t(0)};
        });
    }

    // Counted texts: the device holds u32 length and text; the request caps what it answers.
    for (uint32_t n : {95u, 97u, 106u, 108u}) {
        setHandler(c1, n, [n](SimBridge &b, const DeviceCommand &cmd) {
            const Bytes &text = b.state(1, n);
            const uint32_t held =
                std::min<uint32_t>(le32(text, 0), uint32_t(text.size() > 4 ? text.size() - 4 : 0));
            const uint32_t count = std::min(held, le32(cmd.request, 0));
            Bytes reply = le32Bytes(count);
            reply.insert(reply.end(), text.begin() + 4, text.begin() + 4 + count);
            return reply;
        });
    }

    // Status-byte commands answer 1 (success) until a test stores another status.
    for (uint32_t n : {71u, 72u, 73u, 74u, 90u, 91u, 92u, 93u})
        state(c1, n) = {1};
    state(c1, 27) = {1};
    state(c1, 28) = {1};

    // PWM: (u16 channel, u32 value) per channel; the getters answer status and the value.
    auto pwm = [held](bool duty) {
        return [held, duty](SimBridge &b, const DeviceCommand &cmd) {
            auto &values = duty ? held->pwmDuty : held->pwmFreq;
            values[le16(cmd.request, 0)] = le32(cmd.request, 2);
            return b.state(1, duty ? 73 : 71);
        };
    };
    auto pwmGet = [held](bool duty) {
        return [held, duty](SimBridge &b, const DeviceCommand &cmd) {
            auto &values = duty ? held->pwmDuty : held->pwmFreq;
            Bytes reply = head(b.state(1, duty ? 74 : 72), 1);
            const Bytes v = le32Bytes(values[le16(cmd.request, 0)]);
            reply.insert(reply.end(), v.begin(), v.end());
            return reply;
        };
    };
    setHandler(c1, 71, pwm(false));
    setHandler(c1, 73, pwm(true));
    setHandler(c1, 72, pwmGet(false));
    setHandler(c1, 74, pwmGet(true));

    // GPIO: (a, b, value) sets a pin, (a, b) reads it.
    setHandler(c1, 91, [held](SimBridge &b, const DeviceCommand &cmd) {
        const Bytes r = head(cmd.request, 3);
        held->gpio[uint32_t(r[0]) << 8 | r[1]] = r[2];
        return b.state(1, 91);
    });
    setHandler(c1, 90, [held](SimBridge &b, const DeviceCommand &cmd) {
        const Bytes r = head(cmd.request, 2);
        return Bytes{head(b.state(1, 90), 1)[0], held->gpio[uint32_t(r[0]) << 8 | r[1]]};
    });
    // LSADC: state byte 0 is the status, byte 1 + channel that channel's value.
    setHandler(c1, 92, [](SimBridge &b, const DeviceCommand &cmd) {
        const Bytes &s = b.state(1, 92);
        const size_t at = size_t(head(cmd.request, 1)[0]) + 1;
        return Bytes{head(s, 1)[0], at < s.size() ? s[at] : uint8_t(0)};
    });

    // EDID flash area: seven tables of 512 bytes, read by (u16 offset, u16 length). A burned
    // "EDID_Flash" package replaces it.
    state(c1, 84).assign(kEdidFlashSize, 0);
    setHandler(c1, 84, [](SimBridge &b, const DeviceCommand &cmd) {
        const auto flash = b.flash();
        const auto burned = flash.find("EDID_Flash");
        const Bytes &area = burned != flash.end() ? burned->second : b.state(1, 84);
        const size_t offset = le16(cmd.request, 0);
        const size_t length = le16(cmd.request, 2);
        Bytes reply(length, 0);
        for (size_t i = 0; i < length && offset + i < area.size(); ++i)
            reply[i] = area[offset + i];
        return reply;
    });

    // DDC receiver table (written by 87, read by 88) and transmitter table (read by 89), moved
    // in chunks with the header (last, 0, u16 chunk length, u16 table size); the position
    // advances per chunk and starts again after the last one.
    auto table = [held](uint32_t number, uint32_t store, size_t slot) {
        return [held, number, store, slot](SimBridge &b, const DeviceCommand &cmd) {
            const Bytes h = head(cmd.request, 6);
            const size_t chunk = le16(h, 2);
            size_t &at = held->tableCursor[slot];
            Bytes &t = b.state(1, store);
            Bytes reply;
            if (number == 87) {
                if (t.size() < at + chunk)
                    t.resize(at + chunk, 0);
                for (size_t i = 0; i < chunk && 6 + i < cmd.request.size(); ++i)
                    t[at + i] = cmd.request[6 + i];
                reply = b.state(1, 87);
            } else {
                reply.assign(chunk, 0);
                for (size_t i = 0; i < chunk && at + i < t.size(); ++i)
                    reply[i] = t[at + i];
            }
            at = h[0] ? 0 : at + chunk;
            return reply;
        };
    };
    setHandler(c1, 87, table(87, 88, 0));
    setHandler(c1, 88, table(88, 88, 1));
    setHandler(c1, 89, table(89, 89, 2));
}

}  // namespace kvx::sim
