#pragma once
// Result records of the version-2 diagnostic services: the bandwidth check's result and its
// entries, and one item of the memory-controller measurement. Field order is the chip tool's
// layout; the gaps it leaves are kept as reserved members so the records keep their shape.
#include <cstdint>

// One entry of a bandwidth-check reply.
struct BWCheckEntry {
    float values[4];  // big-endian words / 100
    float extra[3];   // big-endian shorts, not scaled; 65535.0 when the layout has none
};

// The caller sets capacity and entries; BW_Check_Get_Info fills the rest. "word k" is the
// big-endian word at byte k of the reply's data block, B the 18-byte block (46 in layout 2,
// 50 in layouts 3 to 5) and C = B + 18 the first extension (layout 5).
struct BWCheckInfo {
    uint32_t layout;        // reply layout 0 to 5
    uint32_t capacity;      // number of entry slots (caller)
    uint8_t count;          // entries stored
    BWCheckEntry *entries;  // capacity slots (caller); null means none
    uint8_t reserved1[16];  // not touched
    uint8_t valid[3];       // 1 while no value of group 0, 1 or 2 was all ones
    uint32_t total;         // word 0
    float share1;           // word 4 / total x 100
    float share2;           // word 8 / total x 100
    uint32_t total2;        // word 34 (layouts 2 to 5)
    float share3;           // word 38 / total2 x 100
    float share4;           // word 42 / total2 x 100
    float value12;          // word 12 / 100
    float value46;          // word 46 / 100 (layouts 3 to 5)
    float pairHigh;         // upper half of word 16 / 100
    float pairLow;          // lower half of word 16 / 100
    float value20;          // short at 20 / 100
    uint32_t word22;        // layouts 1 to 5
    uint32_t word26;
    uint32_t word30;
    float blockHigh;         // upper half of the word at B / 100 (layouts 2 to 5)
    float blockLow;          // lower half / 100
    float blockShort;        // short at B + 4 / 100
    uint32_t blockWords[3];  // words at B + 6, B + 10, B + 14
    float ext1High;          // the same from C (layout 5)
    float ext1Low;
    float ext1Short;
    uint32_t ext1Words[3];
    float ext2High;  // the same from C + 18 (layout 5)
    float ext2Low;
    float ext2Short;
    uint32_t ext2Words[3];
    uint32_t reserved2;  // not touched
    uint8_t spare[12];   // zeroed
};

// One item of the memory-controller measurement list.
struct MCMeasureItem {
    uint32_t results0[8];  // mode 0: A pair in 0 and 1, B pair in 2 and 3
    uint32_t results1[8];  // mode 1: A in 0 and 1, B in 2 and 3
    uint32_t results2[8];  // mode 1: A in 0 and 1, B in 2 and 3
    uint32_t value;        // mode 0: the item's value
    uint32_t select1;      // low byte goes into the run frame
    uint32_t select2;      // low byte goes into the run frame
    uint32_t kind;         // 0: A group, 1: B group, 2: both, other: neither
};
