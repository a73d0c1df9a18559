#include "library.h"

#include <QLibrary>

namespace kvx::host {

namespace {

template <typename T>
bool find(void *handle, const char *name, T &out, std::string *error)
{
    out = reinterpret_cast<T>(static_cast<QLibrary *>(handle)->resolve(name));
    if (!out && error)
        *error += std::string(error->empty() ? "" : ", ") + "missing " + name;
    return out != nullptr;
}

}  // namespace

bool Library::load(const std::string &path, std::string *error)
{
    // Resolve every symbol at load and keep them local to the library, as a host's loader would.
    auto *lib = new QLibrary(QString::fromStdString(path));
    lib->setLoadHints(QLibrary::ResolveAllSymbolsHint);
    if (!lib->load()) {
        if (error)
            *error = lib->errorString().toStdString();
        delete lib;
        return false;
    }
    handle = lib;
    bool ok = true;
    ok &= find(handle, "initialize", initialize, error);
    ok &= find(handle, "uninitialize", uninitialize, error);
    ok &= find(handle, "setPort", setPort, error);
    ok &= find(handle, "setDevice", setDevice, error);
    ok &= find(handle, "openPort", openPort, error);
    ok &= find(handle, "closePort", closePort, error);
    ok &= find(handle, "isOpen", isOpen, error);
    ok &= find(handle, "readLbus", readLbus, error);
    ok &= find(handle, "writeLbus", writeLbus, error);
    ok &= find(handle, "enableLog", enableLog, error);
    ok &= find(handle, "rescueReadLbus", rescueReadLbus, error);
    ok &= find(handle, "rescueWriteLbus", rescueWriteLbus, error);
    ok &= find(handle, "burnToFlash", burnToFlash, error);
    ok &= find(handle, "burnToFlashWithLog", burnToFlashWithLog, error);
    ok &= find(handle, "burnHDCP", burnHDCP, error);
    ok &= find(handle, "burnMultiFiles", burnMultiFiles, error);
    ok &= find(handle, "burnMultiFiles2", burnMultiFiles2, error);
    ok &= find(handle, "Get_Customer_version", Get_Customer_version, error);
    ok &= find(handle, "Get_HDCP_Version_ByFile", Get_HDCP_Version_ByFile, error);
    ok &= find(handle, "setBeforeBurnCallBack", setBeforeBurnCallBack, error);
    // kvx::platform::simUvcRegistry() and kvx::platform::currentClock()
    ok &= find(handle, "_ZN3kvx8platform14simUvcRegistryEv", simUvcRegistry, error);
    ok &= find(handle, "_ZN3kvx8platform12currentClockEv", currentClock, error);
    return ok;
}

void Library::close()
{
    if (handle) {
        auto *lib = static_cast<QLibrary *>(handle);
        lib->unload();
        delete lib;
    }
    handle = nullptr;
}

Library &library()
{
    static Library lib;
    return lib;
}

}  // namespace kvx::host
