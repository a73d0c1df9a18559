#include "sim/comma_locale.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>

#include <clocale>
#include <cstdlib>
#include <cstring>

namespace kvx::test {

namespace {

const char kLocaleName[] = "de_DE.UTF-8";

bool commaInEffect() { return std::strcmp(std::localeconv()->decimal_point, ",") == 0; }

bool trySet() { return std::setlocale(LC_NUMERIC, kLocaleName) && commaInEffect(); }

// Builds the locale under dir unless it is there; several test processes may race here, so each
// builds into its own folder and the first rename wins.
void buildLocale(const QString &dir)
{
    const QString target = dir + "/" + kLocaleName;
    if (QFileInfo::exists(target + "/LC_NUMERIC"))
        return;
    const QString scratch = dir + "/tmp-" + QString::number(QCoreApplication::applicationPid());
    QDir().mkpath(scratch);
    QProcess::execute("localedef", {"-i", "de_DE", "-f", "UTF-8", scratch + "/" + kLocaleName});
    QDir().rename(scratch + "/" + kLocaleName, target);
    QDir(scratch).removeRecursively();
}

}  // namespace

ScopedCommaLocale::ScopedCommaLocale()
{
    if (const char *old = std::setlocale(LC_NUMERIC, nullptr))
        m_oldLocale = old;
    if (const char *path = std::getenv("LOCPATH")) {
        m_hadLocPath = true;
        m_oldLocPath = path;
    }
    m_active = trySet();
    if (!m_active) {
        const QString dir = QStringLiteral(KVXIO_BINARY_DIR "/locale");
        buildLocale(dir);
        setenv("LOCPATH", dir.toLocal8Bit().constData(), 1);
        m_active = trySet();
    }
}

ScopedCommaLocale::~ScopedCommaLocale()
{
    std::setlocale(LC_NUMERIC, m_oldLocale.empty() ? "C" : m_oldLocale.c_str());
    if (m_hadLocPath)
        setenv("LOCPATH", m_oldLocPath.c_str(), 1);
    else
        unsetenv("LOCPATH");
}

}  // namespace kvx::test
