/*
 * Tests a path's file type with stat; an empty path or failed stat gives false.
 */
#include "platform/comports.h"

#include <sys/stat.h>

namespace kvx::platform {

bool isCharacterDevice(const std::string &path)
{
    struct stat st;
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISCHR(st.st_mode);
}

}  // namespace kvx::platform
