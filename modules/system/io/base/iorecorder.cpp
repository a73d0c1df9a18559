#include "base/iorecorder.h"

#include <charconv>
#include <cstdio>

#include <QString>

#include "platform/clock.h"

CIoRecorder &g_ioRecorder = *new CIoRecorder(nullptr);

std::string kvxFormatG(double value)
{
    char buffer[64];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 6);
    return std::string(buffer, result.ptr);
}

namespace {

void appendNumber(std::string &out, int value, int minDigits)
{
    char buffer[16];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    for (int n = int(result.ptr - buffer); n < minDigits; ++n)
        out += '0';
    out.append(buffer, result.ptr);
}

// "Start"/"Stop" banner with the local date and time in plain decimal (2023-12-5 9:3:7).
std::string banner(const char *what)
{
    const kvx::platform::LocalTime t = kvx::platform::localTime();
    std::string text = "***************";
    text += what;
    text += " Recording(";
    appendNumber(text, t.year, 1);
    text += '-';
    appendNumber(text, t.month, 1);
    text += '-';
    appendNumber(text, t.day, 1);
    text += ' ';
    appendNumber(text, t.hour, 1);
    text += ':';
    appendNumber(text, t.minute, 1);
    text += ':';
    appendNumber(text, t.second, 1);
    text += ")***************\n";
    return text;
}

}  // namespace

CIoRecorder::CIoRecorder(const char *logFileName) : m_logFileName(logFileName ? logFileName : "") {}

CIoRecorder::~CIoRecorder()
{
    if (m_htmlStream.is_open())
        m_htmlStream.close();
}

double CIoRecorder::nowMs()
{
    const double frequency = double(kvx::platform::counterFrequency());
    return double(kvx::platform::counter()) / frequency * 1000.0;
}

double CIoRecorder::elapsedMs() const { return nowMs() - m_startMs; }

char CIoRecorder::printableChar(unsigned char c)
{
    return (c >= 0x20 && c <= 0x7E) ? char(c) : '.';
}

void CIoRecorder::printLine(const std::string &payload)
{
    const kvx::platform::LocalTime t = kvx::platform::localTime();
    std::string line = "[";
    appendNumber(line, t.hour, 2);
    line += ':';
    appendNumber(line, t.minute, 2);
    line += ':';
    appendNumber(line, t.second, 2);
    line += "][KVX_IO]";
    // The payload goes out as UTF-8 text; invalid sequences become U+FFFD.
    line += QString::fromUtf8(payload.data(), int(payload.size())).toUtf8().toStdString();
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}

void CIoRecorder::startRecording(const char *logFileName, bool)
{
    if (logFileName != nullptr)
        m_logFileName = logFileName;
    m_lastMs = nowMs();
    m_startMs = m_lastMs;
    printLine(banner("Start"));
}

void CIoRecorder::stopRecording() { printLine(banner("Stop")); }

void CIoRecorder::recordData(const char *data, uint32_t length, unsigned char direction)
{
    const double now = nowMs();
    const double sinceLast = now - m_lastMs;
    m_lastMs = now;
    const double sinceStart = nowMs() - m_startMs;

    std::string header = direction ? "Answer:" : "Request:";
    header += "\t(";
    header += kvxFormatG(sinceLast);
    header += "  ms)\t";
    header += kvxFormatG(sinceStart);
    header += '\n';
    printLine(header);

    static const char digits[] = "0123456789abcdef";
    std::string dump;
    std::string chars;
    dump.reserve(size_t(length) * 4 + 8);
    const auto *bytes = reinterpret_cast<const unsigned char *>(data);
    for (uint32_t i = 0; i < length; ++i) {
        if (i % 16 == 0)
            dump += '\t';
        dump += digits[bytes[i] >> 4];
        dump += digits[bytes[i] & 0x0F];
        dump += ' ';
        chars += printableChar(bytes[i]);
        if (i % 16 == 15) {
            dump += '\t';
            dump += chars;
            dump += '\n';
            chars.clear();
        }
    }
    const uint32_t rest = length % 16;
    if (rest != 0) {
        dump.append(size_t(16 - rest) * 3, ' ');
        dump += '\t';
        dump += chars;
        dump += '\n';
    }
    dump += '\n';
    printLine(dump);
}

void CIoRecorder::logText(const std::string &text, bool)
{
    if (text.empty()) {
        printLine(text);
        return;
    }
    switch (text[0]) {
    case 'X':
    case 'x':
        printLine("Error:" + text.substr(1));
        break;
    case '!':
        printLine("Warning:" + text.substr(1));
        break;
    case '-':
        printLine(text.substr(1));
        break;
    default:
        printLine(text);
        break;
    }
}

void CIoRecorder::logNumber(int32_t value)
{
    char buffer[16];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    // Printed as it stands: through the text tags a negative number would lose its '-'.
    printLine(std::string(buffer, result.ptr));
}
