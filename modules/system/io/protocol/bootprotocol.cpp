#include "protocol/bootprotocol.h"

#include <cstring>

#include "platform/clock.h"
#include "port/port.h"

namespace {

const uint8_t kCr = 0x0D;

// A "try_count" that is a packed connect word (any of bits 16-31 set) or 0 (a reset's word for
// a state it cannot name) is no attempt count.
bool isConnectWord(const AArray::Value &value)
{
    const uint32_t word = value.toUInt();
    return word == 0 || (word & 0xFFFF0000u) != 0;
}

void dropConnectWord(AArray &group)
{
    if (group.hasKey("try_count") && isConnectWord(group.get("try_count")))
        group.erase("try_count");
}

// Applies drop to the nested table under key; false when the key holds no table.
template <typename Drop>
bool editTable(AArray &table, const char *key, Drop drop)
{
    const AArray::Value value = table.get(key);
    if (!value.isTable() || !value.m_table)
        return false;
    AArray inner = *value.m_table;
    drop(inner);
    table.set(key, inner);
    return true;
}

}  // namespace

AArray consoleGroup(const AArray &settings, const char *key)
{
    if (!settings.hasKey(key))
        return settings;
    // An entry that is not a table sets nothing.
    const AArray::Value value = settings.get(key);
    if (value.isTable() && value.m_table)
        return *value.m_table;
    return AArray();
}

AArray withoutConnectWord(const AArray &settings, const std::string &name)
{
    AArray copy = settings;
    auto inGroup = [&name](AArray &control) {
        if (!control.hasKey(name) || !editTable(control, name.c_str(), dropConnectWord))
            dropConnectWord(control);
    };
    if (copy.hasKey("rw-ctrl"))
        editTable(copy, "rw-ctrl", inGroup);
    else
        inGroup(copy);
    return copy;
}

std::string consoleLower(const std::string &text)
{
    std::string out = text;
    for (char &c : out) {
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    }
    return out;
}

CBaseBootProtocol::CBaseBootProtocol(CPort *port) : CStreamProtocol(port)
{
    m_prompt = "kavonix>";
    m_name = g_protocolNames.at(1);
}

CBaseBootProtocol::~CBaseBootProtocol() = default;

void CBaseBootProtocol::configure(const AArray &settings)
{
    CStreamProtocol::configure(withoutConnectWord(settings, m_name));
    const AArray boot = consoleGroup(settings, "boot");
    if (boot.hasKey("control-code"))
        m_controlCode = uint8_t(boot.get("control-code").toInt() & 0xFF);
    if (boot.hasKey("ack"))
        m_ack = boot.get("ack").toStdString();
    if (boot.hasKey("response-flag"))
        m_responseFlag = boot.get("response-flag").toStdString();
    if (boot.hasKey("try_count"))
        m_tryCountWord = boot.get("try_count").toUInt();
    // The facade reads the control byte back from here.
    AArray own;
    own.set("control-code", int(m_controlCode));
    m_config.set("boot", own);
}

std::string CBaseBootProtocol::awaitedText() const
{
    return consoleLower(m_responseFlag.empty() ? std::string("kavonix>") : m_responseFlag);
}

bool CBaseBootProtocol::connect()
{
    m_stopped = false;
    if (!portIsOk())
        return false;
    const std::string awaited = awaitedText();
    double start = kvx::platform::monotonicMs();
    // Whole milliseconds since the clock was last started.
    auto elapsed = [&start] { return int64_t(kvx::platform::monotonicMs() - start); };
    for (int attempt = 0; attempt < 10; ++attempt) {
        purgePort(0);
        const bool sent = sendBytes(&m_controlCode, 1);
        // The answer may come any time in the attempt: read through the pacing and search the
        // whole text the attempt gathered.
        std::string text;
        do {
            if (!sent)
                continue;
            waitForInput();
            uint8_t buffer[129];
            std::memset(buffer, 0, sizeof buffer);
            acceptBytes(buffer, 128);
            text += consoleLower(reinterpret_cast<const char *>(buffer));
            if (text.find(awaited) != std::string::npos) {
                m_stopped = true;
                return true;
            }
        } while (elapsed() <= 10);
        start = kvx::platform::monotonicMs();
    }
    m_error.m_message = "connect failed";
    m_stopped = false;
    return false;
}

bool consoleIsConnect(CStreamProtocol &protocol, uint8_t reopen)
{
    if (!protocol.portIsOk()) {
        consolePrint("isConnect", __LINE__, "port is not ok in isConnect");
        protocol.m_stopped = false;
        return false;
    }
    for (int pass = 0; pass < 5; ++pass) {
        protocol.purgePort(0);
        protocol.sendBytes(&kCr, 1);
        if (protocol.sendBytes(&kCr, 1)) {
            std::string answer;
            if (protocol.getResponse(answer, 1200, std::string())) {
                protocol.m_stopped = true;
                return true;
            }
        } else {
            consolePrint("isConnect", __LINE__, "Sendbytes failed");
        }
        if (!reopen)
            continue;
        consolePrint("isConnect", __LINE__, "connect failed,do reopen port");
        for (int i = 0; i < 5; ++i) {
            if (!protocol.m_port->close())
                consolePrint("isConnect", __LINE__, "fail to close port");
            kvx::platform::sleepMs(1000);
            if (protocol.m_port->open())
                break;
            consolePrint("isConnect", __LINE__, "fail to open port");
            kvx::platform::sleepMs(2000);
        }
    }
    protocol.m_stopped = false;
    return false;
}

bool CBaseBootProtocol::isConnect(uint8_t reopen) { return consoleIsConnect(*this, reopen); }

CBootProtocol::CBootProtocol(CPort *port) : CBaseBootProtocol(port) {}

CBootProtocol::~CBootProtocol() = default;

bool CBootProtocol::readBytes(uint32_t, void *, uint32_t, uint8_t) { throw "not implement"; }

bool CBootProtocol::writeBytes(uint32_t, const void *, uint32_t, uint8_t) { throw "not implement"; }
