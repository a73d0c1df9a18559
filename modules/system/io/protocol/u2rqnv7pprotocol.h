#pragma once
// The U2R protocol of the newer chips: the resume pattern is acknowledged.
#include <cstdint>

#include "protocol/u2rprotocol.h"

class CU2RQnv7pProtocol : public CU2RProtocol {
public:
    explicit CU2RQnv7pProtocol(CPort *port);
    ~CU2RQnv7pProtocol() override;

    bool stop(uint32_t mode) override;
    bool run() override;
};
