#include "protocol/protocol.h"

#include <cstdio>
#include <mutex>

#include "platform/clock.h"
#include "port/port.h"
#include "protocol/ymodemsender.h"

KvxAbortCallback g_abortCallback = nullptr;
KvxProgressCallback g_progressCallback = nullptr;
std::vector<std::string> g_protocolNames;

namespace {

void fillProtocolNames()
{
    // Filled once even when the first protocols are built on several threads at once.
    static std::once_flag once;
    std::call_once(once, [] {
        if (!g_protocolNames.empty())
            return;
        g_protocolNames = {"ROS",     "BOOT code", "ROM code",          "FPAG via Coralin",
                           "QC code", "HIF",       "FPGA via I2C",      "Console",
                           "Standby", "U2R",       "Standby U2R",       "U2R for FPGA",
                           "U2R(TX)", "U2R(RX)",   "Standby U2R(RX/TX)"};
    });
}

// "portIsOk" diagnostics: operation, source line and text with nothing between them.
void printCheckLine(int line, const char *text)
{
    std::string out = "portIsOk" + std::to_string(line) + text + "\n";
    std::fputs(out.c_str(), stdout);
    std::fflush(stdout);
}

// The nested table under key, or an empty table when the key holds something else.
AArray tableUnder(const AArray &table, const char *key)
{
    AArray::Value v = table.get(key);
    if (v.isTable() && v.m_table)
        return *v.m_table;
    return AArray();
}

const char *const kSendPrefix[3] = {"", "extraSendBytes:", "extraI2CSendBytes:"};
const char *const kAcceptPrefix[3] = {"", "extraAcceptBytes:", "extraI2CAcceptBytes:"};

}  // namespace

CProtocol::CProtocol(CPort *port) : m_port(port) { fillProtocolNames(); }

CProtocol::~CProtocol() { delete m_ymodem; }

void CProtocol::setPort(CPort *port) { m_port = port; }

void CProtocol::configure(const AArray &settings)
{
    if (m_name.empty())
        throw "not implement";
    AArray control = settings.hasKey("rw-ctrl") ? tableUnder(settings, "rw-ctrl") : settings;
    AArray group = control.hasKey(m_name) ? tableUnder(control, m_name.c_str()) : control;
    if (settings.hasKey("serial_i2c"))
        m_config["serial_i2c"] = settings.get("serial_i2c");

    struct Key {
        const char *name;
        uint32_t *member;
    } keys[] = {{"try_count", &m_tryCount},
                {"timeout", &m_timeout},
                {"rev-interval", &m_revInterval},
                {"write_size", &m_writeSize},
                {"delay", &m_delay}};
    for (const Key &k : keys) {
        if (group.hasKey(k.name))
            *k.member = uint32_t(group.get(k.name).toInt());
    }

    AArray own;
    own.set("try_count", int(m_tryCount));
    own.set("timeout", int(m_timeout));
    own.set("rev-interval", int(m_revInterval));
    own.set("write_size", int(m_writeSize));
    AArray rwCtrl;
    rwCtrl.set(m_name.c_str(), own);
    m_config.set("rw-ctrl", rwCtrl);
    m_config.set("delay", int(m_delay));
}

bool CProtocol::stop(uint32_t)
{
    m_stopped = true;
    return true;
}

bool CProtocol::run()
{
    m_stopped = false;
    return true;
}

bool CProtocol::connect() { return false; }
bool CProtocol::isConnect(uint8_t) { return false; }

bool CProtocol::connectByHwReset(int32_t timeoutMs)
{
    if (!m_port || !m_port->isOpen())
        return false;
    AArray rtsOn;
    rtsOn.set("rts", true);
    AArray rtsOff;
    rtsOff.set("rts", false);
    m_port->setSettings(rtsOn);
    kvx::platform::sleepMs(1000);
    const double start = kvx::platform::monotonicMs();
    for (;;) {
        // A class without its own connect answers false from the base, which counts as a
        // failed attempt.
        bool ok = connect();
        m_port->setSettings(rtsOff);
        if (ok)
            return true;
        if (kvx::platform::monotonicMs() - start > double(timeoutMs))
            return false;
    }
}

bool CProtocol::sendBytes(const uint8_t *bytes, uint32_t length)
{
    return sendOnChannel(0, bytes, length);
}

bool CProtocol::extraSendBytes(const uint8_t *bytes, uint32_t length)
{
    return sendOnChannel(1, bytes, length);
}

bool CProtocol::extraI2CSendBytes(const uint8_t *bytes, uint32_t length)
{
    return sendOnChannel(2, bytes, length);
}

bool CProtocol::sendOnChannel(int channel, const uint8_t *bytes, uint32_t length)
{
    const std::string prefix = kSendPrefix[channel];
    if (!bytes || length == 0) {
        m_error.clear();
        m_error.m_code = 2;
        m_error.setSourceCode(KVX_SOURCE_CODE());
        m_error.m_detail = prefix + "Invalid Param";
        return false;
    }
    if (!portIsOk())
        return false;
    const uint32_t chunkSize = m_sendPacketSize ? m_sendPacketSize : length;
    for (uint32_t done = 0; done < length;) {
        const uint32_t chunk = length - done < chunkSize ? length - done : chunkSize;
        if (!portIsOk())
            return false;
        if (g_abortCallback && g_abortCallback())
            return false;
        const char *p = reinterpret_cast<const char *>(bytes + done);
        int written = channel == 0   ? m_port->write(p, chunk)
                      : channel == 1 ? m_port->extraWrite(p, chunk)
                                     : m_port->extraI2CWrite(p, chunk);
        if (written < 0 || uint32_t(written) != chunk) {
            m_error.m_code = 3;
            m_error.m_detail = prefix + "We need write " + std::to_string(chunk)
                               + " bytes, but only writed " + std::to_string(uint32_t(written))
                               + " bytes.\n" + "Failed Reason:" + m_port->m_error.report(true);
            m_error.setSourceCode(KVX_SOURCE_CODE());
            return false;
        }
        done += chunk;
    }
    return true;
}

uint32_t CProtocol::acceptBytes(uint8_t *buffer, uint32_t length)
{
    return acceptOnChannel(0, buffer, length);
}

uint32_t CProtocol::extraAcceptBytes(uint8_t *buffer, uint32_t length)
{
    return acceptOnChannel(1, buffer, length);
}

uint32_t CProtocol::extraI2CAcceptBytes(uint8_t *buffer, uint32_t length)
{
    return acceptOnChannel(2, buffer, length);
}

uint32_t CProtocol::acceptOnChannel(int channel, uint8_t *buffer, uint32_t length)
{
    if (!buffer || length == 0) {
        m_error.clear();
        m_error.m_code = 2;
        m_error.m_detail = std::string(kAcceptPrefix[channel]) + "Invalid Param";
        m_error.setSourceCode(KVX_SOURCE_CODE());
        return 0;
    }
    if (!portIsOk())
        return 0;
    const uint32_t chunkSize = m_recvPacketSize ? m_recvPacketSize : length;
    uint32_t total = 0;
    while (total < length) {
        const uint32_t chunk = length - total < chunkSize ? length - total : chunkSize;
        if (!portIsOk())
            return total;
        char *p = reinterpret_cast<char *>(buffer + total);
        int got = channel == 0   ? m_port->read(p, chunk)
                  : channel == 1 ? m_port->extraRead(p, chunk)
                                 : m_port->extraI2CRead(p, chunk);
        // A failed read (negative count) ends the call with the bytes received before it; it
        // is never added to the total, which would turn the result into a huge unsigned count.
        if (got < 0)
            return total;
        total += uint32_t(got) < chunk ? uint32_t(got) : chunk;
        if (uint32_t(got) < chunk)
            return total;
    }
    return total;
}

bool CProtocol::portIsOk()
{
    if (!m_port) {
        printCheckLine(__LINE__, "Please first new a port");
        m_error.m_code = 4;
        m_error.m_detail = "Please first new a port";
        m_error.setSourceCode(KVX_SOURCE_CODE());
        return false;
    }
    if (!m_port->isOpen()) {
        printCheckLine(__LINE__, "The port must be firstly opened!");
        m_error.m_code = 5;
        m_error.m_message = "The port must be firstly opened!";
        m_error.setSourceCode(KVX_SOURCE_CODE());
        return false;
    }
    return true;
}

bool CProtocol::canReadWrite()
{
    if (!portIsOk())
        return false;
    if (m_runningAccess || m_stopped)
        return true;
    m_error.m_code = 9;
    m_error.m_message = "Must be firstly stop";
    m_error.setSourceCode(KVX_SOURCE_CODE());
    return false;
}

bool CProtocol::purgePort(uint32_t which)
{
    if (!portIsOk())
        return false;
    switch (which) {
    case 0:
        m_port->purge(3);
        break;
    case 1:
        m_port->purge(1);
        break;
    case 2:
        m_port->purge(2);
        break;
    default:
        break;
    }
    return true;
}

void CProtocol::setProgressCallback(KvxProtocolProgressCallback callback, double from, double to)
{
    m_progressCallback = callback;
    m_progressFrom = from;
    m_progressTo = to;
}

void CProtocol::reportProgress(double fraction, bool toProcess)
{
    if (toProcess && g_progressCallback)
        g_progressCallback(float(fraction));
    if (m_progressCallback)
        m_progressCallback(fraction, std::string());
}

void CProtocol::startTimer()
{
    m_timerStart = int64_t(kvx::platform::counter());
    m_timerFrequency = int64_t(kvx::platform::counterFrequency());
}

double CProtocol::elapsedMs() const
{
    // Without a started timer the wait is over at once.
    if (m_timerFrequency == 0)
        return 4294967295.0;
    const int64_t now = int64_t(kvx::platform::counter());
    return double(now - m_timerStart) / double(m_timerFrequency) * 1000.0;
}

uint32_t CProtocol::mapAddress(uint32_t address) const
{
    const uint32_t top = address >> 24;
    if (top != 0xB8 && top != 0x18)
        return address;
    if (m_chipStatus == 0 || m_chipStatus == 7)
        return (address & 0x1FFFFFFFu) | 0xA0000000u;
    if (m_chipStatus >= 9 && m_chipStatus <= 14)
        return address & 0x1FFFFFFFu;
    return address;
}

bool CProtocol::maskWriteBytes(uint32_t address, const uint8_t *mask, const uint8_t *value,
                               uint32_t length, uint8_t width)
{
    if (length && (!mask || !value))
        return false;
    std::vector<uint8_t> scratch(length, 0);
    if (!readBytes(address, scratch.data(), length, width))
        return false;
    for (uint32_t i = 0; i < length; ++i)
        scratch[i] = uint8_t((scratch[i] & mask[i]) | value[i]);
    return writeBytes(address, scratch.data(), length, width);
}

bool CProtocol::sendFile(const char *path, uint8_t mode, const char *timeParam)
{
    AArray params;
    params["filePath"] = AArray::Value(std::string(path ? path : ""));
    if (timeParam) {
        params["timeParam"] = AArray::Value(std::string(timeParam));
    } else {
        AArray defaults;
        defaults.set("timeDivide", 499);
        defaults.set("timeMax", 5);
        defaults.set("errorMax", 999);
        defaults.set("isBurn", 0);
        params["timeParam"] = AArray::Value(AArray::toJson(defaults));
    }
    if (mode != 1)
        return false;
    if (!m_ymodem)
        m_ymodem = new CYmodemSender(this);
    return m_ymodem->send(params) == 2;
}

// ---- trivial answers of the operations a family does not provide ----
bool CProtocol::MultiRead(const uint32_t *, uint32_t *, uint32_t) { return true; }
bool CProtocol::MultiWrite(const uint32_t *, const uint32_t *, uint32_t) { return true; }
bool CProtocol::readBytesI2C(uint32_t, uint8_t *, int32_t) { return true; }
bool CProtocol::writeBytesI2C(uint32_t, const uint8_t *, int32_t) { return true; }
bool CProtocol::portRead(uint32_t, uint32_t *, uint32_t) { return true; }
bool CProtocol::portWrite(uint32_t, const uint32_t *, uint32_t) { return true; }
bool CProtocol::readAPTable(uint32_t, uint16_t, uint8_t *) { return true; }
bool CProtocol::writeAPTable(uint32_t, uint16_t, const uint8_t *) { return true; }
bool CProtocol::readAPTableEx(uint16_t, uint32_t, uint32_t, uint32_t, uint8_t, uint8_t, uint8_t *)
{
    return true;
}
bool CProtocol::writeAPTableEx(uint16_t, uint32_t, uint32_t, uint32_t, uint8_t, uint8_t,
                               const uint8_t *, bool)
{
    return true;
}
bool CProtocol::reserved1(uint8_t, uint8_t, uint8_t *, uint32_t) { return true; }
bool CProtocol::reserved2(uint8_t, uint8_t, uint8_t *, uint32_t) { return true; }
bool CProtocol::reserved3() { return false; }
bool CProtocol::reserved4() { return false; }
bool CProtocol::reserved5() { return false; }
bool CProtocol::reserved6() { return false; }
bool CProtocol::StartBusMonitor(const uint32_t *, uint32_t) { return false; }
bool CProtocol::StopBusMonitor(uint32_t *, uint32_t) { return false; }
bool CProtocol::BW_Check_Start(uint8_t, uint32_t, uint8_t, const uint8_t *) { return false; }
bool CProtocol::BW_Check_Get_Info(uint8_t, BWCheckInfo *) { return false; }
bool CProtocol::BW_Check_Stop() { return false; }
int32_t CProtocol::BW_Check_Get_Status() { return 2; }
CIoDMAStatus *CProtocol::getDMAStatus(uint8_t, uint8_t, uint8_t) { return nullptr; }
uint32_t CProtocol::alloc_ddr_memory(uint32_t, uint32_t *) { return 0; }
bool CProtocol::free_ddr_memory() { return false; }
bool CProtocol::MCMeasureRun(std::vector<MCMeasureItem> &, uint32_t) { return false; }
bool CProtocol::MCMeasureGetInfo(std::vector<MCMeasureItem> &, uint32_t) { return false; }
bool CProtocol::MCMeasureRun(const uint8_t *, uint32_t) { return false; }
bool CProtocol::sendRawCommand(const uint8_t *, uint32_t, uint8_t *, uint32_t *) { return false; }
bool CProtocol::MCMeasureStop() { return false; }
std::string CProtocol::query_set_info(uint32_t) { return std::string(); }
bool CProtocol::readICMSram(uint32_t *, uint8_t, uint8_t, int32_t) { return false; }
bool CProtocol::writeICMSram(const uint32_t *, uint8_t, uint8_t, int32_t) { return false; }
bool CProtocol::getICMSramInfo(uint8_t *) { return false; }
bool CProtocol::readSystemInfo(uint8_t *, uint8_t) { return false; }
std::string CProtocol::getAllPCBNames() { return std::string(); }
std::string CProtocol::readPCBParaValue(const std::string &) { return std::string(); }
bool CProtocol::setSystemParameter(uint8_t, uint16_t, const uint8_t *) { return false; }
bool CProtocol::setSystemParameterByte(uint8_t) { return false; }
bool CProtocol::sendEnquiry() { return true; }
bool CProtocol::sendEot() { return true; }
bool CProtocol::sendStxCode07(const char *) { return true; }
bool CProtocol::sendStxCode08(const char *) { return true; }
bool CProtocol::sendTextCommand(const char *, uint8_t *, uint64_t) { return true; }
bool CProtocol::request_ddr_memory(uint32_t) { return true; }
bool CProtocol::copyFile(const char *, const char *) { return false; }
uint32_t CProtocol::getFileSize(const char *) { return 0; }
bool CProtocol::readFile(const char *, uint32_t, uint32_t, uint8_t *) { return false; }
bool CProtocol::writeFile(const char *, uint32_t, uint32_t, const uint8_t *) { return false; }
bool CProtocol::readTargetWords(uint8_t, uint32_t, uint32_t *, int32_t) { return false; }
bool CProtocol::writeTargetWords(uint8_t, uint32_t, const uint32_t *, int32_t) { return false; }
int32_t CProtocol::sendTargetBytes(uint8_t, const uint8_t *, int32_t, uint8_t *) { return 0; }
bool CProtocol::iRealOneCableRead(uint16_t, uint32_t, uint32_t *, uint32_t) { return true; }
bool CProtocol::iRealOneCableWrite(uint16_t, uint32_t, const uint32_t *, uint32_t) { return true; }
bool CProtocol::CounterRun(uint8_t, uint32_t) { return false; }
bool CProtocol::CounterGetInfo(uint64_t *, uint64_t, int64_t *) { return false; }
bool CProtocol::CounterStop() { return false; }
int32_t CProtocol::sendATCommand(const uint8_t *, uint16_t, uint8_t *, uint32_t, uint32_t)
{
    return 1;
}
int32_t CProtocol::sendI2CATCommand(const uint8_t *, uint16_t, uint8_t *, uint32_t, uint32_t)
{
    return 1;
}
int32_t CProtocol::sendI2CExtraATCommand(const uint8_t *, uint16_t, uint8_t *, uint32_t, uint32_t)
{
    return 1;
}
