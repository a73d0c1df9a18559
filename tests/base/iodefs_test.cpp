// Display names and text forms of the chip states and reset kinds.
#include <gtest/gtest.h>

#include "base/iodefs.h"

TEST(EnumerationNames, ChipStatusAndResetTypeTexts)
{
    EXPECT_STREQ(chipStatusName(3), "FPAG via Coralin");
    EXPECT_STREQ(chipStatusName(14), "Standby U2R(RX/TX)");
    // A state without a name gives an empty string, not null; EXPECT_STREQ would fail on null.
    EXPECT_STREQ(chipStatusName(15), "");

    struct Text {
        const char *text;
        bool known;
        uint32_t status;
    };
    // Case does not count and an underscore may stand for a blank: "standby_u2r(rx/tx)" finds
    // state 14, "Standby U2R(RX/TX)". A mere part of a name such as "qc" finds nothing.
    const Text texts[] = {
        {"ros", true, 0},
        {"BOOT CODE", true, 1},
        {"RomCode", true, 2},
        {"qc code", true, 4},
        {"Real_I2C_FPGA", true, 6},
        {"u2r for fpga", true, 11},
        {"U2R(RX)", true, 13},
        {"standby_u2r(rx/tx)", true, 14},
        {"", false, 0},
        {"qc", false, 0},
        {"none", false, 0},
    };
    for (const Text &t : texts) {
        // 99 is no state in the table, so a match that forgot to write its result would show.
        uint32_t status = 99;
        EXPECT_EQ(chipStatusFromText(t.text, &status), t.known) << t.text;
        if (t.known) {
            EXPECT_EQ(status, t.status) << t.text;
        }
    }

    EXPECT_EQ(resetTypeFromText("POR"), RESET_TYPE_POR);
    EXPECT_EQ(resetTypeFromText("Immediate"), RESET_TYPE_IMMEDIATE);
    EXPECT_EQ(resetTypeFromText("overflow"), RESET_TYPE_OVERFLOW);
    EXPECT_EQ(resetTypeFromText("reboot"), RESET_TYPE_HW);
    EXPECT_EQ(resetTypeFromText(""), RESET_TYPE_HW);
}
