#include "base/aarray.h"

#include <gtest/gtest.h>

TEST(AArrayValue, SmokeBuildsAndConverts)
{
    AArray t;
    t["a"] = 5;
    EXPECT_EQ(t.get("a").toInt(), 5);
}
