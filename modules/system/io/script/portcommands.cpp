/*
 * Turns script statements into serial-port traffic and I2C register accesses. Where a statement
 * takes arguments, they are checked before the facade pointer, and both before any IO, so a
 * malformed statement sends nothing and reports bad parameters even without a facade. The six
 * bit-field commands differ just in access size and direction and share i2cBits, which leaves the
 * closing finish call to them. Result text gathers in m_result, while the shared results table is
 * written by the bit-field reads and by a failed byte comparison.
 */
#include "script/portcommands.h"

#include <string>
#include <vector>

#include "base/utils.h"

namespace {

// The one-byte reads I2C_Bus makes at most while it waits for the bus's ':'.
constexpr int kBusAckReads = 500;

// The bytes of SendBytes and AcceptBytes: a decimal count n, then n one-character items.
bool countedBytes(const AArray &items, std::string *bytes)
{
    const int count = items.arraySize();
    // An empty list also arises when evalArguments meets a missing argv key, so that case ends
    // here as bad parameters.
    if (count < 1)
        return false;
    const std::string n = items.m_array[0].toStdString();
    // The tests before std::stoul keep it from throwing: it gets digits alone, at most nine, which
    // fit 32 bits. Items 3, a, b, c pass because 3 equals 4 - 1; a lone 0 passes too and gives no
    // bytes.
    if (n.empty() || n.size() > 9 || n.find_first_not_of("0123456789") != std::string::npos
        || std::stoul(n) != unsigned(count - 1))
        return false;
    bytes->clear();
    for (int i = 1; i < count; ++i) {
        const std::string item = items.m_array[size_t(i)].toStdString();
        // Quotes stay part of an item, so "a" counts as three characters and is refused.
        if (item.size() != 1)
            return false;
        bytes->push_back(item[0]);
    }
    return true;
}

// A value of the I2C bit commands: 32 and 16 bits through the facade's I2C access, 8 bits on
// the register bus.
bool readI2cValue(CIoBase *io, int size, uint32_t address, uint32_t *value)
{
    if (size == 4)
        return io->readWordsI2C(address, value, 1);
    if (size == 2) {
        // The half word is widened with zeros, so a field lying wholly above bit 15 reads as 0.
        uint16_t half = 0;
        const bool ok = io->readHalfWordsI2C(address, &half, 1);
        *value = half;
        return ok;
    }
    uint8_t byte = 0;
    const bool ok = io->_BurstReadByte(address, &byte, 1, kWidthHash);
    *value = byte;
    return ok;
}

bool writeI2cValue(CIoBase *io, int size, uint32_t address, uint32_t value)
{
    if (size == 4)
        return io->writeWordsI2C(address, &value, 1);
    if (size == 2) {
        const uint16_t half = uint16_t(value);
        return io->writeHalfWordsI2C(address, &half, 1);
    }
    const uint8_t byte = uint8_t(value);
    return io->_BurstWriteByte(address, &byte, 1, kWidthD);
}

// Items first number (checked, not used), address, two bit numbers in either order (and the
// value for a write); the field is read, or written into the value read.
int32_t i2cBits(CIoCommand &command, const AArray &vars, AArray &results, int size, bool write)
{
    uint32_t v[5];
    const int count = write ? 5 : 4;
    // numberArgs gives -1 for too many items or a non-number, so this one comparison refuses those
    // as well as too few.
    if (command.numberArgs(vars, v, count) != count)
        return IOCMD_BAD_PARAMETERS;
    if (!command.m_io)
        return IOCMD_NO_PROTOCOL;
    // From here v[2] is the higher bit and v[3] the lower, which makes v[3] the shift. Bits 4 and
    // 11 of 0xABCD give mask 0xFF0, then 0xBC0, then 0xBC.
    CIoCommand::orderBits(v[2], v[3]);
    const uint32_t mask = CIoCommand::bitMask(v[2], v[3]);
    uint32_t old = 0;
    // A write reads first as well, to keep the bits outside the field; if the read fails, nothing
    // is written.
    if (!readI2cValue(command.m_io, size, v[1], &old))
        return IOCMD_ACCESS_FAILED;
    if (!write) {
        command.m_result = uintToStr((old & mask) >> v[3], true);
        // The text itself goes directly under the return name.
        if (!command.m_returnName.empty())
            results[command.m_returnName] = AArray::Value(command.m_result);
        return -1;
    }
    // A write reports the value from before it, and this text stays even if the write then fails.
    command.m_result = uintToStr(old, true);
    // The value is cut to the register, not to the field.
    uint32_t value = (old & ~mask) | (v[4] << v[3]);
    // With size 1, old value 0x05, bits 7 to 4 and value 0x1F, the merge gives 0x1F5 and the cut
    // leaves 0xF5.
    value = size == 4 ? value : size == 2 ? value & 0xFFFFu : value & 0xFFu;
    return writeI2cValue(command.m_io, size, v[1], value) ? -1 : IOCMD_ACCESS_FAILED;
}

}  // namespace

int32_t COpenUartCommand::execute(AArray &vars, AArray &)
{
    uint32_t v[6];
    if (numberArgs(vars, v, 6) != 6)
        return finish(IOCMD_BAD_PARAMETERS);
    if (!m_io)
        return finish(IOCMD_NO_PROTOCOL);
    // The old port is closed before the settings change, so a failed open leaves the script
    // without the earlier connection.
    m_io->closePort();
    m_io->setSerialSettings(v[0], v[1], v[2], v[3], v[4], v[5]);
    m_io->openPort();
    // Success is judged by the port's state after the attempt.
    return finish(m_io->isPortOpen() ? -1 : IOCMD_NO_UART);
}

int32_t CCloseUartCommand::execute(AArray &, AArray &)
{
    if (!m_io)
        return finish(IOCMD_NO_PROTOCOL);
    m_io->closePort();
    return finish(-1);
}

int32_t CSendUartCmdCommand::execute(AArray &vars, AArray &)
{
    const AArray items = evalArguments(vars);
    std::string text;
    // The quotes are checked after argv references are replaced, so a value taken from argv must
    // carry its own quotes. They are not sent, and nothing is added: "AT" goes out as two bytes.
    if (items.arraySize() != 1 || !quotedText(items.m_array[0].toStdString(), &text))
        return finish(IOCMD_BAD_PARAMETERS);
    if (!m_io)
        return finish(IOCMD_NO_PROTOCOL);
    const bool ok =
        m_io->sendBytes(reinterpret_cast<const uint8_t *>(text.data()), uint32_t(text.size()));
    return finish(ok ? -1 : IOCMD_ACCESS_FAILED);
}

int32_t CSendBytesCommand::execute(AArray &vars, AArray &)
{
    std::string bytes;
    if (!countedBytes(evalArguments(vars), &bytes))
        return finish(IOCMD_BAD_PARAMETERS);
    if (!m_io)
        return finish(IOCMD_NO_PROTOCOL);
    const bool ok =
        m_io->sendBytes(reinterpret_cast<const uint8_t *>(bytes.data()), uint32_t(bytes.size()));
    return finish(ok ? -1 : IOCMD_ACCESS_FAILED);
}

int32_t CAcceptBytesCommand::execute(AArray &vars, AArray &results)
{
    std::string expected;
    if (!countedBytes(evalArguments(vars), &expected))
        return finish(IOCMD_BAD_PARAMETERS);
    if (!m_io)
        return finish(IOCMD_NO_PROTOCOL);
    // What has arrived of the n bytes; the rest of the buffer stays zero.
    std::vector<uint8_t> buffer(expected.size() + 1, 0);
    // The count that arrived is not used: missing bytes stay zero and show up in the comparison
    // below.
    m_io->acceptBytes(buffer.data(), uint32_t(expected.size()));
    const std::string got(reinterpret_cast<const char *>(buffer.data()), expected.size());
    m_result += got;
    // A mismatch does not stop the script, and a match leaves the entry as it was, so a script
    // that tests the name has to give it a value beforehand.
    if (got != expected)
        results[m_returnName] = AArray::Value(false);
    return finish(-1);
}

int32_t CI2cBusCommand::execute(AArray &vars, AArray &)
{
    uint32_t bus = 0;
    if (numberArgs(vars, &bus, 1) != 1)
        return finish(IOCMD_BAD_PARAMETERS);
    if (!m_io)
        return finish(IOCMD_NO_PROTOCOL);
    // The bus number is cut to its low eight bits: 0x101 is sent as 1.
    const uint8_t request[2] = {0xEA, uint8_t(bus)};
    if (!m_io->sendBytes(request, sizeof request))
        return finish(IOCMD_ACCESS_FAILED);
    for (int i = 0; i < kBusAckReads; ++i) {
        uint8_t byte = 0;
        // Bytes other than ':' are taken from the input and dropped; each of them, like a read
        // that brings nothing, uses up one attempt.
        if (m_io->acceptBytes(&byte, 1) == 1 && byte == ':')
            return finish(-1);
    }
    return finish(IOCMD_NO_ACK);
}

int32_t CI2cReadBitWCommand::execute(AArray &vars, AArray &results)
{
    // The size passed to i2cBits is in bytes: 4, 2 or 1.
    return finish(i2cBits(*this, vars, results, 4, false));
}

int32_t CI2cReadBitHWCommand::execute(AArray &vars, AArray &results)
{
    return finish(i2cBits(*this, vars, results, 2, false));
}

int32_t CI2cReadBitBCommand::execute(AArray &vars, AArray &results)
{
    return finish(i2cBits(*this, vars, results, 1, false));
}

int32_t CI2cWriteBitWCommand::execute(AArray &vars, AArray &results)
{
    // i2cBits leaves results untouched when writing, so the return name gets no entry from the
    // three write commands.
    return finish(i2cBits(*this, vars, results, 4, true));
}

int32_t CI2cWriteBitHWCommand::execute(AArray &vars, AArray &results)
{
    return finish(i2cBits(*this, vars, results, 2, true));
}

int32_t CI2cWriteBitBCommand::execute(AArray &vars, AArray &results)
{
    return finish(i2cBits(*this, vars, results, 1, true));
}
