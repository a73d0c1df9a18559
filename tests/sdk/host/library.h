#pragma once
// libkvxio.so loaded with dlopen, as a host loads it: the C exports and the platform layer's entry
// points, looked up by name. Nothing of the library's internals is linked into this program.
#include <cstdint>
#include <string>

namespace kvx::platform {
class Clock;
class SimUvcRegistry;
}  // namespace kvx::platform

namespace kvx::host {

struct Library {
    void *handle = nullptr;

    int32_t (*initialize)() = nullptr;
    int32_t (*uninitialize)() = nullptr;
    int32_t (*setPort)(int32_t, const char *) = nullptr;
    int32_t (*setDevice)(const char *, const char *, int32_t, int32_t) = nullptr;
    int32_t (*openPort)() = nullptr;
    int32_t (*closePort)() = nullptr;
    int32_t (*isOpen)() = nullptr;
    int32_t (*readLbus)(uint32_t, uint32_t *) = nullptr;
    int32_t (*writeLbus)(uint32_t, uint32_t) = nullptr;
    void (*enableLog)(int32_t) = nullptr;
    int32_t (*rescueReadLbus)(uint32_t, uint32_t *) = nullptr;
    int32_t (*rescueWriteLbus)(uint32_t, uint32_t) = nullptr;

    // Burning and versions.
    using Progress = void (*)(float);
    using Log = void (*)(const char *, int32_t);
    using BeforeBurn = void (*)();
    struct FileRecord {
        int32_t type;
        const char *file;
    };
    int32_t (*burnToFlash)(const char *, Progress) = nullptr;
    int32_t (*burnToFlashWithLog)(const char *, Progress, Log) = nullptr;
    int32_t (*burnHDCP)(const char *) = nullptr;
    int32_t (*burnMultiFiles)(int32_t, Progress, int32_t, const char *, ...) = nullptr;
    int32_t (*burnMultiFiles2)(int32_t, Progress, int32_t, const char *,
                               const FileRecord *) = nullptr;
    int32_t (*Get_Customer_version)(const char *, char *) = nullptr;
    int32_t (*Get_HDCP_Version_ByFile)(const uint8_t *, uint16_t, uint8_t *) = nullptr;
    void (*setBeforeBurnCallBack)(BeforeBurn) = nullptr;

    kvx::platform::SimUvcRegistry &(*simUvcRegistry)() = nullptr;
    kvx::platform::Clock &(*currentClock)() = nullptr;

    // Loads the library and every symbol; false with the reason in *error when one is missing.
    bool load(const std::string &path, std::string *error);
    // dlclose; the library stays mapped (it is linked with -z nodelete).
    void close();
};

// The process's loaded library (loaded by main before the tests run).
Library &library();

}  // namespace kvx::host
