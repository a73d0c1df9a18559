#include "protocol/vovromprotocol.h"

#include <cstring>
#include <iostream>
#include <vector>

#include "base/utils.h"
#include "platform/clock.h"
#include "port/port.h"
#include "protocol/bootprotocol.h"
#include "protocol/magiccode.h"

namespace {

const char kReadAnswer[] = R"(.*?p\s+([xX0-9A-Fa-f]{8,10})\s+([xX0-9A-Fa-f]{8,10}))";
const char kWriteAnswer[] = R"(.*?s\s+([xX0-9A-Fa-f]{8,10})\s+([xX0-9A-Fa-f]{8,10}))";
const char kByteAnswer[] = R"(.*?(000000[0-9a-fA-F]{2}))";

enum Pattern { ReadAnswer, WriteAnswer, ByteAnswer };

// The fixed answer patterns, compiled once (caseless, dot-all).
const CRegex &fixed(Pattern which)
{
    static const CRegex all[] = {CRegex(kReadAnswer, true, true), CRegex(kWriteAnswer, true, true),
                                 CRegex(kByteAnswer, true, true)};
    return all[which];
}

uint32_t slotsOf(uint32_t length) { return length / 4 + (length % 4 ? 1 : 0); }

// A byte slot the buffer ends inside holds the byte at its first position.
bool partialSlot(uint32_t length, uint32_t slot) { return uint64_t(slot) * 4 + 4 > length; }

}  // namespace

// ---- settings ----

CBaseRomProtocol::CBaseRomProtocol(CPort *port) : CStreamProtocol(port)
{
    m_prompt = "d/g/c>";
    m_name = g_protocolNames.at(2);
    m_tryCount = 1;
}

CBaseRomProtocol::~CBaseRomProtocol() = default;

void CBaseRomProtocol::configure(const AArray &settings)
{
    CStreamProtocol::configure(withoutConnectWord(settings, m_name));
    const AArray rom = consoleGroup(settings, "rom");
    if (rom.hasKey("control-code"))
        m_controlCode = uint8_t(rom.get("control-code").toInt() & 0xFF);
    if (rom.hasKey("response-flag"))
        m_responseFlag = rom.get("response-flag").toStdString();
    if (rom.hasKey("rom-connect-timeout"))
        m_romConnectTimeout = rom.get("rom-connect-timeout").toDouble();
    if (rom.hasKey("try_count"))
        m_tryCountWord = rom.get("try_count").toUInt();
    // The facade reads the control byte back from here.
    AArray own;
    own.set("control-code", int(m_controlCode));
    m_config.set("rom", own);
}

CBaseVovRomProtocol::CBaseVovRomProtocol(CPort *port) : CBaseRomProtocol(port) {}

CBaseVovRomProtocol::~CBaseVovRomProtocol() = default;

void CBaseVovRomProtocol::configure(const AArray &settings)
{
    CBaseRomProtocol::configure(settings);
    if (!settings.hasKey("rom"))
        return;
    const AArray rom = consoleGroup(settings, "rom");
    if (rom.hasKey("hw-setting"))
        m_hwSetting = rom.get("hw-setting").toStdString();
}

// ---- connect and liveness ----

bool CBaseVovRomProtocol::connect()
{
    m_stopped = false;
    if (!portIsOk())
        return false;
    for (int pass = 0; pass < 101; ++pass) {
        purgePort(0);
        if (!sendBytes(&m_controlCode, 1))
            continue;
        std::string answer;
        if (getResponseRom(answer, 10, 30, std::string())) {
            m_stopped = true;
            return true;
        }
    }
    m_error.m_message = "connect failed";
    m_stopped = false;
    return false;
}

bool CBaseVovRomProtocol::isConnect(uint8_t reopen) { return consoleIsConnect(*this, reopen); }

bool CBaseVovRomProtocol::SendAndAcceptBytes(const std::string &command, std::string &answer,
                                             const std::string &prompt, bool openEnded)
{
    return CStreamProtocol::SendAndAcceptBytes(command, answer, prompt, openEnded);
}

bool CBaseVovRomProtocol::getResponseRom(std::string &answer, int32_t idleMs, int32_t totalMs,
                                         const std::string &pattern)
{
    answer.clear();
    if (m_prompt.empty()) {
        m_error.clear();
        m_error.m_code = 2;
        m_error.m_detail = "prompt is empty";
        m_error.setSourceCode(kvxSourceText(KVX_SOURCE_PLACE(), "getResponseRom"));
        std::cerr << m_error.report(true) << std::endl;
        return false;
    }
    const CRegex regex(pattern, true, true);
    const std::string wanted = consoleLower(m_prompt);
    startTimer();
    for (;;) {
        uint8_t buffer[257];
        std::memset(buffer, 0, sizeof buffer);
        acceptBytes(buffer, 256);
        answer += reinterpret_cast<const char *>(buffer);
        // The whole answer is searched, and the prompt without regard to case.
        if (pattern.empty() ? consoleLower(answer).find(wanted) != std::string::npos
                            : regex.partialMatch(answer))
            return true;
        const double elapsed = elapsedMs();
        if ((elapsed > idleMs && answer.empty()) || elapsed > totalMs)
            break;
        waitForInput();
    }
    m_error.clear();
    m_error.m_code = 10;
    m_error.setIcResponse(answer);
    return false;
}

// ---- workers ----

bool CBaseVovRomProtocol::prepare(const char *name, bool reading, uint32_t address, bool wordWorker,
                                  int line)
{
    if (!canReadWrite()) {
        consolePrint(
            name, line,
            std::string(reading ? "Can not read anymore!addr:" : "Can not write anymore!addr:")
                + consoleHex(address, 8));
        return false;
    }
    if (isConnect(1))
        return true;
    consolePrint(name, line,
                 std::string(reading ? "Please first connect with romcode.addr:"
                                     : "Please first connect with romcode.addr")
                     + consoleHex(address, 8));
    m_error.m_code = 17;
    m_error.m_message = wordWorker ? "line:" + std::to_string(line) + ",func name:" + name
                                         + ",err:Please first connect with romcode"
                                   : std::string("Please first connect with romcode");
    return false;
}

bool CBaseVovRomProtocol::wordWalk(const char *name, uint32_t address, uint32_t length,
                                   bool writing, const void *data, void *buffer)
{
    const CRegex &pattern = fixed(writing ? WriteAnswer : ReadAnswer);
    const uint32_t slots = slotsOf(length);
    // Three extra attempts for the whole call.
    int budget = 3;
    for (uint32_t slot = 0; slot < slots; ++slot) {
        const uint32_t at = address + 4 * slot;
        const uint32_t value = writing ? consoleWordAt(data, length, slot) : 0;
        const std::string command =
            writing ? "s" + consoleHex(at, 8) + "\r" + consoleHex(value, 8) + "\r"
                    : "p" + consoleHex(at, 8) + "\r";
        for (;;) {
            m_tryCount = 3;
            std::string answer;
            uint32_t echo[2] = {};
            if (!SendAndAcceptBytes(command, answer, pattern)) {
                if (m_error.m_code == 10)
                    return false;
            } else if (!parseResponse(answer, pattern, nullptr, echo, 2)) {
                consolePrint(name, __LINE__, "can not match");
                return false;
            } else if (echo[0] == at && (!writing || echo[1] == value)) {
                if (!writing)
                    consolePutWord(buffer, length, slot, echo[1]);
                break;
            } else {
                m_error.m_code = 1;
                m_error.m_detail = "The response is: \"" + answer + "\". Regex is \""
                                   + pattern.pattern() + "\". Address(" + consoleHex(echo[0]);
                m_error.m_detail +=
                    writing ? "),data(" + consoleHex(echo[1])
                                  + ") of response is not equal writed address(" + consoleHex(at)
                                  + "),data(" + consoleHex(value) + ")\n"
                            : ")of response is not equal writed address(" + consoleHex(at) + ")\n";
                m_error.setSourceCode(kvxSourceText(KVX_SOURCE_PLACE(), name));
                std::cout << m_error.m_detail;
            }
            if (--budget < 0)
                return false;
        }
    }
    return true;
}

bool CBaseVovRomProtocol::_readBytes(uint32_t address, void *buffer, uint32_t length)
{
    if (!prepare("_readBytes", true, address, true, __LINE__))
        return false;
    if (wordWalk("_readBytes", address, length, false, nullptr, buffer))
        return true;
    consolePrint("_readBytes", __LINE__, "read failed!");
    m_error.m_message = "read failed";
    return false;
}

bool CBaseVovRomProtocol::_writeBytes(uint32_t address, const void *data, uint32_t length)
{
    if (!prepare("_writeBytes", false, address, true, __LINE__))
        return false;
    if (wordWalk("_writeBytes", address, length, true, data, nullptr))
        return true;
    consolePrint("_writeBytes", __LINE__, "Write failed!");
    m_error.m_message = "Write failed!";
    return false;
}

bool CBaseVovRomProtocol::_readByte(uint32_t address, void *buffer, uint32_t length)
{
    if (!prepare("_readByte", true, address, false, __LINE__))
        return false;
    uint8_t *bytes = static_cast<uint8_t *>(buffer);
    const uint32_t slots = slotsOf(length);
    bool ok = true;
    for (uint32_t slot = 0; slot < slots; ++slot) {
        const std::string command = "r" + consoleHex(address + slot, 8) + "\r";
        m_tryCount = 3;
        std::string answer;
        const bool exchanged = SendAndAcceptBytes(command, answer, fixed(ByteAnswer));
        ok = exchanged && ok;
        if (ok) {
            size_t offset = 0;
            std::vector<std::string> captures;
            if (fixed(ByteAnswer).consume(answer, offset, &captures) && captures.size() > 1) {
                const uint8_t value = uint8_t(strToUInt(("0x" + captures[1]).c_str()));
                if (partialSlot(length, slot)) {
                    bytes[4 * slot] = value;
                } else {
                    const uint8_t full[4] = {0, 0, 0, value};
                    std::memcpy(bytes + 4 * slot, full, 4);
                }
            } else {
                m_error.m_code = 18;
                m_error.m_detail =
                    "The response is :\"" + answer + "\". And Regex is \"" + kByteAnswer + "\"";
                m_error.setSourceCode(kvxSourceText(KVX_SOURCE_PLACE(), "_readByte"));
                ok = false;
            }
        }
        if (!ok && m_error.m_code == 10)
            break;
    }
    if (ok)
        return true;
    m_error.m_message = "read failed";
    return false;
}

bool CBaseVovRomProtocol::_writeByte(uint32_t address, const void *data, uint32_t length)
{
    if (!prepare("_writeByte", false, address, false, __LINE__))
        return false;
    const uint8_t *bytes = static_cast<const uint8_t *>(data);
    const uint32_t slots = slotsOf(length);
    bool ok = true;
    for (uint32_t slot = 0; slot < slots; ++slot) {
        const uint32_t value =
            partialSlot(length, slot) ? bytes[4 * slot] : consoleWordAt(data, length, slot);
        const std::string command =
            "w" + consoleHex(address + slot, 8) + "\r" + consoleHex(value, 8) + "\r";
        m_tryCount = 3;
        std::string answer;
        ok = SendAndAcceptBytes(command, answer, std::string());
        if (!ok && m_error.m_code == 10)
            break;
    }
    if (ok)
        return true;
    m_error.m_message = "Write failed";
    return false;
}

// ---- the ROM console that is made ----

CVovRomProtocol::CVovRomProtocol(CPort *port, bool romPhyAddr)
    : CBaseVovRomProtocol(port), m_romPhyAddr(romPhyAddr)
{
    m_connectInfo.set("romPhyAddr", romPhyAddr);
}

CVovRomProtocol::~CVovRomProtocol() = default;

uint32_t CVovRomProtocol::mapAddress(uint32_t address) const
{
    const uint32_t top = address >> 24;
    if (top != 0x18 && top != 0xB8)
        return address;
    return m_romPhyAddr ? (address & 0x1FFFFFFFu) : ((address & 0x1FFFFFFFu) | 0xA0000000u);
}

bool CVovRomProtocol::readBytes(uint32_t address, void *buffer, uint32_t length, uint8_t width)
{
    const uint32_t mapped = mapAddress(address);
    return width == 0x41 ? _readByte(mapped, buffer, length) : _readBytes(mapped, buffer, length);
}

bool CVovRomProtocol::writeBytes(uint32_t address, const void *bytes, uint32_t length,
                                 uint8_t width)
{
    const uint32_t mapped = mapAddress(address);
    return width == 0x41 ? _writeByte(mapped, bytes, length) : _writeBytes(mapped, bytes, length);
}

bool CVovRomProtocol::connect()
{
    if (((m_tryCountWord >> 16) & 0xFFFu) == 0xDD2u)
        return connectByMagicCode();
    return connectByPrompt();
}

bool CVovRomProtocol::connectByPrompt()
{
    if (m_romConnectTimeout <= 0)
        m_romConnectTimeout = 1000;
    std::string gathered;
    const std::string awaited = m_responseFlag.empty() ? std::string("d/g/c>") : m_responseFlag;
    m_stopped = false;
    if (!portIsOk())
        return false;
    purgePort(0);
    startTimer();
    const double window = double(m_tryCountWord >> 16) + 7;
    do {
        if (!sendBytes(&m_controlCode, 1))
            break;
        const double t0 = elapsedMs();
        while (elapsedMs() - t0 < window) {
            uint8_t buffer[32];
            std::memset(buffer, 0, sizeof buffer);
            const uint32_t got = acceptBytes(buffer, 31);
            if (got == 0) {
                m_port->waitForData(1);
                continue;
            }
            for (uint32_t i = 0; i < got; ++i)
                gathered += (buffer[i] < 0x21 || buffer[i] > 0x7F) ? '.' : char(buffer[i]);
            if (gathered.find(awaited) != std::string::npos) {
                m_stopped = true;
                return true;
            }
        }
        m_error.m_code = 10;
    } while (elapsedMs() < m_romConnectTimeout);
    m_error.m_message = "connect failed";
    m_stopped = false;
    return false;
}

bool CVovRomProtocol::connectByMagicCode()
{
    MagicCodeTwin twin;
    twin.word = m_tryCountWord;
    twin.controlCode = m_controlCode;
    twin.physicalRomText = m_romPhyAddr;
    twin.prompt = "d/g/c>";
    twin.caselessPrompt = false;
    twin.failure = "Fail to connect ROMCODE(Magic Code:Delay %1ms,Max Interval %2ms).";
    return ::connectByMagicCode(*this, twin);
}
