#include "protocol/rosbridgeprotocol.h"

#include <iostream>
#include <vector>

#include "platform/clock.h"
#include "port/port.h"

namespace {

const char *const kPrompt = "p/s/c>";
const char *const kReadPattern = ".*?p\\s+([xX0-9A-Fa-f]{8,10})\\s+([xX0-9A-Fa-f]{8,10})";
const char *const kWritePattern = ".*?s\\s+([xX0-9A-Fa-f]{8,10})\\s+([xX0-9A-Fa-f]{8,10})";

const CRegex &readRegex()
{
    static const CRegex regex(kReadPattern, true, true);
    return regex;
}

const CRegex &writeRegex()
{
    static const CRegex regex(kWritePattern, true, true);
    return regex;
}

const CRegex &escapeRegex()
{
    static const CRegex regex("Escape from debug mode", true, true);
    return regex;
}

}  // namespace

CRosBridgeProtocol::CRosBridgeProtocol(CPort *port) : CStreamProtocol(port)
{
    m_prompt = kPrompt;
    m_name = g_protocolNames.at(0);
}

CRosBridgeProtocol::~CRosBridgeProtocol() = default;

uint32_t CRosBridgeProtocol::mapAddress(uint32_t address) const
{
    return (address & 0xC0000000u) == 0xC0000000u ? address : address & 0x1FFFFFFFu;
}

bool CRosBridgeProtocol::stopAttempt(bool first)
{
    // The reception is held back while the burst goes out, so the console's prompt waits until
    // the burst is over.
    m_port->pause(true);
    kvx::platform::sleepMs(10);
    double start = kvx::platform::monotonicMs();
    const uint8_t xon = 0x11;
    while (kvx::platform::monotonicMs() - start <= 9.0)
        sendBytes(&xon, 1);
    if (first) {
        for (int i = 0; i < 10; ++i)
            sendBytes(&xon, 1);
    }
    m_port->pause(false);
    start = kvx::platform::monotonicMs();
    std::string text;
    std::vector<uint8_t> buffer(1023);
    int counter = 20;
    for (;;) {
        const uint32_t got = acceptBytes(buffer.data(), uint32_t(buffer.size()));
        for (uint32_t i = 0; i < got; ++i) {
            const uint8_t c = buffer[i];
            text += c >= 0x21 && c <= 0x7F ? char(c) : '.';
        }
        if (text.find(kPrompt) != std::string::npos)
            return true;
        kvx::platform::sleepMs(5);
        if (kvx::platform::monotonicMs() - start <= 99.0)
            continue;
        if (counter-- <= 0)
            return false;
    }
}

bool CRosBridgeProtocol::stop(uint32_t)
{
    m_stopped = false;
    int32_t counter = tryCount();
    bool first = true;
    for (;;) {
        if (!purgePort(0))
            break;
        if (stopAttempt(first)) {
            m_stopped = true;
            return true;
        }
        first = false;
        // Up to try_count + 2 attempts.
        if (counter < 0)
            break;
        --counter;
    }
    m_error.m_message = "Entry debug mode failed!";
    return false;
}

bool CRosBridgeProtocol::run()
{
    if (!portIsOk())
        return false;
    const int32_t tries = tryCount();
    const uint8_t escape[4] = {0x1A, 0x1A, 0x1A, 0x1A};
    for (int32_t attempt = 0; attempt < tries; ++attempt) {
        purgePort(0);
        std::string answer;
        if (sendBytes(escape, sizeof escape) && getResponse(answer, 1200, escapeRegex())) {
            m_stopped = false;
            return true;
        }
    }
    if (tries <= 0) {
        m_stopped = false;
        return true;
    }
    m_error.m_message = "Escape from debug mode failed!";
    m_stopped = true;
    return false;
}

bool CRosBridgeProtocol::readBytes(uint32_t address, void *buffer, uint32_t length, uint8_t)
{
    return walk(address, buffer, nullptr, length);
}

bool CRosBridgeProtocol::writeBytes(uint32_t address, const void *bytes, uint32_t length, uint8_t)
{
    return walk(address, nullptr, bytes, length);
}

// One command per word, "p" for a read and "s" for a write. An answer that echoes another
// address (or value) fails the operation but the walk goes on; a time-out ends it.
bool CRosBridgeProtocol::walk(uint32_t address, void *readBuffer, const void *writeBuffer,
                              uint32_t length)
{
    const bool writing = writeBuffer != nullptr;
    const char *const operation = writing ? "writeBytes" : "readBytes";
    const uint32_t mapped = mapAddress(address);
    if (!canReadWrite()) {
        consolePrint(operation, __LINE__,
                     (writing ? "Can not write anymore!addr:" : "Can not read anymore!addr:")
                         + consoleHex(mapped, 8));
        return false;
    }
    const CRegex &pattern = writing ? writeRegex() : readRegex();
    const uint32_t words = uint32_t((uint64_t(length) + 3) / 4);
    bool running = true;
    for (uint32_t i = 0; i < words; ++i) {
        const uint32_t at = mapped + 4 * i;
        const uint32_t value = writing ? consoleWordAt(writeBuffer, length, i) : 0;
        const std::string command =
            writing ? "s" + consoleHex(at, 8) + "\r" + consoleHex(value, 8) + "\r"
                    : "p" + consoleHex(at, 8) + "\r";
        m_tryCount = 3;
        std::string answer;
        if (!SendAndAcceptBytes(command, answer, pattern, true))
            running = false;
        if (!running) {
            if (m_error.m_code == 10)
                break;
            continue;
        }
        uint32_t echo[2] = {0, 0};
        if (!parseResponse(answer, pattern, nullptr, echo, 2)) {
            consolePrint(operation, __LINE__, "can not match");
            running = false;
            break;
        }
        if (echo[0] == at && (!writing || echo[1] == value)) {
            if (!writing)
                consolePutWord(readBuffer, length, i, echo[1]);
            continue;
        }
        m_error.m_code = 1;
        m_error.m_detail = "The response is: \"" + answer + "\". Regex is \"" + pattern.pattern()
                           + "\". Address(" + consoleHex(echo[0]);
        m_error.m_detail +=
            writing ? "),data(" + consoleHex(echo[1]) + ") of response is not equal writed address("
                          + consoleHex(at) + "),data(" + consoleHex(value) + ")\n"
                    : ")of response is not equal writed address(" + consoleHex(at) + ")\n";
        m_error.setSourceCode(kvxSourceText(KVX_SOURCE_PLACE(), operation));
        std::cout << m_error.m_detail << std::flush;
        running = false;
    }
    if (running)
        return true;
    consolePrint(operation, __LINE__, writing ? "Write failed!" : "read failed!");
    m_error.m_message = writing ? "Write failed!" : "read failed";
    return false;
}
