#pragma once
// Failure record owned by every port, protocol, the chip database and the facade.
#include <string>

// Where a failure is recorded: the call site's line and file, and the build date and time of the
// unit it lies in (so the stamp is that unit's, not this library file's).
struct KvxSourcePlace {
    int line;
    const char *file;
    const char *date;
    const char *time;
};
#define KVX_SOURCE_PLACE() (KvxSourcePlace{__LINE__, __FILE__, __DATE__, __TIME__})

// Source text of a failure: line, tab, path from "modules/" on, tab, function, then
// "\nBuild Time:" with the place's build date, a blank and its build time.
std::string kvxSourceText(const KvxSourcePlace &place, const char *function);
#define KVX_SOURCE_CODE() kvxSourceText(KVX_SOURCE_PLACE(), __func__)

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
