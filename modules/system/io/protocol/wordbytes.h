#pragma once
// Word and byte conversions of the word-wise register transfers.
#include <cstdint>

// A word's bytes go into a buffer most significant first, as far as the buffer reaches; the
// word of a buffer's bytes counts missing bytes as 0.
inline void putWordMsbFirst(uint32_t word, uint8_t *out, uint32_t room)
{
    for (uint32_t i = 0; i < 4 && i < room; ++i)
        out[i] = uint8_t(word >> (24 - 8 * i));
}

inline uint32_t wordMsbFirst(const uint8_t *in, uint32_t available)
{
    uint32_t word = 0;
    for (uint32_t i = 0; i < 4; ++i)
        word = (word << 8) | (i < available ? in[i] : 0);
    return word;
}

// A word in 4 bytes little-endian, as the ISP and FPGA frames carry it.
inline uint32_t wordLittleEndian(const uint8_t *in)
{
    return uint32_t(in[0]) | (uint32_t(in[1]) << 8) | (uint32_t(in[2]) << 16)
           | (uint32_t(in[3]) << 24);
}

inline void putWordLittleEndian(uint32_t word, uint8_t *out)
{
    for (int i = 0; i < 4; ++i)
        out[i] = uint8_t(word >> (8 * i));
}
