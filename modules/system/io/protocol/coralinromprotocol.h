#pragma once
// ROM code of the chips that need a set-up frame once the ROM is caught.
#include "protocol/romprotocol.h"

class CCoralinRomProtocol : public CRomProtocol {
public:
    explicit CCoralinRomProtocol(CPort *port);
    ~CCoralinRomProtocol() override;

    // The ROM connect, then the set-up frame 26 38 0A 00 00 01 9A 28 (no reply); the stopped
    // flag and the result are those of the last step.
    bool connect() override;
};
