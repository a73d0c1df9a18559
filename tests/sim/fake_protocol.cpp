#include "sim/fake_protocol.h"

#include <algorithm>
#include <cstring>

namespace {

std::string text(const void *bytes, uint32_t length)
{
    return std::string(static_cast<const char *>(bytes), length);
}

}  // namespace

FakeProtocol::FakeProtocol(CPort *port) : CProtocol(port)
{
    m_name = "ROS";
    m_runningAccess = true;
}

FakeProtocol::~FakeProtocol() = default;

void FakeProtocol::setWord(uint32_t address, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        memory[address + i] = uint8_t(value >> (24 - 8 * i));
}

uint32_t FakeProtocol::word(uint32_t address) const
{
    uint32_t value = 0;
    for (uint32_t i = 0; i < 4; ++i) {
        auto it = memory.find(address + i);
        value = (value << 8) | (it == memory.end() ? 0 : it->second);
    }
    return value;
}

bool FakeProtocol::access(Access a, uint8_t *buffer)
{
    const size_t index = accesses.size();
    bool handled = false;
    bool ok = failAccesses.count(index) == 0;
    if (ok && onAccess)
        ok = onAccess(a, buffer, handled);
    const bool read = a.op == Op::Read || a.op == Op::ReadI2C;
    auto &mem = (a.op == Op::ReadI2C || a.op == Op::WriteI2C) ? i2cMemory : memory;
    if (ok && read && !handled) {
        for (uint32_t i = 0; i < a.length; ++i) {
            auto it = mem.find(a.address + i);
            buffer[i] = it == mem.end() ? 0 : it->second;
        }
    }
    if (ok && read)
        a.bytes = text(buffer, a.length);
    if (ok && !read && !handled) {
        for (uint32_t i = 0; i < a.length; ++i)
            mem[a.address + i] = uint8_t(a.bytes[i]);
    }
    accesses.push_back(a);
    if (!ok) {
        m_error.m_code = 10;
        m_error.m_message = "fake access failed";
        m_error.m_detail = std::to_string(index);
    }
    return ok;
}

bool FakeProtocol::readBytes(uint32_t address, void *buffer, uint32_t length, uint8_t width)
{
    return access({Op::Read, address, length, width, {}}, static_cast<uint8_t *>(buffer));
}

bool FakeProtocol::writeBytes(uint32_t address, const void *bytes, uint32_t length, uint8_t width)
{
    return access({Op::Write, address, length, width, text(bytes, length)}, nullptr);
}

bool FakeProtocol::readBytesI2C(uint32_t address, uint8_t *buffer, int32_t length)
{
    return access({Op::ReadI2C, address, uint32_t(length), 0, {}}, buffer);
}

bool FakeProtocol::writeBytesI2C(uint32_t address, const uint8_t *bytes, int32_t length)
{
    return access({Op::WriteI2C, address, uint32_t(length), 0, text(bytes, uint32_t(length))},
                  nullptr);
}

bool FakeProtocol::maskWriteBytes(uint32_t address, const uint8_t *mask, const uint8_t *value,
                                  uint32_t length, uint8_t width)
{
    calls.push_back("maskWriteBytes " + std::to_string(address) + " " + std::to_string(length) + " "
                    + std::to_string(width) + " " + text(mask, length) + "|" + text(value, length));
    return CProtocol::maskWriteBytes(address, mask, value, length, width);
}

int32_t FakeProtocol::command(int channel, const uint8_t *data, uint16_t length, uint8_t *reply,
                              uint32_t capacity, uint32_t commandClass)
{
    DeviceCommand cmd{channel, text(data, length), capacity, commandClass};
    commands.push_back(cmd);
    if (!onCommand)
        return 0;
    std::string out;
    const int32_t result = onCommand(cmd, out);
    if (reply)
        std::memcpy(reply, out.data(), std::min<size_t>(out.size(), capacity));
    return result;
}

int32_t FakeProtocol::sendATCommand(const uint8_t *data, uint16_t length, uint8_t *reply,
                                    uint32_t replyCapacity, uint32_t commandClass)
{
    return command(0, data, length, reply, replyCapacity, commandClass);
}

int32_t FakeProtocol::sendI2CATCommand(const uint8_t *data, uint16_t length, uint8_t *reply,
                                       uint32_t replyCapacity, uint32_t commandClass)
{
    return command(1, data, length, reply, replyCapacity, commandClass);
}

int32_t FakeProtocol::sendI2CExtraATCommand(const uint8_t *data, uint16_t length, uint8_t *reply,
                                            uint32_t replyCapacity, uint32_t commandClass)
{
    return command(2, data, length, reply, replyCapacity, commandClass);
}

bool FakeProtocol::portRead(uint32_t address, uint32_t *, uint32_t count)
{
    calls.push_back("portRead " + std::to_string(address) + " " + std::to_string(count));
    return true;
}

bool FakeProtocol::readAPTable(uint32_t id, uint16_t size, uint8_t *)
{
    calls.push_back("readAPTable " + std::to_string(id) + " " + std::to_string(size));
    return true;
}

bool FakeProtocol::readAPTableEx(uint16_t id, uint32_t start, uint32_t end, uint32_t size,
                                 uint8_t option1, uint8_t option2, uint8_t *)
{
    calls.push_back("readAPTableEx " + std::to_string(id) + " " + std::to_string(start) + " "
                    + std::to_string(end) + " " + std::to_string(size) + " "
                    + std::to_string(option1) + " " + std::to_string(option2));
    return true;
}

bool FakeProtocol::writeAPTableEx(uint16_t id, uint32_t, uint32_t, uint32_t, uint8_t, uint8_t,
                                  const uint8_t *, bool chunked)
{
    calls.push_back("writeAPTableEx " + std::to_string(id) + " chip " + std::to_string(chunked));
    return true;
}

bool FakeProtocol::readSystemInfo(uint8_t *, uint8_t selector)
{
    calls.push_back("readSystemInfo " + std::to_string(selector));
    return true;
}

bool FakeProtocol::setSystemParameterByte(uint8_t value)
{
    calls.push_back("setSystemParameterByte " + std::to_string(value));
    return true;
}

bool FakeProtocol::BW_Check_Start(uint8_t mode, uint32_t address, uint8_t count, const uint8_t *)
{
    calls.push_back("BW_Check_Start " + std::to_string(mode) + " " + std::to_string(address) + " "
                    + std::to_string(count));
    return true;
}

CIoDMAStatus *FakeProtocol::getDMAStatus(uint8_t selector1, uint8_t selector2, uint8_t selector3)
{
    calls.push_back("getDMAStatus " + std::to_string(selector1) + " " + std::to_string(selector2)
                    + " " + std::to_string(selector3));
    return &dmaRoot;
}

bool FakeProtocol::readICMSram(uint32_t *, uint8_t selector1, uint8_t selector2, int32_t count)
{
    calls.push_back("readICMSram " + std::to_string(selector1) + " " + std::to_string(selector2)
                    + " " + std::to_string(count));
    return true;
}

bool FakeProtocol::sendFile(const char *path, uint8_t mode, const char *)
{
    calls.push_back(std::string("sendFile ") + (path ? path : "") + " " + std::to_string(mode));
    return true;
}

bool FakeProtocol::iRealOneCableRead(uint16_t slave, uint32_t address, uint32_t *, uint32_t count)
{
    calls.push_back("iRealOneCableRead " + std::to_string(slave) + " " + std::to_string(address)
                    + " " + std::to_string(count));
    return true;
}

bool FakeProtocol::connect()
{
    ++connectCalls;
    return onConnect ? onConnect(connectCalls) : CProtocol::connect();
}

bool FakeProtocol::answer(const std::string &call, const std::function<bool()> &base)
{
    calls.push_back(call);
    return onCall ? onCall(call) : base();
}

bool FakeProtocol::stop(uint32_t mode)
{
    return answer("stop " + std::to_string(mode), [&] { return CProtocol::stop(mode); });
}

bool FakeProtocol::run()
{
    return answer("run", [&] { return CProtocol::run(); });
}

bool FakeProtocol::isConnect(uint8_t flag)
{
    return answer("isConnect " + std::to_string(flag), [&] { return CProtocol::isConnect(flag); });
}

bool FakeProtocol::sendEnquiry()
{
    return answer("sendEnquiry", [&] { return CProtocol::sendEnquiry(); });
}

bool FakeProtocol::sendEot()
{
    return answer("sendEot", [&] { return CProtocol::sendEot(); });
}

bool FakeProtocol::connectByHwReset(int32_t timeoutMs)
{
    return answer("connectByHwReset " + std::to_string(timeoutMs),
                  [&] { return CProtocol::connectByHwReset(timeoutMs); });
}

void FakeProtocol::configure(const AArray &settings)
{
    configured.push_back(settings);
    CProtocol::configure(settings);
}
