// The upgrade image reader and the customer-version lookup on any bytes. The first byte picks
// repairs that are made before reading, so that mutated images also get past the size field
// and the digests and reach the package checks behind them:
//   bit 0: the image size field is set to the file's length less the trailer;
//   bit 1: every package digest whose entry lies in the file is set to the package's digest;
//   bit 2: the header digest is set to the header's digest.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include <QByteArray>

#include "burn/kvq5116burnimagemethod.h"
#include "burn/upgradeimage.h"
#include "fuzz_common.h"

namespace {

using namespace kvx::image;

void putDigest(QByteArray &image, int at, const QByteArray &digest)
{
    std::memcpy(image.data() + at, digest.constData(), kDigestLength);
}

void repair(QByteArray &image, uint8_t how)
{
    const int64_t length = image.size();
    if ((how & 1) && length >= kImageSizeOffset + 4)
        writeU32(image.data(), kImageSizeOffset, uint32_t(length - kTrailerLength));
    if (length < kCountOffset + 4)
        return;
    const int32_t count = int32_t(readU32(image, kCountOffset));
    if (count <= 0 || entryOffset(count) > length)
        return;
    if (how & 2) {
        for (int32_t i = 0; i < count; ++i) {
            const int entry = int(entryOffset(i));
            const uint64_t begin =
                std::min<uint64_t>(readU32(image, entry + kEntryDataOffset), length);
            const uint64_t end =
                std::min<uint64_t>(uint64_t(readU32(image, entry + kEntryDataOffset))
                                       + readU32(image, entry + kEntrySizeOffset),
                                   length);
            putDigest(image, entry + kEntryDigestOffset,
                      sha256(image, int(begin), int(end - begin)));
        }
    }
    if (how & 4)
        putDigest(image, kHeaderDigestOffset,
                  sha256(image, kCountOffset, int(headerDigestLength(count))));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    kvx::fuzz::quiet();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    QByteArray image(reinterpret_cast<const char *>(data) + 1, int(size - 1));
    repair(image, data[0]);

    CKVQ5116BurnImageMethod method;
    const AArray packages = method.parseImage(image);
    if (!packages.isEmpty() && packages.arraySize() != int32_t(readU32(image, kCountOffset)))
        kvx::fuzz::fail("an accepted image lists another number of packages than its count");

    char version[CKVQ5116BurnImageMethod::kCustomerVersionCapacity];
    const bool found =
        method.getCustomerVersion(image.constData(), uint32_t(image.size()), version);
    if (kvx::fuzz::verbose())
        std::fprintf(stderr, "packages %d, USB ids %d, customer version %s\n", packages.arraySize(),
                     method.usbIds().arraySize(), found ? "found" : "not found");
    return 0;
}
