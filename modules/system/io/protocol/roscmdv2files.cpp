// Version-2 device files: the file command 0xCB opens, reads, writes and closes a file of the
// firmware's file system; data moves in chunks of 2046 bytes, each tried up to four times.
// copyFile moves a whole file between a PC path and a device path.
#include "protocol/roscmdv2protocol.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include <QFile>
#include <QString>

#include "base/regex.h"
#include "platform/clock.h"

#define REFUSE(code, detail, op) refuseService(code, detail, op, KVX_SOURCE_PLACE())

namespace {

constexpr uint32_t kChunk = 2046;
constexpr uint32_t kChunkBuffer = 2051;
constexpr int kAttempts = 4;
// A path and its two framing bytes must fit the length field.
constexpr size_t kMaxPath = 32765;

uint32_t be32(const uint8_t *p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

uint32_t chunksOf(uint32_t size) { return uint32_t((uint64_t(size) + kChunk - 1) / kChunk); }

std::string openFailed(const std::string &path) { return "Fail to open the file'" + path + "'!"; }

// A PC path opens as given, with '\' read as '/'.
// The whole-file workers report to both callbacks. Their last step can pass 1.0, which no
// progress display expects, so a fraction is never reported above 1.0.
void wholeProgressOf(CProtocol &protocol, double fraction)
{
    protocol.reportProgress(std::min(fraction, 1.0), true);
}

QString pcFileName(const std::string &path)
{
    return QString::fromLocal8Bit(path.data(), int(path.size())).replace('\\', '/');
}

}  // namespace

bool CRosCmdV2Protocol::isPcPath(const std::string &path)
{
    static const CRegex pattern(R"(^\w:[\\\/]+.*$)");
    return pattern.fullMatch(path);
}

// ---------------------------------------------------------------- frames

bool CRosCmdV2Protocol::openDeviceFile(uint8_t sub, const std::string &path, uint32_t *size)
{
    beginFrame(0xCB, uint32_t(path.size()) + 2);
    m_frame.append(sub);
    if (!path.empty())
        m_frame.append(path.data(), uint32_t(path.size()));
    m_frame.append(uint8_t(0));
    appendLRC();
    uint8_t reply[kChunkBuffer] = {};
    uint32_t n = 0;
    if (!exchangeInto(0xCB, reply, size ? 4 : kChunkBuffer, n))
        return false;
    if (!size)
        return true;
    // A size of fewer than four bytes is no size.
    if (n < 4) {
        REFUSE(13, "The open reply carries " + std::to_string(n) + " bytes instead of 4",
               "openDeviceFile");
        closeDeviceFile();
        return false;
    }
    *size = be32(reply);
    return true;
}

void CRosCmdV2Protocol::closeDeviceFile()
{
    beginFrame(0xCB, 1);
    m_frame.append(uint8_t(2));
    appendLRC();
    uint32_t n = 0;
    exchangeInto(0xCB, nullptr, 0, n);
}

bool CRosCmdV2Protocol::readChunk(uint32_t offset, uint32_t count, uint8_t *data)
{
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        beginFrame(0xCB, 9);
        m_frame.append(uint8_t(1));
        appendWord(offset);
        appendWord(count);
        appendLRC();
        uint8_t reply[kChunkBuffer] = {};
        uint32_t n = 0;
        if (exchangeInto(0xCB, reply, count, n)) {
            if (n == count) {
                std::memcpy(data, reply, count);
                return true;
            }
            REFUSE(13,
                   "The read reply carries " + std::to_string(n) + " bytes instead of "
                       + std::to_string(count),
                   "readChunk");
        }
        kvx::platform::sleepMs(10);
    }
    return false;
}

bool CRosCmdV2Protocol::writeChunk(uint32_t offset, uint32_t count, const uint8_t *data)
{
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        beginFrame(0xCB, count + 5);
        m_frame.append(uint8_t(3));
        appendWord(offset);
        m_frame.append(data, count);
        appendLRC();
        uint32_t n = 0;
        if (exchangeInto(0xCB, nullptr, 0, n))
            return true;
        kvx::platform::sleepMs(10);
    }
    return false;
}

// ---------------------------------------------------------------- ranges of a device file

uint32_t CRosCmdV2Protocol::getFileSize(const char *devicePath)
{
    if (!devicePath || std::strlen(devicePath) > kMaxPath) {
        REFUSE(2, devicePath ? "The device path is too long" : "No device path given",
               "getFileSize");
        return 0;
    }
    uint32_t size = 0;
    if (!openDeviceFile(0x00, devicePath, &size)) {
        m_error.m_message = "Fail to read file size!";
        return 0;
    }
    closeDeviceFile();
    return size;
}

bool CRosCmdV2Protocol::transferChunks(uint32_t offset, uint32_t length, uint32_t size,
                                       const char *failure,
                                       const std::function<bool(uint32_t, uint32_t)> &step)
{
    const uint32_t chunks = chunksOf(length);
    const bool report = chunks > 1;
    if (report)
        reportProgress(0.0, false);
    bool ok = true;
    if (uint64_t(offset) + length > size) {
        m_error.m_message = "Required data is larger than file size!";
        ok = false;
    } else {
        float progress = 0.0f;
        for (uint32_t i = 0; i < chunks; ++i) {
            const uint32_t at = kChunk * i;
            if (!step(at, std::min(kChunk, length - at))) {
                m_error.m_message = failure;
                ok = false;
                break;
            }
            progress += 1.0f / float(chunks + 1);
            if (report)
                reportProgress(progress, false);
        }
    }
    closeDeviceFile();
    if (ok && report)
        reportProgress(1.0, false);
    return ok;
}

bool CRosCmdV2Protocol::readFile(const char *devicePath, uint32_t offset, uint32_t length,
                                 uint8_t *data)
{
    struct Banner {
        ~Banner()
        {
            std::cout << "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\nFinish\nxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"
                      << std::endl;
        }
    } banner;
    if (!devicePath || std::strlen(devicePath) > kMaxPath)
        return REFUSE(2, devicePath ? "The device path is too long" : "No device path given",
                      "readFile");
    if (length && !data)
        return REFUSE(2, "No buffer for the data given", "readFile");
    uint32_t size = 0;
    if (!openDeviceFile(0x00, devicePath, &size)) {
        m_error.m_message = "Fail to get file size!";
        return false;
    }
    return transferChunks(
        offset, length, size, "Fail to read data from file!",
        [&](uint32_t at, uint32_t count) { return readChunk(offset + at, count, data + at); });
}

bool CRosCmdV2Protocol::writeFile(const char *devicePath, uint32_t offset, uint32_t length,
                                  const uint8_t *data)
{
    if (!devicePath || std::strlen(devicePath) > kMaxPath)
        return REFUSE(2, devicePath ? "The device path is too long" : "No device path given",
                      "writeFile");
    if (length && !data)
        return REFUSE(2, "No data given", "writeFile");
    uint32_t size = 0;
    if (!openDeviceFile(0x04, devicePath, &size))
        return false;
    return transferChunks(
        offset, length, size, "Fail to write data to file!",
        [&](uint32_t at, uint32_t count) { return writeChunk(offset + at, count, data + at); });
}

// ---------------------------------------------------------------- whole files

bool CRosCmdV2Protocol::copyFile(const char *source, const char *destination)
{
    if (!source || !destination)
        return REFUSE(2, "copyFile: a path is missing", "copyFile");
    const bool fromPc = isPcPath(source);
    const bool toPc = isPcPath(destination);
    if (fromPc == toPc)
        return REFUSE(2,
                      std::string("copyFile: the copy must go between a PC path and a device "
                                  "path, not from '")
                          + source + "' to '" + destination + "'",
                      "copyFile");
    return toPc ? downloadFile(source, destination) : uploadFile(source, destination);
}

bool CRosCmdV2Protocol::uploadFile(const std::string &pcPath, const std::string &devicePath)
{
    if (!canReadWrite())
        return false;
    if (devicePath.size() > kMaxPath)
        return REFUSE(2, "The device path is too long", "uploadFile");
    reportProgress(0.0, true);
    if (!openDeviceFile(0x05, devicePath, nullptr)) {
        m_error.m_message = openFailed(devicePath);
        return false;
    }
    reportProgress(0.05, true);
    QFile file(pcFileName(pcPath));
    if (!file.open(QIODevice::ReadOnly)) {
        m_error.m_message = openFailed(pcPath);
        return false;
    }

    bool ok = true;
    const qint64 fileSize = file.size();
    uint32_t chunks = 0;
    if (fileSize >= (qint64(1) << 32)) {
        REFUSE(2,
               "The file is " + std::to_string(fileSize)
                   + " bytes long; device files end "
                     "below 4 GiB",
               "uploadFile");
        m_error.m_message = "The file'" + pcPath + "' is too large for the device!";
        ok = false;
    } else {
        chunks = chunksOf(uint32_t(fileSize));
    }
    const double step = 0.9 / double(chunks + 1);
    double progress = step;
    wholeProgressOf(*this, progress);
    if (ok && chunks == 0)
        ok = false;
    std::vector<uint8_t> chunk(kChunk);
    for (uint32_t i = 0; ok && i < chunks; ++i) {
        const uint32_t at = kChunk * i;
        const uint32_t count = std::min<uint32_t>(kChunk, uint32_t(fileSize) - at);
        if (file.read(reinterpret_cast<char *>(chunk.data()), count) != qint64(count)) {
            REFUSE(13, "A short read at offset " + std::to_string(at), "uploadFile");
            m_error.m_message = "Fail to read the file'" + pcPath + "'!";
            ok = false;
            break;
        }
        if (!writeChunk(at, count, chunk.data())) {
            m_error.m_message = "Fail to write data to file!";
            ok = false;
            break;
        }
        if (chunks > 1) {
            progress += step;
            wholeProgressOf(*this, progress);
        }
    }
    progress += step;
    wholeProgressOf(*this, progress);
    file.close();
    closeDeviceFile();
    if (ok)
        reportProgress(1.0, true);
    return ok;
}

bool CRosCmdV2Protocol::downloadFile(const std::string &devicePath, const std::string &pcPath)
{
    if (!canReadWrite())
        return false;
    if (devicePath.size() > kMaxPath)
        return REFUSE(2, "The device path is too long", "downloadFile");
    reportProgress(0.0, true);
    uint32_t size = 0;
    if (!openDeviceFile(0x00, devicePath, &size)) {
        m_error.m_message = openFailed(devicePath);
        return false;
    }
    reportProgress(0.05, true);
    QFile file(pcFileName(pcPath));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        m_error.m_message = openFailed(pcPath);
        return false;
    }

    const uint32_t chunks = chunksOf(size);
    const double step = 0.9 / double(chunks + 1);
    double progress = step;
    wholeProgressOf(*this, progress);
    bool ok = chunks > 0;
    bool pcFailed = false;
    std::vector<uint8_t> chunk(kChunk);
    for (uint32_t i = 0; ok && i < chunks; ++i) {
        const uint32_t at = kChunk * i;
        const uint32_t count = std::min(kChunk, size - at);
        if (!readChunk(at, count, chunk.data())) {
            ok = false;
            break;
        }
        // What is not written would leave a file that only looks complete.
        if (file.write(reinterpret_cast<const char *>(chunk.data()), count) != qint64(count)) {
            REFUSE(3, "A short write at offset " + std::to_string(at), "downloadFile");
            ok = false;
            pcFailed = true;
            break;
        }
        progress += step;
        wholeProgressOf(*this, progress);
    }
    progress += step;
    wholeProgressOf(*this, progress);
    if (!file.flush() && ok) {
        REFUSE(3, "The file could not be written out", "downloadFile");
        ok = false;
        pcFailed = true;
    }
    file.close();
    closeDeviceFile();
    if (!ok)
        m_error.m_message =
            pcFailed ? "Fail to write the file'" + pcPath + "'!" : "Fail to read file content!";
    else
        reportProgress(1.0, true);
    return ok;
}
