/*
 * Runs a virtual COM port by polling. The port object turns settings, opens, reads and writes into
 * calls on a line object made on first use, and the line owns the platform device while it is
 * open. Settings are stored in the line first, so they may come before the open; the open sends
 * them as one state block, and later changes are sent at once. A read takes what is there now,
 * while a write loops until all bytes went, an error comes or progress stops for a second. The
 * line keeps the last error, which the port puts into its messages.
 */
#include "port/serialkvxport.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QtDebug>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iostream>

#include "platform/clock.h"
#include "platform/comports.h"
#include "port/baseserialdriver.h"

using namespace kvx::platform;

namespace {

const char kGroup[] = "serialport";
// A write or drain that makes no progress for this long gives up, as the comm driver's does.
constexpr double kNoProgressLimitMs = 1000;
// The most one device call is asked to move, so that a 64-bit size fits the uint32_t parameter. If
// the device takes its pieces whole, 3,000,000,000 bytes go as 2,147,483,647 and then 852,516,353.
constexpr uint32_t kChunk = 0x7FFFFFFFu;

void toErrorStream(const QString &text, bool lineEnd)
{
    const QByteArray utf8 = text.toUtf8();
    std::cerr.write(utf8.constData(), utf8.size());
    if (lineEnd)
        std::cerr << '\n';
    std::cerr << std::flush;
}

}  // namespace

// ---- the serial line ----

CKvxSerialLine::CKvxSerialLine() = default;
CKvxSerialLine::~CKvxSerialLine() { close(); }

// The value is stored even while the line is closed, and open() sends it later. On an open line a
// refusal shows only in errorString() and lastError(); the refused value stays stored and is sent
// again with the next change. The four setters below work the same way.
void CKvxSerialLine::setBaudRate(int rate)
{
    m_baud = rate;
    apply();
}

void CKvxSerialLine::setDataBits(int code)
{
    m_dataBits = code;
    apply();
}

void CKvxSerialLine::setStopBits(int code)
{
    m_stopBits = code;
    apply();
}

void CKvxSerialLine::setParity(int code)
{
    m_parity = code;
    apply();
}

void CKvxSerialLine::setFlowControl(int code)
{
    m_flow = code;
    apply();
}

// Builds the complete state from the stored codes, so a change of one setting sends them all
// again. Data bits 9, stop bits 2 and parity 1 give byteSize 8, stopBits 2, parity 1 and the flags
// DcbBinary | DcbParity, while dataBits() still reports 9.
SerialDcb CKvxSerialLine::dcb() const
{
    SerialDcb d;
    d.baudRate = uint32_t(m_baud);
    // Codes outside the library's ranges give its defaults: 8 data bits, one stop bit, no parity.
    d.byteSize = uint8_t(m_dataBits >= 5 && m_dataBits <= 8 ? m_dataBits : 8);
    d.stopBits = uint8_t(m_stopBits >= 0 && m_stopBits <= 2 ? m_stopBits : 0);
    d.parity = uint8_t(m_parity >= 0 && m_parity <= 4 ? m_parity : 0);
    // Tests the corrected parity, not the stored code: a stored 7 has become 0 above, so the
    // parity flag stays off.
    d.flags = DcbBinary | (d.parity ? uint32_t(DcbParity) : 0u);
    switch (m_flow) {
    case 1:
        d.flags |= DcbOutxCtsFlow;
        d.setRtsControl(2);
        break;
    case 2:
        d.flags |= DcbOutX | DcbInX;
        break;
    default:
        break;
    }
    return d;
}

void CKvxSerialLine::apply()
{
    if (m_device && !m_device->setState(dcb()))
        fail(serialLastError());
}

// Reads the code as an errno value for the text. Both members keep their values until the next
// failure; a success does not reset them.
void CKvxSerialLine::fail(uint32_t code)
{
    m_lastError = code;
    m_errorText = QString::fromLocal8Bit(std::strerror(int(code)));
}

// Checks the name, finds the port, opens the device and applies the settings, in that order.
// m_device is set last, so isOpen() is not true for a device that refused its settings. An open
// line returns true without looking at the name, so a new name counts only after close().
bool CKvxSerialLine::open()
{
    if (m_device)
        return true;
    // The whole name has to match, in upper case: "COM12" gives 12, while "com12" and "COM1x" are
    // refused.
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(QStringLiteral("COM(\\d+)")));
    const QRegularExpressionMatch match = pattern.match(m_name);
    bool ok = false;
    // toUInt() clears ok when the digits do not fit, so "COM99999999999" is refused below just
    // like a name without a number.
    const unsigned number = match.hasMatch() ? match.captured(1).toUInt(&ok) : 0;
    const std::vector<unsigned> provided = providedComPorts();
    // It is enough that a provider lists the number or that the port map has a path for it; the
    // map is asked only when the list lacks the number.
    if (!ok || number == 0
        || (std::find(provided.begin(), provided.end(), number) == provided.end()
            && comPortPath(number).empty())) {
        // Sets the members by hand because fail() would replace this text, which names the port,
        // with the system's wording.
        m_lastError = 2;
        m_errorText = QStringLiteral("no serial device is mapped to %1").arg(m_name);
        return false;
    }
    std::unique_ptr<SerialDevice> device = openSerialDevice(number);
    if (!device) {
        fail(serialLastError());
        return false;
    }
    // A device that refuses the settings (a pty takes 8 data bits without parity only) stays
    // closed.
    if (!device->setState(dcb())) {
        fail(serialLastError());
        return false;
    }
    m_device = std::move(device);
    return true;
}

void CKvxSerialLine::close() { m_device.reset(); }

// Polls the output queue every millisecond. It ends when the queue is empty, when the status
// cannot be read, or after a second in which the queue did not shrink; the caller is not told
// which.
void CKvxSerialLine::flush()
{
    if (!m_device)
        return;
    // Starts at the largest value so that the first reading below it counts as progress.
    uint32_t lastOut = 0xFFFFFFFFu;
    double since = monotonicMs();
    for (;;) {
        SerialStatus status;
        if (!m_device->status(&status) || status.outQueue == 0)
            return;
        const double now = monotonicMs();
        // Only a new low restarts the clock. With readings of 100, 60, 60 the second is counted
        // from the first 60, so a slow but moving line is waited for as long as it needs.
        if (status.outQueue < lastOut) {
            lastOut = status.outQueue;
            since = now;
        } else if (now - since >= kNoProgressLimitMs) {
            return;
        }
        sleepMs(1);
    }
}

// Stops at the first read that gives 0 or -1, so a closed line ends it at once. The bound lets at
// most 4096 * 512 = 2,097,152 bytes be dropped in one call.
void CKvxSerialLine::dropInput()
{
    char buffer[512];
    // Bounded: a line that keeps delivering would otherwise hold the purge for ever.
    for (int i = 0; i < 4096 && readRawData(buffer, sizeof buffer) > 0; ++i) {
    }
}

int64_t CKvxSerialLine::readRawData(char *data, int64_t maxSize)
{
    if (!m_device) {
        m_lastError = EBADF;
        m_errorText = QStringLiteral("the port is not open");
        return -1;
    }
    if (maxSize <= 0)
        return 0;
    uint32_t got = 0;
    // The limit has to come before the cast: a maxSize of 0x100000000 would otherwise become a
    // request for 0 bytes.
    if (m_device->read(data, uint32_t(std::min<int64_t>(maxSize, kChunk)), &got))
        return got;
    const uint32_t code = serialLastError();
    // Nothing there yet (or the call was interrupted) is no failure in polling mode.
    if (code == kSerialPending || code == EAGAIN || code == EINTR)
        return 0;
    fail(code);
    return -1;
}

int64_t CKvxSerialLine::writeRawData(const char *data, int64_t size)
{
    if (!m_device) {
        m_lastError = EBADF;
        m_errorText = QStringLiteral("the port is not open");
        return -1;
    }
    return writeData_sys(data, size);
}

// Needs an open device, which writeRawData() checks. Returns size when all went, a smaller count
// when the device stalled, and -1 on an error, even if earlier pieces had already been sent.
int64_t CKvxSerialLine::writeData_sys(const char *data, int64_t size)
{
    int64_t done = 0;
    double since = monotonicMs();
    while (done < size) {
        const uint32_t n = uint32_t(std::min<int64_t>(size - done, kChunk));
        uint32_t written = 0;
        bool ok = m_device->write(data + done, n, &written);
        uint32_t code = ok ? 0 : serialLastError();
        // A pending write is carried on with writePending() rather than started anew. The clock is
        // not restarted in here, so the limit runs from the last counted progress. The error is
        // read again each round, and a code other than these two leaves the loop as a failure.
        while (!ok && (code == kSerialPending || code == kSerialIncomplete)) {
            if (monotonicMs() - since >= kNoProgressLimitMs)
                return done;  // the device takes nothing: a short write
            if (m_device->waitWritable(1))
                ok = m_device->writePending(data + done, n, &written);
            code = ok ? 0 : serialLastError();
        }
        if (!ok) {
            qWarning() << "[Error]"
                       << "["
                       << "writeData_sys"
                       << "::" << 259 << "]"
                       << " has error(LastErrorCode:" << code << ";";
            SerialStatus status;
            // "na" stays when the status or its error bits cannot be had. Otherwise the bits are
            // shown in hex before their description, so a value of 24 starts with "0x18,".
            QString word = QStringLiteral("na).");
            if (m_device->status(&status) && status.errorsKnown)
                word = QStringLiteral("0x%1,%2).")
                           .arg(status.errors, 0, 16)
                           .arg(QLatin1String(commErrorDescription(status.errors)));
            qWarning() << "CommErrorCode:" << word;
            fail(code);
            return -1;
        }
        // A successful write of 0 bytes is not progress: it is tried again until the limit runs
        // out.
        if (written > 0) {
            done += written;
            since = monotonicMs();
        } else if (monotonicMs() - since >= kNoProgressLimitMs) {
            return done;
        }
    }
    return done;
}

// ---- the port ----

CSerialKvxPort::CSerialKvxPort() = default;

// close() goes through device(), which makes a line if there was none, so the delete has to follow
// it to free that one too.
CSerialKvxPort::~CSerialKvxPort()
{
    close();
    delete m_device;
    m_device = nullptr;
}

// Makes the line on first use. The methods below reach it through here and so need no null check.
CKvxSerialLine *CSerialKvxPort::device()
{
    if (!m_device)
        m_device = new CKvxSerialLine;
    return m_device;
}

// Sends the settings group to the line and writes missing codes back into the group as defaults.
// On an open line each setter except the name sends a state of its own, so the device passes
// through mixtures of old and new settings.
void CSerialKvxPort::setSettings(const AArray &table)
{
    AArray &group = mergeSettingsGroup(kGroup, table);

    // A missing rate or one below 1 gives the default, which is not written into the group;
    // settings() still reports it, since it asks the line.
    int baud = m_defaultBaud;
    if (group.hasKey("baudrate") && group.get("baudrate").toInt() >= 1)
        baud = group.get("baudrate").toInt();
    device()->setBaudRate(baud);

    if (!group.hasKey("port-name"))
        group["port-name"] = AArray::Value("");
    QString name = group.get("port-name").toQString();
    if (name.isEmpty())
        name = QStringLiteral("COM1");
    device()->setPortName(name);

    // Replaces a missing or negative code in the group itself. Zero is kept: a datasize of 0
    // reaches the line as 0, and dcb() then sends 8.
    const auto code = [&group](const char *key, int fallback) {
        if (!group.hasKey(key) || group.get(key).toInt() < 0)
            group[key] = AArray::Value(fallback);
        return group.get(key).toInt();
    };
    device()->setDataBits(code("datasize", 8));
    device()->setStopBits(code("stopbit", 0));
    device()->setParity(code("paritybit", 0));
    device()->setFlowControl(code("flowctrl", 0));
}

AArray CSerialKvxPort::settings()
{
    AArray copy = CPort::settings();
    const AArray::Value group = copy.get(kGroup);
    // The line's values go into the group's table when there is one, otherwise to the top level of
    // the copy.
    AArray &target = group.isTable() && group.m_table ? *copy[kGroup].m_table : copy;
    CKvxSerialLine *line = device();
    target["baudrate"] = AArray::Value(line->baudRate());
    target["datasize"] = AArray::Value(line->dataBits());
    target["stopbit"] = AArray::Value(line->stopBits());
    target["paritybit"] = AArray::Value(line->parity());
    target["flowctrl"] = AArray::Value(line->flowControl());
    target["port-name"] = AArray::Value(line->portName());
    return copy;
}

// Opens the line unless it is open already; in that case the banner is logged again.
bool CSerialKvxPort::open()
{
    CKvxSerialLine *line = device();
    if (!line->isOpen())
        line->open();
    QString text;
    if (!line->isOpen()) {
        text = QStringLiteral("Fail to open ") + line->portName() + QStringLiteral("(")
               + line->errorString() + QStringLiteral(").");
        toErrorStream(text, false);
    } else {
        m_isOpen = true;
        // The arg() calls belong to the last literal only, so a percent sign in the port name is
        // not taken for a place marker. The banner shows the raw codes: "Stop bit:0" is one stop
        // bit.
        text = QStringLiteral("----------Open Commport(Port:") + line->portName()
               + QStringLiteral(",Bandrate:%1,Stop bit:%2,Parity:%3)----------\n")
                     .arg(line->baudRate())
                     .arg(line->stopBits())
                     .arg(line->parity());
    }
    if (m_ioLog)
        logRequest(text.toUtf8().constData(), LOG_TEXT);
    return m_isOpen;
}

// Judges success by the line's state after the attempt, so closing a port that was not open
// succeeds too and still logs the closing text.
bool CSerialKvxPort::close()
{
    CKvxSerialLine *line = device();
    if (line->isOpen())
        line->close();
    const QString text =
        line->isOpen()
            ? QStringLiteral("Fail to close ") + line->portName() + QStringLiteral("(")
                  + line->errorString() + QStringLiteral(").")
            : QStringLiteral("---------Close ") + line->portName() + QStringLiteral("--------");
    if (line->isOpen())
        toErrorStream(text, false);
    if (m_ioLog)
        logRequest(text.toUtf8().constData(), LOG_TEXT);
    m_isOpen = line->isOpen();
    return !m_isOpen;
}

// Gives 0 both for a closed port and for no data yet, and -1 for a device failure. The length
// limit keeps the count within an int.
int CSerialKvxPort::read(char *buffer, uint32_t length)
{
    CKvxSerialLine *line = device();
    if (!line->isOpen())
        return 0;
    const int64_t n = line->readRawData(buffer, std::min<uint32_t>(length, 0x7FFFFFFFu));
    if (m_ioLog && n > 0)
        logAnswer(buffer, uint32_t(n));
    return int(n);
}

// Writes, waits for the device to send, then reports. A closed line or an error gives 0 with a
// message; a stalled device gives the short count with another.
int CSerialKvxPort::write(const char *buffer, uint32_t length)
{
    CKvxSerialLine *line = device();
    const int64_t n = line->writeRawData(buffer, length);
    line->flush();
    int result;
    if (n == -1) {
        toErrorStream(QCoreApplication::translate("CSerialKvxPort",
                                                  "Failed to write the data to port %1, error: %2")
                          .arg(line->portName(), line->errorString()),
                      true);
        result = 0;
    } else if (n == int64_t(length)) {
        line->waitForBytesWritten(m_writeWaitMs);
        result = int(n);
    } else {
        toErrorStream(QCoreApplication::translate(
                          "CSerialKvxPort", "Failed to write all the data to port %1, error: %2")
                          .arg(line->portName(), line->errorString()),
                      true);
        result = int(n);
    }
    // Logs the whole request, also when only part of it or nothing was sent.
    if (m_ioLog)
        logRequest(buffer, length);
    return result;
}

void CSerialKvxPort::purge(unsigned flags)
{
    if (flags & 1u)
        device()->dropInput();
    if (flags & 2u)
        device()->flush();
}

int CSerialKvxPort::portNames(std::vector<std::string> &names)
{
    names.clear();
    for (unsigned number : presentComPorts())
        names.push_back("COM" + std::to_string(number));
    return int(names.size());
}

int CSerialKvxPort::connect()
{
    qCritical("%s",
              qPrintable(QStringLiteral("[%1:%2] Unimplemented!")
                             .arg(QStringLiteral("CSerialKvxPort"), QStringLiteral("connect"))));
    return 0;
}

void CSerialKvxPort::enableIoLog() { m_ioLog = true; }
void CSerialKvxPort::disableIoLog() { m_ioLog = false; }

// Changes the name only; an open line stays on its present device until it is closed and opened
// again.
void CSerialKvxPort::setPortNumber(int number)
{
    device()->setPortName(QStringLiteral("COM%1").arg(number));
}

// Gives 0 when the name holds no number and also when the digits do not fit an int.
int CSerialKvxPort::portNumber()
{
    static const QRegularExpression pattern(QStringLiteral("COM(\\d+)"));
    const QRegularExpressionMatch match = pattern.match(device()->portName());
    return match.hasMatch() ? match.captured(1).toInt() : 0;
}

std::string CSerialKvxPort::portName() { return device()->portName().toStdString(); }
void CSerialKvxPort::setBaudRate(int rate) { device()->setBaudRate(rate); }
int CSerialKvxPort::baudRate() { return device()->baudRate(); }
