// The version-2 request parser reads requests as the chip would and encodes its replies.
#include "protocol/roscmdv2protocolparser.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct ParseCase {
    const char *name;
    std::vector<uint8_t> frame;
    uint32_t state;
    std::vector<uint32_t> addresses;
    std::vector<uint32_t> values;
};

}  // namespace

TEST(RosV2Parser, ClassifiesRequestsAndCollectsFields)
{
    const ParseCase cases[] = {
        {"32-bit read",
         {0xD0, 0x05, 0xB8, 0x06, 0x26, 0x10, 0x01, 0x36},
         CProtocolParser::Read,
         {0xB8062610},
         {}},
        {"write",
         {0xD1, 0x08, 0xB8, 0x06, 0x26, 0x10, 0xDE, 0xAD, 0xDE, 0xAD, 0x1D},
         CProtocolParser::Write,
         {0xB8062610},
         {0xDEADDEAD}},
        {"16-bit read",
         {0xD0, 0x03, 0x26, 0x10, 0x01, 0xF6},
         CProtocolParser::Read,
         {0x26100000},
         {}},
        {"run", {0xC1, 0x00, 0x3F}, CProtocolParser::Run, {}, {}},
        {"stop", {0xC0, 0x01, 0x01, 0x3E}, CProtocolParser::Stop, {}, {}},
        // A 32-bit length field on a frame too short for its address is read the 16-bit way.
        {"short 32-bit read",
         {0xD0, 0x05, 0x12, 0x34, 0x56},
         CProtocolParser::Read,
         {0x12340000},
         {}},
        {"no length", {0xD1}, CProtocolParser::Write, {}, {}},
        {"write without value",
         {0xD1, 0x08, 0xB8, 0x06, 0x26, 0x10, 0xDE},
         CProtocolParser::Write,
         {0xB8062610},
         {}},
        {"other command", {0xD7, 0x00, 0x29}, CProtocolParser::None, {}, {}},
    };
    CRosCmdV2ProtocolParser parser;
    for (const ParseCase &c : cases) {
        SCOPED_TRACE(c.name);
        parser.parseRequest(c.frame.data(), uint32_t(c.frame.size()));
        EXPECT_EQ(parser.m_state, c.state);
        std::vector<uint32_t> got;
        uint32_t v;
        while (parser.nextAddress(&v))
            got.push_back(v);
        EXPECT_EQ(got, c.addresses);
        got.clear();
        while (parser.nextValue(&v))
            got.push_back(v);
        EXPECT_EQ(got, c.values);
    }
    // A null or empty frame leaves nothing of the request before it.
    parser.parseRequest(nullptr, 4);
    EXPECT_EQ(parser.m_state, CProtocolParser::None);
    EXPECT_TRUE(parser.m_addresses.empty());
}

TEST(RosV2Parser, BuildsRepliesForEachKind)
{
    CRosCmdV2ProtocolParser parser;
    uint8_t out[200] = {};
    uint32_t n = 0;

    const uint8_t read[] = {0xD0, 0x05, 0xB8, 0x06, 0x26, 0x10, 0x02, 0x35};
    parser.parseRequest(read, sizeof read);
    ASSERT_TRUE(parser.buildReply({1, 2}, out, &n));
    EXPECT_EQ(std::vector<uint8_t>(out, out + n),
              (std::vector<uint8_t>{0xD0, 0x08, 0, 0, 0, 1, 0, 0, 0, 2, 0x25}));
    std::vector<uint32_t> forty(40, 0x01020304);
    ASSERT_TRUE(parser.buildReply(forty, out, &n));
    EXPECT_EQ(n, 164u);
    EXPECT_EQ(out[1], 0x80);
    EXPECT_EQ(out[2], 0xA0);
    unsigned sum = 0;
    for (uint32_t i = 0; i < n; ++i)
        sum += out[i];
    EXPECT_EQ(sum % 256, 0u) << "the LRC closes the frame";
    EXPECT_FALSE(parser.buildReply({}, out, &n)) << "a read reply needs values";
    EXPECT_FALSE(parser.buildReply({1}, nullptr, &n));

    struct Fixed {
        std::vector<uint8_t> request;
        std::vector<uint8_t> reply;
    } fixed[] = {
        {{0xC0, 0x01, 0x01, 0x3E}, {0xC0, 0x00, 0x40}},
        {{0xC1, 0x00, 0x3F}, {0xC1, 0x00, 0x3F}},
        {{0xD1, 0x08, 0, 0, 0, 0, 0, 0, 0, 0, 0x27}, {0xD1, 0x00, 0x2F}},
    };
    for (const Fixed &f : fixed) {
        parser.parseRequest(f.request.data(), uint32_t(f.request.size()));
        ASSERT_TRUE(parser.buildReply({}, out, &n));
        EXPECT_EQ(std::vector<uint8_t>(out, out + n), f.reply);
    }
    const uint8_t other[] = {0xD7, 0x00, 0x29};
    parser.parseRequest(other, sizeof other);
    n = 99;
    EXPECT_TRUE(parser.buildReply({}, out, &n));
    EXPECT_EQ(n, 99u) << "no request: nothing written";
}
