#pragma once
// ROM code of the chips whose ROM answers only 'n' when it is caught.
#include "protocol/romprotocol.h"

class CRiridaridozuRomProtocol : public CRomProtocol {
public:
    explicit CRiridaridozuRomProtocol(CPort *port);
    ~CRiridaridozuRomProtocol() override;

    // Catches the ROM within 50 ms on an 'n' only; a time-out adds no message.
    bool connect() override;
};
