#include "facade/ioinstance.h"

#include <cstring>
#include <iostream>

#include <QFileInfo>
#include <QtGlobal>

#include "base/globalmutex.h"
#include "base/iofile.h"
#include "platform/module.h"
#include "port/port.h"
#include "protocol/protocol.h"

std::vector<CIoBase *> &g_ioInstances()
{
    // Never destroyed: the release at library detach still reaches it.
    static std::vector<CIoBase *> *instances = new std::vector<CIoBase *>;
    return *instances;
}

std::recursive_mutex &g_portLock()
{
    static std::recursive_mutex *lock = new std::recursive_mutex;
    return *lock;
}

void logCritical(const QString &text) { qCritical("%s", text.toUtf8().constData()); }

CIoInstance::CIoInstance(const char *name) : CIoBase(name), m_pIoConfig(new CIoJson)
{
    g_portLock();
    makeTblManager();
}

CIoInstance::~CIoInstance()
{
    CGlobalMutex::remove(QString());
    saveSettings();
    deleteProtocol();
    deletePort();
    delete m_pIoConfig;
    m_pIoConfig = nullptr;
    deleteTblManager();
}

CIoBase *CIoInstance::getInstance(const char *name)
{
    const std::string wanted = name ? name : "";
    for (CIoBase *io : g_ioInstances()) {
        if (io->m_name == wanted)
            return io;
    }
    CIoBase *io = new CIoInstance(wanted.c_str());
    g_ioInstances().push_back(io);
    return io;
}

void CIoInstance::releaseInstance(const char *name)
{
    const std::string wanted = name ? name : "";
    std::vector<CIoBase *> &instances = g_ioInstances();
    for (auto it = instances.begin(); it != instances.end(); ++it) {
        if ((*it)->m_name == wanted) {
            CIoBase *io = *it;
            instances.erase(it);
            delete io;
            return;
        }
    }
}

std::string CIoInstance::moduleDirectory()
{
    // The folder is used as a prefix of file names, so it ends with a separator.
    const std::string dir = kvx::platform::moduleDirectory();
    return dir.empty() ? dir : dir + "/";
}

void CIoInstance::throwNotImplemented() { throw "not implement"; }

void CIoInstance::ignoreProgress(double, const std::string &) {}

bool CIoInstance::requireProtocol()
{
    if (m_protocol)
        return true;
    std::cerr << "m_protocol is null" << std::flush;
    m_error.m_detail = "protocol is null";
    return false;
}

bool CIoInstance::requirePort()
{
    if (m_port)
        return true;
    m_port = portFactory(static_cast<int32_t>(m_connectType));
    if (m_port)
        return true;
    m_error.m_message = "Please set connect type";
    std::cerr << m_error.report(true) << std::flush;
    return false;
}

bool CIoInstance::requireConfig()
{
    if (m_pIoConfig)
        return true;
    std::cerr << "m_pIoConfig is null" << std::flush;
    return false;
}

void CIoInstance::deleteProtocol()
{
    delete m_protocol;
    m_protocol = nullptr;
}

void CIoInstance::deletePort()
{
    // The protocol lets go of the port first: handing a protocol its next port may touch the
    // one it held.
    if (m_protocol && m_port)
        m_protocol->setPort(nullptr);
    delete m_port;
    m_port = nullptr;
}

void CIoInstance::refreshLbusWidths()
{
    const CLbusInfo info = m_pIoConfig->lbusInfo();
    m_lbusAddrBits = static_cast<uint32_t>(info.addr_bits);
    m_lbusDataBits = static_cast<uint32_t>(info.data_bits);
}

bool CIoInstance::create_comm(uint32_t chipId, const std::string &settingsFile,
                              const std::string &rwCtrlFile, const std::string &configPath)
{
    setChipId(static_cast<int32_t>(chipId));
    if (!m_pIoConfig) {
        logCritical(QStringLiteral("[CIoInstance::create_comm]Create new object failed "));
        return false;
    }
    const QString path = configPath.empty() ? QStringLiteral(KVX_EMBEDDED_IO_JSON)
                                            : QString::fromStdString(configPath);
    if (path.startsWith(QLatin1Char(':')))
        kvxInitResources();
    if (!QFileInfo::exists(path)) {
        logCritical(
            QStringLiteral("[CIoInstance::create_comm] Fail to find configure '%1'!").arg(path));
        return false;
    }

    // Load into a fresh database and keep it only when the load went through: a document with
    // an unknown member makes the loader throw, and the old database must stay usable then.
    CIoJson *loaded = new CIoJson;
    bool read = false;
    try {
        read = loaded->load(path.toStdString());
    } catch (const char *what) {
        logCritical(QStringLiteral("[CIoInstance::create_comm] Fail to load configure '%1': %2")
                        .arg(path, QString::fromUtf8(what)));
        delete loaded;
        return false;
    } catch (...) {
        logCritical(
            QStringLiteral("[CIoInstance::create_comm] Fail to load configure '%1'!").arg(path));
        delete loaded;
        return false;
    }
    if (!read) {  // no JSON object in the file: nothing was loaded
        logCritical(
            QStringLiteral("[CIoInstance::create_comm] Fail to load configure '%1'!").arg(path));
        delete loaded;
        return false;
    }
    loaded->setChip(m_chipId);
    loaded->setConnectType(EConnectType(m_connectType));
    loaded->setConnectStatus(EChipStatus(m_chipStatus));
    delete m_pIoConfig;
    m_pIoConfig = loaded;
    // setChipId copied the widths before the database was loaded.
    refreshLbusWidths();

    if (!rwCtrlFile.empty())
        loadRwCtrlFile(rwCtrlFile.c_str());
    if (!settingsFile.empty() && !loadSettingsFile(settingsFile.c_str()))
        return false;
    return true;
}

std::string CIoInstance::getLastError(bool verbose)
{
    const CIoError *chosen = &m_error;
    if (m_port && m_port->m_error.m_code != 0)
        chosen = &m_port->m_error;
    else if (m_protocol && m_protocol->m_error.m_code != 0)
        chosen = &m_protocol->m_error;
    // The copy leaves out the source text, so the report never shows one.
    CIoError copy;
    copy.assign(*chosen);
    return copy.report(verbose);
}

void CIoInstance::copyLastError(char *buffer, bool verbose)
{
    if (!buffer)
        return;
    const std::string text = getLastError(verbose);
    std::memcpy(buffer, text.c_str(), text.size() + 1);
}

uint32_t CIoInstance::logFileIndex(int32_t n)
{
    if (n < 0)
        return m_logIndex;
    m_logIndex = static_cast<uint32_t>(n);
    return m_logIndex;
}

namespace {

// The accessors that store a value unless it is the "read" sentinel 0xFFFFFFFF.
uint32_t storeOrRead(uint32_t &member, uint32_t v)
{
    if (v != 0xFFFFFFFFu)
        member = v;
    return member;
}

}  // namespace

uint32_t CIoInstance::romVariant(uint32_t v) { return storeOrRead(m_romVariant, v); }
uint32_t CIoInstance::lbusDataBits(uint32_t v) { return storeOrRead(m_lbusDataBits, v); }
uint32_t CIoInstance::lbusAddrBits(uint32_t v) { return storeOrRead(m_lbusAddrBits, v); }

bool CIoInstance::userFlag(int32_t v)
{
    if (v != -1)
        m_userFlag = v != 0;
    return m_userFlag;
}

uint32_t CIoInstance::getUserValue() { return m_userValue; }
void CIoInstance::setUserValue(uint32_t value) { m_userValue = value; }
EPortUseState CIoInstance::getPortUseState() { return EPortUseState(m_portUseState); }
int32_t CIoInstance::getChipId() { return m_chipId; }
EChipStatus CIoInstance::getChipStatus() { return EChipStatus(m_chipStatus); }
EConnectType CIoInstance::getConnectType() { return EConnectType(m_connectType); }
EProtocolType CIoInstance::getProtocolType() { return EProtocolType(m_protocolType); }
bool CIoInstance::getAutoStopRun() { return m_autoStopRun; }
bool CIoInstance::getAutoConnect() { return m_autoConnect; }
uint32_t CIoInstance::getBridgeChip() { return m_bridgeChip; }

void CIoInstance::setAutoStopRun(bool on)
{
    m_autoStopRun = on;
    if (m_protocol)
        m_protocol->m_stopped = m_protocolType == PROTOCOL_TYPE_U2R ? !on : false;
    putSetting(nullptr, "auto_stop_run", AArray::Value(on));
}

void CIoInstance::setAutoConnect(bool on)
{
    m_autoConnect = on;
    putSetting(nullptr, "auto_connect", AArray::Value(on));
}

void CIoInstance::setBridgeChip(uint32_t chip)
{
    if (chip == m_bridgeChip)
        return;
    m_bridgeChip = chip;
    putSetting(nullptr, "bridge_chip", AArray::Value(static_cast<int>(chip)));
}

void CIoInstance::setAbortCallback(IoAbortCallback callback) { g_abortCallback = callback; }
void CIoInstance::setProgressCallback(IoProgressCallback callback)
{
    g_progressCallback = callback;
}

void CIoInstance::emptyOp3() {}
void CIoInstance::emptyOp39() {}
void CIoInstance::emptyOp128() {}
int CIoInstance::emptyOp158() { return 0; }
int CIoInstance::emptyOp160() { return 0; }

void CIoInstance::notImplemented34() { throwNotImplemented(); }
void CIoInstance::notImplemented35() { throwNotImplemented(); }
void CIoInstance::notImplemented107() { throwNotImplemented(); }

bool CIoInstance::notImplemented104()
{
    if (!requireProtocol())
        return false;
    throwNotImplemented();
}

bool CIoInstance::notImplemented105()
{
    if (!requireProtocol())
        return false;
    throwNotImplemented();
}

bool CIoInstance::notImplemented106()
{
    if (!requireProtocol())
        return false;
    throwNotImplemented();
}
