// Interprocess device lock: registry, ownership and recursion, threads and processes, the
// abandoned path, and the lock directory.
#include "base/globalmutex.h"
#include "platform/clock.h"
#include "platform/mutex.h"
#include "sim/qt_log_capture.h"
#include "sim/sim_process.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtGlobal>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using kvx::sim::ChildProcess;

namespace {

int g_counter = 0;

// Each test runs with its own lock directory and unique names.
class GlobalMutexTest : public ::testing::Test {
protected:
    // m_dir is only named here, not created, so the first instance() of a test finds no directory
    // and has to make it. The variable must be set before a test body asks for a lock.
    void SetUp() override
    {
        ASSERT_TRUE(m_tmp.isValid());
        m_dir = m_tmp.path() + "/locks";
        qputenv("KVXIO_LOCK_DIR", m_dir.toUtf8());
    }
    // A null name clears the whole registry, so the locks of one test do not reach the next. This
    // runs while the directory still exists, because m_tmp goes with the fixture, after TearDown.
    void TearDown() override
    {
        CGlobalMutex::remove(QString());
        qunsetenv("KVXIO_LOCK_DIR");
    }
    // With base "Dev", seed 0 and a first call the result is Global\Dev-0-1. The base must hold no
    // % marker, since the later arg() calls would fill it.
    QString uniqueName(const char *base)
    {
        return QStringLiteral("Global\\%1-%2-%3")
            .arg(QLatin1String(base))
            .arg(::testing::UnitTest::GetInstance()->random_seed())
            .arg(++g_counter);
    }

    QTemporaryDir m_tmp;
    QString m_dir;
};

// Bounds a real-time wait of a test; the library's own waits have no limit.
bool waitFor(const std::atomic<bool> &flag, double ms)
{
    const double end = kvx::platform::realClock().monotonicMs() + ms;
    // The flag is read before the time, so one that is already set gives true whatever the
    // deadline.
    while (!flag.load()) {
        if (kvx::platform::realClock().monotonicMs() > end)
            return false;
        kvx::platform::realClock().sleepMs(1);
    }
    return true;
}

}  // namespace

TEST_F(GlobalMutexTest, RegistryGivesOneObjectPerExactName)
{
    const QString name = uniqueName("Dev");
    CGlobalMutex *a = CGlobalMutex::instance(name);
    EXPECT_EQ(a, CGlobalMutex::instance(name));
    CGlobalMutex *b = CGlobalMutex::instance(name.toLower());
    EXPECT_NE(a, b);
    EXPECT_EQ(a->name(), name);

    // Names that differ in case are separate locks: both can be held by different threads.
    ASSERT_TRUE(a->lock());
    std::atomic<bool> got{false};
    // If both names shared one lock, b->lock() would block for good and the join would hang: that
    // failure shows as a stuck test, not as a failed check. A second thread is needed because the
    // owner may lock again.
    std::thread other([&] {
        if (b->lock()) {
            got = true;
            b->unlock();
        }
    });
    other.join();
    EXPECT_TRUE(got);
    EXPECT_TRUE(a->unlock());
}

TEST_F(GlobalMutexTest, CreatingWritesOneEmptyLineAndEmptyNameFailsSilently)
{
    ::testing::internal::CaptureStdout();
    CGlobalMutex *named = CGlobalMutex::instance(uniqueName("Line"));
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "\n");
    EXPECT_TRUE(named->lastMessage().isEmpty());

    ::testing::internal::CaptureStdout();
    // An empty name still yields an object. Its lock() and unlock() return false, print nothing
    // and leave lastMessage() empty, so the return value is the only sign of failure.
    CGlobalMutex *empty = CGlobalMutex::instance(QString());
    EXPECT_FALSE(empty->lock());
    EXPECT_FALSE(empty->unlock());
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_TRUE(empty->lastMessage().isEmpty());
    EXPECT_TRUE(empty->name().isEmpty());
}

TEST_F(GlobalMutexTest, RecursionAndOwnership)
{
    CGlobalMutex *m = CGlobalMutex::instance(uniqueName("Rec"));
    ASSERT_TRUE(m->lock());
    ASSERT_TRUE(m->lock());

    // Another thread may neither unlock it nor take it while it is held.
    std::atomic<bool> foreignUnlock{true};
    // foreignUnlock starts as true, so the check passes only if unlock() really ran and returned
    // false.
    std::thread([&] { foreignUnlock = m->unlock(); }).join();
    EXPECT_FALSE(foreignUnlock);
    // The refused call ran in a thread that has ended, yet its text is read here: the message
    // belongs to the object, not to the calling thread.
    EXPECT_EQ(m->lastMessage(), "Release mutex err:1");

    EXPECT_TRUE(m->unlock());
    std::atomic<bool> acquired{false};
    std::thread waiter([&] {
        if (m->lock()) {
            acquired = true;
            m->unlock();
        }
    });
    // Still held once: the waiter must not get in.
    EXPECT_FALSE(waitFor(acquired, 50));
    EXPECT_TRUE(m->unlock());
    EXPECT_TRUE(waitFor(acquired, 5000));
    // The join comes first so that the waiter's own unlock() is over. The next unlock() then meets
    // a lock nobody holds and is refused with the same text as a foreign one.
    waiter.join();
    EXPECT_FALSE(m->unlock());
    EXPECT_EQ(m->lastMessage(), "Release mutex err:1");
}

TEST_F(GlobalMutexTest, ThreadsOfOneProcessExcludeEachOther)
{
    CGlobalMutex *m = CGlobalMutex::instance(uniqueName("Threads"));
    // These counters are plain variables guarded only by the lock under test. If two threads got
    // in at once, inside could reach 2 or an update of total could be lost.
    int inside = 0;
    int maxInside = 0;
    long total = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 200; ++i) {
                ASSERT_TRUE(CGlobalMutex::instance(m->name())->lock());
                maxInside = std::max(maxInside, ++inside);
                ++total;
                --inside;
                ASSERT_TRUE(CGlobalMutex::instance(m->name())->unlock());
            }
        });
    }
    for (auto &t : threads)
        t.join();
    EXPECT_EQ(maxInside, 1);
    EXPECT_EQ(total, 800);
}

TEST_F(GlobalMutexTest, ParentAndForkedChildExcludeEachOther)
{
    const QString name = uniqueName("Fork");
    CGlobalMutex *m = CGlobalMutex::instance(name);
    // The lock is taken before the fork, so the child starts out with a registry that already
    // knows this name as held. The child must still wait like a stranger.
    ASSERT_TRUE(m->lock());
    ChildProcess child([&](ChildProcess &self) {
        CGlobalMutex *c = CGlobalMutex::instance(name);
        // The parent's ownership does not carry over into the child.
        if (c->unlock())
            return 1;
        // 'w' is sent just before the blocking lock() and 'L' only after it returned, so the
        // parent can tell waiting from holding.
        self.tellParent('w');
        if (!c->lock())
            return 2;
        self.tellParent('L');
        self.waitForParent();
        return c->unlock() ? 0 : 3;
    });
    char c = 0;
    ASSERT_TRUE(child.waitForChild(&c, 5000));
    EXPECT_EQ(c, 'w');
    EXPECT_FALSE(child.waitForChild(&c, 100)) << "child took the lock the parent holds";
    ASSERT_TRUE(m->unlock());
    ASSERT_TRUE(child.waitForChild(&c, 5000));
    EXPECT_EQ(c, 'L');

    // Now the child holds it: the parent waits for it in a thread.
    std::atomic<bool> parentGot{false};
    // lock() blocks until the child lets go, and the child lets go only after tellChild() below.
    // Calling it in the main thread would therefore deadlock.
    std::thread waiter([&] {
        if (m->lock())
            parentGot = true;
    });
    EXPECT_FALSE(waitFor(parentGot, 100));
    child.tellChild('u');
    EXPECT_EQ(child.join(), 0);
    waiter.join();
    EXPECT_TRUE(parentGot);
    // The waiter thread owns it now; this thread does not.
    EXPECT_FALSE(m->unlock());
}

TEST_F(GlobalMutexTest, HolderThatDiesLeavesAnAbandonedLockTakenOnce)
{
    const QString name = uniqueName("Dead");
    auto log = std::make_unique<QtLogCapture>();
    CGlobalMutex *m = CGlobalMutex::instance(name);
    // The holder ends without unlocking while this process waits for the lock.
    ChildProcess holder([&](ChildProcess &self) {
        if (!CGlobalMutex::instance(name)->lock())
            return 1;
        self.tellParent('L');
        self.waitForParent();
        // The process ends here with the lock still held, which leaves it abandoned for the
        // waiting parent.
        return 0;
    });
    char c = 0;
    ASSERT_TRUE(holder.waitForChild(&c, 5000));
    std::atomic<bool> locked{false};
    // Both results start with the opposite of the expected value, so a call that did not run
    // cannot pass. They need no atomics, being read after the join.
    bool firstUnlock = false;
    bool secondUnlock = true;
    std::atomic<bool> release{false};
    // Locking and both unlocks run in this one thread because ownership belongs to the thread. The
    // loop keeps the lock held while the main thread collects the log.
    std::thread waiter([&] {
        locked = m->lock();
        while (!release)
            kvx::platform::realClock().sleepMs(1);
        firstUnlock = m->unlock();
        secondUnlock = m->unlock();
    });
    EXPECT_FALSE(waitFor(locked, 50));
    holder.tellChild('x');
    EXPECT_EQ(holder.join(), 0);
    EXPECT_TRUE(waitFor(locked, 5000));
    const std::vector<QtLogCapture::Message> messages = log->messages();
    log.reset();
    // Held exactly once: one unlock lets another process in, a second one is refused.
    release = true;
    waiter.join();
    EXPECT_TRUE(firstUnlock);
    EXPECT_FALSE(secondUnlock);

    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].type, QtCriticalMsg);
    EXPECT_EQ(messages[0].category, "default");
    // The logger quotes the text (and escapes the backslash of the name).
    QString quoted = name;
    quoted.replace("\\", "\\\\");
    EXPECT_EQ(messages[0].text,
              QStringLiteral("\"[lock:62]Retry Lock Mutex key=%1\"").arg(quoted).toStdString());
    EXPECT_EQ(m->name(), name);
    ChildProcess next([&](ChildProcess &self) {
        if (!CGlobalMutex::instance(name)->lock())
            return 1;
        self.tellParent('L');
        return CGlobalMutex::instance(name)->unlock() ? 0 : 2;
    });
    EXPECT_TRUE(next.waitForChild(&c, 5000));
    EXPECT_EQ(next.join(), 0);
}

TEST_F(GlobalMutexTest, RemoveKeepsPointersUsableAndClosesHeldObjectsAtLastUnlock)
{
    const QString name = uniqueName("Remove");
    CGlobalMutex *m = CGlobalMutex::instance(name);
    ASSERT_TRUE(m->lock());
    // remove() neither waits for the holder nor breaks its hold. Closing is put off until the
    // unlock() below, after which name() is empty and lock() fails.
    CGlobalMutex::remove(name);
    // Held: stays open until its owner unlocks.
    EXPECT_EQ(m->name(), name);
    EXPECT_TRUE(m->unlock());
    // The object outlives its closing, so an old pointer can still be called, and an empty name()
    // tells that it is closed.
    EXPECT_TRUE(m->name().isEmpty());
    EXPECT_FALSE(m->lock());

    // The name comes back usable.
    CGlobalMutex *again = CGlobalMutex::instance(name);
    EXPECT_EQ(again->name(), name);
    EXPECT_TRUE(again->lock());
    EXPECT_TRUE(again->unlock());

    CGlobalMutex::remove(QString());
    EXPECT_TRUE(again->name().isEmpty());
    EXPECT_TRUE(CGlobalMutex::instance(name)->lock());
    EXPECT_TRUE(CGlobalMutex::instance(name)->unlock());
}

TEST_F(GlobalMutexTest, RegistryWithstandsConcurrentInstanceRemoveAndLock)
{
    const QString name = uniqueName("Race");
    std::atomic<bool> stop{false};
    std::atomic<int> failures{0};
    std::vector<std::thread> users;
    for (int t = 0; t < 3; ++t) {
        users.emplace_back([&] {
            for (int i = 0; i < 300; ++i) {
                CGlobalMutex *m = CGlobalMutex::instance(name);
                // A remove may close the object between instance and lock; then lock fails
                // cleanly. A lock that succeeded must always unlock.
                if (m->lock() && !m->unlock())
                    ++failures;
            }
        });
    }
    std::thread remover([&] {
        while (!stop) {
            CGlobalMutex::remove(name);
            CGlobalMutex::remove(QString());
            std::this_thread::yield();
        }
    });
    for (auto &t : users)
        t.join();
    // The remover is stopped only after the users are done, so removals go on through their whole
    // run.
    stop = true;
    remover.join();
    EXPECT_EQ(failures, 0);
}

TEST_F(GlobalMutexTest, HostileNamesStayInsideTheLockDirectory)
{
    const QString outside = m_tmp.path();
    const QStringList hostile = {"../escape",     "..",
                                 "a/b/c",         "/etc/passwd",
                                 "Global\\..\\x", QStringLiteral("sp ace%2F\x01")};
    for (const QString &name : hostile) {
        CGlobalMutex *m = CGlobalMutex::instance(name);
        ASSERT_TRUE(m->lock()) << name.toStdString() << ": " << m->lastMessage().toStdString();
        EXPECT_TRUE(m->unlock());
    }
    const QStringList inDir = QDir(m_dir).entryList(QDir::Files | QDir::Hidden | QDir::System);
    // Six files for six names also shows that no two of them share a lock file.
    EXPECT_EQ(inDir.size(), hostile.size()) << inDir.join(' ').toStdString();
    for (const QString &file : inDir)
        EXPECT_FALSE(file.contains('/'));
    // Nothing was created beside the lock directory.
    EXPECT_EQ(QDir(outside).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList{"locks"});

    // A symbolic link planted at a lock file's place is not followed.
    const QString victim = outside + "/victim";
    const QString planted = uniqueName("Planted");
    // The link points to a file that does not exist, so a creating open that followed it would
    // make victim appear. It must carry the exact name lockFileName() derives, or instance() would
    // not meet it.
    ASSERT_TRUE(QFile::link(
        victim,
        m_dir + "/" + QString::fromStdString(kvx::platform::lockFileName(planted.toStdString()))));
    CGlobalMutex *m = CGlobalMutex::instance(planted);
    EXPECT_FALSE(m->lock());
    EXPECT_TRUE(m->lastMessage().startsWith("CreateMutexEx Error 40"))
        << m->lastMessage().toStdString();
    EXPECT_FALSE(QFileInfo::exists(victim));
}

TEST_F(GlobalMutexTest, LockDirectoryIsCheckedAndFilesAreOpenToEveryAccount)
{
    // KVXIO_LOCK_DIR is honoured; a missing directory is made sticky and open to all.
    CGlobalMutex *m = nullptr;
    {
        // The mask 077 strips the group and other bits from new files, so a mode of 0666 would
        // become 0600. The lock file and its directory must come out open to every account even
        // so.
        kvx::platform::ScopedFileCreationMask narrow(077);
        m = CGlobalMutex::instance(uniqueName("Mode"));
    }
    ASSERT_TRUE(m->lock());
    EXPECT_TRUE(m->unlock());
    const QStringList files = QDir(m_dir).entryList(QDir::Files);
    ASSERT_EQ(files.size(), 1);
    const QFile::Permissions all = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup
                                   | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther;
    EXPECT_EQ(QFileInfo(m_dir + "/" + files.at(0)).permissions() & all, all);
    EXPECT_EQ(QFileInfo(m_dir).permissions() & QFile::WriteOther, QFile::WriteOther);

    struct Case {
        const char *what;
        std::function<QString(const QString &base)> make;
        const char *code;
    };
    const std::vector<Case> bad = {
        {"symbolic link",
         [](const QString &base) {
             QDir().mkpath(base + "/real");
             QFile::link(base + "/real", base + "/link");
             return base + "/link";
         },
         "40"},
        {"plain file",
         [](const QString &base) {
             QFile f(base + "/file");
             f.open(QIODevice::WriteOnly);
             return base + "/file";
         },
         "20"},
        {"world-writable, not sticky",
         [](const QString &base) {
             QDir().mkpath(base + "/open");
             // 0x7777 is a set of Qt flags, one hexadecimal digit each for owner, user, group and
             // others, not an octal mode. It grants all rights but cannot express the sticky bit.
             QFile::setPermissions(base + "/open", QFile::Permissions(0x7777));
             return base + "/open";
         },
         "1"},
    };
    for (const Case &c : bad) {
        const QString dir = c.make(m_tmp.path());
        qputenv("KVXIO_LOCK_DIR", dir.toUtf8());
        CGlobalMutex *obj = CGlobalMutex::instance(uniqueName("BadDir"));
        EXPECT_FALSE(obj->lock()) << c.what;
        // The " (" closes the number: code 1 matches "Error 1 (" but not "Error 13 (".
        EXPECT_TRUE(
            obj->lastMessage().startsWith(QStringLiteral("CreateMutexEx Error %1 (").arg(c.code)))
            << c.what << ": " << obj->lastMessage().toStdString();
    }
}
