#include "protocol/standbyprotocol.h"

#include <vector>

#include "base/utils.h"

namespace {

constexpr uint32_t kBase = 0x18060000u;
constexpr uint32_t kMainSize = 128 * 1024;
constexpr uint32_t kSecondBase = 0x180BD000u;
constexpr uint32_t kSecondSize = 1024;
const uint8_t kCr = 0x0D;

// The window the masked address lies in: 1 or 2, 0 for none.
int windowOf(uint32_t masked)
{
    if (masked >= kBase && masked - kBase < kMainSize)
        return 1;
    if (masked >= kSecondBase && masked - kSecondBase < kSecondSize)
        return 2;
    return 0;
}

const CRegex &valueRegex()
{
    static const CRegex regex("0x[0-9a-f]+:0x([0-9a-f]+)", true);
    return regex;
}

// A pattern that matches the character itself.
std::string literal(char c)
{
    const bool plain = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    return plain ? std::string(1, c) : std::string("\\") + c;
}

}  // namespace

CStandbyProtocol::CStandbyProtocol(CPort *port) : CStreamProtocol(port)
{
    m_prompt = "emcu>";
    m_name = g_protocolNames.at(8);
}

CStandbyProtocol::~CStandbyProtocol() = default;

bool CStandbyProtocol::isAddressInRange(uint32_t address) const
{
    return windowOf(address & 0x1FFFFFFFu) != 0;
}

bool CStandbyProtocol::fail(const char *detail)
{
    m_error.m_code = 17;
    m_error.m_detail = detail;
    m_error.m_message = "read failed";
    m_error.setSourceCode(KVX_SOURCE_CODE());
    return false;
}

bool CStandbyProtocol::isConnect(uint8_t)
{
    for (int pass = 1; pass <= 3; ++pass) {
        purgePort(0);
        const bool sent = sendBytes(&kCr, 1);
        if (pass == 1 && sent) {
            std::string answer;
            if (getResponse(answer, 30, std::string()))
                return true;
        }
        if (m_error.m_code == 10)
            return false;
    }
    return false;
}

bool CStandbyProtocol::prepare(uint32_t masked, uint32_t words)
{
    if (!portIsOk())
        return false;
    if (!isConnect(1))
        return fail("connect failed");
    // The whole run must lie in the start's window.
    const int window = windowOf(masked);
    if (window == 0 || (words > 0 && windowOf(uint32_t(masked + uint64_t(words - 1) * 4)) != window)
        || (words > 0 && uint64_t(masked) + uint64_t(words - 1) * 4 > 0xFFFFFFFFull))
        return fail("Address is out of range!");
    purgePort(0);
    if (!sendBytes(&kCr, 1) || !waitForMatch(promptRegex(), nullptr, 0, 1000))
        return fail("Send enter code failed");
    return true;
}

bool CStandbyProtocol::typeCommand(const std::string &command)
{
    for (char c : command) {
        purgePort(0);
        const uint8_t byte = uint8_t(c);
        sendBytes(&byte, 1);
        std::string echo;
        if (!getResponse(echo, 1000, literal(c)))
            return false;
    }
    return true;
}

bool CStandbyProtocol::readBytes(uint32_t address, void *buffer, uint32_t length, uint8_t)
{
    const uint32_t masked = address & 0x1FFFFFFFu;
    const uint32_t words = length / 4;
    if (!prepare(masked, words))
        return false;
    const std::string command = "r " + consoleHex(masked - kBase, 4) + " " + std::to_string(words);
    if (!typeCommand(command))
        return fail("Read response failed");
    sendBytes(&kCr, 1);
    // Made per call: the count of value lines is part of the pattern. The window check bounds
    // it, and with it the time-out.
    const std::string pattern =
        "(0x[0-9a-f]+:0x[0-9a-f]+.+?){" + std::to_string(words) + "}.*" + m_prompt;
    std::string answer;
    if (!getResponse(answer, int32_t((words * 5 + 5) * 4), pattern))
        return fail("Read response failed");
    size_t offset = 0;
    std::vector<std::string> captures;
    for (uint32_t i = 0; i < words && valueRegex().findAndConsume(answer, offset, &captures); ++i)
        consolePutWord(buffer, length, i, strToUInt(("0x" + captures[1]).c_str()));
    return true;
}

bool CStandbyProtocol::writeBytes(uint32_t address, const void *bytes, uint32_t length, uint8_t)
{
    const uint32_t masked = address & 0x1FFFFFFFu;
    const uint32_t words = length / 4;
    if (!prepare(masked, words))
        return false;
    for (uint32_t i = 0; i < words; ++i) {
        const uint32_t value = consoleWordAt(bytes, length, i);
        const std::string command =
            "w " + consoleHex(masked + 4 * i - kBase, 4) + " " + consoleHex(value, 8);
        if (!typeCommand(command))
            return fail("Read response failed");
        sendBytes(&kCr, 1);
        if (!waitForMatch(promptRegex(), nullptr, 0, 1000))
            return fail("Read response failed");
    }
    return true;
}
