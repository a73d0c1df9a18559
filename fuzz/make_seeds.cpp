// Writes the generated seeds of the fuzz targets (fuzz/corpus/<target>/gen-*): upgrade images,
// carrier replies and request frames, built with the simulated bridge's own codec and the
// image writer of the simulated devices. Run once after a format changes:
//   build-fuzz/fuzz/kvxio_fuzz_seeds fuzz/corpus
#include <cstdio>
#include <string>
#include <vector>

#include <QByteArray>
#include <QDir>
#include <QFile>

#include "sim/sim_bridge.h"
#include "sim/sim_image.h"

using kvx::sim::Bytes;
using kvx::sim::SimBridge;

namespace {

// Set once in main, before the first put, which builds every output path from it.
QString g_root;

// A file of the same name is truncated, so a second run replaces its seeds, while a seed that has
// been renamed or dropped here leaves its old file behind. A failure ends the whole program with
// status 1 and leaves the seeds written so far.
void put(const char *target, const char *name, const QByteArray &bytes)
{
    const QString dir = g_root + "/" + target;
    QDir().mkpath(dir);
    QFile file(dir + "/gen-" + name);
    // A write that takes fewer bytes than given counts as a failure too, since a cut seed would no
    // longer hold the case it is named for.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || file.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(file.fileName()));
        std::exit(1);
    }
}

// Copies by explicit length, so zero bytes inside a frame survive and the result does not depend
// on the lifetime of b.
QByteArray bytes(const Bytes &b)
{
    return QByteArray(reinterpret_cast<const char *>(b.data()), int(b.size()));
}

// A carrier input: operation byte, split byte, reply.
QByteArray carrierInput(uint8_t op, uint8_t split, const Bytes &reply)
{
    QByteArray in;
    in.append(char(op));
    in.append(char(split));
    return in + bytes(reply);
}

// A fixed pattern, so each run gives the same seeds: 5, 18, 31 and so on, wrapping at 256 (index
// 20 gives 265, stored as 9). As 13 is odd, any 256 neighbouring bytes all differ, which makes a
// shifted or swapped byte visible.
Bytes sequence(size_t n)
{
    Bytes b(n);
    for (size_t i = 0; i < n; ++i)
        b[i] = uint8_t(i * 13 + 5);
    return b;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
        return 2;
    }
    g_root = QString::fromLocal8Bit(argv[1]);

    // Upgrade images: firmware, customer version and USB ids; one HDCP package.
    QByteArray usbInfo(910, '\0');
    // Three four-byte entries fill the end of the 910 bytes, the last one ending at index 909. The
    // third byte is the low byte of the offset, so the entries differ: 34 12 82 56, 34 12 86 56
    // and 34 12 8A 56.
    for (int at : {898, 902, 906}) {
        usbInfo[at] = char(0x34);
        usbInfo[at + 1] = char(0x12);
        usbInfo[at + 2] = char(at & 0xff);
        usbInfo[at + 3] = char(0x56);
    }
    const QByteArray three = kvx::sim::buildUpgradeImage({
        {"FW", QByteArray(300, 'f'), 0xff00, 0},
        {"CUSTOMER_VER", QByteArray("V1.2.3-customer"), 0xff22, 0},
        {"USB_INFO", usbInfo, 0xff22, 0},
    });
    // The leading byte is the reader target's repair mask: 0 leaves the image as built, 7 in the
    // next seed asks for all three repairs. It is made by count and value because a "\0" literal
    // would give an empty array.
    put("image_reader_fuzz", "three-packages", QByteArray(1, '\0') + three);
    put("image_reader_fuzz", "three-packages-repaired", QByteArray(1, '\7') + three);
    put("image_reader_fuzz", "hdcp",
        QByteArray(1, '\0')
            + kvx::sim::buildUpgradeImage({{"HDCP", QByteArray(64, 'k'), 0xff11, 0x480000}}));

    // Carrier replies (operation byte: 0 command, 1 extra, 2 extra I2C channel, 3 one-word read,
    // 4 64-word read, 5 write; 0x10 a second try).
    const Bytes data = {0x11, 0x22, 0x33};
    const Bytes reply = SimBridge::frame(0xA1, SimBridge::deviceReplyPayload(data));
    put("carrier_reply_fuzz", "command", carrierInput(0, 0xFF, reply));
    put("carrier_reply_fuzz", "command-split", carrierInput(0x10, 3, reply));
    put("carrier_reply_fuzz", "extra", carrierInput(1, 0xFF, reply));
    put("carrier_reply_fuzz", "extra-i2c", carrierInput(2, 0xFF, reply));
    put("carrier_reply_fuzz", "command-long",
        carrierInput(0, 0xFF,
                     SimBridge::frame(0xA1, SimBridge::deviceReplyPayload(sequence(200)))));
    // 0x5E is 0xA1, the command byte of the ordinary reply, with all bits inverted.
    put("carrier_reply_fuzz", "command-kernel-error",
        carrierInput(0, 0xFF, SimBridge::frame(0x5E, {0x07})));
    put("carrier_reply_fuzz", "read-word",
        carrierInput(3, 0xFF, SimBridge::frame(0xD0, {1, 2, 3, 4})));
    // 64 words of 4 bytes make the 256 bytes of the payload.
    put("carrier_reply_fuzz", "read-64-words",
        carrierInput(4, 2, SimBridge::frame(0xD0, sequence(256))));
    put("carrier_reply_fuzz", "write-word", carrierInput(5, 0xFF, SimBridge::frame(0xD1, {})));

    // U2R replies (operation byte: 0 six-byte read, 1 1020-byte read, 2 exchange, 3 write,
    // 4 word-by-word write, 5 stop, 6 run, 7 connect; 0x10 a second try).
    const Bytes ack = SimBridge::frame(0xD1, {});
    // The six-byte read is answered with 8 bytes, the fewest whole 4-byte words that hold six.
    put("u2r_reply_fuzz", "read", carrierInput(0, 0xFF, SimBridge::frame(0xD0, sequence(8))));
    put("u2r_reply_fuzz", "read-long", carrierInput(1, 3, SimBridge::frame(0xD0, sequence(1020))));
    put("u2r_reply_fuzz", "exchange-whole",
        carrierInput(0x22, 1, SimBridge::frame(0xD0, {1, 2, 3, 4})));
    // 0x2F is the inverted 0xD0 of a read reply; operation 0x10 is the six-byte read with a second
    // try.
    put("u2r_reply_fuzz", "kernel-error", carrierInput(0x10, 0xFF, SimBridge::frame(0x2F, {0x07})));
    put("u2r_reply_fuzz", "write", carrierInput(3, 0xFF, ack));
    put("u2r_reply_fuzz", "write-words", carrierInput(0x14, 2, ack));
    put("u2r_reply_fuzz", "stop", carrierInput(5, 0xFF, ack));
    put("u2r_reply_fuzz", "run", carrierInput(0x16, 1, ack));
    put("u2r_reply_fuzz", "connect", carrierInput(7, 0xFF, ack));

    // AP-table and ROM-code replies (operation byte, split byte, then each reply with its
    // 16-bit length): every transfer answered in full.
    auto replies = [](uint8_t op, uint8_t split, const std::vector<Bytes> &list) {
        QByteArray in;
        in.append(char(op));
        in.append(char(split));
        for (const Bytes &r : list) {
            // The length goes high byte first: a 5-byte reply is stored as 00 05 and its bytes.
            // Two bytes hold at most 65535, so a longer reply would get a wrong length.
            in.append(char(r.size() >> 8));
            in.append(char(r.size() & 0xFF));
            in += bytes(r);
        }
        return in;
    };
    // The payload is the lead byte and n pattern bytes, so n + 1 in all. The pattern starts again
    // at 5 in each piece; a second piece does not continue the first.
    auto piece = [](uint8_t cmd, uint8_t lead, size_t n) {
        Bytes payload = {lead};
        const Bytes d = sequence(n);
        payload.insert(payload.end(), d.begin(), d.end());
        return SimBridge::frame(cmd, payload);
    };
    auto empty = [](uint8_t cmd) { return SimBridge::frame(cmd, {}); };
    // Two pieces, led by 1 and 2, carry 256 + 44 = 300 data bytes between two empty frames.
    put("aptable_rom_reply_fuzz", "short-read",
        replies(0, 0xFF, {empty(0xF0), piece(0xF1, 1, 256), piece(0xF1, 2, 44), empty(0xF2)}));
    put("aptable_rom_reply_fuzz", "short-write",
        replies(1, 0xFF, {empty(0xF3), empty(0xF4), empty(0xF4), empty(0xF5)}));
    // Here the pieces carry 2046 + 55 = 2101 data bytes.
    put("aptable_rom_reply_fuzz", "long-read",
        replies(2, 2, {empty(0xF0), piece(0xF1, 1, 2046), piece(0xF1, 2, 55), empty(0xF2)}));
    // Chunked, the first piece goes in five writes of 512 bytes, each taking one reply.
    put("aptable_rom_reply_fuzz", "long-write-chunked",
        replies(0x83, 0xFF,
                {empty(0xF3), empty(0xF4), empty(0xF4), empty(0xF4), empty(0xF4), empty(0xF4),
                 empty(0xF4), empty(0xF5)}));
    // The first payload is 257 bytes straight from the pattern, so its first byte is 5; the second
    // is a lead byte of 0 and 44 bytes.
    put("aptable_rom_reply_fuzz", "carrier-read",
        replies(4, 0xFF, {SimBridge::frame(0xF0, sequence(257)), piece(0xF0, 0, 44)}));
    put("aptable_rom_reply_fuzz", "carrier-write",
        replies(5, 0xFF, {empty(0xF3), empty(0xF3), empty(0xF3)}));
    // ROM-code replies are bare bytes, without the command, length and check byte of a frame.
    put("aptable_rom_reply_fuzz", "rom-read", replies(6, 0xFF, {sequence(5)}));
    // The check byte of 26 38 07 02 18 06 22 04 and five bytes of 0x11.
    put("aptable_rom_reply_fuzz", "rom-write", replies(7, 0xFF, {{0x2C}}));
    // The first reply is empty but still takes its length field, so the input is 08 FF 00 00 00 01
    // and 'y'.
    put("aptable_rom_reply_fuzz", "rom-connect", replies(8, 0xFF, {{}, {'y'}}));
    put("aptable_rom_reply_fuzz", "coralin-connect", replies(9, 0xFF, {{'n'}}));

    // Version-2 request frames: reads with 32- and 16-bit addresses, a write, stop and run.
    put("request_parser_fuzz", "read32",
        bytes(SimBridge::frame(0xD0, {0x80, 0x00, 0x10, 0x00, 0x01})));
    put("request_parser_fuzz", "read16", bytes(SimBridge::frame(0xD0, {0x12, 0x34, 0x01})));
    put("request_parser_fuzz", "write",
        bytes(SimBridge::frame(0xD1, {0x80, 0x00, 0x10, 0x00, 0xDE, 0xAD, 0xBE, 0xEF})));
    put("request_parser_fuzz", "stop", bytes(SimBridge::frame(0xC0, {0x00})));
    put("request_parser_fuzz", "run", bytes(SimBridge::frame(0xC1, {})));

    // Version-2 service replies: operation byte (bit 4 the carrier), argument byte, payload.
    auto service = [](uint8_t op, uint8_t arg, const Bytes &payload) {
        // The layout is that of a carrier input, with the argument in place of the split byte. The
        // payload stays unframed: the target frames it itself, except for operation 8, as long as
        // the argument is below 0x80. A larger one would send the payload as it stands.
        return carrierInput(op, arg, payload);
    };
    // A braced number such as {65} is one byte of that value, while Bytes(64, 3) is 64 bytes of
    // value 3.
    auto join = [](std::initializer_list<Bytes> parts) {
        Bytes out;
        for (const Bytes &p : parts)
            out.insert(out.end(), p.begin(), p.end());
        return out;
    };
    const Bytes entry(16, 0x10);
    const Bytes entry22(22, 0x20);
    put("rosv2_services_fuzz", "bw-layout0", service(0, 4, Bytes(22, 1)));
    put("rosv2_services_fuzz", "bw-layout1", service(0, 4, join({Bytes(34, 2), entry})));
    // The leading byte counts itself and the block before the entries: 1 + 64 = 65, and 1 + 68 =
    // 69 in the next seed.
    put("rosv2_services_fuzz", "bw-layout2",
        service(0x10, 4, join({{65}, Bytes(64, 3), entry, entry})));
    put("rosv2_services_fuzz", "bw-layout3", service(0, 4, join({{69}, Bytes(68, 4), entry})));
    // The count now covers three leading bytes: 3 + 68 = 71 here and 3 + 104 = 107 in the next
    // seed. The argument is the number of entry slots, 2 here for one entry.
    put("rosv2_services_fuzz", "bw-layout4",
        service(0, 2, join({{0x81, 0x00, 71}, Bytes(68, 5), entry22})));
    put("rosv2_services_fuzz", "bw-layout5",
        service(0, 8, join({{0x82, 0x00, 107}, Bytes(104, 6), entry22, entry22})));
    // Operations 1, 2 and 3 ask for modes 0, 1 and 2. An argument of 4 gives four items, one of
    // each kind.
    put("rosv2_services_fuzz", "measure-mode0", service(1, 4, sequence(36)));
    put("rosv2_services_fuzz", "measure-mode0-common", service(1, 4, sequence(40)));
    put("rosv2_services_fuzz", "measure-mode1", service(2, 4, sequence(64)));
    put("rosv2_services_fuzz", "measure-mode2", service(3, 3, {1, 2, 3}));
    put("rosv2_services_fuzz", "dma",
        service(4, 0, {0x01, 0x01, 0x02, 0x01, 0x03, 0x00, 0x00, 0x00, 0x2A, 0x01, 0x00}));
    put("rosv2_services_fuzz", "counters", service(5, 2, sequence(20)));
    put("rosv2_services_fuzz", "query-version", service(6, 0, {0x01, 0x02}));
    // 0x16 is operation 6 on the carrier; the zero byte stands inside the text, with a character
    // after it.
    put("rosv2_services_fuzz", "query-text", service(0x16, 7, {'a', 'b', 0x00, 'c'}));
    put("rosv2_services_fuzz", "raw", service(7, 64, {0x01, 0x02}));
    // Operation 8 gets these bytes without a frame, and 16 bytes of room leave space for the
    // terminating zero.
    put("rosv2_services_fuzz", "text", service(8, 16, {'o', 'k', '\r', '\n'}));
    put("rosv2_services_fuzz", "file-size", service(9, 0, {0x00, 0x00, 0x13, 0x88}));
    // The first four bytes hold 0x50 = 80, which is 4 + 76, the whole payload. Argument 1 gives
    // the target a 40-byte content buffer.
    put("rosv2_services_fuzz", "file-read",
        service(10, 1, join({{0x00, 0x00, 0x00, 0x50}, sequence(76)})));
    put("rosv2_services_fuzz", "icm", service(11, 2, sequence(8)));
    return 0;
}
