/*
 * Finds the directory of the binary holding this code by asking dladdr about one of its own
 * functions, and tests whether a path is a directory.
 */
#include "platform/module.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <climits>
#include <cstdlib>

namespace kvx::platform {

std::string moduleDirectory()
{
    Dl_info info{};
    if (dladdr(reinterpret_cast<void *>(&moduleDirectory), &info) == 0 || !info.dli_fname)
        return std::string();
    std::string path = info.dli_fname;
    char resolved[PATH_MAX];
    if (realpath(path.c_str(), resolved))
        path = resolved;
    size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return std::string(".");
    // For "/a.so" the slash is at 0, and substr would return an empty string.
    if (slash == 0)
        return std::string("/");
    return path.substr(0, slash);
}

bool isDirectory(const std::string &path)
{
    struct stat st;
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace kvx::platform
