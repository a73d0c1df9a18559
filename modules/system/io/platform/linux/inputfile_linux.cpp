#include "platform/inputfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>

namespace kvx::platform {

namespace {

InputFileResult judge(const struct stat &st, uint64_t maxSize)
{
    if (!S_ISREG(st.st_mode))
        return InputFileResult::NotRegular;
    if (uint64_t(st.st_size) > maxSize)
        return InputFileResult::TooLarge;
    return InputFileResult::Ok;
}

// Closes the descriptor when the read ends, however it ends.
struct Descriptor {
    int fd;
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

}  // namespace

InputFileResult inspectInputFile(const std::string &path, uint64_t maxSize, uint64_t *size)
{
    struct stat st;
    if (path.empty() || ::stat(path.c_str(), &st) != 0)
        return InputFileResult::Missing;
    if (size)
        *size = uint64_t(st.st_size);
    return judge(st, maxSize);
}

InputFileResult readInputFile(const std::string &path, uint64_t maxSize, QByteArray &bytes)
{
    bytes.clear();
    uint64_t size = 0;
    InputFileResult result = inspectInputFile(path, maxSize, &size);
    if (result != InputFileResult::Ok)
        return result;
    // Non-blocking: should the path have become a FIFO since it was looked at, the open does
    // not wait for a writer; the check of the open file then refuses it.
    const Descriptor file{::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)};
    if (file.fd < 0)
        return InputFileResult::OpenFailed;
    struct stat st;
    if (::fstat(file.fd, &st) != 0)
        return InputFileResult::OpenFailed;
    result = judge(st, maxSize);
    if (result != InputFileResult::Ok)
        return result;

    QByteArray data;
    data.reserve(int(std::min<uint64_t>(size, INT_MAX)));
    char chunk[65536];
    for (;;) {
        const ssize_t n = ::read(file.fd, chunk, sizeof chunk);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return InputFileResult::ReadFailed;
        }
        if (n == 0)
            break;
        // Files such as those under /proc report one size and yield another.
        if (uint64_t(data.size()) + uint64_t(n) > maxSize)
            return InputFileResult::TooLarge;
        data.append(chunk, int(n));
    }
    if (data.isEmpty())
        return InputFileResult::Empty;
    bytes = data;
    return InputFileResult::Ok;
}

}  // namespace kvx::platform
