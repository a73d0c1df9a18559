/*
 * Simulates the device end of a debug bridge: write feeds bytes in, take cuts them into frames,
 * and processFrame or processUpgradeFrame carries them out on simulated registers, I2C memory,
 * command state and flash. Ordinary answers are shaped by a plan (fault, delay, pieces) and queued
 * as timed pieces that read hands out once due; upgrade answers go out raw and follow a fault
 * table of their own. Requests and protocol errors are logged for the test to inspect. One
 * recursive mutex guards this state, so a callback run during a request can call the public
 * methods again.
 */
#include "sim/sim_bridge.h"

#include "platform/clock.h"

#include <QCryptographicHash>

#include <algorithm>
#include <cstring>

namespace kvx::sim {

namespace {

double nowMs() { return kvx::platform::monotonicMs(); }

uint32_t be32(const uint8_t *p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

uint32_t le32(const uint8_t *p)
{
    return uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
}

std::string hex2(uint32_t v)
{
    static const char digits[] = "0123456789abcdef";
    std::string s = "0x";
    s += digits[(v >> 4) & 0xF];
    s += digits[v & 0xF];
    return s;
}

// Device commands take the first bytes A0 to BF, which is class + 0x60 modulo 256 in reverse:
// class 1 travels as A1.
bool isDeviceType(uint8_t b) { return b >= 0xA0 && b <= 0xBF; }

}  // namespace

// ---------------------------------------------------------------- codec

uint8_t SimBridge::lrc(const uint8_t *data, size_t n)
{
    unsigned sum = 0;
    for (size_t i = 0; i < n; ++i)
        sum += data[i];
    // Chosen so that the whole frame, this byte included, sums to 0 modulo 256. For D1 00 the sum
    // is D1, which gives 2F; a sum of 0 gives 0x100, which the cast turns into 0.
    return uint8_t(0x100 - (sum & 0xFF));
}

Bytes SimBridge::frame(uint8_t command, const Bytes &payload)
{
    Bytes f;
    f.push_back(command);
    const size_t n = payload.size();
    // Payloads up to 127 bytes take a one-byte length. Longer ones set the top bit and spread 15
    // bits over two bytes, so 256 bytes are written as 81 00.
    if (n <= 0x7F) {
        f.push_back(uint8_t(n));
    } else {
        f.push_back(uint8_t(0x80 | ((n >> 8) & 0x7F)));
        f.push_back(uint8_t(n & 0xFF));
    }
    f.insert(f.end(), payload.begin(), payload.end());
    f.push_back(lrc(f.data(), f.size()));
    return f;
}

// Gives the total frame size, command and LRC included, or 0 while too few bytes are there to
// tell. The short form adds 3 to the payload length and the long form 4: 81 00 means 256 + 4 = 260
// bytes.
size_t SimBridge::frameLength(const uint8_t *data, size_t available)
{
    if (available < 2)
        return 0;
    if (!(data[1] & 0x80))
        return size_t(data[1]) + 3;
    if (available < 3)
        return 0;
    return ((size_t(data[1] & 0x7F) << 8) | data[2]) + 4;
}

Bytes SimBridge::Request::payload() const
{
    // The stored bytes can be a whole block with fill behind the frame, so the end is taken from
    // the length field. A frame that claims more than was stored gives an empty payload.
    const size_t t = frameLength(bytes.data(), bytes.size());
    if (t == 0 || t > bytes.size())
        return {};
    const size_t h = (bytes[1] & 0x80) ? 3 : 2;
    return Bytes(bytes.begin() + h, bytes.begin() + (t - 1));
}

Bytes SimBridge::deviceReplyPayload(const Bytes &data)
{
    // The count of leading zeros keeps the data at frame offset 4 in both length forms: 1 + 1 + 2
    // for the short one, 1 + 2 + 1 for the long one. With 125 bytes the payload is 127 and still
    // short; with 127 it is 128 and long.
    Bytes p(data.size() + 2 <= 127 ? 2 : 1, 0);
    p.insert(p.end(), data.begin(), data.end());
    return p;
}

Bytes SimBridge::deviceRequest(uint32_t commandClass, uint32_t number, const Bytes &request)
{
    // The command number goes first, low byte first, and counts towards the block length that
    // picks the length form below.
    Bytes block = {uint8_t(number), uint8_t(number >> 8), uint8_t(number >> 16),
                   uint8_t(number >> 24)};
    block.insert(block.end(), request.begin(), request.end());
    const size_t l = block.size();
    Bytes f;
    // The subtraction wraps on purpose: class 1 becomes A1, and answerDeviceCommand adds 0x60
    // again to get back to 1.
    f.push_back(uint8_t(commandClass - 0x60));
    // The length field also counts the zero bytes before the block, two in the short form and one
    // in the long form. A block of 125 gives length 127, the largest a single byte can carry.
    if (l <= 125) {
        f.push_back(uint8_t(l + 2));
        f.push_back(0);
        f.push_back(0);
    } else {
        f.push_back(uint8_t(0x80 | (((l + 1) >> 8) & 0x7F)));
        f.push_back(uint8_t((l + 1) & 0xFF));
        f.push_back(0);
    }
    f.insert(f.end(), block.begin(), block.end());
    f.push_back(lrc(f.data(), f.size()));
    return f;
}

// ---------------------------------------------------------------- byte interface

SimBridge::SimBridge() { installCommandState(); }

void SimBridge::write(Channel ch, const uint8_t *data, size_t length)
{
    // The handler is copied under the lock and called after it, so it can be replaced meanwhile
    // without affecting this call.
    std::function<void()> handler;
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        if (take(ch, data, length))
            handler = m_finishHandler;
    }
    // The restart touches the device around the bridge, so it runs outside the bridge's lock.
    if (handler)
        handler();
}

// Appends the bytes and carries out as many complete frames as the input holds; a partial frame
// stays for the next write. The result is true when one of the frames was an accepted upgrade
// finish, which makes write call the finish handler.
bool SimBridge::take(Channel ch, const uint8_t *data, size_t length)
{
    ChannelState &c = m_channels[ch];
    c.writes.push_back(length);
    if (data && length)
        c.input.insert(c.input.end(), data, data + length);
    bool finished = false;
    for (;;) {
        // The mode is tested again on each pass, so bytes left over after it ends are parsed as
        // ordinary frames within the same write.
        if (ch == Command && m_rawMode) {
            if (c.input.empty() || !takeRaw(c))
                return finished;
            continue;
        }
        // A lone 05 could still begin either kind of frame, so it is treated as an upgrade frame,
        // whose 138 bytes cannot be there yet, and the loop waits. The second byte then decides:
        // 80 means upgrade, anything else an ordinary frame.
        if (ch == Command && !c.input.empty()
            && (c.input[0] == 0x03
                || (c.input[0] == 0x05 && (c.input.size() < 2 || c.input[1] == 0x80)))) {
            // An upgrade frame: fixed length by its first byte.
            const size_t t = c.input[0] == 0x03 ? 4106 : 138;
            // Both sizes are an 8-byte header, the body and a 2-byte CRC: 8 + 4096 + 2 = 4106 for
            // data and 8 + 128 + 2 = 138 for control.
            if (c.input.size() < t)
                return finished;
            Bytes f(c.input.begin(), c.input.begin() + t);
            c.input.erase(c.input.begin(), c.input.begin() + t);
            // The call stands left of the || so that it runs even when an earlier frame in this
            // write has already set the flag.
            finished = processUpgradeFrame(ch, f) || finished;
            continue;
        }
        if (ch == Command) {
            const size_t t = frameLength(c.input.data(), c.input.size());
            if (t == 0 || c.input.size() < t)
                return finished;
            Bytes f(c.input.begin(), c.input.begin() + t);
            c.input.erase(c.input.begin(), c.input.begin() + t);
            processFrame(ch, f, t);
        } else {
            // The two extra channels carry one frame per fixed-size block, so nothing is parsed
            // until a full block has arrived, even if the frame in it is short.
            const size_t block = ch == Extra ? kExtraBlock : kExtraI2CBlock;
            if (c.input.size() < block)
                return finished;
            Bytes f(c.input.begin(), c.input.begin() + block);
            c.input.erase(c.input.begin(), c.input.begin() + block);
            const size_t t = frameLength(f.data(), f.size());
            // Such a block is logged but gets no answer and uses up no plan, so the caller sees
            // silence.
            if (t == 0 || t > block) {
                error("frame longer than its block");
                m_requests.push_back({ch, f});
                continue;
            }
            // The fill is checked for the error log alone; the frame is carried out either way,
            // and the log keeps the block with its fill.
            if (std::any_of(f.begin() + t, f.end(), [](uint8_t b) { return b != 0; }))
                error("fill after the frame is not zero");
            processFrame(ch, f, t);
        }
    }
}

size_t SimBridge::read(Channel ch, uint8_t *out, size_t max)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    ChannelState &c = m_channels[ch];
    if (c.output.empty() || !out || max == 0)
        return 0;
    // A call returns bytes from one piece at most, so the reader sees the splits a plan asks for.
    // A front piece that is not due yet reads as no data.
    Piece &p = c.output.front();
    if (p.dueMs > nowMs())
        return 0;
    const size_t n = std::min(max, p.bytes.size());
    std::memcpy(out, p.bytes.data(), n);
    p.bytes.erase(p.bytes.begin(), p.bytes.begin() + n);
    if (p.bytes.empty())
        c.output.pop_front();
    return n;
}

void SimBridge::purge(Channel ch)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    ChannelState &c = m_channels[ch];
    ++c.purges;
    // Half-received requests are dropped as well, so the next write starts on a frame boundary.
    c.input.clear();
    const double now = nowMs();
    // Pieces due later survive the purge, as a reply still on its way would: a delayed answer can
    // therefore turn up after the caller has purged and moved on.
    c.output.erase(std::remove_if(c.output.begin(), c.output.end(),
                                  [now](const Piece &p) { return p.dueMs <= now; }),
                   c.output.end());
}

void SimBridge::purgeAll()
{
    for (int ch = 0; ch < ChannelCount; ++ch)
        purge(Channel(ch));
}

size_t SimBridge::pending(Channel ch) const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    size_t n = 0;
    const double now = nowMs();
    for (const Piece &p : m_channels[ch].output)
        if (p.dueMs <= now)
            n += p.bytes.size();
    return n;
}

// ---------------------------------------------------------------- U2R mode

void SimBridge::setU2RMode(bool on)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_u2r = on;
}

void SimBridge::setPatternAcknowledged(bool on)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_patternAck = on;
}

std::vector<std::string> SimBridge::patterns() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_patterns;
}

std::string SimBridge::patternName(const Bytes &f, size_t t)
{
    static const std::pair<const char *, Bytes> known[] = {
        {"stop", {0xFF, 0x00, 0xFE, 0x01, 0xFC, 0x02, 0xFB, 0x03}},
        {"run", {0x00, 0xFF, 0x01, 0xFE, 0x02, 0xFC, 0x03, 0xFB}},
        {"standby stop", {0x03, 0xFB, 0x02, 0xFC, 0x01, 0xFE, 0x00, 0xFF}},
        {"standby run", {0xFB, 0x03, 0xFC, 0x02, 0xFE, 0x01, 0xFF, 0x00}},
    };
    // A pattern frame is exactly command, length byte, 8 payload bytes and LRC, 11 in all. Other
    // sizes return an empty name, which processFrame takes as unknown.
    if (t != 11 || f[1] != 8)
        return std::string();
    const Bytes payload(f.begin() + 2, f.begin() + 10);
    for (const auto &k : known)
        if (k.second == payload)
            return k.first;
    return std::string();
}

// ---------------------------------------------------------------- frames

void SimBridge::processFrame(Channel ch, const Bytes &f, size_t t)
{
    // Logged before the checks, so a test also finds the requests that are refused.
    m_requests.push_back({ch, f});
    const uint8_t cmd = f[0];
    // Taking the plan here uses up a queued one even if the frame is then refused for its LRC or
    // an unknown command. Those refusals are built from a fresh plan and do not follow the one
    // taken.
    const Plan plan = nextPlan();
    if (lrc(f.data(), t - 1) != f[t - 1]) {
        error("request LRC wrong: " + hex2(f[t - 1]) + " instead of " + hex2(lrc(f.data(), t - 1)));
        Plan refuse;
        refuse.fault = Fault::Kernel;
        refuse.kernelCode = 0x01;
        queueReplyWith(ch, cmd, {}, refuse);
        return;
    }
    // A refused request is not carried out.
    const bool execute = plan.fault != Fault::Kernel;
    Bytes payload;
    if (m_u2r && cmd == 0xD3) {
        const std::string name = patternName(f, t);
        if (name.empty()) {
            error("unknown pattern");
            Plan refuse;
            refuse.fault = Fault::Kernel;
            refuse.kernelCode = 0x01;
            queueReplyWith(ch, cmd, {}, refuse);
            return;
        }
        m_patterns.push_back(name);
        // A plan that refuses the request leaves the run state alone, yet the pattern is still
        // logged as received.
        if (execute)
            m_stopped = name == "stop" || name == "standby stop";
        // A pattern is acknowledged as a write is: D1 00 2F.
        if (m_patternAck)
            queueReplyWith(ch, 0xD1, {}, plan);
        return;
    }
    if (isDeviceType(cmd)) {
        payload = answerDeviceCommand(ch, f, t, execute);
    } else if (!answer(f, t, payload, execute)) {
        error("unknown command " + hex2(cmd));
        Plan refuse;
        refuse.fault = Fault::Kernel;
        refuse.kernelCode = 0x01;
        queueReplyWith(ch, cmd, {}, refuse);
        return;
    }
    // A code left while the command was being answered turns the reply into a refusal with that
    // code. It keeps the plan's delay and pieces, overrides the plan's fault, and is cleared so
    // that it serves one request.
    if (m_refuseCode) {
        Plan refuse = plan;
        refuse.fault = Fault::Kernel;
        refuse.kernelCode = m_refuseCode;
        m_refuseCode = 0;
        queueReplyWith(ch, cmd, {}, refuse);
        return;
    }
    // The cut comes before framing, so the shortened reply still has a matching length and LRC.
    // Device commands are exempt.
    if (!isDeviceType(cmd)) {
        auto limit = m_payloadLimits.find(cmd);
        if (limit != m_payloadLimits.end() && payload.size() > limit->second)
            payload.resize(limit->second);
    }
    queueReplyWith(ch, cmd, payload, plan);
}

// Carries out a bridge command and fills its reply payload. Malformed payloads log an error and
// still return true, which gives an empty acknowledge; false means that no branch knows the
// command. With execute false, the branches here read but change nothing.
bool SimBridge::answer(const Bytes &f, size_t t, Bytes &out, bool execute)
{
    const size_t h = (f[1] & 0x80) ? 3 : 2;
    const uint8_t *p = f.data() + h;
    // Payload length: the frame without its LRC and its header of 2 or 3 bytes.
    const size_t n = t - 1 - h;
    auto need = [&](size_t k, const char *what) {
        if (n >= k)
            return true;
        error(std::string(what) + ": payload too short");
        return false;
    };
    switch (f[0]) {
    case 0xC0:  // stop
        if (execute) {
            m_stopped = true;
            m_stopMode = n ? p[0] : 0;
        }
        return true;
    case 0xC1:  // run
        if (execute)
            m_stopped = false;
        return true;
    case 0xD0: {  // register read: 32-bit or 16-bit address, word count
        uint32_t address;
        size_t words;
        // The payload length tells the address forms apart: 4 address bytes and a count make 5, 2
        // address bytes and a count make 3. The count is in words, so 2 reads 8 bytes.
        if (n == 5) {
            address = be32(p);
            words = p[4];
        } else if (n == 3) {
            address = uint32_t(p[0]) << 8 | p[1];
            words = p[2];
        } else {
            error("D0 with payload length " + std::to_string(n));
            return true;
        }
        out = bytesLocked(address, words * 4);
        return true;
    }
    case 0xD1:  // register write, one word (U2R: every byte after the address)
        if (m_u2r) {
            // need runs first, so a short payload is logged even when the request is not to be
            // carried out.
            if (need(4, "D1") && execute)
                setBytesLocked(be32(p), Bytes(p + 4, p + n));
            return true;
        }
        if (!need(8, "D1"))
            return true;
        if (execute)
            setBytesLocked(be32(p), Bytes(p + 4, p + 8));
        return true;
    case 0xD2: {  // port read: byte count - 1, address
        if (!need(5, "D2"))
            return true;
        // The field holds the count less one, so 0 reads 1 byte and FF reads 256.
        out = bytesLocked(be32(p + 1), size_t(p[0]) + 1);
        return true;
    }
    case 0xD3: {  // port write: byte count - 1, address, words
        if (!need(5, "D3"))
            return true;
        const size_t count = size_t(p[0]) + 1;
        // Checked against the announced count before any byte is copied, because the copy below
        // would otherwise run past the payload.
        if (n < 5 + count) {
            error("D3 payload shorter than its byte count");
            return true;
        }
        if (execute)
            setBytesLocked(be32(p + 1), Bytes(p + 5, p + 5 + count));
        return true;
    }
    case 0xD4: {  // scattered read: m, m addresses
        if (!need(1, "D4"))
            return true;
        const size_t m = p[0];
        if (n < 1 + 4 * m) {
            error("D4 payload shorter than its count");
            return true;
        }
        for (size_t i = 0; i < m; ++i) {
            // Each address gives 4 bytes, appended in request order, so word i of the reply starts
            // at payload byte 4 * i.
            const Bytes w = bytesLocked(be32(p + 1 + 4 * i), 4);
            out.insert(out.end(), w.begin(), w.end());
        }
        return true;
    }
    case 0xD5: {  // scattered write: m, m pairs
        if (!need(1, "D5"))
            return true;
        const size_t m = p[0];
        if (n < 1 + 8 * m) {
            error("D5 payload shorter than its count");
            return true;
        }
        if (execute)
            for (size_t i = 0; i < m; ++i)
                setBytesLocked(be32(p + 1 + 8 * i), Bytes(p + 5 + 8 * i, p + 9 + 8 * i));
        // Pair i starts at payload offset 1 + 8 * i with its address, and its value follows 4
        // bytes later: for i = 1 the address is at 9 and the value at 13 to 16.
        return true;
    }
    case 0xE0: {  // I2C read: master, device, address, sub-address length, count
        if (!need(8, "E0"))
            return true;
        for (size_t i = 0; i < p[7]; ++i) {
            // Cells are keyed by device and full 32-bit address, so devices do not share memory.
            // The master number and the sub-address length have no influence, and a cell never
            // written reads as 0.
            auto it = m_i2c.find({p[1], be32(p + 2) + uint32_t(i)});
            out.push_back(it == m_i2c.end() ? 0 : it->second);
        }
        return true;
    }
    case 0xE1: {  // I2C write: master, device, address, sub-address length, count, data
        if (!need(8, "E1"))
            return true;
        const size_t count = p[7];
        if (n < 8 + count) {
            error("E1 payload shorter than its count");
            return true;
        }
        if (execute)
            for (size_t i = 0; i < count; ++i)
                m_i2c[{p[1], be32(p + 2) + uint32_t(i)}] = p[8 + i];
        return true;
    }
    default:
        // The service commands are tried only if the table commands do not claim the frame; a
        // false from both makes processFrame refuse it.
        return answerApTable(f, t, out, execute) || answerService(f, t, out, execute);
    }
}

Bytes SimBridge::answerDeviceCommand(Channel ch, const Bytes &f, size_t t, bool execute)
{
    // The data block starts at offset 4 in both length forms.
    const bool twoByte = f[1] & 0x80;
    // The smallest frame is 4 bytes ahead of the block, 4 of command number and the LRC. A shorter
    // one gets a reply without data, and nothing enters the command log.
    if (t < 9) {
        error("device command without a command number");
        return deviceReplyPayload({});
    }
    if ((!twoByte && (f[2] || f[3])) || (twoByte && f[3]))
        error("device command: the bytes before the data block are not zero");
    // The 5 bytes taken off are the 4 before the block and the LRC. The two checks below expect
    // short frames up to 125 and long ones from 127, which leaves 126 without a valid form.
    const size_t blockLen = t - 5;
    if (!twoByte && blockLen > 125)
        error("device command: one-byte length for a block of " + std::to_string(blockLen));
    if (twoByte && blockLen < 127)
        error("device command: two-byte length for a block of " + std::to_string(blockLen));
    DeviceCommand cmd;
    cmd.channel = ch;
    cmd.commandClass = uint8_t(f[0] + 0x60);
    cmd.number = le32(f.data() + 4);
    cmd.request.assign(f.begin() + 8, f.begin() + (t - 1));
    m_deviceCommands.push_back(cmd);
    const Key key{cmd.commandClass, cmd.number};
    // A raw payload wins over handler and state and goes out without the leading zeros, so a test
    // can send malformed replies. The handler does not run in that case.
    auto raw = m_rawPayloads.find(key);
    if (raw != m_rawPayloads.end())
        return raw->second;
    Bytes data;
    auto h = m_handlers.find(key);
    if (h != m_handlers.end()) {
        // A refused command does not run its handler, so the handler's side effects stay away too.
        if (execute) {
            Handler handler = h->second;  // a copy: the handler may replace itself
            data = handler(*this, cmd);
        }
    } else {
        // Without a handler the stored bytes are the reply. A command nobody set up gets an empty
        // entry here and answers with no data.
        data = m_state[key];
    }
    // With one leading zero, 126 bytes make a payload of 127, which frame sends in the short form
    // with the data at offset 3; with two zeros it would be 128, in the long form with the data at
    // offset 5. Neither lands on offset 4.
    if (data.size() == 126)
        error("reply data of 126 bytes has no encoding");
    return deviceReplyPayload(data);
}

void SimBridge::queueReplyWith(Channel ch, uint8_t cmd, const Bytes &payload, const Plan &plan)
{
    Bytes f;
    switch (plan.fault) {
    case Fault::Silence:
        return;
    case Fault::Kernel:
        // A refusal carries the inverted command byte and a one-byte code: D0 refused with code 1
        // goes out as 2F 01 01 CF.
        f = frame(uint8_t(~cmd), {plan.kernelCode});
        break;
    case Fault::WrongFirstByte:
        // The LRC is computed over the altered byte, so the frame is otherwise valid and the first
        // byte is all the receiver can object to.
        f = frame(uint8_t(cmd ^ 0x55), payload);
        break;
    case Fault::BadLrc:
        f = frame(cmd, payload);
        f.back() = uint8_t(f.back() + 1);
        break;
    case Fault::None:
        f = frame(cmd, payload);
        break;
    }
    // Trailing bytes come after the LRC and are split and delayed together with the frame.
    f.insert(f.end(), plan.trailing.begin(), plan.trailing.end());
    queuePieces(ch, f, plan);
}

void SimBridge::queuePieces(Channel ch, const Bytes &f, const Plan &plan)
{
    // Splits the bytes by the plan's sizes, with the gap added after each piece. For 10 bytes,
    // sizes 3 and 4 and a gap of 5 ms, 3 bytes come at the start time, 4 after 5 ms and the
    // remaining 3 after 10 ms.
    double due = nowMs() + plan.delayMs;
    std::vector<Piece> pieces;
    size_t at = 0;
    for (size_t size : plan.pieces) {
        if (at >= f.size())
            break;
        const size_t n = std::min(size, f.size() - at);
        pieces.push_back({Bytes(f.begin() + at, f.begin() + (at + n)), due});
        at += n;
        due += plan.gapMs;
    }
    if (at < f.size())
        pieces.push_back({Bytes(f.begin() + at, f.end()), due});
    // Replies come out in the order they are due; a late one lets later ones pass.
    auto &out = m_channels[ch].output;
    for (const Piece &piece : pieces) {
        // upper_bound places a piece behind those with the same due time, so pieces without a gap
        // keep their order.
        auto pos = std::upper_bound(out.begin(), out.end(), piece.dueMs,
                                    [](double d, const Piece &p) { return d < p.dueMs; });
        out.insert(pos, piece);
    }
}

SimBridge::Plan SimBridge::nextPlan()
{
    // Queued plans are used once each, in order; the default plan then applies for as long as the
    // queue is empty.
    if (m_plans.empty())
        return m_defaultPlan;
    Plan p = m_plans.front();
    m_plans.pop_front();
    return p;
}

void SimBridge::error(const std::string &text) { m_errors.push_back(text); }

// ---------------------------------------------------------------- knobs

void SimBridge::queuePlan(const Plan &plan, int times)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    for (int i = 0; i < times; ++i)
        m_plans.push_back(plan);
}

void SimBridge::queueFault(Fault fault, int times)
{
    Plan p;
    p.fault = fault;
    queuePlan(p, times);
}

void SimBridge::setDefaultPlan(const Plan &plan)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_defaultPlan = plan;
}

void SimBridge::clearPlans()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_plans.clear();
    m_defaultPlan = Plan();
}

// ---------------------------------------------------------------- memory

void SimBridge::setBytesLocked(uint32_t address, const Bytes &bytes)
{
    // The mask is applied to each byte's address, so a block that crosses the end of the masked
    // range wraps to its start. With mask 0xFFFF, a byte for 0x12345678 lands at 0x5678.
    for (size_t i = 0; i < bytes.size(); ++i)
        m_memory[(address + uint32_t(i)) & m_addressMask] = bytes[i];
    // Runs after the bytes are stored, so the hook can read the new contents, and with the bridge
    // locked. It gets the masked start address, and it also fires for values a test loads through
    // setWord or setBytes.
    if (m_writeHook)
        m_writeHook(address & m_addressMask, bytes);
}

void SimBridge::setAddressMask(uint32_t mask)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_addressMask = mask;
}

void SimBridge::setRegisterWriteHook(std::function<void(uint32_t, const Bytes &)> hook)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_writeHook = std::move(hook);
}

Bytes SimBridge::bytesLocked(uint32_t address, size_t count) const
{
    // Starts out as zeros, so bytes never written read as 0 and the result has the requested
    // length.
    Bytes out(count, 0);
    for (size_t i = 0; i < count; ++i) {
        auto it = m_memory.find((address + uint32_t(i)) & m_addressMask);
        if (it != m_memory.end())
            out[i] = it->second;
    }
    return out;
}

void SimBridge::setWord(uint32_t address, uint32_t value)
{
    // Registers are stored big-endian: 0x12345678 is kept as 12 34 56 78, the order in which D0
    // returns it and word reads it back.
    setBytes(address,
             {uint8_t(value >> 24), uint8_t(value >> 16), uint8_t(value >> 8), uint8_t(value)});
}

uint32_t SimBridge::word(uint32_t address) const { return be32(bytes(address, 4).data()); }

void SimBridge::setBytes(uint32_t address, const Bytes &bytes)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    setBytesLocked(address, bytes);
}

Bytes SimBridge::bytes(uint32_t address, size_t count) const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return bytesLocked(address, count);
}

void SimBridge::setI2CBytes(uint8_t deviceId, uint32_t address, const Bytes &bytes)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    for (size_t i = 0; i < bytes.size(); ++i)
        m_i2c[{deviceId, address + uint32_t(i)}] = bytes[i];
}

Bytes SimBridge::i2cBytes(uint8_t deviceId, uint32_t address, size_t count) const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    Bytes out(count, 0);
    for (size_t i = 0; i < count; ++i) {
        auto it = m_i2c.find({deviceId, address + uint32_t(i)});
        if (it != m_i2c.end())
            out[i] = it->second;
    }
    return out;
}

// ---------------------------------------------------------------- device commands

void SimBridge::setHandler(uint32_t commandClass, uint32_t number, Handler handler)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_handlers[{commandClass, number}] = std::move(handler);
}

void SimBridge::setReply(uint32_t commandClass, uint32_t number, const Bytes &data)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // A handler takes precedence over stored data, so it has to go for the new reply to be used. A
    // raw payload set for the same command stays in force.
    m_handlers.erase({commandClass, number});
    m_state[{commandClass, number}] = data;
}

void SimBridge::setRawPayload(uint32_t commandClass, uint32_t number, const Bytes &payload)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_rawPayloads[{commandClass, number}] = payload;
}

Bytes &SimBridge::state(uint32_t commandClass, uint32_t number)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // Creates an empty entry when there is none. This is the data the command answers with when no
    // handler or raw payload is set, so changes made through the reference show in later replies.
    return m_state[{commandClass, number}];
}

// ---------------------------------------------------------------- log

std::vector<SimBridge::Request> SimBridge::requests() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_requests;
}

std::vector<SimBridge::DeviceCommand> SimBridge::deviceCommands() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_deviceCommands;
}

std::vector<size_t> SimBridge::writeSizes(Channel ch) const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_channels[ch].writes;
}

std::vector<std::string> SimBridge::requestErrors() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_errors;
}

bool SimBridge::stopped() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_stopped;
}

uint8_t SimBridge::lastStopMode() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_stopMode;
}

int SimBridge::purgeCount(Channel ch) const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_channels[ch].purges;
}

void SimBridge::clearLog()
{
    // Clears the request, command, pattern and error logs and the channel counters. Upgrade
    // frames, the finish count, memory, queued plans and unread replies stay.
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_requests.clear();
    m_deviceCommands.clear();
    m_patterns.clear();
    m_errors.clear();
    for (ChannelState &c : m_channels) {
        c.writes.clear();
        c.purges = 0;
    }
}

}  // namespace kvx::sim

// ---------------------------------------------------------------- upgrade handler

namespace kvx::sim {

namespace {

uint16_t le16(const uint8_t *p) { return uint16_t(p[0] | p[1] << 8); }

// The command word of a control frame: the ASCII bytes from offset 8 up to the first zero.
std::string controlWord(const Bytes &f)
{
    std::string w;
    // The word field spans offsets 8 to 19, so a 12-character word such as "enter_rescue" fills it
    // without a closing zero. The shorter "upgrade" ends at 15, which leaves 16 onwards for its
    // sub-command.
    for (size_t i = 8; i < 20 && f[i]; ++i)
        w += char(f[i]);
    return w;
}

Bytes sha256Of(const Bytes &data)
{
    const QByteArray digest = QCryptographicHash::hash(
        QByteArray(reinterpret_cast<const char *>(data.data()), int(data.size())),
        QCryptographicHash::Sha256);
    return Bytes(digest.begin(), digest.end());
}

}  // namespace

uint16_t SimBridge::upgradeCrc(const uint8_t *data, size_t n)
{
    // Long division of the message, MSB first, by x^16 + x^12 + x^5 + 1.
    uint32_t reg = 0;
    for (size_t i = 0; i < n; ++i)
        for (int bit = 7; bit >= 0; --bit) {
            reg = (reg << 1) | ((data[i] >> bit) & 1u);
            // Bit 16 is the bit just pushed out of the 16-bit remainder; the constant includes it,
            // so the XOR also clears it.
            if (reg & 0x10000)
                reg ^= 0x11021;
        }
    // Sixteen zero bits follow the message, as the division requires. The single byte 01 ends up
    // as x^16 and gives 0x1021; an empty message gives 0.
    for (int bit = 0; bit < 16; ++bit) {
        reg <<= 1;
        if (reg & 0x10000)
            reg ^= 0x11021;
    }
    return uint16_t(reg);
}

std::string SimBridge::upgradeKey(uint16_t sub)
{
    static const char digits[] = "0123456789abcdef";
    std::string key = "upgrade:0x";
    // Takes four digits from the top one down, so 0xEE01 becomes "upgrade:0xee01", the key under
    // which setUpgradeFault must register a fault for it.
    for (int shift = 12; shift >= 0; shift -= 4)
        key += digits[(sub >> shift) & 0xF];
    return key;
}

void SimBridge::queueRaw(Channel ch, const Bytes &bytes)
{
    // Sent as it is, without frame or LRC, and due at once: the plans used for ordinary replies
    // have no effect on upgrade answers.
    m_channels[ch].output.push_back({bytes, nowMs()});
}

// Checks one upgrade frame, carries it out and queues the answer. Bodies start at offset 8, with
// the CRC right behind them. The order is check, act, then pick the reply, so a forced fault
// changes what the sender hears and not what the device did. Returns true for an accepted finish.
bool SimBridge::processUpgradeFrame(Channel ch, const Bytes &f)
{
    UpgradeFrame record;
    record.data = f[0] == 0x03;
    record.bytes = f;
    std::string key;
    bool crcOk;
    if (record.data) {
        key = "data";
        // This CRC covers the full 4096 bytes, padding included; the one from the control infos,
        // checked further down, covers the chunk alone.
        crcOk = upgradeCrc(&f[8], 4096) == le16(&f[4104]);
    } else {
        record.word = controlWord(f);
        if (record.word == "upgrade")
            record.sub = le16(&f[16]);
        key = record.word == "upgrade" ? upgradeKey(record.sub) : record.word;
        crcOk = upgradeCrc(&f[8], 128) == le16(&f[136]) && f[2] == 1;
    }
    m_upgradeFrames.push_back(record);

    // The device's answer: the acknowledge, or a refusal with an error number.
    uint16_t errorNumber = 0;
    auto refuse = [&](uint16_t number, const std::string &why) {
        error(why);
        // Each reason is logged, but the first number is kept for the reply. A start with both a
        // flash offset and too large a size logs two errors and answers 0x0302.
        if (!errorNumber)
            errorNumber = number;
    };
    if (!crcOk)
        refuse(0x0101, key + ": frame CRC wrong");

    bool finished = false;
    uint32_t value = 0;
    if (!errorNumber) {
        PackageInProgress &p = m_package;
        if (record.data) {
            // Each data frame needs its own control infos first, because they carry the length,
            // CRC and offset it is checked against.
            if (!p.open || !p.chunkAnnounced) {
                refuse(0x0201, "data frame without a package or control infos");
            } else {
                const uint8_t *chunk = &f[8];
                if (upgradeCrc(chunk, p.chunkLength) != p.chunkCrc)
                    refuse(0x0202, "chunk CRC differs from the control infos");
                else if (p.chunkOffset != p.data.size())
                    refuse(0x0203, "chunk out of order");
                else if (std::any_of(chunk + p.chunkLength, chunk + 4096,
                                     [](uint8_t b) { return b; }))
                    refuse(0x0204, "chunk padding not zero");
                else {
                    p.data.insert(p.data.end(), chunk, chunk + p.chunkLength);
                    // Cleared on acceptance alone, so after a refusal the same chunk can be sent
                    // again without new control infos.
                    p.chunkAnnounced = false;
                }
            }
        } else if (record.word == "enter_rescue") {
            m_rescue = true;
        } else if (record.word == "regrd" || record.word == "regwr") {
            // The frame holds the address and value low byte first while the memory is big-endian,
            // hence the reversed order: 78 56 34 12 in the frame is stored as 12 34 56 78.
            const uint32_t address = le32(&f[16]);
            if (record.word == "regwr")
                setBytesLocked(address, {f[23], f[22], f[21], f[20]});
            else {
                const Bytes b = bytesLocked(address, 4);
                value = be32(b.data());
            }
        } else if (record.word == "upgrade") {
            const uint8_t *fields = &f[24];
            const uint16_t sub = record.sub;
            auto startPackage = [&](bool named, bool impData) {
                // A start drops a package that was still in progress, with its collected data and
                // any announced chunk.
                p = PackageInProgress();
                p.open = true;
                p.impData = impData;
                // An unnamed package has no size or digest to announce, so it gets a fixed name,
                // and donePackage stores it without those two checks.
                if (!named) {
                    p.name = "firmware";
                    return;
                }
                // The 64 bytes of fields are name (16), size (4), room (4), digest (32), offset
                // (4), 2 more bytes and a CRC over the 62 before it.
                if (upgradeCrc(fields, 62) != le16(fields + 62)) {
                    refuse(0x0301, "package start: field CRC wrong");
                    p.open = false;
                    return;
                }
                // A name of 16 characters has no closing zero, so the loop is bounded by the field
                // as well.
                for (int i = 0; i < 16 && fields[i]; ++i)
                    p.name += char(fields[i]);
                p.size = le32(fields + 16);
                p.sha.assign(fields + 24, fields + 56);
                p.spiOffset = impData ? le32(fields + 56) : 0;
                if (!impData && le32(fields + 56) != 0)
                    refuse(0x0302, "file package carries a flash offset");
                if (p.size > le32(fields + 20))
                    refuse(0x0303, "package larger than its room");
            };
            auto donePackage = [&](bool named, bool impData) {
                // The done must be of the same kind as the start: a package begun with 0xEE03
                // cannot be closed by 0xEE08.
                if (!p.open || p.impData != impData) {
                    refuse(0x0401, "done without its start");
                    return;
                }
                if (named && (p.data.size() != p.size || sha256Of(p.data) != p.sha)) {
                    refuse(0x0402, "package size or digest differs from its start");
                    return;
                }
                // Stored under its name, so a later package of the same name replaces it. The
                // flash changes here and not while chunks arrive, so an unfinished package leaves
                // no trace.
                m_flash[p.name] = p.data;
                if (impData)
                    m_flashOffsets[p.name] = p.spiOffset;
                // Closes the package; a repeated done is then refused with 0x0401.
                p = PackageInProgress();
            };
            // The finish is exempt, so it is accepted outside rescue mode too and still counts.
            if (!m_rescue && sub != 0xEE06)
                refuse(0x0001, "upgrade command outside rescue mode");
            else
                switch (sub) {
                case 0xEE00:
                    if (upgradeCrc(fields, 10) != le16(fields + 10))
                        refuse(0x0501, "control infos: field CRC wrong");
                    else if (!p.open || le16(fields) == 0 || le16(fields) > 4096)
                        refuse(0x0502, "control infos without a package or with a bad length");
                    else {
                        p.chunkLength = le16(fields);
                        p.chunkCrc = le16(fields + 2);
                        p.chunkOffset = le32(fields + 4);
                        p.chunkAnnounced = true;
                    }
                    break;
                case 0xEE01:
                    startPackage(false, false);
                    break;
                case 0xEE02:
                    donePackage(false, false);
                    break;
                case 0xEE03:
                    startPackage(true, false);
                    break;
                case 0xEE04:
                    donePackage(true, false);
                    break;
                case 0xEE07:
                    startPackage(true, true);
                    break;
                case 0xEE08:
                    donePackage(true, true);
                    break;
                case 0xEE05:
                    // Until a test sets an expected hash, the one in the frame is not compared.
                    if (!m_keyHash.empty() && Bytes(fields, fields + 32) != m_keyHash)
                        refuse(0x0601, "key hash differs");
                    break;
                case 0xEE0B:
                    if (!m_forceAllowed)
                        refuse(0x0701, "force upgrade refused");
                    break;
                case 0xEE06:
                    // Leaves rescue mode and reports the finish up to write, which calls the
                    // finish handler once the lock is released. Package and flash contents stay as
                    // they are.
                    m_rescue = false;
                    ++m_finishCount;
                    finished = true;
                    break;
                default:
                    refuse(0x0801, "unknown upgrade sub-command");
                }
        } else {
            refuse(0x0901, "unknown command word '" + record.word + "'");
        }
    }

    // The reply, unless a fault knob replaces it. The finish is never answered.
    if (record.word == "upgrade" && record.sub == 0xEE06)
        return finished;
    UpgradeReply reply = errorNumber ? UpgradeReply::Nak : UpgradeReply::Ack;
    auto fault = m_upgradeFaults.find(key);
    // A count of 0 means used up, a negative one never runs out. The forced reply can go either
    // way: an Ack hides a real refusal, and a Nak puts the fault's number in place of the real
    // one.
    if (fault != m_upgradeFaults.end() && fault->second.times != 0) {
        reply = fault->second.reply;
        if (reply == UpgradeReply::Nak)
            errorNumber = fault->second.errorNumber;
        if (fault->second.times > 0)
            --fault->second.times;
    }
    if (reply == UpgradeReply::Silence)
        return finished;
    const bool ack = reply == UpgradeReply::Ack;
    // Entering rescue is acknowledged with the single byte 06, unlike the three bytes used below.
    // A refusal stays silent.
    if (record.word == "enter_rescue") {
        if (ack)
            queueRaw(ch, {6});
        return finished;
    }
    // The error number goes low byte first, so refusal 0x0201 is sent as 15 01 02 and an
    // acknowledge as 06 00 00.
    Bytes out = {uint8_t(ack ? 6 : 0x15), uint8_t(ack ? 0 : errorNumber & 0xFF),
                 uint8_t(ack ? 0 : errorNumber >> 8)};
    if (record.word == "regrd") {
        // A register read answers with 12 bytes, refused or not, and has the value at offsets 8 to
        // 11, low byte first.
        out.resize(12, 0);
        out[8] = uint8_t(value), out[9] = uint8_t(value >> 8), out[10] = uint8_t(value >> 16),
        out[11] = uint8_t(value >> 24);
    }
    queueRaw(ch, out);
    return finished;
}

void SimBridge::setUpgradeFault(const std::string &key, UpgradeReply reply, int times,
                                uint16_t errorNumber)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // Replaces an earlier fault for the key along with its remaining count. The key is "data", the
    // control word, or the form upgradeKey gives for upgrade sub-commands.
    m_upgradeFaults[key] = {reply, times, errorNumber};
}

void SimBridge::clearUpgradeFaults()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_upgradeFaults.clear();
}

void SimBridge::setKeyHash(const Bytes &sha256)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_keyHash = sha256;
}

void SimBridge::setForceUpgradeAllowed(bool allowed)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_forceAllowed = allowed;
}

void SimBridge::setUsbConnection(uint32_t index, uint16_t vid, uint16_t pid)
{
    auto word = [](uint32_t v) {
        return Bytes{uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    };
    // Sets the replies to three class 1 commands through setReply, which also removes handlers set
    // for them. Numbers go low byte first: index 3 becomes 03 00 00 00, and a vid of 0x1234
    // becomes 02 00 00 00 34 12.
    setReply(1, 64, word(index));
    setReply(1, 23, {2, 0, 0, 0, uint8_t(vid), uint8_t(vid >> 8)});
    setReply(1, 25, {2, 0, 0, 0, uint8_t(pid), uint8_t(pid >> 8)});
}

void SimBridge::setFinishHandler(std::function<void()> handler)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // write calls the handler at most once, after all the bytes it was given are processed, even
    // if they hold several finish frames.
    m_finishHandler = std::move(handler);
}

bool SimBridge::inRescue() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_rescue;
}

std::map<std::string, Bytes> SimBridge::flash() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // Returned as a copy, so a test can examine it while another thread keeps writing to the
    // bridge. Packages appear here once their done was accepted.
    return m_flash;
}

std::map<std::string, uint32_t> SimBridge::flashOffsets() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_flashOffsets;
}

std::vector<SimBridge::UpgradeFrame> SimBridge::upgradeFrames() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_upgradeFrames;
}

int SimBridge::finishCount() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_finishCount;
}

}  // namespace kvx::sim
