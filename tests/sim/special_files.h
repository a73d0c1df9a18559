#pragma once
// Paths that are no regular files, made in a test's temporary folder: a FIFO (mkfifo), a link
// to a character device and a folder. The caller checks each result.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>

namespace kvx::sim {

inline bool makeFifo(const QString &path)
{
    return QProcess::execute(QStringLiteral("mkfifo"), {path}) == 0;
}

inline bool makeDeviceLink(const QString &path)
{
    return QFile::link(QStringLiteral("/dev/null"), path);
}

inline bool makeFolder(const QString &path) { return QDir().mkpath(path); }

}  // namespace kvx::sim
