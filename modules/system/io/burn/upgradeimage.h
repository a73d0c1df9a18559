#pragma once
// Layout of an upgrade image file, shared by its reader, its builders and the upgrade.
// Every integer is little-endian.
#include <QByteArray>
#include <cstdint>

namespace kvx::image {

constexpr char kMagic[] = "VQUPIMG";
constexpr int kMagicLength = 8;         // the seven characters and a zero byte
constexpr int kHeaderDigestOffset = 8;  // SHA-256 of the count field up to the table's end
constexpr int kCountOffset = 40;        // package count, signed
constexpr int kTimeStampOffset = 44;
constexpr int kTimeStampLength = 64;
constexpr int kForceMarkOffset = 108;
constexpr int kImageSizeOffset = 112;  // S: the file is S + 512 bytes
constexpr int kHeaderLength = 128;
constexpr int kEntryLength = 128;
constexpr int kTrailerLength = 512;          // 256 zero bytes, then the key block
constexpr int kKeyBlockOffsetFromEnd = 256;  // key block at S + 256
constexpr int kKeyBlockLength = 256;
constexpr uint32_t kForceUpgradeMark = 254;

// Fields of a package entry, relative to the entry's start.
constexpr int kEntryNameOffset = 0;
constexpr int kEntryNameLength = 16;
constexpr int kEntryDataOffset = 16;
constexpr int kEntrySizeOffset = 20;
constexpr int kEntrySpiOffset = 24;
constexpr int kEntrySpiMaxSize = 28;
constexpr int kEntryFileType = 32;
constexpr int kEntryDigestOffset = 96;
constexpr int kDigestLength = 32;

// Package kinds.
constexpr uint32_t kTypeFirmware = 0xff00;
constexpr uint32_t kTypeImpData = 0xff11;
constexpr uint32_t kTypeFile = 0xff22;

// Room of a package in the device's flash as the builders give it.
constexpr uint32_t kPackageRoom = 4096;

// Offset of entry i.
constexpr int64_t entryOffset(int64_t i) { return kHeaderLength + kEntryLength * i; }
// Bytes the header digest covers for n packages (from the count field on).
constexpr int64_t headerDigestLength(int64_t n) { return entryOffset(n) - kCountOffset; }

// Unchecked little-endian access; callers keep the offsets inside the array.
inline uint32_t readU32(const QByteArray &bytes, int offset)
{
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.constData()) + offset;
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

inline uint16_t readU16(const QByteArray &bytes, int offset)
{
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.constData()) + offset;
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

inline void writeU32(char *bytes, int offset, uint32_t value)
{
    char *p = bytes + offset;
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<char>((value >> (8 * i)) & 0xff);
}

// SHA-256 of length bytes.
QByteArray sha256(const char *bytes, int length);
// SHA-256 of bytes [offset, offset + length) of the array.
inline QByteArray sha256(const QByteArray &bytes, int offset, int length)
{
    return sha256(bytes.constData() + offset, length);
}

}  // namespace kvx::image
