// The simulated devices compiled into this program read the time through the platform clock;
// here that is the library's own clock, so they and the library share one (virtual) time.
#include "library.h"

#include "platform/clock.h"

namespace kvx::platform {

Clock &currentClock() { return kvx::host::library().currentClock(); }

}  // namespace kvx::platform
