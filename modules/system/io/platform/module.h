#pragma once
// Where the library's own module lies on disk, and small file-system tests.
#include <string>

namespace kvx::platform {

// Directory of the module (shared library or program) that contains this code, with '/' as
// the separator and no trailing separator; empty when it cannot be found.
std::string moduleDirectory();

// True when the path names an existing directory (links followed).
bool isDirectory(const std::string &path);

}  // namespace kvx::platform
