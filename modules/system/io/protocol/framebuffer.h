#pragma once
// Growable byte array in which command frames are built, and the LRC that protects them.
#include <cstdint>
#include <iosfwd>

// The LRC of n bytes: the two's complement of their 8-bit sum (0 for no bytes), so a frame
// followed by its LRC sums to 0 modulo 256.
uint8_t calcLRC(const void *bytes, uint32_t n);

class CFrameBuffer {
public:
    CFrameBuffer() = default;
    ~CFrameBuffer();
    CFrameBuffer(const CFrameBuffer &) = delete;
    CFrameBuffer &operator=(const CFrameBuffer &) = delete;

    // The byte at index; an index at or past the length throws "out of memroy".
    uint8_t at(uint32_t index) const;
    uint8_t *data() { return m_data; }
    const uint8_t *data() const { return m_data; }
    uint32_t length() const { return m_length; }
    uint32_t capacity() const { return m_capacity; }

    // Zero-fills the whole capacity and empties the buffer; the storage stays.
    void clear();
    void setCapacity(uint32_t n);
    // Makes room for n more bytes.
    void reserve(uint32_t n);

    // The overload is chosen by the value's type: one byte for the char types, two for the
    // 16-bit types and four for the 32-bit ones (a long also gives four bytes). Byte order 1 is
    // big-endian, 0 little-endian; any other value reserves the room but appends nothing.
    void append(char value) { appendByte(uint8_t(value)); }
    void append(signed char value) { appendByte(uint8_t(value)); }
    void append(unsigned char value) { appendByte(value); }
    void append(const void *bytes, uint32_t n);
    void append(short value, uint32_t order) { appendValue(uint16_t(value), 2, order); }
    void append(unsigned short value, uint32_t order) { appendValue(value, 2, order); }
    void append(int value, uint32_t order) { appendValue(uint32_t(value), 4, order); }
    void append(unsigned int value, uint32_t order) { appendValue(value, 4, order); }
    void append(long value, uint32_t order) { appendValue(uint32_t(value), 4, order); }
    void append(unsigned long value, uint32_t order) { appendValue(uint32_t(value), 4, order); }

private:
    void appendByte(uint8_t value);
    void appendValue(uint32_t value, uint32_t size, uint32_t order);

    uint8_t *m_data = nullptr;
    uint32_t m_length = 0;
    uint32_t m_capacity = 0;
};

// Writes every byte as "0x", two lower-case hex digits and a blank; leaves the stream in hex
// mode with '0' as fill.
std::ostream &operator<<(std::ostream &out, const CFrameBuffer &frame);
