#include "protocol/streamprotocol.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <limits>
#include <mutex>
#include <vector>

#include "base/utils.h"
#include "platform/clock.h"
#include "port/port.h"

namespace {

// The process-wide last answer; never destroyed, so consoles may use it until the very end.
std::mutex &lastResponseLock()
{
    static std::mutex *lock = new std::mutex;
    return *lock;
}

std::string &lastResponseText()
{
    static std::string *text = new std::string;
    return *text;
}

// The empty pattern: wait for m_prompt. One object, so the string forms compile nothing for it.
const CRegex &noPattern()
{
    static const CRegex none{std::string()};
    return none;
}

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// A capture is always read in base 16: "0x" (either case) is put in front when it is missing.
uint32_t hexCapture(const std::string &capture)
{
    static const char kPrefix[] = "0x";
    const bool hasPrefix = std::search(capture.begin(), capture.end(), kPrefix, kPrefix + 2,
                                       [](char a, char b) { return lowerAscii(a) == b; })
                           != capture.end();
    return strToUInt(hasPrefix ? capture.c_str() : ("0x" + capture).c_str());
}

}  // namespace

uint32_t consoleWordAt(const void *buffer, uint32_t length, uint32_t index)
{
    const uint8_t *bytes = static_cast<const uint8_t *>(buffer);
    uint32_t value = 0;
    for (uint32_t i = 0; i < 4; ++i) {
        const uint64_t at = uint64_t(index) * 4 + i;
        value = (value << 8) | (at < length ? bytes[at] : 0u);
    }
    return value;
}

void consolePutWord(void *buffer, uint32_t length, uint32_t index, uint32_t value)
{
    uint8_t *bytes = static_cast<uint8_t *>(buffer);
    for (uint32_t i = 0; i < 4; ++i) {
        const uint64_t at = uint64_t(index) * 4 + i;
        if (at < length)
            bytes[at] = uint8_t(value >> (24 - 8 * i));
    }
}

std::string consoleHex(uint32_t value, int digits)
{
    char text[16];
    std::snprintf(text, sizeof text, "%0*x", digits, value);
    return text;
}

void consolePrint(const char *operation, int line, const std::string &text)
{
    std::cout << operation << line << text << std::endl;
}

CStreamProtocol::CStreamProtocol(CPort *port) : CProtocol(port) {}

CStreamProtocol::~CStreamProtocol() = default;

std::string CStreamProtocol::lastResponse()
{
    std::lock_guard<std::mutex> guard(lastResponseLock());
    return lastResponseText();
}

void CStreamProtocol::setLastResponse(const std::string &text)
{
    std::lock_guard<std::mutex> guard(lastResponseLock());
    lastResponseText() = text;
}

const CRegex &CStreamProtocol::promptRegex()
{
    if (!m_promptRegex || m_promptRegex->pattern() != m_prompt)
        m_promptRegex = std::make_unique<CRegex>(m_prompt, true);
    return *m_promptRegex;
}

void CStreamProtocol::waitForInput()
{
    if (m_port)
        m_port->waitForData(m_revInterval / 1000 + 1);
}

bool CStreamProtocol::SendAndAcceptBytes(const std::string &command, std::string &answer,
                                         const std::string &prompt, bool openEnded)
{
    if (prompt.empty())
        return SendAndAcceptBytes(command, answer, noPattern(), openEnded);
    return SendAndAcceptBytes(command, answer, CRegex(prompt, true, true), openEnded);
}

bool CStreamProtocol::SendAndAcceptBytes(const std::string &command, std::string &answer,
                                         const CRegex &prompt, bool openEnded)
{
    if (!canReadWrite()) {
        consolePrint("SendAndAcceptBytes", __LINE__, "canReadWrite fail");
        return false;
    }
    const int32_t tries = tryCount();
    if (tries <= 0) {
        setLastResponse(answer);
        return true;
    }
    const int64_t timeout =
        std::min<int64_t>(int64_t(m_timeout) * 80, std::numeric_limits<int32_t>::max());
    const uint8_t *bytes = reinterpret_cast<const uint8_t *>(command.data());
    for (int32_t attempt = 0; attempt < tries; ++attempt) {
        purgePort(0);
        if (!sendBytes(bytes, uint32_t(command.size()))) {
            consolePrint("SendAndAcceptBytes", __LINE__, "send fail");
            continue;
        }
        if (getResponse(answer, int32_t(timeout), prompt, openEnded)) {
            setLastResponse(answer);
            return true;
        }
    }
    consolePrint("SendAndAcceptBytes", __LINE__, "sLastResponse:" + lastResponse());
    consolePrint("SendAndAcceptBytes", __LINE__,
                 "sendString:" + command + " acceptString:" + answer);
    m_error.setSendCommands(command);
    setLastResponse(answer);
    return false;
}

bool CStreamProtocol::getResponse(std::string &answer, int32_t timeoutMs, const std::string &prompt,
                                  bool openEnded)
{
    if (prompt.empty())
        return getResponse(answer, timeoutMs, noPattern(), openEnded);
    return getResponse(answer, timeoutMs, CRegex(prompt, true, true), openEnded);
}

bool CStreamProtocol::getResponse(std::string &answer, int32_t timeoutMs, const CRegex &prompt,
                                  bool openEnded)
{
    answer.clear();
    const bool usePrompt = prompt.pattern().empty();
    if (usePrompt && m_prompt.empty()) {
        m_error.clear();
        m_error.m_code = 2;
        m_error.m_detail = "prompt is empty";
        m_error.setSourceCode(KVX_SOURCE_CODE());
        std::cerr << m_error.report(true) << std::endl;
        return false;
    }
    return readUntil(answer, timeoutMs, usePrompt ? nullptr : &prompt, openEnded);
}

// The read loop of getResponse: a short wait for data, a read of up to 255 bytes, a search of
// the whole answer, until the time-out.
bool CStreamProtocol::readUntil(std::string &answer, int32_t timeoutMs, const CRegex *prompt,
                                bool openEnded)
{
    // Without a pattern, m_prompt is looked for caselessly in a lower-cased copy of the answer
    // that grows with it; each read searches only where a new occurrence can start.
    std::string wanted;
    for (char c : m_prompt)
        wanted += lowerAscii(c);
    std::string lowered;
    bool heldAtEnd = false;
    bool first = true;
    const double start = kvx::platform::monotonicMs();
    uint8_t buffer[256];
    for (;;) {
        waitForInput();
        std::memset(buffer, 0, sizeof buffer);
        const uint32_t got = acceptBytes(buffer, 255);
        // A match that ended at the last byte read counts once a further read brings nothing.
        if (heldAtEnd && got == 0)
            return true;
        heldAtEnd = false;
        const size_t before = answer.size();
        for (uint32_t i = 0; i < got; ++i)
            answer += buffer[i] ? char(buffer[i]) : '.';
        if (got > 0 || first) {
            bool found = false;
            size_t end = 0;
            if (prompt) {
                found = prompt->partialMatch(answer, nullptr, &end);
            } else {
                for (size_t i = before; i < answer.size(); ++i)
                    lowered += lowerAscii(answer[i]);
                const size_t from = before >= wanted.size() ? before - wanted.size() + 1 : 0;
                // The console's own prompt closes its answer: it counts at once.
                if (lowered.find(wanted, from) != std::string::npos)
                    return true;
            }
            if (found) {
                if (!openEnded || end < answer.size())
                    return true;
                heldAtEnd = true;
            }
        }
        first = false;
        if (kvx::platform::monotonicMs() - start > double(timeoutMs)) {
            if (heldAtEnd)
                return true;
            break;
        }
    }
    consolePrint("getResponse", __LINE__, " timeOut,acceptString:" + answer);
    m_error.clear();
    m_error.m_code = 10;
    m_error.setIcResponse(answer);
    return false;
}

bool CStreamProtocol::waitForMatch(const std::string &pattern, uint32_t *words, uint32_t captures,
                                   int32_t timeoutMs, bool openEnded)
{
    return waitForMatch(CRegex(pattern, true), words, captures, timeoutMs, openEnded);
}

bool CStreamProtocol::waitForMatch(const CRegex &pattern, uint32_t *words, uint32_t captures,
                                   int32_t timeoutMs, bool openEnded)
{
    startTimer();
    std::string text;
    std::vector<std::string> found;
    bool heldAtEnd = false;
    uint8_t buffer[512];
    for (;;) {
        waitForInput();
        const uint32_t got = acceptBytes(buffer, sizeof buffer);
        if (heldAtEnd && got == 0)
            break;
        heldAtEnd = false;
        // A NUL byte ends what this piece adds.
        text.append(reinterpret_cast<const char *>(buffer),
                    std::find(buffer, buffer + got, uint8_t(0)) - buffer);
        if (captures > 2)
            throw "not implement";
        size_t end = 0;
        // A pattern without the groups asked for never matches.
        if (pattern.captureCount() >= int(captures) && pattern.partialMatch(text, &found, &end)) {
            if (!openEnded || end < text.size())
                break;
            heldAtEnd = true;
        }
        if (elapsedMs() > double(timeoutMs)) {
            if (heldAtEnd)
                break;
            m_error.clear();
            m_error.m_code = 10;
            m_error.setIcResponse(text);
            return false;
        }
    }
    if (words && captures > 0) {
        const std::string first = found.size() > 1 ? found[1] : std::string();
        const std::string second = captures > 1 && found.size() > 2 ? found[2] : std::string();
        if (!first.empty())
            words[0] = strToUInt(first.c_str());
        if (!second.empty())
            words[first.empty() ? 0 : 1] = strToUInt(second.c_str());
    }
    return true;
}

bool CStreamProtocol::parseResponse(const std::string &answer, const std::string &linePattern,
                                    const std::string &itemPattern, uint32_t *words,
                                    size_t capacity)
{
    const CRegex line(linePattern, true, true);
    if (itemPattern.empty())
        return parseResponse(answer, line, nullptr, words, capacity);
    const CRegex item(itemPattern, true, true);
    return parseResponse(answer, line, &item, words, capacity);
}

bool CStreamProtocol::parseResponse(const std::string &answer, const std::string &linePattern,
                                    uint32_t *words, size_t capacity)
{
    return parseResponse(answer, linePattern, std::string(), words, capacity);
}

bool CStreamProtocol::parseResponse(const std::string &answer, const CRegex &linePattern,
                                    const CRegex *itemPattern, uint32_t *words, size_t capacity)
{
    if (!words)
        capacity = 0;
    auto fail = [&](const std::string &subject, const CRegex &pattern) {
        m_error.m_code = 18;
        m_error.m_detail =
            "The response is :\"" + subject + "\". And Regex is \"" + pattern.pattern() + "\"";
        m_error.setSourceCode(kvxSourceText(KVX_SOURCE_PLACE(), "parseResponse"));
        return false;
    };
    std::vector<std::string> captures;
    size_t end = 0;
    // The line pattern is searched anywhere (an echo may stand before the line) and needs two
    // groups.
    if (linePattern.captureCount() < 2 || !linePattern.partialMatch(answer, &captures, &end))
        return fail(answer, linePattern);
    for (size_t i = 0; i < 2 && i < capacity; ++i)
        words[i] = hexCapture(captures[i + 1]);
    if (!itemPattern)
        return true;
    // Items follow one another: each search starts where the last match ended, and a full
    // array or an empty match ends the scan.
    size_t offset = end;
    size_t index = 2;
    size_t matched = 0;
    if (itemPattern->captureCount() >= 1) {
        while (itemPattern->findAndConsume(answer, offset, &captures)) {
            ++matched;
            if (index < capacity)
                words[index++] = hexCapture(captures[1]);
            if (index >= capacity)
                break;
        }
    }
    if (matched == 0)
        return fail(answer.substr(end), *itemPattern);
    return true;
}
