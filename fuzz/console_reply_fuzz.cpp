// The text consoles' answer handling: a fuzzed console answer arrives through the fake port, in
// one piece or two, while the console core reads up to a prompt or a pattern, parses an answer,
// the bridge, standby-MCU, boot, ROM-code or shell consoles read or write registers, or a boot or
// ROM console is caught.
// Input: byte 0 picks the operation in bits 0-3 and, in bits 4-7, the caller's buffer length (1
// to 16 bytes); byte 1 is where the answer is split (0xFF: not split); a byte 1 below 0xFF with
// bit 7 set picks the ROM-code and shell operations instead, its low 7 bits the split; the rest
// is the answer, which the register operations and the connects get again for each write they
// make.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "protocol/rosbridgeprotocol.h"
#include "protocol/standbyprotocol.h"
#include "protocol/consoleprotocol.h"
#include "protocol/vovbootprotocol.h"
#include "protocol/vovromprotocol.h"
#include "sim/fake_port.h"
#include "fuzz_common.h"

namespace {

class CoreConsole : public CStreamProtocol {
public:
    using CStreamProtocol::CStreamProtocol;
    bool readBytes(uint32_t, void *, uint32_t, uint8_t) override { return false; }
    bool writeBytes(uint32_t, const void *, uint32_t, uint8_t) override { return false; }
};

template <typename Boot>
void prepareBoot(Boot &boot)
{
    boot.m_stopped = true;
    boot.m_timeout = 1;
    boot.m_ack = "kavonix>";
    boot.m_controlCode = 0x1B;
}

// The boot consoles: "dump", "port", "md", "mw", "i2c_md", and both connects (odd length: the
// base's, even: the Falcor connect by prompt).
bool runBoot(unsigned op, FakePort &port, std::vector<uint8_t> &buffer, uint32_t length, int &code)
{
    bool result = false;
    if (op <= 11) {
        CVovBootProtocol boot(&port);
        prepareBoot(boot);
        result = op == 10
                     ? boot.readBytes(0x18062204, buffer.data(), length, length & 1 ? 0x41 : 'D')
                     : boot.writeBytes(0x18062204, buffer.data(), length, length & 1 ? 0x41 : 'D');
        code = boot.m_error.m_code;
    } else if (op == 15 && (length & 1)) {
        CBootProtocol boot(&port);
        prepareBoot(boot);
        result = boot.connect();
        code = boot.m_error.m_code;
    } else {
        CVovBootFalcorProtocol boot(&port);
        prepareBoot(boot);
        const uint8_t width = length & 1 ? 0x42 : 'D';
        uint32_t words[4] = {};
        switch (op) {
        case 12:
            result = boot.readBytes(0x18062204, buffer.data(), length, width);
            break;
        case 13:
            result = boot.writeBytes(0x18062204, buffer.data(), length, width);
            break;
        case 14:
            result = boot.iRealOneCableRead(0x4A, 0x18062204, words, 1 + length % 4);
            break;
        default:
            result = boot.connectByPrompt();
            break;
        }
        code = boot.m_error.m_code;
    }
    return result;
}

// The ROM-code and shell consoles: the four workers, the answer wait, the connect by prompt, the
// magic-code connect's listening (odd length: the boot twin), the shell's read and stop.
bool runRomShell(unsigned op, FakePort &port, std::vector<uint8_t> &buffer, uint32_t length,
                 int &code)
{
    bool result = false;
    if (op <= 6) {
        CVovRomProtocol rom(&port, length & 1);
        rom.m_stopped = true;
        rom.m_timeout = 1;
        rom.m_controlCode = 0x81;
        std::string text;
        switch (op) {
        case 0:
        case 2:
            result = rom.readBytes(0x18062204, buffer.data(), length, op == 2 ? 0x41 : 0x44);
            break;
        case 1:
        case 3:
            result = rom.writeBytes(0x18062204, buffer.data(), length, op == 3 ? 0x41 : 0x44);
            break;
        case 4:
            result = rom.getResponseRom(text, 10, 30, length & 1 ? "p\\s+([0-9a-f]{8})" : "");
            break;
        case 5:
            rom.m_romConnectTimeout = 30;
            result = rom.connect();
            break;
        default:
            if (length & 1) {
                CVovBootFalcorProtocol boot(&port);
                boot.m_tryCountWord = 0x1DD20000;
                result = boot.connect();
                code = boot.m_error.m_code;
                return result;
            }
            rom.m_tryCountWord = 0x1DD20000;
            result = rom.connect();
            break;
        }
        code = rom.m_error.m_code;
        return result;
    }
    CConsoleProtocol shell(&port);
    shell.m_timeout = 1;
    shell.m_tryCount = length % 3;
    result = op == 7 ? shell.readBytes(0x18062204, buffer.data(), length, 0x44) : shell.stop(0);
    code = shell.m_error.m_code;
    return result;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    kvx::fuzz::quiet();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    const unsigned op = data[0] & 0x0F;
    const uint32_t length = uint32_t(data[0] >> 4) + 1;
    const bool romShell = data[1] != 0xFF && (data[1] & 0x80);
    const uint8_t split = romShell ? data[1] & 0x7F : data[1];
    const std::string answer(reinterpret_cast<const char *>(data) + 2, size - 2);

    // Coarse virtual time: an answer without its prompt reaches the time-out in few polls.
    kvx::platform::ScopedVirtualClock clock(2.0);
    FakePort port;
    port.open();
    const FakePort::Reply reply = kvx::fuzz::splitReply(answer.data(), answer.size(), split);

    // The caller's buffer is exactly `length` bytes, so a store beyond it is caught.
    std::vector<uint8_t> buffer(length, 0x5A);
    bool result = false;
    int code = 0;
    if (romShell) {
        if (op == 4) {
            // The answer wait sends nothing: the answer simply arrives.
            port.deliver(answer.substr(0, split < answer.size() ? split : answer.size()));
            if (split < answer.size())
                port.deliver(answer.substr(split), 1.0);
        } else {
            for (int i = 0; i < 64; ++i)
                port.queueReply(reply);
        }
        result = runRomShell(op, port, buffer, length, code);
    } else if (op <= 5) {
        CoreConsole console(&port);
        console.m_name = "ROS";
        console.m_prompt = "emcu>";
        console.m_stopped = true;
        console.m_timeout = 1;
        std::string text;
        uint32_t words[6] = {};
        if (op <= 4) {
            port.deliver(answer.substr(0, split < answer.size() ? split : answer.size()));
            if (split < answer.size())
                port.deliver(answer.substr(split), 1.0);
        }
        switch (op) {
        case 0:
            result = console.getResponse(text, 40, std::string());
            break;
        case 1:
            result = console.getResponse(
                text, 40, "p\\s+([xX0-9A-Fa-f]{8,10})\\s+([xX0-9A-Fa-f]{8,10})", true);
            break;
        case 2:
        case 3:
        case 4:
            result = console.waitForMatch("(0x[0-9a-f]+)\\s*:?\\s*(\\w+)?", words, op - 2, 40);
            break;
        case 5:
            result = console.parseResponse(answer, "(\\w+):\\s*(\\w*)", "\\s+([0-9a-fx]+)", words,
                                           1 + length % 6);
            break;
        }
        code = console.m_error.m_code;
    } else {
        for (int i = 0; i < 64; ++i)
            port.queueReply(reply);
        if (op <= 7) {
            CRosBridgeProtocol bridge(&port);
            bridge.m_stopped = true;
            bridge.m_timeout = 1;
            result = op == 6 ? bridge.readBytes(0xB8062204, buffer.data(), length, 'D')
                             : bridge.writeBytes(0xB8062204, buffer.data(), length, 'D');
            code = bridge.m_error.m_code;
        } else if (op <= 9) {
            CStandbyProtocol standby(&port);
            result = op == 8 ? standby.readBytes(0x18060000, buffer.data(), length, 'D')
                             : standby.writeBytes(0x18060000, buffer.data(), length, 'D');
            code = standby.m_error.m_code;
        } else {
            result = runBoot(op, port, buffer, length, code);
        }
    }
    if (kvx::fuzz::verbose())
        std::fprintf(stderr, "operation %u: result %d, code %d\n", op, int(result), code);
    return 0;
}
