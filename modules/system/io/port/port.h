#pragma once
// Byte transport beneath every protocol, and the port log that feeds the IO trace recorder.
#include <cstdint>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "base/aarray.h"
#include "base/ioerror.h"

class CProtocolParser;
class CPort;

// The port constructed last; null once any port is destroyed. Read and written only under
// g_logLock().
extern CPort *g_currentPort;

// The one lock around the port log state and every call the hooks make into the recorder.
// It lives for the whole process (never destroyed), so hooks may run until the very end.
std::recursive_mutex &g_logLock();

class CPort {
public:
    // Length that marks the data of a hook as a zero-terminated text line.
    static constexpr uint32_t LOG_TEXT = 0xFFFFFFFFu;

    CPort();
    virtual ~CPort();
    CPort(const CPort &) = delete;
    CPort &operator=(const CPort &) = delete;

    virtual void setSettings(const AArray &table);
    virtual AArray settings();
    virtual bool isOpen();
    virtual bool open() = 0;
    virtual bool close() = 0;
    virtual int read(char *buffer, uint32_t length) = 0;
    virtual int extraRead(char *buffer, uint32_t length);
    virtual int extraI2CRead(char *buffer, uint32_t length);
    virtual int write(const char *buffer, uint32_t length) = 0;
    virtual int extraWrite(const char *buffer, uint32_t length);
    virtual int extraI2CWrite(const char *buffer, uint32_t length);
    virtual int writeAndRead(const char *request, uint32_t requestLength, char *reply,
                             uint32_t replyLength);
    // Bit 0: drop what was received and not read yet; bit 1: drop or flush what waits to be sent.
    virtual void purge(unsigned flags);
    virtual void setLogFile(const std::string &name, bool on);
    virtual int portNames(std::vector<std::string> &names);
    virtual int connect();
    virtual void waitForData(unsigned milliseconds);
    virtual void pause(bool on);
    // Every transport switches its own IO-log flag here; the hooks are called only while it is set.
    virtual void enableIoLog();
    virtual void disableIoLog();

    void setParser(CProtocolParser *parser);
    // The parser last handed over (not owned); its owner clears it before freeing it.
    CProtocolParser *parser() const { return m_parser; }

    // Switches the port log on: starts the recorder with the name and enables the transport's
    // IO log. Never throws; on failure the log stays off and the previous name is kept.
    bool startLog(const std::string &name, bool flag);
    void stopLog();
    // Empties the log file (nothing happens when it cannot be opened).
    void clearLog();
    bool isLogging() const;
    // HTML form of the trace log file: this form reports success whatever the export did ...
    bool exportLogHtml();
    // ... and this one gives the export's own result.
    bool exportLogHtmlChecked();

    void initLogLock();
    void deleteLogLock();
    void lockLog(bool enter);

    // Hooks of the form (data, length): bytes written to / read from the device, or with
    // length LOG_TEXT a zero-terminated text line. They record only while the current port
    // has its log on.
    static void logRequest(const char *data, uint32_t length);
    static void logAnswer(const char *data, uint32_t length);

protected:
    // Merges the settings given for a group (its entry in the table, or the whole table when it
    // has none) over the stored group and returns the stored group. A given entry that is no table
    // counts as an empty group; a stored entry that is no table is replaced by the given group.
    AArray &mergeSettingsGroup(const char *group, const AArray &table);

    AArray m_settings;
    bool m_isOpen = false;
    std::ofstream m_logStream;
    CProtocolParser *m_parser = nullptr;

public:
    CIoError m_error;

protected:
    std::string m_logName;
    bool m_logging = false;

private:
    static void logHook(const char *data, uint32_t length, unsigned char direction);
};
