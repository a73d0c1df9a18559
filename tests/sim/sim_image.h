#pragma once
// Upgrade images with any packages, laid out as the builders lay them out (header, package
// table, the packages one after another, 256 zero bytes, a key block), for the fuzz seeds and
// the benchmarks. The builders themselves take files and fixed package kinds.
#include <QByteArray>
#include <cstdint>
#include <string>
#include <vector>

namespace kvx::sim {

struct ImagePackage {
    std::string name;
    QByteArray data;
    uint32_t fileType = 0xff22;
    uint32_t spiOffset = 0;
};

QByteArray buildUpgradeImage(const std::vector<ImagePackage> &packages);

}  // namespace kvx::sim
