#include "port/port.h"

#include "base/iorecorder.h"

CPort *g_currentPort = nullptr;

std::recursive_mutex &g_logLock()
{
    // Deliberately leaked: a receive thread or an exit-time release may still log after static
    // destructors have run.
    static std::recursive_mutex *lock = new std::recursive_mutex;
    return *lock;
}

CPort::CPort()
{
    std::lock_guard<std::recursive_mutex> guard(g_logLock());
    g_currentPort = this;
}

CPort::~CPort()
{
    std::lock_guard<std::recursive_mutex> guard(g_logLock());
    g_currentPort = nullptr;
}

void CPort::setSettings(const AArray &table) { m_settings = table; }

AArray CPort::settings() { return m_settings; }

AArray &CPort::mergeSettingsGroup(const char *group, const AArray &table)
{
    AArray given;
    if (table.hasKey(group)) {
        const AArray::Value value = table.get(group);
        if (value.isTable() && value.m_table)
            given = *value.m_table;
    } else {
        given = table;
    }
    const AArray::Value own = m_settings.get(group);
    m_settings[group] = own.isTable() && own.m_table
                            ? AArray::Value(AArray::merge(*own.m_table, given))
                            : AArray::Value(given);
    return *m_settings[group].m_table;
}

bool CPort::isOpen() { return m_isOpen; }

int CPort::extraRead(char *, uint32_t) { return 0; }

int CPort::extraI2CRead(char *, uint32_t) { return 0; }

int CPort::extraWrite(const char *, uint32_t) { return 0; }

int CPort::extraI2CWrite(const char *, uint32_t) { return 0; }

int CPort::writeAndRead(const char *, uint32_t, char *, uint32_t) { return 0; }

void CPort::purge(unsigned) {}

void CPort::setLogFile(const std::string &name, bool on)
{
    if (on) {
        m_logStream.open(name, std::ios::out | std::ios::trunc);
    } else if (m_logStream.is_open()) {
        m_logStream.close();
    }
}

int CPort::portNames(std::vector<std::string> &names)
{
    names.clear();
    return 0;
}

int CPort::connect() { return 0; }

void CPort::waitForData(unsigned) {}

void CPort::pause(bool) {}

void CPort::enableIoLog() {}

void CPort::disableIoLog() {}

void CPort::setParser(CProtocolParser *parser) { m_parser = parser; }

bool CPort::startLog(const std::string &name, bool flag)
{
    std::lock_guard<std::recursive_mutex> guard(g_logLock());
    const std::string previousName = m_logName;
    m_logging = true;
    m_logName = name;
    try {
        g_ioRecorder.startRecording(name.c_str(), flag);
        initLogLock();
        enableIoLog();
    } catch (...) {
        m_logging = false;
        m_logName = previousName;
    }
    return m_logging;
}

void CPort::stopLog()
{
    std::lock_guard<std::recursive_mutex> guard(g_logLock());
    disableIoLog();
    g_ioRecorder.stopRecording();
    deleteLogLock();
    m_logging = false;
}

void CPort::clearLog()
{
    if (m_logName.empty())
        return;
    std::ofstream file(m_logName, std::ios::out | std::ios::trunc);
}

bool CPort::isLogging() const { return m_logging; }

bool CPort::exportLogHtml()
{
    g_ioRecorder.exportHtml();
    return true;
}

bool CPort::exportLogHtmlChecked() { return g_ioRecorder.exportHtml(); }

// The lock lives for the whole process, so there is nothing to set up or tear down.
void CPort::initLogLock() {}

void CPort::deleteLogLock() {}

void CPort::lockLog(bool enter)
{
    if (enter)
        g_logLock().lock();
    else
        g_logLock().unlock();
}

void CPort::logRequest(const char *data, uint32_t length) { logHook(data, length, 0); }

void CPort::logAnswer(const char *data, uint32_t length) { logHook(data, length, 1); }

void CPort::logHook(const char *data, uint32_t length, unsigned char direction)
{
    if (data == nullptr || length == 0)
        return;
    std::lock_guard<std::recursive_mutex> guard(g_logLock());
    if (g_currentPort == nullptr || !g_currentPort->m_logging)
        return;
    if (length == LOG_TEXT)
        g_ioRecorder.logText(std::string(data));
    else
        g_ioRecorder.recordData(data, length, direction);
}
