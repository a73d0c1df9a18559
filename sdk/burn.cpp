// Burn and version exports, and the register access in rescue mode: each reads what it needs,
// hands the burn method "image" the facade, the callbacks and its parameters, and runs it on the
// caller's thread.
#include "kvxio.h"
#include "sdk.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "base/aarray.h"
#include "burn/burnmethod.h"
#include "facade/iobase.h"
#include "platform/inputfile.h"

namespace {

const QString kMethodName = QStringLiteral("image");

// Fields of the HDCP version record: (record offset, width, key-file offset).
struct HdcpField {
    int recordOffset;
    int width;
    int fileOffset;
};
constexpr HdcpField kHdcpFields[] = {{0, 4, 32},   {4, 1, 36},    {5, 4, 1056},
                                     {9, 1, 1060}, {10, 4, 3120}, {14, 1, 3124}};
constexpr int kHdcpMinimumSize = 1023;
constexpr int kHdcpRecordSize = 16;

// A USB-descriptor file: at least 144 bytes beginning with "USBD"; byte 8 may name the type.
constexpr int kDescriptorMinimumSize = 144;
constexpr int kDescriptorTypeOffset = 8;

CBurnMethod *imageMethod() { return CBurnMethod::getInstance(kMethodName); }

// The largest file these calls read: an image's size is a 32-bit field and the whole image one
// byte array.
constexpr uint64_t kMaxInputFile = INT_MAX;

// Writes "[caller]text" to the standard output, without line end.
void printFor(const char *caller, const QString &text)
{
    std::fputs(QStringLiteral("[%1]%2").arg(QLatin1String(caller), text).toLocal8Bit().constData(),
               stdout);
    std::fflush(stdout);
}

// The refusal of an input file that is not a non-empty regular file of at most kMaxInputFile
// bytes: 14 with "[caller]'path' is empty!" (or "is not a regular file!", ...). Nothing is opened
// for it, so a FIFO or a device cannot block or flood the call, and an empty file never becomes
// an empty package that would wipe what the device holds.
int32_t refuseInputFile(const char *caller, const QString &name,
                        kvx::platform::InputFileResult result)
{
    printFor(caller, QStringLiteral("'%1' %2!")
                         .arg(name, QString::fromStdString(
                                        kvx::platform::inputFileProblem(result, kMaxInputFile))));
    return KVXIO_FILE_ERROR;
}

// Reads a whole file for the function named `caller`: 0 with the bytes, or 14. A missing file
// says nothing; one that exists but does not open prints "[caller]Fail to open 'path'!" (no line
// end); any other unusable file is refused by refuseInputFile.
int32_t readWholeFile(const char *caller, const char *path, QByteArray &bytes)
{
    using kvx::platform::InputFileResult;
    const std::string local = path ? path : "";
    const QString name = QString::fromLocal8Bit(local.c_str());
    const InputFileResult result = kvx::platform::readInputFile(local, kMaxInputFile, bytes);
    switch (result) {
    case InputFileResult::Ok:
        return KVXIO_OK;
    case InputFileResult::Missing:
        return KVXIO_FILE_ERROR;
    case InputFileResult::OpenFailed:
        printFor(caller, QStringLiteral("Fail to open '%1'!").arg(name));
        return KVXIO_FILE_ERROR;
    default:
        return refuseInputFile(caller, name, result);
    }
}

// The files of a multi-file build, looked at (not opened) before the builder reads them: 14 for
// the first one that is not a non-empty regular file, with its message (a missing one says
// nothing; the builder reports it in its log).
int32_t checkBuildFiles(const SdkFilePair *pairs, int32_t count)
{
    using kvx::platform::InputFileResult;
    for (int32_t i = 0; i < count; ++i) {
        const std::string local = pairs[i].path ? pairs[i].path : "";
        uint64_t size = 0;
        InputFileResult result = kvx::platform::inspectInputFile(local, kMaxInputFile, &size);
        if (result == InputFileResult::Missing)
            return KVXIO_FILE_ERROR;
        if (result == InputFileResult::Ok && size == 0)
            result = InputFileResult::Empty;
        if (result != InputFileResult::Ok)
            return refuseInputFile("kvx_burnMultiFiles", QString::fromLocal8Bit(local.c_str()),
                                   result);
    }
    return KVXIO_OK;
}

AArray wrapParams(const char *name)
{
    AArray params;
    params.set("encode", true);
    params.set("name", name);
    return params;
}

// Runs the burn method's burn on the bytes with the parameters: 0, 16 or 11.
int32_t runBurn(const char *data, uint32_t size, const AArray &params,
                SdkProgressCallback progress, SdkLogCallback log, bool setLog)
{
    CBurnMethod *method = imageMethod();
    if (!method)
        return KVXIO_NO_BURN_METHOD;
    method->setParams(params);
    method->setIo(g_sdkIo, progress);
    if (setLog)
        method->setLogCallback(log);
    return method->burn(data, size) ? KVXIO_OK : KVXIO_BURN_FAILED;
}

int32_t runBurn(const QByteArray &bytes, const AArray &params, SdkProgressCallback progress,
                SdkLogCallback log, bool setLog)
{
    return runBurn(bytes.constData(), uint32_t(bytes.size()), params, progress, log, setLog);
}

int32_t burnFile(const char *caller, const char *path, const AArray &params,
                 SdkProgressCallback progress, SdkLogCallback log, bool setLog)
{
    if (!g_sdkIo)
        return KVXIO_NOT_INITIALIZED;
    QByteArray bytes;
    const int32_t read = readWholeFile(caller, path, bytes);
    if (read != KVXIO_OK)
        return read;
    return runBurn(bytes, params, progress, log, setLog);
}

}  // namespace

int32_t kvx_burnToFlash(const char *path, SdkProgressCallback progress)
{
    return burnFile("kvx_burnToFlash", path, AArray(), progress, nullptr, false);
}

int32_t kvx_burnToFlashWithLog(const char *path, SdkProgressCallback progress, SdkLogCallback log)
{
    return burnFile("kvx_burnToFlashWithLog", path, AArray(), progress, log, true);
}

int32_t kvx_burnHDCP(const char *path)
{
    return burnFile("kvx_burnHDCP", path, wrapParams("HDCP"), nullptr, nullptr, false);
}

int32_t kvx_burnMultiFiles(const SdkFilePair *pairs, int32_t count, SdkProgressCallback progress)
{
    AArray list;
    for (int32_t i = 0; i < (count > 1 ? count : 1); ++i) {
        AArray entry;
        entry.set("type", static_cast<int>(pairs[i].type));
        entry.set("file",
                  QString::fromLocal8Bit(pairs[i].path ? pairs[i].path : "").toUtf8().constData());
        list.append(entry);
    }
    if (!g_sdkIo)
        return KVXIO_NOT_INITIALIZED;
    const int32_t files = checkBuildFiles(pairs, count > 1 ? count : 1);
    if (files != KVXIO_OK)
        return files;
    CBurnMethod *method = imageMethod();
    if (!method)
        return KVXIO_NO_BURN_METHOD;
    method->setParams(AArray());
    method->setIo(g_sdkIo, progress);
    QByteArray image;
    if (!method->buildImage(list, image))
        return KVXIO_FILE_ERROR;
    return method->burn(image.constData(), uint32_t(image.size())) ? KVXIO_OK : KVXIO_BURN_FAILED;
}

int32_t kvx_Get_Customer_version(const char *path, char *output)
{
    QByteArray bytes;
    const int32_t read = readWholeFile("kvx_Get_Customer_version", path, bytes);
    if (read != KVXIO_OK)
        return read;
    CBurnMethod *method = imageMethod();
    if (!method)
        return KVXIO_NO_BURN_METHOD;
    // The method copies at most KVXIO_CUSTOMER_VERSION_SIZE bytes and refuses a larger package.
    return output && method->getCustomerVersion(bytes.constData(), uint32_t(bytes.size()), output)
               ? KVXIO_OK
               : KVXIO_BURN_FAILED;
}

int32_t kvx_Get_HDCP_Version_ByFile(const uint8_t *bytes, uint16_t size, uint8_t *output)
{
    if (!bytes || !output || size < kHdcpMinimumSize)
        return KVXIO_COMMAND_FAILED;
    uint8_t record[kHdcpRecordSize] = {};
    // Only fields wholly inside the given bytes are read; the others stay 0.
    for (const HdcpField &f : kHdcpFields)
        if (f.fileOffset + f.width <= size)
            std::memcpy(record + f.recordOffset, bytes + f.fileOffset, size_t(f.width));
    std::memcpy(output, record, sizeof record);
    return KVXIO_OK;
}

void kvx_setBeforeBurnCallBack(SdkBeforeBurnCallback callback)
{
    if (!g_sdkIo)
        return;
    if (CBurnMethod *method = imageMethod())
        method->setBeforeBurnCallback(callback);
}

int32_t kvx_burnEDIDFlash(const uint8_t *bytes, uint32_t size)
{
    if (!g_sdkIo)
        return KVXIO_NOT_INITIALIZED;
    // Handed on as pointer and count: the burn method refuses a count a byte array cannot hold.
    return runBurn(reinterpret_cast<const char *>(bytes), bytes ? size : 0,
                   wrapParams("EDID_Flash"), nullptr, nullptr, false);
}

int32_t kvx_burnUSBDesription(const char *path, int32_t type)
{
    if (!g_sdkIo)
        return KVXIO_NOT_INITIALIZED;
    QByteArray bytes;
    const int32_t read = readWholeFile("kvx_burnUSBDesription", path, bytes);
    if (read != KVXIO_OK)
        return read;
    if (bytes.size() < kDescriptorMinimumSize || !bytes.startsWith("USBD"))
        return KVXIO_FILE_ERROR;
    const int named = static_cast<unsigned char>(bytes[kDescriptorTypeOffset]);
    if (named >= 1 && named <= 3)
        type = named;
    static const char *const kNames[] = {"", "USB_DT_HS", "USB_DT_SS", "USB_DT_SSP"};
    const char *name = type >= 1 && type <= 3 ? kNames[type] : "";
    return runBurn(bytes, wrapParams(name), nullptr, nullptr, false);
}

int32_t kvx_rescueReadLbus(uint32_t address, uint32_t *value)
{
    if (!g_sdkIo)
        return KVXIO_NOT_INITIALIZED;
    CBurnMethod *method = imageMethod();
    if (!method)
        return KVXIO_NO_BURN_METHOD;
    // Nowhere to put the value: refused rather than written through a null pointer.
    return value && method->readRegister(address, value) ? KVXIO_OK : KVXIO_READ_FAILED;
}

int32_t kvx_rescueWriteLbus(uint32_t address, uint32_t value)
{
    if (!g_sdkIo)
        return KVXIO_NOT_INITIALIZED;
    CBurnMethod *method = imageMethod();
    if (!method)
        return KVXIO_NO_BURN_METHOD;
    return method->writeRegister(address, value) ? KVXIO_OK : KVXIO_WRITE_FAILED;
}

extern "C" {

KVXIO_API int32_t rescueReadLbus(uint32_t address, uint32_t *value)
{
    return sdkGuard(KVXIO_READ_FAILED, [&] { return kvx_rescueReadLbus(address, value); });
}

KVXIO_API int32_t rescueWriteLbus(uint32_t address, uint32_t value)
{
    return sdkGuard(KVXIO_WRITE_FAILED, [&] { return kvx_rescueWriteLbus(address, value); });
}

KVXIO_API int32_t burnToFlash(const char *path, kvxio_progress_callback progress)
{
    return sdkGuard(KVXIO_BURN_FAILED, [&] { return kvx_burnToFlash(path, progress); });
}

KVXIO_API int32_t burnToFlashWithLog(const char *path, kvxio_progress_callback progress,
                                     kvxio_log_callback log)
{
    return sdkGuard(KVXIO_BURN_FAILED, [&] { return kvx_burnToFlashWithLog(path, progress, log); });
}

KVXIO_API int32_t burnHDCP(const char *path)
{
    return sdkGuard(KVXIO_BURN_FAILED, [&] { return kvx_burnHDCP(path); });
}

KVXIO_API int32_t burnMultiFiles(int32_t count, kvxio_progress_callback progress, int32_t type,
                                 const char *path, ...)
{
    va_list args;
    va_start(args, path);
    // The list is built inside the guard: growing it may throw.
    const int32_t status = sdkGuard(KVXIO_BURN_FAILED, [&] {
        std::vector<SdkFilePair> pairs{{type, path}};
        for (int32_t i = 1; i < count; ++i) {
            const int32_t t = va_arg(args, int32_t);
            const char *p = va_arg(args, const char *);
            pairs.push_back({t, p});
        }
        return kvx_burnMultiFiles(pairs.data(), int32_t(pairs.size()), progress);
    });
    va_end(args);
    return status;
}

KVXIO_API int32_t burnMultiFiles2(int32_t count, kvxio_progress_callback progress, int32_t type,
                                  const char *path, const kvxio_file_record *records)
{
    return sdkGuard(KVXIO_BURN_FAILED, [&] {
        std::vector<SdkFilePair> pairs{{type, path}};
        for (int32_t i = 1; records && i < count; ++i)
            pairs.push_back({records[i - 1].type, records[i - 1].file});
        return kvx_burnMultiFiles(pairs.data(), int32_t(pairs.size()), progress);
    });
}

KVXIO_API int32_t Get_Customer_version(const char *path, char *output)
{
    return sdkGuard(KVXIO_BURN_FAILED, [&] { return kvx_Get_Customer_version(path, output); });
}

KVXIO_API int32_t Get_HDCP_Version_ByFile(const uint8_t *bytes, uint16_t size, uint8_t *output)
{
    return sdkGuard(KVXIO_COMMAND_FAILED,
                    [&] { return kvx_Get_HDCP_Version_ByFile(bytes, size, output); });
}

KVXIO_API void setBeforeBurnCallBack(kvxio_before_burn_callback callback)
{
    sdkGuardVoid([&] { kvx_setBeforeBurnCallBack(callback); });
}

}  // extern "C"
