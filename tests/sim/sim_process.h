#pragma once
// The forked child process of the tests of interprocess behaviour; the platform layer holds it,
// since only that layer talks to the operating system.
#include "platform/process.h"

namespace kvx::sim {

using ChildProcess = kvx::platform::ChildProcess;

}  // namespace kvx::sim
