// Entry of the host test: loads libkvxio.so, keeps the machine's capture devices out of its device
// list and puts the library on virtual time, then runs the tests.
#include "library.h"

#include "platform/sim/simuvc.h"

#include <gtest/gtest.h>

#include <cstdio>

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    std::string error;
    if (!kvx::host::library().load(KVXIO_LIBRARY_PATH, &error)) {
        std::fprintf(stderr, "cannot load %s: %s\n", KVXIO_LIBRARY_PATH, error.c_str());
        return 2;
    }
    kvx::platform::SimUvcRegistry &registry = kvx::host::library().simUvcRegistry();
    registry.setSystemDevices(false);
    registry.useVirtualClock();
    return RUN_ALL_TESTS();
}
