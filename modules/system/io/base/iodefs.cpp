// Display names and text forms of the chip states and reset kinds, shared by the facade and
// the protocols that recognise a chip state from its text.
#include "base/iodefs.h"

#include <QString>

namespace {

const char *const kChipStatusNames[] = {
    "ROS",         "BOOT code",    "ROM code", "FPAG via Coralin", "QC code",
    "HIF",         "FPGA via I2C", "Console",  "Standby",          "U2R",
    "Standby U2R", "U2R for FPGA", "U2R(TX)",  "U2R(RX)",          "Standby U2R(RX/TX)",
};

// The words a text may use for a chip status besides its display name; empty where there is
// none.
const char *const kChipStatusWords[] = {
    "ros",
    "bootcode",
    "romcode",
    "i2c_fpga",
    "",
    "hif",
    "real_i2c_fpga",
    "console",
    "standby_mode",
    "u2r",
    "standby_u2r",
    "",
    "u2r(tx)",
    "u2r(rx)",
    "standby_u2r(rx/tx)",
};

const char *const kResetTypeNames[] = {"hw", "overflow", "immediate", "por"};

}  // namespace

const char *chipStatusName(uint32_t status) { return status < 15 ? kChipStatusNames[status] : ""; }

bool chipStatusFromText(const std::string &text, uint32_t *status)
{
    const QString wanted = QString::fromStdString(text);
    for (uint32_t s = 0; s < 15; ++s) {
        if (wanted.compare(QLatin1String(kChipStatusNames[s]), Qt::CaseInsensitive) == 0
            || (kChipStatusWords[s][0]
                && wanted.compare(QLatin1String(kChipStatusWords[s]), Qt::CaseInsensitive) == 0)) {
            if (status)
                *status = s;
            return true;
        }
    }
    return false;
}

EResetType resetTypeFromText(const std::string &text)
{
    const QString wanted = QString::fromStdString(text);
    for (uint32_t t = 0; t < 4; ++t) {
        if (wanted.compare(QLatin1String(kResetTypeNames[t]), Qt::CaseInsensitive) == 0)
            return EResetType(t);
    }
    return RESET_TYPE_HW;
}
