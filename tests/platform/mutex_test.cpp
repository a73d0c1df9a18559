// File names of named locks.
#include "platform/mutex.h"

#include <gtest/gtest.h>

TEST(LockFileName, EncodesEveryCharacterThatCouldActAsAPath)
{
    struct Case {
        const char *name;
        const char *file;
    };
    const Case cases[] = {
        {"Global\\kvx_SN01-0x5678", "kvx_SN01-0x5678.lock"},
        {"kvx_SN01-0x5678", "kvx_SN01-0x5678.lock"},  // the same lock as with the prefix
        {"Case", "Case.lock"},
        {"case", "case.lock"},
        {"..", "%2E%2E.lock"},
        {"../x", "%2E%2E%2Fx.lock"},
        {"a\\b", "a%5Cb.lock"},
        {"100%", "100%25.lock"},
        {"", ".lock"},
        {"\xC3\xA9", "%C3%A9.lock"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(kvx::platform::lockFileName(c.name), c.file) << c.name;
}
