#pragma once
// A U2R protocol (or variant) behind the fake port, with the simulated bridge in its U2R mode
// and the chip in the U2R state, under the virtual clock. Replies the bridge never gives (odd
// acknowledgements) come from a scripted fake port instead.
#include "rosv2_fixture.h"

#include <string>

template <typename Protocol>
struct U2RSetup : BridgeSetup<Protocol> {
    U2RSetup()
    {
        this->bridge.setU2RMode(true);
        this->protocol.m_chipStatus = 9;
    }
};

// The protocol on a scripted fake port that answers each write with the given replies in turn.
template <typename Protocol>
struct ScriptedU2R {
    kvx::platform::ScopedVirtualClock clock;
    FakePort port;
    Protocol protocol{&port};

    explicit ScriptedU2R(std::initializer_list<std::string> replies)
    {
        for (const std::string &r : replies)
            port.queueReply(r);
        port.open();
        protocol.m_chipStatus = 9;
    }
};

inline std::string raw(std::initializer_list<int> bytes)
{
    std::string s;
    for (int b : bytes)
        s.push_back(char(b));
    return s;
}
