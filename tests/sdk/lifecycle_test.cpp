// The layer's internal state, which a host cannot see through the exports, and failures that
// the simulated devices cannot produce.
#include "kvxio.h"
#include "sdk.h"

#include "burn/burnmethod.h"
#include "facade/ioinstance.h"
#include "sim/fake_protocol.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

void logSink(const char *, int) {}

class Lifecycle : public ::testing::Test {
protected:
    void TearDown() override
    {
        while (g_sdkIo)
            uninitialize();
    }
};

TEST_F(Lifecycle, UninitializeWithoutInitializeStillReleasesTheBurnMethods)
{
    CBurnMethod::getInstance("image")->setLogCallback(logSink);
    EXPECT_EQ(uninitialize(), 0);
    EXPECT_EQ(g_sdkIo, nullptr);
    EXPECT_EQ(g_sdkUseCount, 0);
    // A released method is gone: the registry makes a new one without the callback.
    EXPECT_EQ(CBurnMethod::getInstance("image")->logCallback(), nullptr);
}

TEST_F(Lifecycle, CountsAndReleases)
{
    ASSERT_EQ(initialize(), 0);
    CIoBase *facade = g_sdkIo;
    ASSERT_NE(facade, nullptr);
    EXPECT_EQ(initialize(), 0);
    EXPECT_EQ(g_sdkUseCount, 2);
    EXPECT_EQ(g_sdkIo, facade);

    // Every uninitialize releases the burn methods, also one that keeps the facade.
    CBurnMethod::getInstance("image")->setLogCallback(logSink);
    EXPECT_EQ(uninitialize(), 0);
    EXPECT_EQ(g_sdkIo, facade);
    EXPECT_EQ(g_sdkUseCount, 1);
    EXPECT_EQ(CBurnMethod::getInstance("image")->logCallback(), nullptr);

    // A forced release (detach, crash) ends it whatever the count.
    EXPECT_EQ(initialize(), 0);
    EXPECT_EQ(kvx_release(true), 0);
    EXPECT_EQ(g_sdkIo, nullptr);
    EXPECT_EQ(g_sdkUseCount, 0);
    EXPECT_EQ(initialize(), 0);
    EXPECT_EQ(g_sdkUseCount, 1);
}

TEST_F(Lifecycle, ANegativeCountStartsAgainAtOne)
{
    ASSERT_EQ(initialize(), 0);
    for (int32_t count : {-5, INT32_MAX}) {
        g_sdkUseCount = count;
        EXPECT_EQ(initialize(), 0);
        EXPECT_EQ(g_sdkUseCount, 1) << count;
    }
}

TEST_F(Lifecycle, AnExceptionBelowAnExportBecomesItsFailureStatus)
{
    ASSERT_EQ(initialize(), 0);
    ASSERT_EQ(kvx_setUVCConnect(), 0);
    auto *protocol = new FakeProtocol;
    int thrown = 0;
    protocol->onAccess = [&thrown](const FakeProtocol::Access &, uint8_t *, bool &) -> bool {
        ++thrown;
        throw "not implement";
    };
    static_cast<CIoInstance *>(g_sdkIo)->installProtocol(protocol, PROTOCOL_TYPE_TV_ROS);
    uint32_t value = 0;
    EXPECT_EQ(readLbus(0x20001000, &value), KVXIO_READ_FAILED);
    EXPECT_EQ(writeLbus(0x20001000, 1), KVXIO_WRITE_FAILED);
    EXPECT_EQ(thrown, 2);
    // The library goes on working.
    protocol->onAccess = nullptr;
    EXPECT_EQ(writeLbus(0x20001000, 0x01020304), KVXIO_OK);
    EXPECT_EQ(readLbus(0x20001000, &value), KVXIO_OK);
    EXPECT_EQ(value, 0x01020304u);
}

}  // namespace
