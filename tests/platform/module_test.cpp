/*
 * Checks the lookup of the running module's directory, which comes back with forward slashes and
 * no trailing one, and the test for a directory.
 */
#include "platform/module.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace kvx::platform;

TEST(Module, DirectoryOfTheRunningModule)
{
    std::string dir = moduleDirectory();
    ASSERT_FALSE(dir.empty());
    EXPECT_EQ(dir.find('\\'), std::string::npos);
    EXPECT_NE(dir.back(), '/');
    // The test program is linked statically against the library, so the module is this program.
    EXPECT_EQ(QDir(QString::fromStdString(dir)).canonicalPath(),
              QDir(QString(KVXIO_BINARY_DIR) + "/tests").canonicalPath());
}

// A plain file, a missing path and an empty string all give false, so a caller needs no separate
// check that the path exists.
TEST(Module, IsDirectory)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    QString file = tmp.filePath("f.txt");
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    EXPECT_TRUE(isDirectory(tmp.path().toStdString()));
    EXPECT_FALSE(isDirectory(file.toStdString()));
    EXPECT_FALSE(isDirectory(tmp.filePath("missing").toStdString()));
    EXPECT_FALSE(isDirectory(""));
}
