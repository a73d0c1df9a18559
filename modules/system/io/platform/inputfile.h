#pragma once
// Reading a file that a caller names as input, without hanging on it: only a regular file is
// opened (a FIFO would block the open, a device such as /dev/zero would never end), it is opened
// non-blocking, and it is read up to a size limit.
#include <cstdint>
#include <string>

#include <QByteArray>

namespace kvx::platform {

enum class InputFileResult {
    Ok,
    Missing,     // no such path (or an empty one)
    NotRegular,  // a directory, FIFO, socket or device (links followed)
    TooLarge,    // more bytes than the limit
    Empty,       // read whole, no bytes (readInputFile only)
    OpenFailed,
    ReadFailed,
};

// Looks at the path without opening it: Ok for a regular file of at most maxSize bytes; *size
// (when given) receives the size the file system reports.
InputFileResult inspectInputFile(const std::string &path, uint64_t maxSize, uint64_t *size);

// Reads a regular file whole. The path is looked at before it is opened and the open file once
// more; a file that yields more than maxSize bytes is TooLarge whatever its reported size, and
// one that yields none is Empty. bytes holds the file only with Ok.
InputFileResult readInputFile(const std::string &path, uint64_t maxSize, QByteArray &bytes);

// The problem as the rest of a sentence about the file ("is not a regular file", "is larger
// than 4096 bytes", ...); empty for Ok.
std::string inputFileProblem(InputFileResult result, uint64_t maxSize);

}  // namespace kvx::platform
