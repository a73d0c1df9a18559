// Named interprocess mutex on Linux: lock files in a shared directory and flock.
#include "platform/mutex.h"

#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace kvx::platform {

namespace {

const char kDefaultLockDir[] = "/tmp/kvxio-locks";
const char kGlobalPrefix[] = "Global\\";
// The holder's pid is kept in a fixed-width field at the start of the file, so that the file
// never needs truncating.
constexpr size_t kPidField = 11;

std::string stripTrailingSlashes(std::string path)
{
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

// Opens the lock directory after checking it: a real directory (never followed through a
// symbolic link) and, when every account may write to it, sticky. A missing directory is
// created with mode 1777.
int openLockDirectory(const std::string &dir, int *error, std::string *reason)
{
    if (dir.empty()) {
        *error = ENOENT;
        *reason = "lock directory is empty";
        return -1;
    }
    if (::mkdir(dir.c_str(), 01777) == 0) {
        // The umask narrowed the mode given to mkdir.
        ::chmod(dir.c_str(), 01777);
    } else if (errno != EEXIST) {
        *error = errno;
        *reason = "cannot create lock directory '" + dir + "'";
        return -1;
    }
    struct stat link {};
    if (::lstat(dir.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
        *error = ELOOP;
        *reason = "lock directory '" + dir + "' is a symbolic link";
        return -1;
    }
    // O_NOFOLLOW keeps a link swapped in after the check from being followed.
    const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dfd < 0) {
        *error = errno;
        if (errno == ELOOP)
            *reason = "lock directory '" + dir + "' is a symbolic link";
        else if (errno == ENOTDIR)
            *reason = "lock directory '" + dir + "' is not a directory";
        else
            *reason = "cannot open lock directory '" + dir + "'";
        return -1;
    }
    struct stat st {};
    if (::fstat(dfd, &st) != 0) {
        *error = errno;
        *reason = "cannot examine lock directory '" + dir + "'";
        ::close(dfd);
        return -1;
    }
    if ((st.st_mode & S_IWOTH) && !(st.st_mode & S_ISVTX)) {
        *error = EPERM;
        *reason = "lock directory '" + dir + "' is writable by every account but not sticky";
        ::close(dfd);
        return -1;
    }
    return dfd;
}

int openLockFile(const std::string &dir, const std::string &file, int *error, std::string *reason)
{
    const int dfd = openLockDirectory(dir, error, reason);
    if (dfd < 0)
        return -1;
    const int fd = ::openat(dfd, file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
    const int openErrno = errno;
    ::close(dfd);
    if (fd < 0) {
        *error = openErrno;
        *reason = "cannot open lock file '" + dir + "/" + file + "'";
        return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        *error = errno ? errno : EINVAL;
        *reason = "lock file '" + dir + "/" + file + "' is not a regular file";
        ::close(fd);
        return -1;
    }
    // Every account must be able to open the file; the umask narrowed the creation mode.
    if (st.st_uid == ::geteuid() && (st.st_mode & 07777) != 0666)
        ::fchmod(fd, 0666);
    return fd;
}

long readHolderPid(int fd)
{
    char buffer[kPidField + 1] = {};
    const ssize_t n = ::pread(fd, buffer, kPidField, 0);
    if (n <= 0)
        return 0;
    const char *p = buffer;
    const char *end = buffer + n;
    while (p < end && *p == ' ')
        ++p;
    long pid = 0;
    auto result = std::from_chars(p, end, pid);
    if (result.ec != std::errc())
        return 0;
    return pid;
}

void writeHolderPid(int fd, long pid)
{
    char field[kPidField];
    std::memset(field, ' ', sizeof field);
    field[kPidField - 1] = '\n';
    if (pid > 0) {
        char digits[24];
        auto result = std::to_chars(digits, digits + sizeof digits, pid);
        const size_t len = static_cast<size_t>(result.ptr - digits);
        if (len < kPidField)
            std::memcpy(field + (kPidField - 1 - len), digits, len);
    }
    // Best effort: the pid only tells a waiter that the holder died.
    ssize_t written = ::pwrite(fd, field, sizeof field, 0);
    (void)written;
}

// Whether the pid found in the file after taking the flock is that of a holder that died.
// A holder clears the pid before it unlocks, so any other process's pid left there lost the
// lock without unlocking: the kernel dropped its flock when it ended (it may still be
// finishing its exit, so it cannot be told apart by looking the process up).
bool holderDied(long pid) { return pid > 0 && pid != static_cast<long>(::getpid()); }

}  // namespace

struct NamedMutex::State {
    std::string name;
    std::string dir;
    std::string file;
    std::mutex mutex;
    std::condition_variable released;
    int fd = -1;
    pid_t pid = 0;          // the process that opened fd
    bool busy = false;      // a thread of this process owns the lock or is acquiring it
    std::thread::id owner;  // that thread
    unsigned count = 0;     // recursion count of the owner

    ~State()
    {
        if (fd >= 0)
            ::close(fd);
    }

    // After a fork the child must not share the parent's open file (flock belongs to it), nor
    // its owner: reopen the file and start without an owner. Called with `mutex` held.
    bool refresh(int *error)
    {
        if (pid == ::getpid() && fd >= 0)
            return true;
        if (fd >= 0)
            ::close(fd);
        fd = -1;
        busy = false;
        owner = std::thread::id();
        count = 0;
        std::string reason;
        fd = openLockFile(dir, file, error, &reason);
        pid = ::getpid();
        return fd >= 0;
    }
};

namespace {

// Every open lock of the process by file path, so that handles of one name share one owner.
// Never destroyed: the exit-time release of the library still reaches it.
struct LockRegistry {
    std::mutex mutex;
    std::map<std::string, std::weak_ptr<NamedMutex::State>> states;
    std::vector<std::shared_ptr<NamedMutex::State>> forkHeld;
};

LockRegistry &lockRegistry();

void prepareFork()
{
    LockRegistry &r = lockRegistry();
    r.mutex.lock();
    for (auto &entry : r.states) {
        if (auto state = entry.second.lock()) {
            state->mutex.lock();
            r.forkHeld.push_back(std::move(state));
        }
    }
}

void afterFork()
{
    LockRegistry &r = lockRegistry();
    for (auto &state : r.forkHeld)
        state->mutex.unlock();
    r.forkHeld.clear();
    r.mutex.unlock();
}

LockRegistry &lockRegistry()
{
    static LockRegistry *registry = [] {
        auto *r = new LockRegistry;
        ::pthread_atfork(prepareFork, afterFork, afterFork);
        return r;
    }();
    return *registry;
}

}  // namespace

std::string lockDirectory()
{
    const char *env = std::getenv("KVXIO_LOCK_DIR");
    if (env && *env)
        return stripTrailingSlashes(env);
    return kDefaultLockDir;
}

std::string lockFileName(const std::string &name)
{
    std::string rest = name;
    if (rest.compare(0, sizeof kGlobalPrefix - 1, kGlobalPrefix) == 0)
        rest.erase(0, sizeof kGlobalPrefix - 1);
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : rest) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-'
            || c == '_') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0xF];
        }
    }
    return out + ".lock";
}

NamedMutex::NamedMutex(std::shared_ptr<State> state) : m_state(std::move(state)) {}

NamedMutex::~NamedMutex() = default;

std::unique_ptr<NamedMutex> NamedMutex::open(const std::string &name, int *error,
                                             std::string *reason)
{
    int localError = 0;
    std::string localReason;
    if (!error)
        error = &localError;
    if (!reason)
        reason = &localReason;
    *error = 0;
    reason->clear();

    const std::string dir = lockDirectory();
    const std::string file = lockFileName(name);
    if (file.size() > 255) {
        *error = ENAMETOOLONG;
        *reason = "lock name is too long";
        return nullptr;
    }
    const std::string path = dir + "/" + file;

    LockRegistry &r = lockRegistry();
    std::lock_guard<std::mutex> guard(r.mutex);
    if (auto state = r.states[path].lock()) {
        std::lock_guard<std::mutex> stateGuard(state->mutex);
        if (!state->refresh(error)) {
            *reason = "cannot reopen lock file '" + path + "'";
            return nullptr;
        }
        return std::unique_ptr<NamedMutex>(new NamedMutex(state));
    }
    const int fd = openLockFile(dir, file, error, reason);
    if (fd < 0)
        return nullptr;
    auto state = std::make_shared<State>();
    state->name = name;
    state->dir = dir;
    state->file = file;
    state->fd = fd;
    state->pid = ::getpid();
    r.states[path] = state;
    return std::unique_ptr<NamedMutex>(new NamedMutex(state));
}

NamedMutex::LockResult NamedMutex::lock(int *error)
{
    int localError = 0;
    if (!error)
        error = &localError;
    *error = 0;
    State &st = *m_state;
    std::unique_lock<std::mutex> lk(st.mutex);
    if (!st.refresh(error))
        return LockResult::Failed;
    const std::thread::id self = std::this_thread::get_id();
    if (st.busy && st.owner == self && st.count > 0) {
        ++st.count;
        return LockResult::Locked;
    }
    st.released.wait(lk, [&] { return !st.busy; });
    st.busy = true;
    st.owner = self;
    const int fd = st.fd;
    lk.unlock();

    int rc;
    do {
        rc = ::flock(fd, LOCK_EX);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        *error = errno;
        lk.lock();
        st.busy = false;
        st.owner = std::thread::id();
        st.released.notify_one();
        return LockResult::Failed;
    }
    const bool abandoned = holderDied(readHolderPid(fd));
    writeHolderPid(fd, static_cast<long>(::getpid()));

    lk.lock();
    st.count = 1;
    return abandoned ? LockResult::Abandoned : LockResult::Locked;
}

bool NamedMutex::unlock(int *error)
{
    int localError = 0;
    if (!error)
        error = &localError;
    *error = 0;
    State &st = *m_state;
    std::lock_guard<std::mutex> lk(st.mutex);
    if (!st.refresh(error))
        return false;
    if (!st.busy || st.count == 0 || st.owner != std::this_thread::get_id()) {
        *error = EPERM;
        return false;
    }
    if (--st.count > 0)
        return true;
    writeHolderPid(st.fd, 0);
    bool ok = true;
    if (::flock(st.fd, LOCK_UN) != 0) {
        *error = errno;
        ok = false;
    }
    st.busy = false;
    st.owner = std::thread::id();
    st.released.notify_one();
    return ok;
}

bool NamedMutex::ownedByCaller() const
{
    State &st = *m_state;
    std::lock_guard<std::mutex> lk(st.mutex);
    return st.pid == ::getpid() && st.busy && st.count > 0
           && st.owner == std::this_thread::get_id();
}

const std::string &NamedMutex::name() const { return m_state->name; }

}  // namespace kvx::platform
