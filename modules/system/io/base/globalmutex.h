#pragma once
// Named interprocess lock around device operations, one object per name in the process.
#include <QString>

#include <memory>
#include <mutex>

namespace kvx::platform {
class NamedMutex;
}

class CGlobalMutex {
public:
    // The object registered under the name, made (and its lock opened) when there is none.
    static CGlobalMutex *instance(const QString &name);
    // Drops the name from the registry (every name when it is empty) and closes the objects no
    // thread holds or waits on; a held object closes at its last unlock. The objects are kept,
    // as callers may still hold a pointer, and come back for the same name.
    static void remove(const QString &name);

    explicit CGlobalMutex(const QString &name);
    ~CGlobalMutex();
    CGlobalMutex(const CGlobalMutex &) = delete;
    CGlobalMutex &operator=(const CGlobalMutex &) = delete;

    void create(const QString &name);
    bool lock();
    bool unlock();
    QString lastMessage() const;
    QString name() const;
    void closeHandles();
    void setMessage(const QString &text);

private:
    void closeHandlesLocked();
    void setMessageLocked(const QString &text);
    // Closes now when no thread holds or waits on the object, else at the last unlock.
    void closeWhenUnused();
    void reopenFor(const QString &name);

    QString m_name;
    QString m_message;
    std::shared_ptr<kvx::platform::NamedMutex> m_handle;
    mutable std::recursive_mutex m_guard;  // the fields above and the two below
    int m_users = 0;                       // lock levels held plus threads waiting in lock()
    bool m_closeWhenFree = false;
};
