/*
 * Copies runs of bytes into and out of an address-keyed map that holds just the bytes it was
 * given; addresses past 0xFFFFFFFF wrap to 0.
 */
#pragma once
// A simulated chip's sparse byte memory: bytes never written read as 0.
#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

namespace kvx::sim {

inline void putMemoryBytes(std::map<uint32_t, uint8_t> &memory, uint32_t address,
                           const std::vector<uint8_t> &bytes)
{
    for (size_t i = 0; i < bytes.size(); ++i)
        memory[address + uint32_t(i)] = bytes[i];
}

inline std::vector<uint8_t> memoryBytes(const std::map<uint32_t, uint8_t> &memory, uint32_t address,
                                        size_t count)
{
    std::vector<uint8_t> out(count, 0);
    for (size_t i = 0; i < count; ++i) {
        // find() leaves the map as it is, while operator[] would insert an entry for an address
        // that was merely read.
        auto it = memory.find(address + uint32_t(i));
        if (it != memory.end())
            out[i] = it->second;
    }
    return out;
}

}  // namespace kvx::sim
