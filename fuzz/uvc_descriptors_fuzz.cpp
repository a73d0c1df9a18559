// The search for the extension unit in a device's raw USB descriptors (a device's descriptors
// are outside input). Byte 0 picks the VideoControl interface to look in (0xFF: any); the
// rest is the descriptor blob.
#include <cstddef>
#include <cstdint>

#include "platform/uvc.h"
#include "fuzz_common.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    kvx::fuzz::quiet();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const int interfaceNumber = data[0] == 0xFF ? -1 : data[0];
    const int unit = kvx::platform::uvcFindExtensionUnit(
        data + 1, size - 1, kvx::platform::kUvcExtensionUnitGuid, interfaceNumber);
    if (unit < -1 || unit > 255)
        kvx::fuzz::fail("the unit id is neither -1 nor a byte");
    return 0;
}
