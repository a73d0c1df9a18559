#pragma once
// A host that loads libkvxio.so with dlopen and drives it through its C exports only, against
// simulated capture bridges attached through the library's entry point.
#include "library.h"

#include "platform/sim/simuvc.h"
#include "sim/sim_bridge_uvc.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using kvx::platform::SimUvcIdentity;
using kvx::sim::Bytes;
using kvx::sim::SimBridge;
using kvx::sim::SimBridgeUvcPeer;
using ::testing::HasSubstr;

namespace kvx::host {

inline constexpr uint32_t kAddress = 0x20001000;  // outside the ranges the protocol remaps

inline SimUvcIdentity identity(const std::string &serial, const std::string &name, int port,
                               int vid, int pid)
{
    SimUvcIdentity id;
    id.serial = serial;
    id.name = name;
    id.vid = vid;
    id.pid = pid;
    char location[64];
    std::snprintf(location, sizeof location, "0000.0001.0000.%03d.000.000.000.000.000", port);
    id.location = location;
    return id;
}

inline int countOf(const std::string &text, const std::string &part)
{
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// The frames of one command the bridge received on its command channel.
inline std::vector<Bytes> framesOf(const SimBridge &bridge, uint8_t command)
{
    std::vector<Bytes> frames;
    for (const SimBridge::Request &r : bridge.requests())
        if (r.channel == SimBridge::Command && r.command() == command)
            frames.push_back(r.bytes);
    return frames;
}

class Host : public ::testing::Test {
protected:
    void TearDown() override
    {
        for (int i = 0; i < 8 && lib.isOpen() != 2; ++i)
            lib.uninitialize();
        lib.simUvcRegistry().detachAll();
    }

    SimBridgeUvcPeer::Pair attach(const SimUvcIdentity &id)
    {
        SimBridgeUvcPeer::Pair pair = SimBridgeUvcPeer::make(id);
        lib.simUvcRegistry().attach(pair.device);
        return pair;
    }

    // Three devices that tell the selection rules apart.
    void attachThree()
    {
        attach(identity("SER-A", "Alpha", 1, 0x1234, 0x0001));
        attach(identity("SER-B", "Bravo", 3, 0x1234, 0x0002));
        attach(identity("SER-C", "Charlie", 4, 0x5678, 0x0002));
    }

    // Runs a selection and returns its status and what it printed.
    template <typename F>
    std::pair<int32_t, std::string> printed(F &&select)
    {
        ::testing::internal::CaptureStdout();
        const int32_t status = select();
        return {status, ::testing::internal::GetCapturedStdout()};
    }

    Library &lib = library();
};

}  // namespace kvx::host
