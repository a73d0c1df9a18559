// Register access of the facade: burst reads and writes cut into 256-byte pieces, the chip
// address rules, single values, read-modify-write, word streams, the protocol's I2C bridge and
// the chip's own I2C master driven through its registers.
#include <algorithm>
#include <cstring>
#include <iostream>
#include <vector>

#include "base/iofile.h"
#include "facade/ioinstance.h"
#include "platform/clock.h"
#include "protocol/framebuffer.h"
#include "protocol/protocol.h"

namespace {

constexpr uint32_t kPieceBytes = 256;
constexpr uint32_t kFailedWord = 0xDEADDEADu;
constexpr uint16_t kFailedHalfWord = 0xDEAD;

// Chip 39 reads registers in this window twice; the second read is the one that counts.
constexpr uint32_t kChip39DoubleReadLow = 0xB80BE000u;
constexpr uint32_t kChip39DoubleReadHigh = 0xB80BE9FCu;
// Chip 45 over U2R reads outside this window with the guard register switched.
constexpr uint32_t kChip45PlainLow = 0xB8000000u;
constexpr uint32_t kChip45PlainHigh = 0xB8160000u;
constexpr uint32_t kChip45Guard = 0x1801A7ECu;

// Registers of the chip's I2C master, relative to the bridge record's base address.
constexpr uint32_t kI2CDataCommand = 0x110;
constexpr uint32_t kI2CStatus = 0x170;
constexpr uint32_t kI2CReceiveLevel = 0x178;
constexpr uint32_t kI2CStatusWriteDone = 0x4;
constexpr double kI2CWaitMs = 50.0;

// Counts arrive as 32-bit numbers from callers that think of them as signed.
bool noItems(uint32_t count) { return static_cast<int32_t>(count) <= 0; }

// The burst operations read '#' as the default width.
uint8_t burstWidth(EAccessWidth width)
{
    return width == '#' ? static_cast<uint8_t>(ACCESS_WIDTH_DEFAULT) : static_cast<uint8_t>(width);
}

uint32_t wordAt(const uint8_t *b)
{
    return (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | b[3];
}

void putWord(uint8_t *b, uint32_t w)
{
    b[0] = uint8_t(w >> 24);
    b[1] = uint8_t(w >> 16);
    b[2] = uint8_t(w >> 8);
    b[3] = uint8_t(w);
}

std::vector<uint8_t> wordsToBytes(const uint32_t *words, uint32_t count)
{
    std::vector<uint8_t> bytes(size_t(count) * 4);
    for (uint32_t i = 0; i < count; ++i)
        putWord(&bytes[size_t(i) * 4], words[i]);
    return bytes;
}

// Address and data bytes per value of the I2C-master transfers.
void i2cMasterWidths(EAccessWidth width, uint32_t *addressBytes, uint32_t *dataBytes)
{
    switch (static_cast<uint8_t>(width)) {
    case '!':
        *addressBytes = 2;
        *dataBytes = 1;
        break;
    case '"':
        *addressBytes = 2;
        *dataBytes = 2;
        break;
    case '$':
        *addressBytes = 2;
        *dataBytes = 4;
        break;
    case 'A':
        *addressBytes = 4;
        *dataBytes = 1;
        break;
    case 'B':
        *addressBytes = 4;
        *dataBytes = 2;
        break;
    default:
        *addressBytes = 4;
        *dataBytes = 4;
        break;
    }
}

// Reads `count` values of sizeof(T) bytes in 256-byte pieces, each through one byte-level call
// at its own address; a value is assembled big-endian. A failed piece reads as `failed` and
// makes the result false, and the following pieces are still read.
template <typename T, typename ReadPiece>
bool readInPieces(uint32_t address, T *values, uint32_t count, T failed, ReadPiece readPiece)
{
    if (noItems(count))
        return true;
    constexpr uint32_t size = sizeof(T);
    constexpr uint32_t perPiece = kPieceBytes / size;
    bool ok = true;
    uint8_t piece[kPieceBytes];
    for (uint32_t first = 0; first < count; first += perPiece) {
        const uint32_t n = std::min(perPiece, count - first);
        std::memset(piece, 0, sizeof piece);
        const bool read = readPiece(address + first * size, piece, n * size);
        for (uint32_t i = 0; i < n; ++i) {
            T value = 0;
            for (uint32_t k = 0; k < size; ++k)
                value = T((value << 8) | piece[i * size + k]);
            values[first + i] = read ? value : failed;
        }
        ok = ok && read;
    }
    return ok;
}

// Writes `count` values split big-endian in 256-byte pieces; the first failing piece ends it.
template <typename T, typename WritePiece>
bool writeInPieces(uint32_t address, const T *values, uint32_t count, WritePiece writePiece)
{
    if (noItems(count))
        return true;
    constexpr uint32_t size = sizeof(T);
    constexpr uint32_t perPiece = kPieceBytes / size;
    uint8_t piece[kPieceBytes];
    for (uint32_t first = 0; first < count; first += perPiece) {
        const uint32_t n = std::min(perPiece, count - first);
        std::memset(piece, 0, sizeof piece);
        for (uint32_t i = 0; i < n; ++i) {
            for (uint32_t k = 0; k < size; ++k)
                piece[i * size + k] = uint8_t(uint64_t(values[first + i]) >> (8 * (size - 1 - k)));
        }
        if (!writePiece(address + first * size, piece, n * size))
            return false;
    }
    return true;
}

}  // namespace

void CIoInstance::swapBytes(uint8_t *buffer, uint32_t length, uint32_t groupSize)
{
    for (uint32_t start = 0; start + groupSize <= length; start += groupSize) {
        for (uint32_t i = 0; i < groupSize / 2; ++i)
            std::swap(buffer[start + i], buffer[start + groupSize - 1 - i]);
    }
}

void CIoInstance::swapBytesChecked(uint8_t *buffer, uint32_t length, uint32_t groupSize)
{
    if (buffer && groupSize != 0)
        swapBytes(buffer, length, groupSize);
}

void CIoInstance::wordToBytes(uint32_t value, uint32_t *words, uint32_t n)
{
    for (uint32_t i = 0; i < n && i < 4; ++i)
        words[i] = (value >> (8 * i)) & 0xFF;
}

uint32_t CIoInstance::bytesToWord(const uint32_t *words)
{
    uint32_t value = 0;
    for (uint32_t i = 0; i < 4; ++i)
        value += (words[i] & 0xFF) << (8 * i);
    return value;
}

uint32_t CIoInstance::bridgeAddress(uint32_t address) const
{
    if (m_chipId == 49 && m_bridgeChip >= 1 && m_bridgeChip <= 5)
        return (address & 0xFF0FFFFFu) | (m_bridgeChip * 0x100000u);
    return address;
}

bool CIoInstance::_BurstReadByte(uint32_t address, uint8_t *bytes, uint32_t length,
                                 EAccessWidth width)
{
    if (!requireProtocol())
        return false;
    const uint8_t w = burstWidth(width);
    const uint32_t a = address | 0xA0000000u;

    if (m_chipId == 39 && a >= kChip39DoubleReadLow && a <= kChip39DoubleReadHigh) {
        if (!m_protocol->readBytes(address, bytes, length, w))
            return false;
        return m_protocol->readBytes(address, bytes, length, w);
    }

    if (m_chipId == 45) {
        const bool outsidePlain = a < kChip45PlainLow || a > kChip45PlainHigh;
        if (m_protocolType != PROTOCOL_TYPE_U2R || !outsidePlain || m_u2rWorkaround)
            return m_protocol->readBytes(address, bytes, length, w);
        return guardedRead(address, bytes, length, w);
    }

    return m_protocol->readBytes(bridgeAddress(address), bytes, length, w);
}

bool CIoInstance::guardedRead(uint32_t address, uint8_t *bytes, uint32_t length, uint8_t width)
{
    uint8_t saved[4] = {0, 0, 0, 0};
    if (!m_protocol->readBytes(kChip45Guard, saved, 4, width))
        return false;
    uint8_t changed[4];
    putWord(changed, (wordAt(saved) & 0xFFFFFF0Fu) | 0x10u);
    if (!m_protocol->writeBytes(kChip45Guard, changed, 4, width))
        return false;
    kvx::platform::sleepMs(1);

    if (m_protocol->readBytes(address, bytes, length, width))
        return m_protocol->writeBytes(kChip45Guard, saved, 4, width);

    // The guard register is put back even so; the read's failure is the one reported.
    const CIoError readError = m_protocol->m_error;
    m_protocol->writeBytes(kChip45Guard, saved, 4, width);
    m_protocol->m_error = readError;
    return false;
}

bool CIoInstance::_BurstWriteByte(uint32_t address, const uint8_t *bytes, uint32_t length,
                                  EAccessWidth width)
{
    if (!m_protocol) {
        std::cout << "_BurstWriteByte" << __LINE__ << "check protocol fail" << std::endl;
        return false;
    }
    return m_protocol->writeBytes(bridgeAddress(address), bytes, length, burstWidth(width));
}

bool CIoInstance::_BurstReadWord(uint32_t address, uint32_t *words, uint32_t count,
                                 EAccessWidth width)
{
    if (!requireProtocol())
        return false;
    const EAccessWidth w = EAccessWidth(burstWidth(width));
    return readInPieces(
        address, words, count, kFailedWord,
        [&](uint32_t a, uint8_t *b, uint32_t n) { return _BurstReadByte(a, b, n, w); });
}

bool CIoInstance::_BurstWriteWord(uint32_t address, const uint32_t *words, uint32_t count,
                                  EAccessWidth width)
{
    if (!m_protocol) {
        std::cout << "_BurstWriteWord" << __LINE__ << "check protocol fail" << std::endl;
        return false;
    }
    const EAccessWidth w = EAccessWidth(burstWidth(width));
    return writeInPieces(address, words, count, [&](uint32_t a, const uint8_t *b, uint32_t n) {
        return _BurstWriteByte(a, b, n, w);
    });
}

bool CIoInstance::_BurstReadHalfWord(uint32_t address, uint16_t *values, uint32_t count,
                                     EAccessWidth width)
{
    if (!requireProtocol())
        return false;
    const EAccessWidth w = EAccessWidth(burstWidth(width));
    return readInPieces(
        address, values, count, kFailedHalfWord,
        [&](uint32_t a, uint8_t *b, uint32_t n) { return _BurstReadByte(a, b, n, w); });
}

bool CIoInstance::_BurstWriteHalfWord(uint32_t address, const uint16_t *values, uint32_t count,
                                      EAccessWidth width)
{
    if (!requireProtocol())
        return false;
    const EAccessWidth w = EAccessWidth(burstWidth(width));
    return writeInPieces(address, values, count, [&](uint32_t a, const uint8_t *b, uint32_t n) {
        return _BurstWriteByte(a, b, n, w);
    });
}

uint32_t CIoInstance::readWord(uint32_t address)
{
    if (!requireProtocol())
        return kFailedWord;
    uint32_t word = 0;
    return _BurstReadWord(address, &word, 1, ACCESS_WIDTH_DEFAULT) ? word : kFailedWord;
}

uint32_t CIoInstance::readRegister(uint32_t address) { return readWord(address); }

uint32_t CIoInstance::readValue(uint32_t address, EAccessWidth width)
{
    if (!requireProtocol())
        return 0xFFFFFFFFu;
    uint8_t bytes[4] = {0, 0, 0, 0};
    if (!_BurstReadByte(address, bytes, 1, width))
        return 0xFFFFFFFFu;
    return bytes[0];
}

bool CIoInstance::writeWord(uint32_t address, uint32_t value)
{
    return _BurstWriteWord(address, &value, 1, ACCESS_WIDTH_DEFAULT);
}

bool CIoInstance::writeValue(uint32_t address, uint32_t value, EAccessWidth width)
{
    return _BurstWriteWord(address, &value, 1, width);
}

bool CIoInstance::writeByte(uint32_t address, uint8_t value, EAccessWidth width)
{
    if (width & ACCESS_WIDTH_DATA8)
        return _BurstWriteByte(address, &value, 1, width);
    if (width & ACCESS_WIDTH_DATA32) {
        const uint8_t bytes[4] = {0, 0, 0, value};
        return _BurstWriteByte(address, bytes, 4, width);
    }
    // Neither an 8-bit nor a 32-bit data width: nothing is written.
    return false;
}

bool CIoInstance::maskWriteWord(uint32_t address, uint32_t andMask, uint32_t orValue)
{
    uint32_t word = 0;
    if (!_BurstReadWord(address, &word, 1, ACCESS_WIDTH_DEFAULT))
        return false;
    word = (word & andMask) | orValue;
    return _BurstWriteWord(address, &word, 1, ACCESS_WIDTH_DEFAULT);
}

bool CIoInstance::writeBits(uint32_t address, uint32_t msb, uint32_t lsb, uint32_t value)
{
    // A field that is upside down or beyond bit 31 has no mask; refuse it rather than shift by
    // an undefined amount.
    if (msb < lsb || msb > 31)
        return false;
    const uint32_t width = msb - lsb + 1;
    const uint32_t mask = uint32_t(((uint64_t(1) << width) - 1) << lsb);
    uint32_t word = 0;
    if (!_BurstReadWord(address, &word, 1, ACCESS_WIDTH_DEFAULT))
        return false;
    word = (word & ~mask) | uint32_t(uint64_t(value) << lsb);
    return _BurstWriteWord(address, &word, 1, ACCESS_WIDTH_DEFAULT);
}

bool CIoInstance::writeBitsWidth(uint32_t address, uint32_t bitA, uint32_t bitB, uint64_t value,
                                 EAccessWidth width)
{
    const uint32_t b = std::min(bitB, 31u);
    const uint32_t lo = std::min(bitA, b);
    const uint32_t hi = std::min(std::max(bitA, b), 31u);
    const uint32_t field = uint32_t(((uint64_t(1) << (hi - lo + 1)) - 1) << lo);
    uint32_t word = 0;
    if (!_BurstReadWord(address, &word, 1, width))
        return false;
    word = (word & ~field) | (uint32_t(value << lo) & field);
    return _BurstWriteWord(address, &word, 1, width);
}

bool CIoInstance::maskWriteWords(uint32_t address, const uint32_t *andMasks,
                                 const uint32_t *orValues, uint32_t count, EAccessWidth width)
{
    if (!requireProtocol())
        return false;
    const std::vector<uint8_t> masks = wordsToBytes(andMasks, count);
    const std::vector<uint8_t> values = wordsToBytes(orValues, count);
    // The width goes on as given: '#' is not replaced here.
    return maskWriteBytes(address, masks.data(), values.data(), count * 4, width);
}

bool CIoInstance::sendWords(const uint32_t *words, uint32_t count)
{
    if (!requireProtocol())
        return false;
    const std::vector<uint8_t> bytes = wordsToBytes(words, count);
    return m_protocol->sendBytes(bytes.data(), count * 4);
}

bool CIoInstance::acceptWords(uint32_t *words, uint32_t count)
{
    if (!requireProtocol())
        return false;
    std::vector<uint8_t> bytes(size_t(count) * 4 + 4, 0);
    const uint32_t n = m_protocol->acceptBytes(bytes.data(), count * 4);
    for (uint32_t i = 0; i < count; ++i)
        words[i] = wordAt(&bytes[size_t(i) * 4]);
    // The count is a sum of read results: a failed read makes it negative, which is no success.
    return static_cast<int32_t>(n) > 0;
}

bool CIoInstance::readWordsI2C(uint32_t address, uint32_t *words, uint32_t count)
{
    if (!requireProtocol())
        return false;
    std::vector<uint8_t> bytes(size_t(count) * 4 + 4, 0);
    const bool ok = m_protocol->readBytesI2C(address, bytes.data(), int32_t(count * 4));
    for (uint32_t i = 0; i < count; ++i)
        words[i] = wordAt(&bytes[size_t(i) * 4]);
    return ok;
}

bool CIoInstance::readHalfWordsI2C(uint32_t address, uint16_t *values, uint32_t count)
{
    if (!requireProtocol())
        return false;
    if (!values || noItems(count))
        return false;
    std::vector<uint8_t> bytes(size_t(count) * 2, 0);
    if (!m_protocol->readBytesI2C(address, bytes.data(), int32_t(count * 2))) {
        for (uint32_t j = 0; j < count; ++j)
            values[j] = kFailedHalfWord;
        return false;
    }
    for (uint32_t j = 0; j < count; ++j)
        values[j] = uint16_t((bytes[2 * j] << 8) | bytes[2 * j + 1]);
    return true;
}

bool CIoInstance::writeWordsI2C(uint32_t address, const uint32_t *words, uint32_t count)
{
    if (!requireProtocol())
        return false;
    CFrameBuffer frame;
    for (uint32_t i = 0; !noItems(count) && i < count; ++i)
        frame.append(static_cast<unsigned int>(words[i]), 1);
    return m_protocol->writeBytesI2C(address, frame.data(), int32_t(frame.length()));
}

bool CIoInstance::writeHalfWordsI2C(uint32_t address, const uint16_t *values, uint32_t count)
{
    if (!requireProtocol())
        return false;
    if (!values || noItems(count))
        return false;
    CFrameBuffer frame;
    for (uint32_t j = 0; j < count; ++j)
        frame.append(static_cast<unsigned short>(values[j]), 1);
    return m_protocol->writeBytesI2C(address, frame.data(), int32_t(count * 2));
}

bool CIoInstance::i2cRegisterWrite(uint32_t offset, uint32_t value)
{
    const uint32_t base = getI2CBridgeSettings().i2cBaseAddr;
    return _BurstWriteWord(base + offset, &value, 1, ACCESS_WIDTH_DEFAULT);
}

bool CIoInstance::i2cRegisterRead(uint32_t offset, uint32_t *value)
{
    const uint32_t base = getI2CBridgeSettings().i2cBaseAddr;
    return _BurstReadWord(base + offset, value, 1, ACCESS_WIDTH_DEFAULT);
}

bool CIoInstance::i2cBegin(uint32_t address, EAccessWidth width, uint32_t *dataBytes)
{
    // Without a protocol the I2C-master transfers fail with no message.
    if (!m_protocol)
        return false;
    uint32_t addressBytes = 0;
    i2cMasterWidths(width, &addressBytes, dataBytes);
    // The register address goes out lowest byte first.
    for (uint32_t i = 0; i < addressBytes; ++i) {
        if (!i2cRegisterWrite(kI2CDataCommand, (address >> (8 * i)) & 0xFF))
            return false;
    }
    return true;
}

bool CIoInstance::i2cWait(uint32_t offset, uint32_t bits, const char *timeoutMessage)
{
    const double start = kvx::platform::monotonicMs();
    for (;;) {
        uint32_t value = 0;
        if (!i2cRegisterRead(offset, &value))
            return false;
        if (value & bits)
            return true;
        if (kvx::platform::monotonicMs() - start >= kI2CWaitMs) {
            m_error.m_code = 10;
            m_error.m_message = timeoutMessage;
            return false;
        }
    }
}

bool CIoInstance::i2cMasterWrite(uint32_t address, const uint32_t *words, uint32_t count,
                                 EAccessWidth width)
{
    uint32_t nd = 0;
    if (!i2cBegin(address, width, &nd))
        return false;
    if (noItems(count))
        return true;
    for (uint32_t k = 0; k < count; ++k) {
        for (uint32_t i = 0; i < nd; ++i) {
            uint32_t byte = (uint32_t(uint64_t(words[k]) >> (8 * i))) & 0xFF;
            if (k == count - 1 && i == nd - 1)
                byte += 0x200;
            if (!i2cRegisterWrite(kI2CDataCommand, byte))
                return false;
        }
        if (!i2cWait(kI2CStatus, kI2CStatusWriteDone, "I2C Write Data TimeOut"))
            return false;
    }
    return true;
}

bool CIoInstance::i2cSlaveRead(uint32_t address, uint32_t *words, uint32_t count,
                               EAccessWidth width)
{
    uint32_t nd = 0;
    if (!i2cBegin(address, width, &nd))
        return false;
    if (noItems(count))
        return true;
    for (uint32_t k = 0; k < count; ++k) {
        for (uint32_t i = 0; i < nd; ++i) {
            uint32_t command = 0x100;
            if (k == 0 && i == 0)
                command = 0x500;
            else if (k == count - 1 && i == nd - 1)
                command = 0x300;
            if (!i2cRegisterWrite(kI2CDataCommand, command))
                return false;
        }
        uint32_t value = 0;
        for (uint32_t i = 0; i < nd; ++i) {
            if (!i2cWait(kI2CReceiveLevel, 0xFFFFFFFFu, "Slave Send Data TimeOut"))
                return false;
            uint32_t data = 0;
            if (!i2cRegisterRead(kI2CDataCommand, &data))
                return false;
            value |= (data & 0xFF) << (8 * i);
        }
        words[k] = value;
    }
    return true;
}

uint32_t CIoInstance::getLbusPortAddr()
{
    if (!m_pIoConfig)
        return 0xFFFFFFFFu;
    const CLbusInfo info = m_pIoConfig->lbusInfo();
    return info.id == -1 ? 0xFFFFFFFFu : static_cast<uint32_t>(info.port_addr);
}

uint32_t CIoInstance::getLbusPortData()
{
    if (!m_pIoConfig)
        return 0xFFFFFFFFu;
    const CLbusInfo info = m_pIoConfig->lbusInfo();
    return info.id == -1 ? 0xFFFFFFFFu : static_cast<uint32_t>(info.port_data);
}
