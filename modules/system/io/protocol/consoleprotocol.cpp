#include "protocol/consoleprotocol.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

const uint8_t kCr = 0x0D;
const char kStopFirst[] = "chmod 777 /sys/crt/register";
const char kStopSecond[] = "echo 0x8382dfee > /sys/crt/register";
const char kRun[] = "echo 0xceaa2565 > /sys/crt/register";
const char kCat[] = "cat /sys/crt/register";

// Compiled once, caseless, without the multi-line option.
const CRegex &shellPrompt()
{
    static const CRegex regex(R"(^/\s+#\s+$)", true);
    return regex;
}

const CRegex &registerLine()
{
    static const CRegex regex(
        R"(reg\s*addr\s*=\s*(0[xX][A-Fa-f0-9]{8})\s*,\s*val\s*=\s*(0[xX][A-Fa-f0-9]{8}))", true);
    return regex;
}

std::string upperHex8(uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "%08X", value);
    return text;
}

}  // namespace

CConsoleProtocol::CConsoleProtocol(CPort *port) : CStreamProtocol(port)
{
    m_name = g_protocolNames.at(7);
}

CConsoleProtocol::~CConsoleProtocol() = default;

bool CConsoleProtocol::sendText(const char *text)
{
    return sendBytes(reinterpret_cast<const uint8_t *>(text), uint32_t(std::strlen(text)));
}

bool CConsoleProtocol::waitPrompt()
{
    const bool sent = sendBytes(&kCr, 1);
    const bool seen = waitForMatch(shellPrompt(), nullptr, 0, 100);
    return sent && seen;
}

bool CConsoleProtocol::probePrompt()
{
    for (int probe = 0; probe < 4; ++probe) {
        if (waitPrompt())
            return probe < 3 || waitPrompt();
    }
    // No prompt at all: go on without it.
    return true;
}

bool CConsoleProtocol::stop(uint32_t)
{
    if (!probePrompt())
        return false;
    if (!sendText((std::string(kStopFirst) + "\n").c_str()))
        return false;
    return sendText((std::string(kStopSecond) + "\n").c_str());
}

bool CConsoleProtocol::run() { return sendText((std::string(kRun) + "\n").c_str()); }

bool CConsoleProtocol::runAndWait()
{
    sendText(kRun);
    return waitPrompt();
}

bool CConsoleProtocol::stopAndWait()
{
    if (!portIsOk())
        return false;
    probePrompt();
    sendText(kStopFirst);
    sendText(kStopSecond);
    return waitPrompt();
}

bool CConsoleProtocol::writeBytes(uint32_t address, const void *bytes, uint32_t length, uint8_t)
{
    if (length == 0) {
        m_error.m_code = 2;
        m_error.m_message = "Write failed";
        m_error.m_detail = "Invalid param";
        m_error.setSourceCode(kvxSourceText(KVX_SOURCE_PLACE(), "writeBytes"));
        return false;
    }
    const uint32_t mapped = mapAddress(address);
    const uint32_t words = length / 4 + (length % 4 ? 1 : 0);
    bool ok = true;
    for (uint32_t i = 0; i < words; ++i) {
        const std::string line = "echo 0x" + upperHex8(mapped + 4 * i) + " 0x"
                                 + upperHex8(consoleWordAt(bytes, length, i))
                                 + " > /sys/crt/register";
        // Every line goes out even after a failed one; the failure is the result.
        ok = sendText(line.c_str()) && ok;
        ok = sendBytes(&kCr, 1) && ok;
    }
    return ok;
}

bool CConsoleProtocol::readBytes(uint32_t address, void *buffer, uint32_t length, uint8_t)
{
    if (length == 0)
        return false;
    const uint32_t mapped = mapAddress(address);
    const uint32_t words = length / 4 + (length % 4 ? 1 : 0);
    const int64_t attempts = int64_t(tryCount()) + 1;
    for (uint32_t i = 0; i < words; ++i) {
        const uint32_t at = mapped + 4 * i;
        const std::string select = "echo 0x" + consoleHex(at, 8) + " > /sys/crt/register";
        bool stored = false;
        for (int64_t attempt = 0; attempt < attempts && !stored; ++attempt) {
            bool sent = sendText(select.c_str());
            sent = sendBytes(&kCr, 1) && sent;
            sent = sendText(kCat) && sent;
            sent = sendBytes(&kCr, 1) && sent;
            uint32_t printed[2] = {};
            const bool matched = waitForMatch(registerLine(), printed, 2, 256);
            if (!sent || !matched) {
                if (m_error.m_code == 10)
                    return false;
                continue;
            }
            if (printed[0] == at) {
                consolePutWord(buffer, length, i, printed[1]);
                stored = true;
                continue;
            }
            m_error.m_code = 12;
            m_error.m_detail = "The read register address is 0x" + consoleHex(at, 8)
                               + ". But address in response is 0x" + consoleHex(printed[0], 8)
                               + "\n";
            m_error.setSourceCode(kvxSourceText(KVX_SOURCE_PLACE(), "readBytes"));
        }
        if (!stored)
            return false;
    }
    return true;
}
