#include "protocol/framebuffer.h"

#include <cstring>
#include <iomanip>
#include <ostream>

uint8_t calcLRC(const void *bytes, uint32_t n)
{
    const uint8_t *p = static_cast<const uint8_t *>(bytes);
    if (!p)
        return 0;
    // Eight bytes at a time: byte pairs add up in four 16-bit lanes, folded every 128 words,
    // before a lane (at most 510 per word) could overflow. Only the sum's low byte matters.
    constexpr uint64_t kLowBytes = 0x00FF00FF00FF00FFull;
    uint32_t sum = 0;
    while (n >= 8) {
        const uint32_t words = n / 8 < 128 ? n / 8 : 128;
        uint64_t lanes = 0;
        for (uint32_t i = 0; i < words; ++i) {
            uint64_t w;
            std::memcpy(&w, p + 8 * i, 8);
            lanes += (w & kLowBytes) + ((w >> 8) & kLowBytes);
        }
        sum += uint32_t((lanes & 0xFFFF) + ((lanes >> 16) & 0xFFFF) + ((lanes >> 32) & 0xFFFF)
                        + (lanes >> 48));
        p += 8 * words;
        n -= 8 * words;
    }
    for (; n; --n)
        sum += *p++;
    return uint8_t(0x100 - (sum & 0xFF));
}

CFrameBuffer::~CFrameBuffer() { delete[] m_data; }

uint8_t CFrameBuffer::at(uint32_t index) const
{
    if (index >= m_length)
        throw "out of memroy";
    return m_data[index];
}

void CFrameBuffer::clear()
{
    if (m_data)
        std::memset(m_data, 0, m_capacity);
    m_length = 0;
}

void CFrameBuffer::setCapacity(uint32_t n)
{
    // Never below the bytes in use: a lower capacity would let the next append write past the
    // storage, and releasing it would leave the bytes in use without storage.
    if (n < m_length)
        n = m_length;
    if (n == m_capacity)
        return;
    if (n == 0) {
        delete[] m_data;
        m_data = nullptr;
        m_capacity = 0;
        return;
    }
    if (n > m_capacity) {
        uint8_t *grown = new uint8_t[n]();
        if (m_data)
            std::memcpy(grown, m_data, m_capacity);
        delete[] m_data;
        m_data = grown;
    }
    // A lower capacity keeps the storage and its bytes.
    m_capacity = n;
}

void CFrameBuffer::reserve(uint32_t n)
{
    if (uint64_t(m_length) + n > m_capacity) {
        uint64_t grown = uint64_t(m_length) + n + (m_capacity > 16 ? m_capacity : 16);
        if (grown > 0xFFFFFFFFu)
            grown = 0xFFFFFFFFu;
        setCapacity(uint32_t(grown));
    }
}

void CFrameBuffer::appendByte(uint8_t value)
{
    reserve(1);
    m_data[m_length++] = value;
}

void CFrameBuffer::append(const void *bytes, uint32_t n)
{
    reserve(n);
    if (m_data && bytes && n) {
        std::memcpy(m_data + m_length, bytes, n);
        m_length += n;
    }
}

void CFrameBuffer::appendValue(uint32_t value, uint32_t size, uint32_t order)
{
    reserve(size);
    if (order > 1)
        return;
    for (uint32_t i = 0; i < size; ++i) {
        uint32_t shift = order == 1 ? 8 * (size - 1 - i) : 8 * i;
        m_data[m_length++] = uint8_t(value >> shift);
    }
}

std::ostream &operator<<(std::ostream &out, const CFrameBuffer &frame)
{
    out << std::hex << std::setfill('0');
    for (uint32_t i = 0; i < frame.length(); ++i)
        out << "0x" << std::setw(2) << unsigned(frame.data()[i]) << ' ';
    return out;
}
