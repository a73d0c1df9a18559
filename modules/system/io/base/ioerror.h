#pragma once
// Failure record owned by every port, protocol, the chip database and the facade.
#include <string>

// Source text of a failure: line, tab, path from "modules/" on, tab, function, then the build
// date and time.
std::string kvxSourceText(int line, const char *file, const char *function);
#define KVX_SOURCE_CODE() kvxSourceText(__LINE__, __FILE__, __func__)

class CIoError {
public:
    CIoError() = default;
    CIoError(const CIoError &other);
    CIoError &operator=(const CIoError &other);
    virtual ~CIoError();

    // Copies everything but the source text.
    void assign(const CIoError &other);
    // Clears code and texts; the source text stays.
    void clear();
    void setSendCommands(const std::string &text);
    void setSendCommands(const unsigned char *bytes, unsigned int length);
    void setIcResponse(const std::string &text);
    void setIcResponse(const unsigned char *bytes, unsigned int length);
    void setSourceCode(const std::string &text);
    std::string report(bool verbose) const;

    // Bytes as "0x.. " groups, lower-case.
    static std::string hexText(const unsigned char *bytes, unsigned int length);

    int m_code = 0;
    std::string m_message;
    std::string m_detail;
    std::string m_sendCommands;
    std::string m_icResponse;
    std::string m_sourceCode;
};
