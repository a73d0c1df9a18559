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
constexpr uint32_t kWordsPerPiece = kPieceBytes / 4;
constexpr uint32_t kHalfWordsPerPiece = kPieceBytes / 2;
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
    case '!': *addressBytes = 2; *dataBytes = 1; break;
    case '"': *addressBytes = 2; *dataBytes = 2; break;
    case '$': *addressBytes = 2; *dataBytes = 4; break;
    case 'A': *addressBytes = 4; *dataBytes = 1; break;
    case 'B': *addressBytes = 4; *dataBytes = 2; break;
    default: *addressBytes = 4; *dataBytes = 4; break;
    }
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
    if (noItems(count))
        return true;
    const EAccessWidth w = EAccessWidth(burstWidth(width));
    bool ok = true;
    uint8_t piece[kPieceBytes];
    for (uint32_t first = 0; first < count; first += kWordsPerPiece) {
        const uint32_t n = std::min(kWordsPerPiece, count - first);
        std::memset(piece, 0, sizeof piece);
        if (_BurstReadByte(address + first * 4, piece, n * 4, w)) {
            for (uint32_t i = 0; i < n; ++i)
                words[first + i] = wordAt(piece + i * 4);
        } else {
            for (uint32_t i = 0; i < n; ++i)
                words[first + i] = kFailedWord;
            ok = false;
        }
    }
    return ok;
}

bool CIoInstance::_BurstWriteWord(uint32_t address, const uint32_t *words, uint32_t count,
                                  EAccessWidth width)
{
    if (!m_protocol) {
        std::cout << "_BurstWriteWord" << __LINE__ << "check protocol fail" << std::endl;
        return false;
    }
    if (noItems(count))
        return true;
    const EAccessWidth w = EAccessWidth(burstWidth(width));
    uint8_t piece[kPieceBytes];
    for (uint32_t first = 0; first < count; first += kWordsPerPiece) {
        const uint32_t n = std::min(kWordsPerPiece, count - first);
        std::memset(piece, 0, sizeof piece);
        for (uint32_t i = 0; i < n; ++i)
            putWord(piece + i * 4, words[first + i]);
        if (!_BurstWriteByte(address + first * 4, piece, n * 4, w))
            return false;
    }
    return true;
}

bool CIoInstance::_BurstReadHalfWord(uint32_t address, uint16_t *values, uint32_t count,
                                     EAccessWidth width)
{
    if (!requireProtocol())
        return false;
    if (noItems(count))
        return true;
    const EAccessWidth w = EAccessWidth(burstWidth(width));
    bool ok = true;
    uint8_t piece[kPieceBytes];
    for (uint32_t first = 0; first < count; first += kHalfWordsPerPiece) {
        const uint32_t n = std::min(kHalfWordsPerPiece, count - first);
        std::memset(piece, 0, sizeof piece);
        if (_BurstReadByte(address + first * 2, piece, n * 2, w)) {
            // Each pair arrives high byte first; after the swap the low byte leads.
            swapBytes(piece, n * 2, 2);
            for (uint32_t j = 0; j < n; ++j)
                values[first + j] = uint16_t(piece[2 * j] | (piece[2 * j + 1] << 8));
        } else {
            for (uint32_t j = 0; j < n; ++j)
                values[first + j] = kFailedHalfWord;
            ok = false;
        }
    }
    return ok;
}

bool CIoInstance::_BurstWriteHalfWord(uint32_t address, const uint16_t *values, uint32_t count,
                                      EAccessWidth width)
{
    if (!requireProtocol())
        return false;
    if (noItems(count))
        return true;
    const EAccessWidth w = EAccessWidth(burstWidth(width));
    uint8_t piece[kPieceBytes];
    for (uint32_t first = 0; first < count; first += kHalfWordsPerPiece) {
        const uint32_t n = std::min(kHalfWordsPerPiece, count - first);
        for (uint32_t j = 0; j < n; ++j) {
            piece[2 * j] = uint8_t(values[first + j] >> 8);
            piece[2 * j + 1] = uint8_t(values[first + j]);
        }
        if (!_BurstWriteByte(address + first * 2, piece, n * 2, w))
            return false;
    }
    return true;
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

bool CIoInstance::i2cAddressPhase(uint32_t address, uint32_t addressBytes)
{
    for (uint32_t i = 0; i < addressBytes; ++i) {
        if (!i2cRegisterWrite(kI2CDataCommand, (address >> (8 * i)) & 0xFF))
            return false;
    }
    return true;
}

bool CIoInstance::i2cMasterWrite(uint32_t address, const uint32_t *words, uint32_t count,
                                 EAccessWidth width)
{
    if (!m_protocol)
        return false;
    uint32_t na = 0;
    uint32_t nd = 0;
    i2cMasterWidths(width, &na, &nd);
    if (!i2cAddressPhase(address, na))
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
        const double start = kvx::platform::monotonicMs();
        for (;;) {
            uint32_t status = 0;
            if (!i2cRegisterRead(kI2CStatus, &status))
                return false;
            if (status & kI2CStatusWriteDone)
                break;
            if (kvx::platform::monotonicMs() - start >= kI2CWaitMs) {
                m_error.m_code = 10;
                m_error.m_message = "I2C Write Data TimeOut";
                return false;
            }
        }
    }
    return true;
}

bool CIoInstance::i2cSlaveRead(uint32_t address, uint32_t *words, uint32_t count,
                               EAccessWidth width)
{
    if (!m_protocol)
        return false;
    uint32_t na = 0;
    uint32_t nd = 0;
    i2cMasterWidths(width, &na, &nd);
    if (!i2cAddressPhase(address, na))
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
            const double start = kvx::platform::monotonicMs();
            for (;;) {
                uint32_t level = 0;
                if (!i2cRegisterRead(kI2CReceiveLevel, &level))
                    return false;
                if (level != 0)
                    break;
                if (kvx::platform::monotonicMs() - start >= kI2CWaitMs) {
                    m_error.m_code = 10;
                    m_error.m_message = "Slave Send Data TimeOut";
                    return false;
                }
            }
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
