#include "protocol/rosftdiprotocol.h"

#include <initializer_list>

#include "platform/clock.h"
#include "protocol/wordbytes.h"

namespace {

// I2C addresses of the ISP interface.
constexpr uint8_t kIspWrite = 0xA6;
constexpr uint8_t kIspRead = 0xA7;

// ISP registers.
constexpr uint8_t kRegAddress = 0x50;
constexpr uint8_t kRegReadData = 0x58;
constexpr uint8_t kRegWriteCommand = 0x70;
constexpr uint8_t kRegReadCommand = 0x71;
constexpr uint8_t kRegEnable1 = 0x78;
constexpr uint8_t kRegEnable2 = 0x79;

// Pins of the low data byte: bit 0 SCL, bit 1 SDA; both are outputs.
constexpr uint8_t kDirection = 0x03;

}  // namespace

// MPSSE command buffer: the builders append commands, the whole buffer goes out in one send.
class CRosFTDIProtocol::Commands {
public:
    static constexpr uint32_t kSize = 256;

    void setPins(uint8_t value) { append({0x80, value, kDirection}); }
    void start()
    {
        repeatPins(0x01, 4);  // SDA falls while SCL is high
        repeatPins(0x00, 4);
    }
    void stop()
    {
        repeatPins(0x00, 4);
        repeatPins(0x01, 4);  // SCL high, SDA still low: the idle that follows raises SDA
    }
    void idle() { repeatPins(0x03, 3); }
    // One byte clocked out, one released bit for the acknowledge, pins with SDA high.
    void writeByte(uint8_t value)
    {
        append({0x11, 0x00, 0x00, value, 0x13, 0x00, 0xFF});
        setPins(0x02);
    }
    // One byte clocked in, the acknowledge bit (00 acknowledge, FF none) clocked out, pins, and
    // send immediately.
    void readByte(uint8_t acknowledge)
    {
        append({0x20, 0x00, 0x00, 0x13, 0x00, acknowledge});
        setPins(0x02);
        append({0x87});
    }
    void i2cWrite(const uint8_t *bytes, uint32_t length)
    {
        start();
        writeByte(kIspWrite);
        for (uint32_t i = 0; i < length; ++i)
            writeByte(bytes[i]);
        stop();
        idle();
    }

    const uint8_t *data() const { return m_bytes; }
    uint32_t length() const { return m_length; }
    void clear() { m_length = 0; }

private:
    void repeatPins(uint8_t value, int times)
    {
        for (int i = 0; i < times; ++i)
            setPins(value);
    }
    // The transfers never come near the size; an append that would not fit is dropped whole
    // rather than written past the end.
    void append(std::initializer_list<uint8_t> bytes)
    {
        if (m_length + bytes.size() > kSize)
            return;
        for (uint8_t b : bytes)
            m_bytes[m_length++] = b;
    }

    uint8_t m_bytes[kSize] = {};
    uint32_t m_length = 0;
};

CRosFTDIProtocol::CRosFTDIProtocol(CPort *port) : CByteProtocol(port)
{
    m_name = g_protocolNames.at(0);
}

CRosFTDIProtocol::~CRosFTDIProtocol() = default;

void CRosFTDIProtocol::setIspEnableBytes(uint8_t first, uint8_t second)
{
    m_enableBytes[0] = first;
    m_enableBytes[1] = second;
    m_haveEnableBytes = true;
}

uint32_t CRosFTDIProtocol::mapAddress(uint32_t address) const
{
    uint32_t a = address & 0x1FFFFFFFu;
    if (a >= 0x18099000u)
        a -= 0x18099000u;
    return a;
}

void CRosFTDIProtocol::send(Commands &commands)
{
    if (commands.length())
        sendBytes(commands.data(), commands.length());
    commands.clear();
}

void CRosFTDIProtocol::i2cWrite(const uint8_t *bytes, uint32_t length)
{
    Commands commands;
    commands.i2cWrite(bytes, length);
    send(commands);
}

bool CRosFTDIProtocol::readBack(uint8_t reg, uint8_t *out, uint32_t k)
{
    // The receive side is purged before the request: once the read commands have gone out, the
    // bridge may already be sending the bytes, and a purge then would drop them.
    purgePort(1);
    Commands commands;
    commands.start();
    commands.writeByte(kIspWrite);
    commands.writeByte(reg);
    commands.idle();
    commands.start();
    commands.writeByte(kIspRead);
    send(commands);
    for (uint32_t i = 0; i + 1 < k; ++i)
        commands.readByte(0x00);
    commands.readByte(0xFF);
    send(commands);
    commands.stop();
    commands.idle();
    send(commands);

    uint32_t received = 0;
    for (int round = 0; round < 3; ++round) {
        if (round > 0)
            kvx::platform::sleepMs(5);
        received += acceptBytes(out + received, k - received);
        if (received >= k)
            return true;
    }
    return false;
}

bool CRosFTDIProtocol::stop(uint32_t)
{
    if (m_stopped)
        return true;
    if (!m_haveEnableBytes) {
        m_error.clear();
        m_error.m_code = 2;
        m_error.m_message = "The ISP enable bytes are not set";
        m_error.m_detail = "setIspEnableBytes must give the bytes of registers 0x78 and 0x79 "
                           "before the ISP interface can be enabled";
        m_error.setSourceCode(KVX_SOURCE_CODE());
        return false;
    }
    if (!portIsOk())
        return false;
    const uint8_t loopBackOff[1] = {0x85};
    sendBytes(loopBackOff, sizeof loopBackOff);
    // Clock divisor 0x000F; SCL and SDA high, both outputs.
    const uint8_t clockAndPins[6] = {0x86, 0x0F, 0x00, 0x80, 0x03, kDirection};
    sendBytes(clockAndPins, sizeof clockAndPins);
    const uint8_t enable1[2] = {kRegEnable1, m_enableBytes[0]};
    const uint8_t enable2[2] = {kRegEnable2, m_enableBytes[1]};
    i2cWrite(enable1, 2);
    i2cWrite(enable2, 2);
    uint8_t got = 0;
    if (!readBack(kRegEnable1, &got, 1) || got != m_enableBytes[0])
        return false;
    if (!readBack(kRegEnable2, &got, 1) || got != m_enableBytes[1])
        return false;
    m_stopped = true;
    return true;
}

bool CRosFTDIProtocol::run()
{
    m_stopped = false;
    return true;
}

bool CRosFTDIProtocol::ispRead(uint32_t address, uint32_t &word)
{
    uint8_t request[5] = {kRegAddress};
    putWordLittleEndian(address, request + 1);
    i2cWrite(request, sizeof request);
    const uint8_t command[2] = {kRegReadCommand, 0x01};
    i2cWrite(command, sizeof command);
    uint8_t status = 0xFF;
    if (!readBack(kRegReadCommand, &status, 1) || status != 0)
        return false;
    uint8_t data[4] = {};
    if (!readBack(kRegReadData, data, 4))
        return false;
    word = wordLittleEndian(data);
    return true;
}

bool CRosFTDIProtocol::ispWrite(uint32_t address, uint32_t word)
{
    uint8_t request[9] = {kRegAddress};
    putWordLittleEndian(address, request + 1);
    putWordLittleEndian(word, request + 5);
    i2cWrite(request, sizeof request);
    const uint8_t command[2] = {kRegWriteCommand, 0x01};
    i2cWrite(command, sizeof command);
    uint8_t status = 0xFF;
    return readBack(kRegWriteCommand, &status, 1) && status == 0;
}

bool CRosFTDIProtocol::readBytes(uint32_t address, void *buffer, uint32_t length, uint8_t)
{
    if (length == 0)
        return true;
    if (!buffer)
        return refuseNullBuffer("readBytes", KVX_SOURCE_PLACE());
    uint8_t *out = static_cast<uint8_t *>(buffer);
    const uint32_t base = mapAddress(address);
    for (uint32_t k = 0; k < length; k += 4) {
        uint32_t word = 0;
        if (!ispRead(base + k, word))
            return false;
        putWordMsbFirst(word, out + k, length - k);
    }
    return true;
}

bool CRosFTDIProtocol::writeBytes(uint32_t address, const void *bytes, uint32_t length, uint8_t)
{
    if (length == 0)
        return true;
    if (!bytes)
        return refuseNullBuffer("writeBytes", KVX_SOURCE_PLACE());
    const uint8_t *in = static_cast<const uint8_t *>(bytes);
    const uint32_t base = mapAddress(address);
    for (uint32_t k = 0; k < length; k += 4) {
        if (!ispWrite(base + k, wordMsbFirst(in + k, length - k)))
            return false;
    }
    return true;
}
