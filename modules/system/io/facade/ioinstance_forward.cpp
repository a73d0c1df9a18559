// Operations the facade hands to its current protocol unchanged (or with an argument narrowed
// to the width the protocol takes). Every one follows the no-protocol rule first.
#include <string>

#include "facade/ioinstance.h"
#include "protocol/protocol.h"

namespace {

uint8_t asByte(uint32_t value) { return static_cast<uint8_t>(value); }

}  // namespace

bool CIoInstance::sendBytes(const uint8_t *bytes, uint32_t length)
{
    return requireProtocol() && m_protocol->sendBytes(bytes, length);
}

uint32_t CIoInstance::acceptBytes(uint8_t *buffer, uint32_t length)
{
    return requireProtocol() ? m_protocol->acceptBytes(buffer, length) : 0;
}

uint32_t CIoInstance::readData(uint8_t *buffer, uint32_t length)
{
    return acceptBytes(buffer, length);
}

bool CIoInstance::writeData(const uint8_t *bytes, uint32_t length)
{
    return sendBytes(bytes, length);
}

bool CIoInstance::maskWriteBytes(uint32_t address, const uint8_t *masks, const uint8_t *values,
                                 uint32_t length, uint32_t width)
{
    return requireProtocol()
           && m_protocol->maskWriteBytes(address, masks, values, length, asByte(width));
}

// The flag of the two port transfers is not part of the protocol's operation.
bool CIoInstance::portRead(uint32_t address, uint32_t *words, uint32_t count, uint32_t)
{
    return requireProtocol() && m_protocol->portRead(address, words, count);
}

bool CIoInstance::portWrite(uint32_t address, const uint32_t *words, uint32_t count, uint32_t)
{
    return requireProtocol() && m_protocol->portWrite(address, words, count);
}

bool CIoInstance::readICMSram(uint32_t *words, uint8_t selector1, uint8_t selector2, uint32_t,
                              int32_t count)
{
    return requireProtocol() && m_protocol->readICMSram(words, selector1, selector2, count);
}

bool CIoInstance::writeICMSram(const uint32_t *words, uint8_t selector1, uint8_t selector2,
                               uint32_t, int32_t count)
{
    return requireProtocol() && m_protocol->writeICMSram(words, selector1, selector2, count);
}

bool CIoInstance::getICMSramInfo(uint8_t *info)
{
    return requireProtocol() && m_protocol->getICMSramInfo(info);
}

bool CIoInstance::MultiWrite(const uint32_t *addresses, const uint32_t *values, uint32_t count)
{
    return requireProtocol() && m_protocol->MultiWrite(addresses, values, count);
}

bool CIoInstance::MultiRead(const uint32_t *addresses, uint32_t *values, uint32_t count)
{
    return requireProtocol() && m_protocol->MultiRead(addresses, values, count);
}

bool CIoInstance::refuseShortAPTable(uint32_t size, const char *operation)
{
    // The short forms carry a 16-bit size: a larger one would move only its low 16 bits.
    m_error.clear();
    m_error.m_code = 2;
    m_error.m_message = "An AP table of " + std::to_string(size) + " bytes exceeds 65535 bytes";
    m_error.setSourceCode(kvxSourceText(KVX_SOURCE_PLACE(), operation));
    return false;
}

bool CIoInstance::readAPTable(uint32_t id, uint32_t size, uint8_t *buffer)
{
    if (size > 0xFFFF)
        return refuseShortAPTable(size, "readAPTable");
    return requireProtocol() && m_protocol->readAPTable(id, static_cast<uint16_t>(size), buffer);
}

bool CIoInstance::writeAPTable(uint32_t id, uint32_t size, const uint8_t *bytes)
{
    if (size > 0xFFFF)
        return refuseShortAPTable(size, "writeAPTable");
    return requireProtocol() && m_protocol->writeAPTable(id, static_cast<uint16_t>(size), bytes);
}

bool CIoInstance::readAPTableEx(uint16_t id, uint32_t start, uint32_t end, uint32_t size,
                                uint8_t option1, uint8_t option2, uint8_t *data)
{
    if (!data)
        return false;
    return requireProtocol()
           && m_protocol->readAPTableEx(id, start, end, size, option1, option2, data);
}

bool CIoInstance::writeAPTableEx(uint16_t id, uint32_t start, uint32_t end, uint32_t size,
                                 uint8_t option1, uint8_t option2, const uint8_t *data)
{
    if (!data)
        return false;
    const bool chipFlag = m_chipId == 39 || m_chipId == 45 || m_chipId == 46;
    return requireProtocol()
           && m_protocol->writeAPTableEx(id, start, end, size, option1, option2, data, chipFlag);
}

bool CIoInstance::readSystemInfo(uint8_t *info, uint32_t selector)
{
    return requireProtocol() && m_protocol->readSystemInfo(info, asByte(selector));
}

bool CIoInstance::setSystemParameterByte(uint32_t value)
{
    return requireProtocol() && m_protocol->setSystemParameterByte(asByte(value));
}

bool CIoInstance::setSystemParameterByte2(uint32_t value) { return setSystemParameterByte(value); }

std::string CIoInstance::getAllPCBNames()
{
    return requireProtocol() ? m_protocol->getAllPCBNames() : std::string();
}

std::string CIoInstance::readPCBParaValue(const std::string &name)
{
    return requireProtocol() ? m_protocol->readPCBParaValue(name) : std::string();
}

bool CIoInstance::StartBusMonitor(const uint32_t *addresses, uint32_t count)
{
    return requireProtocol() && m_protocol->StartBusMonitor(addresses, count);
}

bool CIoInstance::StopBusMonitor(uint32_t *words, int32_t count)
{
    return requireProtocol() && m_protocol->StopBusMonitor(words, static_cast<uint32_t>(count));
}

bool CIoInstance::BW_Check_Start(uint32_t mode, uint32_t address, uint32_t count,
                                 const uint8_t *entries)
{
    return requireProtocol()
           && m_protocol->BW_Check_Start(asByte(mode), address, asByte(count), entries);
}

bool CIoInstance::BW_Check_Get_Info(uint32_t selector, BWCheckInfo *info)
{
    return requireProtocol() && m_protocol->BW_Check_Get_Info(asByte(selector), info);
}

bool CIoInstance::BW_Check_Stop() { return requireProtocol() && m_protocol->BW_Check_Stop(); }

int CIoInstance::BW_Check_Get_Status()
{
    return requireProtocol() ? m_protocol->BW_Check_Get_Status() : 0;
}

std::string CIoInstance::query_set_info(uint32_t kind)
{
    return requireProtocol() ? m_protocol->query_set_info(kind) : std::string();
}

CIoDMAStatus *CIoInstance::getDMAStatus(uint32_t selector1, uint32_t selector2, uint32_t selector3)
{
    if (!requireProtocol())
        return nullptr;
    return m_protocol->getDMAStatus(asByte(selector1), asByte(selector2), asByte(selector3));
}

uint32_t CIoInstance::alloc_ddr_memory(uint32_t size, uint32_t *address)
{
    return requireProtocol() ? m_protocol->alloc_ddr_memory(size, address) : 0;
}

bool CIoInstance::free_ddr_memory() { return requireProtocol() && m_protocol->free_ddr_memory(); }

bool CIoInstance::request_ddr_memory(uint32_t size)
{
    return requireProtocol() && m_protocol->request_ddr_memory(size);
}

bool CIoInstance::MCMeasureRun(const uint8_t *bytes, uint32_t length)
{
    return requireProtocol() && m_protocol->MCMeasureRun(bytes, length);
}

bool CIoInstance::MCMeasureRun(std::vector<MCMeasureItem> &items, uint32_t parameter)
{
    return requireProtocol() && m_protocol->MCMeasureRun(items, parameter);
}

bool CIoInstance::MCMeasureGetInfo(std::vector<MCMeasureItem> &items, uint32_t mode)
{
    return requireProtocol() && m_protocol->MCMeasureGetInfo(items, mode);
}

bool CIoInstance::MCMeasureStop() { return requireProtocol() && m_protocol->MCMeasureStop(); }

bool CIoInstance::sendRawCommand(const uint8_t *bytes, uint32_t length, uint8_t *reply,
                                 uint32_t *replyLength)
{
    return requireProtocol() && m_protocol->sendRawCommand(bytes, length, reply, replyLength);
}

bool CIoInstance::sendStxCode07(const char *code)
{
    return requireProtocol() && m_protocol->sendStxCode07(code);
}

bool CIoInstance::sendStxCode08(const char *code)
{
    return requireProtocol() && m_protocol->sendStxCode08(code);
}

bool CIoInstance::sendTextCommand(const char *text, uint8_t *reply, uint64_t capacity)
{
    return requireProtocol() && m_protocol->sendTextCommand(text, reply, capacity);
}

bool CIoInstance::reserved1(uint8_t a, uint8_t b, uint8_t *buffer, uint32_t length)
{
    return requireProtocol() && m_protocol->reserved1(a, b, buffer, length);
}

bool CIoInstance::reserved2(uint8_t a, uint8_t b, uint8_t *buffer, uint32_t length)
{
    return requireProtocol() && m_protocol->reserved2(a, b, buffer, length);
}

// The device-file, counter, target and cable operations follow the same rule: without a
// protocol there is nothing to call.

bool CIoInstance::copyFile(const char *source, const char *destination)
{
    return requireProtocol() && m_protocol->copyFile(source, destination);
}

uint32_t CIoInstance::getFileSize(const char *devicePath)
{
    return requireProtocol() ? m_protocol->getFileSize(devicePath) : 0;
}

bool CIoInstance::readFile(const char *devicePath, uint32_t offset, uint32_t length, uint8_t *data)
{
    return requireProtocol() && m_protocol->readFile(devicePath, offset, length, data);
}

bool CIoInstance::writeFile(const char *devicePath, uint32_t offset, uint32_t length,
                            const uint8_t *data)
{
    return requireProtocol() && m_protocol->writeFile(devicePath, offset, length, data);
}

bool CIoInstance::CounterRun(uint8_t mode, uint32_t address)
{
    return requireProtocol() && m_protocol->CounterRun(mode, address);
}

bool CIoInstance::CounterGetInfo(uint64_t *values, uint64_t count, int64_t *first)
{
    return requireProtocol() && m_protocol->CounterGetInfo(values, count, first);
}

bool CIoInstance::CounterStop() { return requireProtocol() && m_protocol->CounterStop(); }

bool CIoInstance::readTargetWords(uint32_t target, uint32_t address, uint32_t *words, int32_t count)
{
    return requireProtocol() && m_protocol->readTargetWords(asByte(target), address, words, count);
}

bool CIoInstance::writeTargetWords(uint32_t target, uint32_t address, const uint32_t *words,
                                   int32_t count)
{
    return requireProtocol() && m_protocol->writeTargetWords(asByte(target), address, words, count);
}

int32_t CIoInstance::sendTargetBytes(uint32_t target, const uint8_t *data, int32_t length,
                                     uint8_t *reply)
{
    return requireProtocol() ? m_protocol->sendTargetBytes(asByte(target), data, length, reply) : 0;
}

bool CIoInstance::sendFile(const char *path, uint32_t mode, const char *timeParam)
{
    return requireProtocol() && m_protocol->sendFile(path, asByte(mode), timeParam);
}

// The trailing byte of the cable transfers is not part of the protocol's operation.
bool CIoInstance::iRealOneCableRead(uint32_t slave, uint32_t address, uint32_t *words,
                                    uint32_t count, uint32_t)
{
    return requireProtocol()
           && m_protocol->iRealOneCableRead(static_cast<uint16_t>(slave), address, words, count);
}

bool CIoInstance::iRealOneCableWrite(uint32_t slave, uint32_t address, const uint32_t *words,
                                     uint32_t count, uint32_t)
{
    return requireProtocol()
           && m_protocol->iRealOneCableWrite(static_cast<uint16_t>(slave), address, words, count);
}

void CIoInstance::installProtocol(CProtocol *protocol, uint32_t protocolType)
{
    if (protocol != m_protocol)
        deleteProtocol();
    m_protocol = protocol;
    m_protocolType = protocolType;
    if (m_protocol)
        m_protocol->setPort(m_port);
}
