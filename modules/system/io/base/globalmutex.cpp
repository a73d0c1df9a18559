// Named interprocess lock and the process-wide registry of lock objects by name.
#include "base/globalmutex.h"

#include "platform/mutex.h"

#include <QDebug>
#include <QMap>

#include <iostream>
#include <string>

namespace {

// Every object ever made stays in `all` (bounded by the names seen), because callers may hold
// a pointer across lock and unlock; `registered` holds the names in use. Never destroyed: the
// exit-time release of the library still reaches it.
struct MutexRegistry {
    std::mutex mutex;
    QMap<QString, CGlobalMutex *> registered;
    QMap<QString, CGlobalMutex *> all;
};

MutexRegistry &mutexRegistry()
{
    static MutexRegistry *registry = new MutexRegistry;
    return *registry;
}

}  // namespace

CGlobalMutex *CGlobalMutex::instance(const QString &name)
{
    MutexRegistry &r = mutexRegistry();
    std::lock_guard<std::mutex> guard(r.mutex);
    auto it = r.registered.constFind(name);
    if (it != r.registered.constEnd())
        return it.value();
    CGlobalMutex *object = r.all.value(name, nullptr);
    if (object) {
        object->reopenFor(name);
    } else {
        object = new CGlobalMutex(name);
        r.all.insert(name, object);
    }
    r.registered.insert(name, object);
    return object;
}

void CGlobalMutex::remove(const QString &name)
{
    MutexRegistry &r = mutexRegistry();
    std::lock_guard<std::mutex> guard(r.mutex);
    if (name.isEmpty()) {
        for (CGlobalMutex *object : qAsConst(r.registered))
            object->closeWhenUnused();
        r.registered.clear();
        return;
    }
    if (CGlobalMutex *object = r.registered.take(name))
        object->closeWhenUnused();
}

CGlobalMutex::CGlobalMutex(const QString &name) { create(name); }

CGlobalMutex::~CGlobalMutex() { closeHandles(); }

void CGlobalMutex::create(const QString &name)
{
    std::lock_guard<std::recursive_mutex> guard(m_guard);
    if (name == m_name)
        return;
    closeHandlesLocked();
    setMessageLocked(QString());
    if (name.isEmpty())
        return;
    int error = 0;
    std::string reason;
    const QByteArray utf8 = name.toUtf8();
    std::unique_ptr<kvx::platform::NamedMutex> handle = kvx::platform::NamedMutex::open(
        std::string(utf8.constData(), utf8.size()), &error, &reason);
    if (!handle) {
        QString text = QStringLiteral("CreateMutexEx Error %1").arg(error);
        if (!reason.empty())
            text += QStringLiteral(" (%1)").arg(QString::fromStdString(reason));
        setMessageLocked(text);
        closeHandlesLocked();
        return;
    }
    m_handle = std::move(handle);
    m_name = name;
}

bool CGlobalMutex::lock()
{
    for (;;) {
        std::shared_ptr<kvx::platform::NamedMutex> handle;
        {
            std::lock_guard<std::recursive_mutex> guard(m_guard);
            if (!m_handle)
                return false;
            handle = m_handle;
            ++m_users;
        }
        int error = 0;
        const auto result = handle->lock(&error);
        if (result == kvx::platform::NamedMutex::LockResult::Locked)
            return true;
        std::lock_guard<std::recursive_mutex> guard(m_guard);
        --m_users;
        if (result == kvx::platform::NamedMutex::LockResult::Abandoned) {
            const QString name = m_name;
            qCritical() << QStringLiteral("[%1:%2]Retry Lock Mutex key=%3")
                               .arg(QStringLiteral("lock"))
                               .arg(62)
                               .arg(name);
            // The wait handed over ownership: give it back before reopening.
            handle->unlock(nullptr);
            closeHandlesLocked();
            create(name);
            continue;
        }
        setMessageLocked(QStringLiteral("Wait mutex error:%1").arg(error));
        if (m_users == 0 && m_closeWhenFree) {
            closeHandlesLocked();
            m_closeWhenFree = false;
        }
        return false;
    }
}

bool CGlobalMutex::unlock()
{
    std::shared_ptr<kvx::platform::NamedMutex> handle;
    {
        std::lock_guard<std::recursive_mutex> guard(m_guard);
        if (!m_handle)
            return false;
        handle = m_handle;
    }
    int error = 0;
    const bool ok = handle->unlock(&error);
    std::lock_guard<std::recursive_mutex> guard(m_guard);
    if (!ok) {
        setMessageLocked(QStringLiteral("Release mutex err:%1").arg(error));
        return false;
    }
    if (m_users > 0)
        --m_users;
    if (m_users == 0 && m_closeWhenFree) {
        closeHandlesLocked();
        m_closeWhenFree = false;
    }
    return true;
}

QString CGlobalMutex::lastMessage() const
{
    std::lock_guard<std::recursive_mutex> guard(m_guard);
    return m_message;
}

QString CGlobalMutex::name() const
{
    std::lock_guard<std::recursive_mutex> guard(m_guard);
    return m_name;
}

void CGlobalMutex::closeHandles()
{
    std::lock_guard<std::recursive_mutex> guard(m_guard);
    closeHandlesLocked();
}

void CGlobalMutex::closeHandlesLocked()
{
    m_handle.reset();
    m_name.clear();
}

void CGlobalMutex::setMessage(const QString &text)
{
    std::lock_guard<std::recursive_mutex> guard(m_guard);
    setMessageLocked(text);
}

void CGlobalMutex::setMessageLocked(const QString &text)
{
    m_message = text;
    const QByteArray utf8 = text.toUtf8();
    std::cout.write(utf8.constData(), utf8.size());
    std::cout << '\n' << std::flush;
}

void CGlobalMutex::closeWhenUnused()
{
    std::lock_guard<std::recursive_mutex> guard(m_guard);
    if (m_users == 0) {
        closeHandlesLocked();
        m_closeWhenFree = false;
    } else {
        m_closeWhenFree = true;
    }
}

void CGlobalMutex::reopenFor(const QString &name)
{
    std::lock_guard<std::recursive_mutex> guard(m_guard);
    m_closeWhenFree = false;
    create(name);
}
