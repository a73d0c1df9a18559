// The chip database loader on any document text, then every lookup over what it loaded. A
// strict section with an unknown member throws "not implement" (the facade catches it).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <QFileInfo>
#include <QString>

#include "base/iofile.h"
#include "fuzz_common.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    kvx::fuzz::quiet();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string text(reinterpret_cast<const char *>(data), size);
    // The loader opens a text that names a file; fuzzed names must not reach the file system.
    if (!text.empty() && text[0] != ':' && QFileInfo::exists(QString::fromStdString(text)))
        return 0;

    CIoJson db;
    try {
        db.load(text);
    } catch (const char *) {
        return 0;
    }
    std::vector<int32_t> chips = {-1, 0};
    // A handful of the loaded chips keeps one run short.
    for (auto it = db.m_chipInfo.begin(); it != db.m_chipInfo.end() && chips.size() < 10; ++it)
        chips.push_back(it->first);
    for (int32_t chip : chips) {
        db.setChip(chip);
        try {
            (void)db.chipInfo();
            (void)db.lbusInfo();
            (void)db.romcodeInfo();
            (void)db.bootcodeInfo();
            (void)db.i2cInfo();
            (void)db.resetInfo();
            (void)db.rosInfo();
            (void)db.chipIdInfo();
            for (int type = 0; type <= int(CONNECT_TYPE_NONE); ++type) {
                (void)db.isConnectTypeSupported(chip, EConnectType(type));
                for (int status = 0; status <= int(CHIP_STATUS_NONE); ++status) {
                    db.setConnectType(EConnectType(type));
                    db.setConnectStatus(EChipStatus(status));
                    (void)db.protocolType(chip, EConnectType(type), EChipStatus(status));
                    (void)db.currentProtocolInfo();
                }
            }
            for (int status = 0; status <= int(CHIP_STATUS_NONE); ++status)
                (void)db.isConnectStatusSupported(chip, EChipStatus(status));
        } catch (const char *) {
            // Failed lookups throw "not implement" by design.
        }
    }
    return 0;
}
