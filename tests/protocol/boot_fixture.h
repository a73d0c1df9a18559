#pragma once
// A boot-code console protocol on the fake port with the simulated console chip in its boot
// personality answering it (virtual clock).
#include <memory>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "sim/fake_port.h"
#include "sim/sim_bridge.h"
#include "sim/sim_console_chip.h"

template <typename Protocol>
struct BootConsole {
    kvx::platform::ScopedVirtualClock clock{0.01};
    FakePort port;
    kvx::sim::SimBridge memory;
    kvx::sim::SimConsoleChip chip{memory, kvx::sim::SimConsoleChip::Personality::Boot};
    Protocol protocol{&port};

    BootConsole()
    {
        port.open();
        chip.attach(port);
        protocol.m_controlCode = 0x1B;
    }
    // A caught console with the ack of most chips and nine bytes 11 to 99 at 0x18062204.
    void caught()
    {
        chip.ack = "Kavonix>";
        protocol.m_ack = "Kavonix>";
        protocol.m_stopped = true;
        memory.setBytes(0x18062204,
                        kvx::sim::Bytes{0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99});
    }
    std::vector<std::string> writes() { return port.channel(FakePort::Main).writes; }
    // Writes of one byte value.
    size_t count(char byte)
    {
        size_t n = 0;
        for (const std::string &w : writes())
            n += w == std::string(1, byte);
        return n;
    }
    // The command lines the chip ran (the wake-up CRs left out).
    std::vector<std::string> commands()
    {
        std::vector<std::string> out;
        for (const std::string &line : chip.lines()) {
            if (!line.empty())
                out.push_back(line);
        }
        return out;
    }
    // Changes the chip as it takes the n-th write longer than one byte (counted from 1).
    template <typename F>
    void onCommand(int n, F change)
    {
        auto hook = port.onWrite;
        auto seen = std::make_shared<int>(0);
        port.onWrite = [this, hook, seen, n, change](int channel, const std::string &bytes) {
            if (bytes.size() > 1 && ++*seen == n)
                change(chip);
            hook(channel, bytes);
        };
    }
};
