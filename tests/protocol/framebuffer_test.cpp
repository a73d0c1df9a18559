#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "protocol/framebuffer.h"

namespace {

std::string bytes(const CFrameBuffer &f)
{
    return std::string(reinterpret_cast<const char *>(f.data()), f.length());
}

TEST(CalcLRC, TwoComplementOfTheByteSum)
{
    struct Case {
        std::string in;
        uint8_t lrc;
    } cases[] = {
        {"", 0x00},
        {std::string("\x01\x02\x03", 3), 0xFA},
        {std::string("\xD4\x00\x2C", 3), 0x00},
        {std::string("\x80", 1), 0x80},
        {std::string("\xFF\x01", 2), 0x00},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(calcLRC(c.in.data(), uint32_t(c.in.size())), c.lrc) << c.in.size();
        // A frame followed by its LRC sums to zero.
        std::string framed = c.in + char(c.lrc);
        EXPECT_EQ(calcLRC(framed.data(), uint32_t(framed.size())), 0);
    }
}

// Long runs of 0xFF fill the word-wise sum's lanes most; lengths around a word and around its
// fold of 128 words, at every alignment, against a byte-by-byte sum.
TEST(CalcLRC, LongAndUnalignedRunsMatchTheByteSum)
{
    std::string data(4200, '\xFF');
    for (size_t i = 0; i < data.size(); i += 7)
        data[i] = char(i * 31);
    for (size_t offset : {0, 1, 3, 7}) {
        for (size_t n : {7, 8, 9, 1023, 1024, 1025, 2050, 4096, 4100}) {
            unsigned sum = 0;
            for (size_t i = 0; i < n; ++i)
                sum += uint8_t(data[offset + i]);
            EXPECT_EQ(calcLRC(data.data() + offset, uint32_t(n)), uint8_t(0x100 - (sum & 0xFF)))
                << offset << " " << n;
        }
    }
}

TEST(FrameBuffer, AppendChoosesTheWidthByTypeAndOrder)
{
    CFrameBuffer f;
    f.append(0xB8062610u, 1);
    f.append(0xB8062610u, 0);
    f.append(uint16_t(0xABCD), 1);
    f.append(uint16_t(0xABCD), 0);
    f.append(char(0x11));
    f.append(uint8_t(0x22));
    f.append(int(-2), 1);
    // A long is 8 bytes here but still appends the 4 low bytes.
    f.append(0x1122334455667788L, 1);
    f.append(0xFFFFFFFF00000001UL, 0);
    EXPECT_EQ(bytes(f), std::string("\xB8\x06\x26\x10"
                                    "\x10\x26\x06\xB8"
                                    "\xAB\xCD"
                                    "\xCD\xAB"
                                    "\x11\x22"
                                    "\xFF\xFF\xFF\xFE"
                                    "\x55\x66\x77\x88"
                                    "\x01\x00\x00\x00",
                                    26));
    // Any other byte order reserves the room but appends nothing.
    const uint32_t before = f.length();
    f.append(0x12345678u, 2);
    f.append(uint16_t(0x1234), 7);
    EXPECT_EQ(f.length(), before);
    EXPECT_GE(f.capacity(), before + 6);
}

TEST(FrameBuffer, GrowsByAtLeastSixteenAndItsCapacity)
{
    CFrameBuffer f;
    EXPECT_EQ(f.data(), nullptr);
    f.append(nullptr, 0);  // appending nothing to an empty buffer allocates nothing
    EXPECT_EQ(f.data(), nullptr);
    EXPECT_EQ(f.capacity(), 0u);
    f.append(uint8_t(1));
    EXPECT_EQ(f.capacity(), 17u);
    const uint8_t twenty[20] = {2, 3, 4};
    f.append(twenty, 20);
    EXPECT_EQ(f.capacity(), 38u);
    EXPECT_EQ(f.length(), 21u);
    EXPECT_EQ(f.at(1), 2);
    f.clear();
    EXPECT_EQ(f.capacity(), 38u);
    EXPECT_EQ(f.length(), 0u);
    for (uint32_t i = 0; i < 38; ++i)
        EXPECT_EQ(f.data()[i], 0) << i;
}

TEST(FrameBuffer, SetCapacityNeverDropsBytesInUse)
{
    CFrameBuffer f;
    const uint8_t ten[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    f.append(ten, 10);
    f.setCapacity(4);  // below the length: clamps to it
    EXPECT_EQ(f.capacity(), 10u);
    f.setCapacity(0);  // would release storage still in use
    EXPECT_EQ(f.capacity(), 10u);
    ASSERT_NE(f.data(), nullptr);
    f.append(uint8_t(11));  // the next append must grow, not write past the storage
    EXPECT_EQ(f.at(10), 11);
    EXPECT_EQ(f.at(0), 1);
    // Growing keeps the bytes and zero-fills the rest; lowering above the length keeps storage.
    f.setCapacity(64);
    EXPECT_EQ(f.data()[63], 0);
    const uint8_t *storage = f.data();
    f.setCapacity(20);
    EXPECT_EQ(f.capacity(), 20u);
    EXPECT_EQ(f.data(), storage);
    f.clear();
    f.setCapacity(0);
    EXPECT_EQ(f.data(), nullptr);
}

TEST(FrameBuffer, AtPastTheEndThrows)
{
    CFrameBuffer f;
    EXPECT_THROW(f.at(0), const char *);
    f.append(0x01020304u, 1);
    EXPECT_EQ(f.at(3), 0x04);
    try {
        f.at(4);
        FAIL() << "no throw";
    } catch (const char *text) {
        EXPECT_STREQ(text, "out of memroy");
    }
    EXPECT_EQ(f.length(), 4u);
}

TEST(FrameBuffer, StreamsAsHexGroups)
{
    CFrameBuffer f;
    std::ostringstream empty;
    empty << f;
    EXPECT_EQ(empty.str(), "");
    f.append(uint8_t(0x0A));
    f.append(uint8_t(0xFF));
    std::ostringstream out;
    out << f;
    EXPECT_EQ(out.str(), "0x0a 0xff ");
}

}  // namespace
