#pragma once
// Puts the simulated bridge behind the scripted fake port: all three channels are enabled,
// every byte the port takes goes to the bridge, reads come from the bridge's replies, and a
// purge (any flags) drops what the bridge has queued on every channel, as the extension unit's
// one shared receive buffer does. The fake's own knobs (short writes, forced read results,
// maxRead) still apply.
#include "sim/fake_port.h"
#include "sim/sim_bridge.h"

void connectBridge(FakePort &port, kvx::sim::SimBridge &bridge);

class CIoInstance;

// Puts the bridge behind a new fake port and gives the facade that port and, on it, the
// bridge's carrier in the running-firmware state (chip 54), as the exported device selection
// leaves it; the facade owns both. The port is returned unopened.
FakePort *installBridgeCarrier(CIoInstance &io, kvx::sim::SimBridge &bridge);
