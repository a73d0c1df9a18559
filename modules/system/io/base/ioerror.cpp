#include "base/ioerror.h"

#include <cstring>

std::string kvxSourceText(const KvxSourcePlace &place, const char *function)
{
    const char *path = place.file ? place.file : "";
    // Keep the path from the last "modules/" on, as the record's readers expect.
    const char *from = nullptr;
    for (const char *p = std::strstr(path, "modules/"); p; p = std::strstr(p + 1, "modules/"))
        from = p;
    if (from)
        path = from;
    std::string text = std::to_string(place.line);
    text += '\t';
    text += path;
    text += '\t';
    text += function ? function : "";
    text += "\nBuild Time:";
    text += place.date ? place.date : "";
    text += ' ';
    text += place.time ? place.time : "";
    return text;
}

CIoError::CIoError(const CIoError &other) { assign(other); }

CIoError &CIoError::operator=(const CIoError &other)
{
    if (this != &other)
        assign(other);
    return *this;
}

CIoError::~CIoError() = default;

void CIoError::assign(const CIoError &other)
{
    m_code = other.m_code;
    m_icResponse = other.m_icResponse;
    m_message = other.m_message;
    m_detail = other.m_detail;
    m_sendCommands = other.m_sendCommands;
}

void CIoError::clear()
{
    m_code = 0;
    m_icResponse.clear();
    m_message.clear();
    m_detail.clear();
    m_sendCommands.clear();
}

std::string CIoError::hexText(const unsigned char *bytes, unsigned int length)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    if (!bytes)
        return text;
    text.reserve(size_t(length) * 5);
    for (unsigned int i = 0; i < length; ++i) {
        text += "0x";
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 0x0F];
        text += ' ';
    }
    return text;
}

void CIoError::setSendCommands(const std::string &text) { m_sendCommands = text; }

void CIoError::setSendCommands(const unsigned char *bytes, unsigned int length)
{
    // A null pointer is taken as no bytes rather than read.
    m_sendCommands = hexText(bytes, bytes ? length : 0);
}

void CIoError::setIcResponse(const std::string &text) { m_icResponse = text; }

void CIoError::setIcResponse(const unsigned char *bytes, unsigned int length)
{
    if (!bytes)
        return;
    m_icResponse = hexText(bytes, length);
}

void CIoError::setSourceCode(const std::string &text) { m_sourceCode = text; }

std::string CIoError::report(bool verbose) const
{
    std::string text;
    if (verbose) {
        text += "Error code: ";
        text += std::to_string(m_code);
        text += "\n";
    }
    text += "Error message:";
    text += m_message;
    text += "  ";
    if (verbose) {
        if (!m_sourceCode.empty()) {
            text += "Source Code: ";
            text += m_sourceCode;
            text += "\n";
        }
        if (!m_detail.empty()) {
            text += m_detail;
            text += "\n";
        }
        if (!m_sendCommands.empty()) {
            text += "Send Commands:";
            text += m_sendCommands;
        }
        if (!m_icResponse.empty()) {
            text += "\nIC response:";
            text += m_icResponse;
        }
    }
    return text;
}
