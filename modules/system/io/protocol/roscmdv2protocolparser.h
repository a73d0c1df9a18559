#pragma once
// Reads version-2 request frames from the chip's side: classifies a request (read, write,
// stop, run), collects its address and value, and encodes the matching reply frame.
#include "protocol/protocolparser.h"

class CRosCmdV2ProtocolParser : public CProtocolParser {
public:
    CRosCmdV2ProtocolParser() = default;
    ~CRosCmdV2ProtocolParser() override;

    void parseRequest(const uint8_t *frame, uint32_t length) override;
    // Stop, run and write give their three fixed bytes; a read gives D0, the length of the
    // values, the values as big-endian words and the LRC. Nothing is written for no request.
    bool buildReply(const std::vector<uint32_t> &values, uint8_t *out,
                    uint32_t *outLength) override;
};
