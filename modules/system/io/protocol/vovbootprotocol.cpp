#include "protocol/vovbootprotocol.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "base/utils.h"
#include "platform/clock.h"
#include "protocol/magiccode.h"

namespace {

const uint8_t kCr = 0x0D;

const char kDumpLine[] = R"(dump\s*-\d{1,2}\s*([A-Fa-f0-9]{1,8})\s*(\d+)\s*[A-Fa-f0-9]{1,8}\s*:)";
const char kDumpItem[] = R"(((?:[A-Fa-f0-9]{8})|(?:[A-Fa-f0-9]{2})))";
const char kPortAnswer[] = R"(address\s*\(*(0x[a-fA-F0-9]{8})\)\s*set\s*to\s*(0x[a-fA-F0-9]{1,8}))";
const char kMdAnswer[] = R"(.*([0-9xA-Fa-f]{8,10})\s*:\s*([0-9xA-Fa-f]{2,10})\s*:)";
const char kMwAnswer[] = R"(.*?([0-9xXA-Fa-f]{8,10})\s+([0-9xXA-Fa-f]{2,10}))";
const char kI2cMdAnswer[] = R"(i2c_md\s*ok:\s*([xX0-9A-Fa-f]{8,10}))";
const char kI2cMwAnswer[] = R"(i2c_mw\s*ok)";

// The fixed answer patterns, compiled once (caseless, dot-all).
enum Pattern { DumpLine, DumpItem, PortAnswer, MdAnswer, MwAnswer };

const CRegex &fixed(Pattern which)
{
    static const CRegex all[] = {CRegex(kDumpLine, true, true), CRegex(kDumpItem, true, true),
                                 CRegex(kPortAnswer, true, true), CRegex(kMdAnswer, true, true),
                                 CRegex(kMwAnswer, true, true)};
    return all[which];
}

// Right-aligned in 8 characters, padded with spaces, lower-case hexadecimal.
std::string padded(uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "%8x", value);
    return text;
}

// The bytes of a unit of `size` bytes at offset, most significant first; missing bytes read 0.
uint32_t unitAt(const uint8_t *bytes, uint32_t length, uint64_t offset, uint32_t size)
{
    uint32_t value = 0;
    for (uint32_t i = 0; i < size; ++i)
        value = (value << 8) | (offset + i < length ? bytes[offset + i] : 0u);
    return value;
}

// Stores a unit most significant byte first, only within the buffer.
void putUnit(uint8_t *bytes, uint32_t length, uint64_t offset, uint32_t size, uint32_t value)
{
    for (uint32_t i = 0; i < size; ++i) {
        if (offset + i < length)
            bytes[offset + i] = uint8_t(value >> (8 * (size - 1 - i)));
    }
}

// The data unit of a width: 4, 2 or 1 bytes; 0 when the width has no data bit.
uint32_t unitSize(uint8_t width)
{
    return (width & 0x04) ? 4 : (width & 0x02) ? 2 : (width & 0x01) ? 1 : 0;
}

bool badWidth(CIoError &error)
{
    error.m_code = 11;
    error.m_message = "Unsupported access width";
    error.setSourceCode(KVX_SOURCE_CODE());
    return false;
}

}  // namespace

// ---- dump and port ----

CVovBootProtocol::CVovBootProtocol(CPort *port) : CBaseBootProtocol(port) {}

CVovBootProtocol::~CVovBootProtocol() = default;

bool CVovBootProtocol::readBytes(uint32_t address, void *buffer, uint32_t length, uint8_t width)
{
    // The command is picked once for the whole call.
    const bool bytesCommand = (length % 4) != 0 || (width & 0x01) != 0;
    uint8_t *bytes = static_cast<uint8_t *>(buffer);
    for (uint32_t offset = 0; offset < length; offset += 4) {
        const uint32_t piece = std::min<uint32_t>(4, length - offset);
        if (!readPiece(address + offset, bytes + offset, piece, bytesCommand)) {
            static const uint8_t dead[4] = {0xDE, 0xAD, 0xDE, 0xAD};
            std::memcpy(bytes + offset, dead, piece);
            return false;
        }
    }
    return true;
}

bool CVovBootProtocol::readPiece(uint32_t address, uint8_t *bytes, uint32_t length,
                                 bool bytesCommand)
{
    purgePort(0);
    if (!sendBytes(&kCr, 1))
        return false;
    if (!waitForMatch(m_ack, nullptr, 0, 1000)) {
        m_error.m_detail = "Send test command failed";
        return false;
    }
    purgePort(0);
    m_prompt = m_ack;
    const std::string command = std::string(bytesCommand ? "dump -8 " : "dump -32 ")
                                + consoleHex(address, 8) + " " + consoleHex(length) + "\r";
    // The answer is complete once the ack follows the dump line: the items lie between them.
    const CRegex complete(std::string(kDumpLine) + ".*?(?:" + m_ack + ")", true, true);
    std::string answer;
    if (!SendAndAcceptBytes(command, answer, complete)) {
        m_error.m_detail = "Send read command failed";
        return false;
    }
    uint32_t words[6] = {};
    if (!parseResponse(answer, fixed(DumpLine), &fixed(DumpItem), words, 6))
        return false;
    if (bytesCommand) {
        for (uint32_t i = 0; i < length; ++i)
            bytes[i] = uint8_t(words[2 + i]);
    } else {
        putUnit(bytes, length, 0, 4, words[2]);
    }
    return true;
}

bool CVovBootProtocol::writeBytes(uint32_t address, const void *data, uint32_t length,
                                  uint8_t width)
{
    m_prompt = m_ack;
    const bool byteUnits = (width & 0x01) != 0;
    if (!byteUnits && !(width & 0x04))
        return badWidth(m_error);
    const uint32_t units = byteUnits ? length : length / 4 + (length % 4 ? 1 : 0);
    const std::string size = (width & 0x04) ? "32" : "8";
    const uint8_t *bytes = static_cast<const uint8_t *>(data);
    for (uint32_t i = 0; i < units; ++i) {
        const uint32_t at = address + 4 * i;
        const uint32_t value = byteUnits ? bytes[i] : unitAt(bytes, length, uint64_t(i) * 4, 4);
        const std::string command = "port -" + size + " " + padded(at) + " " + padded(value) + "\r";
        std::string answer;
        uint32_t echo[2] = {};
        if (!SendAndAcceptBytes(command, answer, fixed(PortAnswer), true)
            || !parseResponse(answer, fixed(PortAnswer), nullptr, echo, 2)) {
            m_error.m_message = "Write byte failed";
            return false;
        }
        if (echo[0] != at || echo[1] != value) {
            m_error.m_code = 12;
            m_error.m_message = "Write byte failed";
            m_error.m_detail = "The response is not equeal send command";
            m_error.setSourceCode(KVX_SOURCE_CODE());
            return false;
        }
    }
    return true;
}

// ---- md and mw ----

CVovBootKvrProtocol::CVovBootKvrProtocol(CPort *port) : CBaseBootProtocol(port) {}

CVovBootKvrProtocol::~CVovBootKvrProtocol() = default;

bool CVovBootKvrProtocol::prepare()
{
    if (!canReadWrite())
        return false;
    if (!isConnect(1)) {
        m_error.m_code = 19;
        m_error.m_message = "Please first connect with bootcode";
        return false;
    }
    return true;
}

bool CVovBootKvrProtocol::readBytes(uint32_t address, void *buffer, uint32_t length, uint8_t width)
{
    if (!prepare())
        return false;
    const uint32_t size = unitSize(width);
    if (size == 0)
        return badWidth(m_error);
    const char *command = size == 4 ? "md.l 0x" : size == 2 ? "md.w 0x" : "md.b 0x";
    const uint32_t units = length / size + (length % size ? 1 : 0);
    uint8_t *bytes = static_cast<uint8_t *>(buffer);
    // After a failure the remaining units are still sent but their answers are not used; a
    // time-out or an answer that does not parse ends the call at once.
    bool ok = true;
    bool ended = false;
    for (uint32_t i = 0; i < units && !ended; ++i) {
        const uint32_t at = address + i * size;
        m_tryCount = 3;
        std::string answer;
        ok = SendAndAcceptBytes(command + consoleHex(at, 8) + " 0x1\r", answer, fixed(MdAnswer))
             && ok;
        if (ok) {
            uint32_t echo[2] = {};
            if (!parseResponse(answer, fixed(MdAnswer), nullptr, echo, 2)) {
                consolePrint("readBytes", __LINE__, "can not match");
                ended = true;
                break;
            }
            if ((echo[0] & 0x1FFFFFFFu) != (at & 0x1FFFFFFFu)) {
                m_error.m_code = 1;
                m_error.m_detail = "The response is: \"" + answer + "\". Regex is \"" + kMdAnswer
                                   + "\". Address(" + consoleHex(echo[0]) + ")"
                                   + "of response is not equal writed address(" + consoleHex(at)
                                   + ")\n";
                m_error.setSourceCode(KVX_SOURCE_CODE());
                ok = false;
            } else {
                putUnit(bytes, length, uint64_t(i) * size, size, echo[1]);
            }
        } else if (m_error.m_code == 10) {
            ended = true;
        }
    }
    if (ok && !ended)
        return true;
    consolePrint("readBytes", __LINE__, "read failed!");
    m_error.m_message = "read failed";
    return false;
}

bool CVovBootKvrProtocol::writeBytes(uint32_t address, const void *data, uint32_t length,
                                     uint8_t width)
{
    if (!prepare())
        return false;
    const uint32_t size = unitSize(width);
    if (size == 0)
        return badWidth(m_error);
    const uint32_t units = length / size + (length % size ? 1 : 0);
    // The command follows the lowest data bit, the unit count the highest.
    const uint32_t valueSize = (width & 0x01) ? 1 : (width & 0x02) ? 2 : 4;
    const char *command = valueSize == 1 ? "mw.b 0x" : valueSize == 2 ? "mw.w 0x" : "mw.l 0x";
    const uint32_t step = (width & 0x40) ? 4 : (width & 0x20) ? 2 : (width & 0x10) ? 1 : 0;
    const uint8_t *bytes = static_cast<const uint8_t *>(data);
    uint32_t at = address;
    bool ok = true;
    bool ended = false;
    for (uint32_t i = 0; i < units && !ended; ++i) {
        const uint32_t value = unitAt(bytes, length, uint64_t(i) * valueSize, valueSize);
        m_tryCount = 3;
        std::string answer;
        ok = SendAndAcceptBytes(command + consoleHex(at, 8) + " 0x" + consoleHex(value) + " 1\r",
                                answer, fixed(MwAnswer), true)
             && ok;
        if (ok) {
            uint32_t echo[2] = {};
            const bool parsed = parseResponse(answer, fixed(MwAnswer), nullptr, echo, 2);
            // One of address and value echoed is enough.
            if (!parsed || (echo[0] != at && echo[1] != value)) {
                m_error.setSourceCode(KVX_SOURCE_CODE());
                m_error.setIcResponse(reinterpret_cast<const unsigned char *>(answer.data()),
                                      unsigned(answer.size()));
                m_error.m_code = 14;
                ended = !parsed;
                ok = false;
            }
        } else if (m_error.m_code == 10) {
            ended = true;
        }
        at += step;
    }
    if (ok && !ended)
        return true;
    m_error.m_message = "write failed";
    return false;
}

// ---- Falcor: connect and I2C access ----

CVovBootFalcorProtocol::CVovBootFalcorProtocol(CPort *port) : CVovBootKvrProtocol(port) {}

CVovBootFalcorProtocol::~CVovBootFalcorProtocol() = default;

bool CVovBootFalcorProtocol::connect()
{
    if (((m_tryCountWord >> 16) & 0xFFFu) == 0xDD2u)
        return connectByMagicCode();
    return connectByPrompt();
}

bool CVovBootFalcorProtocol::connectByPrompt()
{
    m_stopped = false;
    if (!portIsOk())
        return false;
    const std::string awaited = awaitedText();
    purgePort(0);
    for (int attempt = 0; attempt < 10; ++attempt) {
        if (!sendBytes(&m_controlCode, 1)) {
            kvx::platform::sleepMs(3);
            continue;
        }
        uint8_t buffer[129];
        std::memset(buffer, 0, sizeof buffer);
        acceptBytes(buffer, 128);
        const bool found =
            consoleLower(reinterpret_cast<const char *>(buffer)).find(awaited) != std::string::npos;
        // The console echoed the control byte: a CR brings its prompt.
        if (buffer[0] == m_controlCode) {
            sendBytes(&kCr, 1);
            return isConnect(1);
        }
        if (found)
            return isConnect(1);
        kvx::platform::sleepMs(3);
    }
    m_error.m_message = "connect failed";
    m_stopped = false;
    return false;
}

bool CVovBootFalcorProtocol::connectByMagicCode()
{
    MagicCodeTwin twin;
    twin.word = m_tryCountWord;
    twin.controlCode = m_controlCode;
    // The ROM-code restart text follows the connect info's flag; without one (or with a value
    // that is no bool, as the resets read it) the register goes out as 0x18062204.
    const AArray::Value phy = m_connectInfo.get("romPhyAddr");
    twin.physicalRomText = !phy.isBool() || phy.toBool();
    twin.prompt = "Kavonix>";
    twin.caselessPrompt = true;
    twin.failure = "Fail to connect BOOTCODE(Magic Code:Delay %1ms,Max Interval %2ms).";
    return ::connectByMagicCode(*this, twin);
}

bool CVovBootFalcorProtocol::sendAndAcceptByte(const std::string &command, std::string &answer,
                                               const std::string &pattern)
{
    if (!canReadWrite()) {
        consolePrint("sendAndAcceptByte", __LINE__, "canReadWrite fail");
        return false;
    }
    const int32_t timeout = int32_t(std::min<int64_t>(int64_t(m_timeout) * 80, 0x7FFFFFFF));
    const CRegex regex(pattern, true, true);
    std::string failed;
    for (int attempt = 0; attempt < 2; ++attempt) {
        purgePort(0);
        if (!sendBytes(reinterpret_cast<const uint8_t *>(command.data()),
                       uint32_t(command.size()))) {
            consolePrint("sendAndAcceptByte", __LINE__, "send fail");
        } else if (getResponse(answer, timeout, regex, true)) {
            return true;
        }
        failed += answer;
        m_error.setIcResponse(failed);
        if (attempt == 0)
            kvx::platform::sleepMs(10000);
    }
    consolePrint("sendAndAcceptByte", __LINE__,
                 "sendString:" + command + " acceptString:" + answer);
    m_error.setSendCommands(command);
    return false;
}

bool CVovBootFalcorProtocol::responseParse(const std::string &answer, const std::string &pattern,
                                           uint32_t &value)
{
    std::vector<std::string> captures;
    if (!CRegex(pattern, true, true).partialMatch(answer, &captures) || captures.size() < 2) {
        m_error.m_code = 18;
        m_error.m_detail = "The response is :\"" + answer + "\". And Regex is \"" + pattern + "\"";
        m_error.setSourceCode(KVX_SOURCE_CODE());
        return false;
    }
    const std::string capture = captures[1];
    const bool prefixed = consoleLower(capture).find("0x") != std::string::npos;
    value = strToUInt((prefixed ? capture : "0x" + capture).c_str());
    return true;
}

bool CVovBootFalcorProtocol::iRealOneCableRead(uint16_t slave, uint32_t address, uint32_t *words,
                                               uint32_t count)
{
    if (!prepare())
        return false;
    bool ok = true;
    bool ended = false;
    for (uint32_t i = 0; i < count && !ended; ++i) {
        const std::string command =
            "i2c_md " + consoleHex(slave, 2) + " " + consoleHex(address + 4 * i, 8) + "\r";
        std::string answer;
        ok = sendAndAcceptByte(command, answer, kI2cMdAnswer) && ok;
        if (ok) {
            uint32_t value = 0;
            if (!responseParse(answer, kI2cMdAnswer, value)) {
                consolePrint("iRealOneCableRead", __LINE__, "can not match");
                ended = true;
                break;
            }
            words[i] = value;
        } else if (m_error.m_code == 10) {
            ended = true;
        }
    }
    if (ok && !ended)
        return true;
    consolePrint("iRealOneCableRead", __LINE__, "read failed!");
    m_error.m_message = "read failed";
    return false;
}

bool CVovBootFalcorProtocol::iRealOneCableWrite(uint16_t slave, uint32_t address,
                                                const uint32_t *words, uint32_t count)
{
    if (!prepare())
        return false;
    bool ok = true;
    for (uint32_t i = 0; i < count; ++i) {
        const std::string command = "i2c_mw " + consoleHex(slave, 2) + " "
                                    + consoleHex(address + 4 * i, 8) + " " + consoleHex(words[i], 8)
                                    + "\r";
        std::string answer;
        ok = sendAndAcceptByte(command, answer, kI2cMwAnswer) && ok;
        if (!ok && m_error.m_code == 10) {
            consolePrint("iRealOneCableWrite", __LINE__, "can not match");
            break;
        }
    }
    if (ok)
        return true;
    m_error.m_message = "write failed";
    return false;
}
