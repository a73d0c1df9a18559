// The internal connect of the exported selection: a stop through the facade's connect to the
// simulated capture bridge, and the connect failure code when the bridge does not answer.
#include "at_fixture.h"

namespace {

using kvx::attest::AtTest;
using kvx::sim::SimBridge;

TEST_F(AtTest, ConnectStopsTheBridgeAndDisconnectRunsIt)
{
    ASSERT_FALSE(bridge().stopped());
    EXPECT_EQ(kvx_connect(), KVXIO_OK);
    EXPECT_TRUE(bridge().stopped());
    EXPECT_EQ(kvx_disconnect(), KVXIO_OK);
    EXPECT_FALSE(bridge().stopped());
}

TEST_F(AtTest, ConnectToASilentBridgeFails)
{
    SimBridge::Plan plan;
    plan.fault = SimBridge::Fault::Silence;
    bridge().setDefaultPlan(plan);
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(kvx_connect(), KVXIO_CONNECT_FAILED);
    ::testing::internal::GetCapturedStderr();
    ::testing::internal::GetCapturedStdout();
}

}  // namespace
