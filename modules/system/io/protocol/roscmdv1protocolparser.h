#pragma once
// Request parser of the version-1 ROS command protocol.
#include "protocol/protocolparser.h"

class CRosCmdV1ProtocolParser : public CProtocolParser {
public:
    CRosCmdV1ProtocolParser() = default;
    ~CRosCmdV1ProtocolParser() override;

    void parseRequest(const uint8_t *frame, uint32_t length) override;
    bool buildReply(const std::vector<uint32_t> &values, uint8_t *out,
                    uint32_t *outLength) override;
};
