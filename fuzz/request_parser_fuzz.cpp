// The version-2 request parser on any frame, and the reply it builds: a read reply carries
// one word per address and sums to 0 with its LRC.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "protocol/roscmdv2protocolparser.h"
#include "fuzz_common.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    kvx::fuzz::quiet();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    CRosCmdV2ProtocolParser parser;
    parser.parseRequest(data, uint32_t(size));

    std::vector<uint32_t> addresses;
    for (uint32_t address; parser.nextAddress(&address);)
        addresses.push_back(address);
    for (uint32_t value; parser.nextValue(&value);) {
    }
    if (addresses.size() > 1)
        kvx::fuzz::fail("one request frame gave more than one address");

    uint8_t reply[16] = {};
    uint32_t length = 0;
    const bool built = parser.buildReply(addresses, reply, &length);
    if (parser.m_state == CProtocolParser::Read && built) {
        uint8_t sum = 0;
        for (uint32_t i = 0; i < length; ++i)
            sum = uint8_t(sum + reply[i]);
        if (length != 2 + 4 * addresses.size() + 1 || sum != 0)
            kvx::fuzz::fail("a read reply has a wrong length or LRC");
    }
    return 0;
}
