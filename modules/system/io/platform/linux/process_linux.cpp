// Forked child processes on Linux: fork, two pipes, poll and waitpid.
#include "platform/process.h"

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kvx::platform {

// The child runs the body inside this constructor and leaves through _exit, so only the parent
// gets past it. Each side closes the pipe ends it does not use, since a reader that still held its
// own write end would not see end of file.
ChildProcess::ChildProcess(const std::function<int(ChildProcess &child)> &body)
{
    if (::pipe(m_toChild) != 0 || ::pipe(m_toParent) != 0)
        return;
    // Text still buffered in stdio would be copied by fork and could be printed by both processes.
    std::fflush(nullptr);
    m_pid = ::fork();
    if (m_pid == 0) {
        ::close(m_toChild[1]);
        ::close(m_toParent[0]);
        const int rc = body(*this);
        // _exit runs no atexit handlers and flushes no stdio buffers, so the child's output is
        // flushed here.
        std::fflush(nullptr);
        ::_exit(rc);
    }
    ::close(m_toChild[0]);
    ::close(m_toParent[1]);
}

ChildProcess::~ChildProcess()
{
    if (m_pid > 0 && !m_joined)
        join();
    ::close(m_toChild[1]);
    ::close(m_toParent[0]);
}

void ChildProcess::tellParent(char c)
{
    ssize_t n = ::write(m_toParent[1], &c, 1);
    (void)n;
}

char ChildProcess::waitForParent()
{
    char c = 0;
    ssize_t n;
    do {
        n = ::read(m_toChild[0], &c, 1);
    } while (n < 0 && errno == EINTR);
    return n == 1 ? c : 0;
}

void ChildProcess::tellChild(char c)
{
    ssize_t n = ::write(m_toChild[1], &c, 1);
    (void)n;
}

bool ChildProcess::waitForChild(char *c, int timeoutMs)
{
    pollfd p{m_toParent[0], POLLIN, 0};
    int rc;
    do {
        rc = ::poll(&p, 1, timeoutMs);
    } while (rc < 0 && errno == EINTR);
    if (rc <= 0)
        return false;
    // A child that ends without writing also wakes poll; read then returns 0 and the answer is
    // false.
    return ::read(m_toParent[0], c, 1) == 1;
}

// Only the low 8 bits of the body's result arrive, so 256 reads as 0. A child ended by a signal
// gives -1, as does a second call.
int ChildProcess::join()
{
    if (m_pid <= 0 || m_joined)
        return -1;
    int status = 0;
    pid_t r;
    do {
        r = ::waitpid(m_pid, &status, 0);
    } while (r < 0 && errno == EINTR);
    m_joined = true;
    return (r == m_pid && WIFEXITED(status)) ? WEXITSTATUS(status) : -1;
}

StdoutRedirect::StdoutRedirect(const char *path)
{
    std::fflush(stdout);
    const int target = ::open(path, O_WRONLY | O_CLOEXEC);
    if (target < 0)
        return;
    m_saved = ::dup(STDOUT_FILENO);
    if (m_saved >= 0)
        ::dup2(target, STDOUT_FILENO);
    ::close(target);
}

StdoutRedirect::~StdoutRedirect()
{
    if (m_saved < 0)
        return;
    // Flush while stdout still points at the target, or the buffered tail would land in the
    // restored output.
    std::fflush(stdout);
    ::dup2(m_saved, STDOUT_FILENO);
    ::close(m_saved);
}

// umask returns the mask it replaces, which the destructor puts back. The mask belongs to the
// whole process, so nested scopes must end in reverse order.
ScopedFileCreationMask::ScopedFileCreationMask(unsigned mask)
    : m_saved(unsigned(::umask(mode_t(mask))))
{
}

ScopedFileCreationMask::~ScopedFileCreationMask() { ::umask(mode_t(m_saved)); }

}  // namespace kvx::platform
