/*
 * Puts the port interface on top of the comm driver, which holds the line state and moves the
 * bytes. Settings go key by key from the group into the driver, with gaps filled by defaults, and
 * are read back from the driver rather than from the group. Opening and closing turn driver codes
 * into the port's error record and write a banner to the port log. Traffic logging is handed to
 * the driver as two callbacks, so the read and write methods here do none themselves.
 */
#include "port/serialport.h"

#include <algorithm>
#include <iostream>

#include "platform/comports.h"

namespace {

const char kGroup[] = "serialport";
constexpr uint32_t kPiece = 32;
constexpr int kCloseTries = 5;

// "COM" in any letter case followed by decimal digits only; the digits as an unsigned number.
bool comNumber(const std::string &name, uint32_t &number)
{
    // Ensures that the three letters can be read below and that at least one digit position
    // follows them.
    if (name.size() <= 3)
        return false;
    for (size_t i = 0; i < 3; ++i) {
        // Clearing bit 0x20 turns a lower-case letter into its capital: 'c' is 0x63 and becomes
        // 0x43, 'C'.
        const char c = char(name[i] & ~0x20);
        if (c != "COM"[i])
            return false;
    }
    uint32_t value = 0;
    for (size_t i = 3; i < name.size(); ++i) {
        if (name[i] < '0' || name[i] > '9')
            return false;
        value = value * 10u + uint32_t(name[i] - '0');
    }
    // Written only when the whole name is valid, so a refused name leaves the caller's value
    // alone.
    number = value;
    return true;
}

// The value of an integer key; a missing or negative one is written into the group as the
// default first.
int integerKey(AArray &group, const char *key, int fallback)
{
    // Zero counts as given: a "stopbit" of 0 stays, while -1 is replaced by the fallback.
    if (!group.hasKey(key) || group.get(key).toInt() < 0)
        group[key] = AArray::Value(fallback);
    return group.get(key).toInt();
}

// The value of a bool key; a missing one is added without a value (reading as false).
bool boolKey(AArray &group, const char *key)
{
    if (!group.hasKey(key))
        group[key] = AArray::Value();
    return group.get(key).toBool();
}

}  // namespace

// The port owns the driver from here to its destructor, so the methods use m_driver without a null
// check.
CSerialPort::CSerialPort() : m_driver(new CComm32) {}

CSerialPort::~CSerialPort()
{
    delete m_driver;
    m_driver = nullptr;
}

void CSerialPort::setSettings(const AArray &table)
{
    parseSettings(mergeSettingsGroup(kGroup, table));
}

// Sends the group to the driver and adds the keys it lacks, so the group passed in is changed.
void CSerialPort::parseSettings(AArray &group)
{
    // A missing, zero or negative rate gives the default, but unlike the codes below this default
    // is not written into the group.
    int baud = m_defaultBaud;
    if (group.hasKey("baudrate")) {
        const int given = group.get("baudrate").toInt();
        if (given > 0)
            baud = given;
    }
    m_driver->setBaudRate(uint32_t(baud));

    if (!group.hasKey("port-name"))
        group["port-name"] = AArray::Value();
    const AArray::Value name = group.get("port-name");
    // A nil name selects port 1 and "com7" selects port 7. A name that comNumber() refuses skips
    // init(), so the driver keeps the port it had.
    uint32_t number = 1;
    if (name.isNil() || comNumber(name.toStdString(), number))
        m_driver->init(int32_t(number));

    // These lines are set on each call, not only when their keys are given: a group without the
    // keys switches RTS and DTR off and ends a break.
    m_driver->setRts(boolKey(group, "rts"));
    m_driver->setDtr(boolKey(group, "dtr"));
    if (boolKey(group, "commbreak"))
        m_driver->setBreak();
    else
        m_driver->clearBreak();
    m_driver->setByteSize(uint8_t(integerKey(group, "datasize", 8)));
    m_driver->setStopBits(uint8_t(integerKey(group, "stopbit", 0)));
    m_driver->setParity(uint8_t(integerKey(group, "paritybit", 0)));
    m_driver->setFlowControl(integerKey(group, "flowctrl", 0));
}

AArray CSerialPort::settings()
{
    AArray copy = CPort::settings();
    const AArray::Value group = copy.get(kGroup);
    // Without a table under the group name, the values go to the top level of the copy.
    AArray &target = group.isTable() && group.m_table ? *copy[kGroup].m_table : copy;
    // A double holds each uint32_t value exactly, which an int cannot do above 2,147,483,647.
    target["baudrate"] = AArray::Value(double(m_driver->baudRate()));
    target["port-name"] = AArray::Value(portName());
    target["rts"] = AArray::Value(m_driver->rts());
    target["rts-control"] = AArray::Value(int(m_driver->rtsControl()));
    target["dtr"] = AArray::Value(m_driver->dtr());
    target["cts"] = AArray::Value(m_driver->cts());
    target["dsr"] = AArray::Value(m_driver->dsr());
    target["datasize"] = AArray::Value(int(m_driver->byteSize()));
    target["stopbit"] = AArray::Value(int(m_driver->stopBits()));
    target["paritybit"] = AArray::Value(int(m_driver->parity()));
    target["flowctrl"] = AArray::Value(int(m_driver->flowControl()));
    return copy;
}

// Returns the open state and logs a text for success and failure alike. A failure also fills
// m_error and prints the driver's text to standard output.
bool CSerialPort::open()
{
    std::string text;
    const uint32_t code = m_driver->open();
    if (code != 0) {
        // The port's codes are the driver's moved up by 20: driver code 5 is stored as 25.
        m_error.m_code = int(code) + 20;
        m_error.m_detail = m_driver->errorText(int32_t(code));
        std::cout << "open" << 57 << m_error.m_detail << std::endl;
        m_isOpen = false;
        text = "Fail to open COM" + std::to_string(portNumber());
    } else {
        m_isOpen = true;
        std::string version, date;
        AArray info;
        // Walks all present ports, so the driver details in the banner are those the walk ended
        // with, whichever port was opened.
        enumeratePorts(version, date, info);
        // A key that the walk did not set gives an empty text, so the banner keeps its form when
        // no port is known to sysfs.
        const auto textOf = [&info](const char *key) {
            return info.hasKey(key) ? info.get(key).toStdString() : std::string();
        };
        text = "----------Open Commport(Port:" + std::to_string(portNumber())
               + ",Driver Version:" + version + ",Driver Date:" + date
               + ",Provider:" + textOf("provider") + ",manufacturer:" + textOf("mfg")
               + ",Bandrate:" + std::to_string(m_driver->baudRate())
               + ",Stop bit:" + std::to_string(int(m_driver->stopBits()))
               + ",Parity:" + std::to_string(int(m_driver->parity())) + ")----------\n";
    }
    // Does not look at m_ioLog: the open and close texts are logged even while the traffic log is
    // off.
    logRequest(text.c_str(), LOG_TEXT);
    return m_isOpen;
}

// Tries up to five times in a row, without a pause, and stops at the first success. If all tries
// fail, m_isOpen keeps its value and the code of the last try is reported. The closing text is
// logged in both cases.
bool CSerialPort::close()
{
    uint32_t code = 0;
    for (int i = 0; i < kCloseTries; ++i) {
        code = m_driver->close();
        if (code == 0) {
            m_isOpen = false;
            break;
        }
    }
    if (code != 0) {
        m_error.m_code = int(code) + 20;
        m_error.m_message = m_driver->errorText(int32_t(code));
        std::cerr << m_error.report(true) << std::flush;
    }
    const std::string text = "---------Close COM" + std::to_string(portNumber()) + "--------";
    logRequest(text.c_str(), LOG_TEXT);
    return !m_isOpen;
}

int CSerialPort::read(char *buffer, uint32_t length)
{
    // The limit comes before the cast because a length of 0x80000000 would otherwise reach the
    // driver as a negative number.
    const int32_t n = int32_t(std::min<uint32_t>(length, 0x7FFFFFFFu));
    return m_driver->read(reinterpret_cast<uint8_t *>(buffer), n);
}

int CSerialPort::write(const char *buffer, uint32_t length)
{
    uint32_t total = 0;
    // 70 bytes go to the driver as 32, 32 and 6. A length of 0 makes no driver call and returns 0.
    for (uint32_t at = 0; at < length; at += kPiece) {
        const uint32_t size = std::min(kPiece, length - at);
        total += m_driver->Write(reinterpret_cast<const uint8_t *>(buffer) + at, size);
    }
    return int(total);
}

void CSerialPort::purge(unsigned flags)
{
    if (flags & 1u)
        m_driver->PurgeRead(true);
    if (flags & 2u)
        m_driver->PurgeWrite(true);
}

// The list is not emptied first, so the result counts older entries too: two names already there
// and three present ports give 5.
int CSerialPort::portNames(std::vector<std::string> &names)
{
    registryPortNames(names);
    return int(names.size());
}

int CSerialPort::connect() { return 0; }
void CSerialPort::waitForData(unsigned milliseconds) { m_driver->waitForData(milliseconds); }
void CSerialPort::pause(bool on) { m_driver->pause(on); }

void CSerialPort::enableIoLog()
{
    m_ioLog = true;
    m_driver->setRequestCallback(&CPort::logRequest);
    m_driver->setAnswerCallback(&CPort::logAnswer);
}

void CSerialPort::disableIoLog()
{
    m_ioLog = false;
    m_driver->setRequestCallback(nullptr);
    m_driver->setAnswerCallback(nullptr);
}

void CSerialPort::setPortNumber(int32_t number) { m_driver->init(number); }

int32_t CSerialPort::portNumber() { return m_driver->portNumber(); }
std::string CSerialPort::portName() { return m_driver->portName(); }

void CSerialPort::setBaudRate(uint32_t rate) { m_driver->setBaudRate(rate); }
uint32_t CSerialPort::baudRate() { return m_driver->baudRate(); }
void CSerialPort::setRts(bool on) { m_driver->setRts(on); }
bool CSerialPort::rts() { return m_driver->rts(); }
// Passes only 0 or 1 to the driver. Reading back, any value other than 0 counts as true, while
// settings() reports the number itself.
void CSerialPort::setRtsControl(bool on) { m_driver->setRtsControl(on ? 1 : 0); }
bool CSerialPort::rtsControl() { return m_driver->rtsControl() != 0; }
void CSerialPort::setDtr(bool on) { m_driver->setDtr(on); }
bool CSerialPort::dtr() { return m_driver->dtr(); }
bool CSerialPort::cts() { return m_driver->cts(); }
bool CSerialPort::dsr() { return m_driver->dsr(); }

void CSerialPort::setBreak(bool on)
{
    if (on)
        m_driver->setBreak();
    else
        m_driver->clearBreak();
}

bool CSerialPort::registryPortNames(std::vector<std::string> &names)
{
    for (unsigned number : kvx::platform::presentComPorts())
        names.push_back("COM" + std::to_string(number));
    return true;
}

// Nothing is reset at the start, so the caller's values stay when no port qualifies. Ports without
// a path or unknown to sysfs are passed over.
int CSerialPort::enumeratePorts(std::string &version, std::string &date, AArray &info)
{
    for (unsigned number : kvx::platform::presentComPorts()) {
        const std::string path = kvx::platform::comPortPath(number);
        if (path.empty())
            continue;
        const kvx::platform::TtyDriverInfo tty = kvx::platform::ttyDriverInfo(path, m_sysfsRoot);
        if (!tty.found)
            continue;
        info["description"] = AArray::Value(tty.product);
        info["mfg"] = AArray::Value(tty.manufacturer);
        info["provider"] = AArray::Value(tty.driver);
        info["type"] = AArray::Value(0);
        // If port 1 is on USB and port 2 is not, info ends up describing port 2 while version
        // still comes from port 1.
        if (tty.usb) {
            version = tty.version;
            date.clear();
        }
    }
    return 0;
}
