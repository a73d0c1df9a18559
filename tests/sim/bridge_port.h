#pragma once
// Puts the simulated bridge behind the scripted fake port: all three channels are enabled,
// every byte the port takes goes to the bridge, reads come from the bridge's replies, and a
// purge (any flags) drops what the bridge has queued on every channel, as the extension unit's
// one shared receive buffer does. The fake's own knobs (short writes, forced read results,
// maxRead) still apply.
#include "sim/fake_port.h"
#include "sim/sim_bridge.h"

void connectBridge(FakePort &port, kvx::sim::SimBridge &bridge);
