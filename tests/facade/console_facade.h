#pragma once
// A facade on a chip in one state on the serial connect type, the simulated console chip on a
// fake port in m_port in place of the serial port (the facade's complaints are held back), on
// the virtual clock.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "facade/ioinstance.h"
#include "platform/clock.h"
#include "sim/fake_port.h"
#include "sim/qt_log_capture.h"
#include "sim/sim_bridge.h"
#include "sim/sim_console_chip.h"

struct ConsoleFacade {
    kvx::platform::ScopedVirtualClock clock{0.01};
    kvx::sim::SimBridge memory;
    kvx::sim::SimConsoleChip chip;
    FakePort *port = new FakePort;
    std::unique_ptr<CIoInstance> io = std::make_unique<CIoInstance>("console-facade");
    std::vector<std::string> critical;

    ConsoleFacade(int32_t chipId, EChipStatus status,
                  kvx::sim::SimConsoleChip::Personality personality)
        : chip(memory, personality)
    {
        QtLogCapture log;
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        EXPECT_TRUE(io->create_comm(chipId, "", "", ""));
        io->setConnectType(CONNECT_TYPE_SERIAL);
        port->open();
        chip.attach(*port);
        // The fake port takes the place of the serial COM port the connect type made.
        delete io->m_port;
        io->m_port = port;
        io->setChipStatus(status);
        testing::internal::GetCapturedStderr();
        testing::internal::GetCapturedStdout();
        critical = log.texts(QtCriticalMsg);
    }
    ~ConsoleFacade()
    {
        chip.detach();
        io.reset();
    }
};
