// Test entry point shared by every test program: a Qt core application (as hosts may have one,
// which also sets the process locale) around GoogleTest.
#include <QCoreApplication>
#include <gtest/gtest.h>

#include "platform/comports.h"
#include "platform/uvc.h"

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    QCoreApplication app(argc, argv);
    // Tests see only the capture devices they attach, never one of the machine.
    kvx::platform::setSystemUvcDevices(false);
    // Nor a serial port of the machine: no default COM entry.
    kvx::platform::setDefaultComPorts(false);
    return RUN_ALL_TESTS();
}
