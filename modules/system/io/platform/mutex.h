#pragma once
// Named interprocess mutex: one lock file per name in a shared directory, locked with flock.
// Inside a process the lock has an owner thread and a recursion count per name, so threads of
// one process exclude each other and only the owner may unlock, as with a kernel mutex. A
// holder writes its pid into the file and clears it before unlocking, so that a waiter that
// finds another process's pid there knows that the holder died holding the lock.
#include <memory>
#include <string>

namespace kvx::platform {

class NamedMutex {
public:
    enum class LockResult {
        Locked,     // the calling thread owns the lock
        Abandoned,  // it owns the lock, and the previous holder died while holding it
        Failed,
    };

    // Opens (creating when needed) the lock of the name. A leading "Global\" names the same
    // lock as the rest of the name. Null on failure, with the errno and an explanation.
    static std::unique_ptr<NamedMutex> open(const std::string &name, int *error,
                                            std::string *reason);
    ~NamedMutex();
    NamedMutex(const NamedMutex &) = delete;
    NamedMutex &operator=(const NamedMutex &) = delete;

    // Waits without time limit until the calling thread owns the lock (recursively).
    LockResult lock(int *error);
    // Releases one level of ownership; fails with EPERM when the calling thread does not own it.
    bool unlock(int *error);
    // Whether the calling thread owns the lock.
    bool ownedByCaller() const;
    const std::string &name() const;

    // Shared by every handle of one name in the process (defined by the backend).
    struct State;

private:
    explicit NamedMutex(std::shared_ptr<State> state);
    std::shared_ptr<State> m_state;
};

// The lock directory: $KVXIO_LOCK_DIR, else /tmp/kvxio-locks.
std::string lockDirectory();
// The file name (inside the lock directory) of a lock name: letters, digits, '-' and '_' stay,
// every other byte becomes "%XX", a leading "Global\" is dropped, ".lock" is appended; so no
// name can reach outside the directory.
std::string lockFileName(const std::string &name);

}  // namespace kvx::platform
