#pragma once
// Helpers of the burn tests: a log capture for the plain-function host callbacks, the test key,
// files in a temporary folder, and raw access to image fields for crafting images.
#include <QByteArray>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "burn/kvq5116burnimagemethod.h"

namespace burntest {

// Messages handed to the log callback, as the byte counts said.
inline std::vector<std::string> &logs()
{
    static std::vector<std::string> messages;
    return messages;
}

inline void captureLog(const char *text, int length)
{
    logs().emplace_back(text, static_cast<size_t>(length));
}

inline QString testKeyPath()
{
    return QStringLiteral(KVXIO_TEST_DATA_DIR "/burn/test-image-key.hex");
}

// The 256 bytes of the test key.
inline QByteArray testKey()
{
    QFile file(testKeyPath());
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return QByteArray::fromHex(file.readAll().trimmed());
}

// A copy of the table at index i of a list (empty when it is no table).
inline AArray tableAt(const AArray &list, int i)
{
    const AArray::Value v = list.get(i);
    return v.isTable() ? *v.m_table : AArray();
}

inline uint32_t u32(const QByteArray &bytes, int offset)
{
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.constData()) + offset;
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

inline void setU32(QByteArray &bytes, int offset, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[offset + i] = static_cast<char>(value >> (8 * i));
}

inline QByteArray sha(const QByteArray &bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
}

// Writes the header digest again after an image's count or table was changed.
inline void rehashHeader(QByteArray &image)
{
    const int count = static_cast<int>(u32(image, 40));
    image.replace(8, 32, sha(image.mid(40, 88 + 128 * count)));
}

// A method whose log goes to logs() and whose parameters carry the test key; the environment
// carries no key unless a test sets one.
class BurnTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        logs().clear();
        m_savedEnv = qgetenv(CKVQ5116BurnImageMethod::kImageKeyEnv);
        m_hadEnv = qEnvironmentVariableIsSet(CKVQ5116BurnImageMethod::kImageKeyEnv);
        qunsetenv(CKVQ5116BurnImageMethod::kImageKeyEnv);
        method.setLogCallback(captureLog);
        method.setParams(keyParams());
        ASSERT_TRUE(dir.isValid());
    }

    void TearDown() override
    {
        if (m_hadEnv)
            qputenv(CKVQ5116BurnImageMethod::kImageKeyEnv, m_savedEnv);
        else
            qunsetenv(CKVQ5116BurnImageMethod::kImageKeyEnv);
    }

    static AArray keyParams()
    {
        AArray params;
        params.set(CKVQ5116BurnImageMethod::kImageKeyParam, testKey().toHex().constData());
        return params;
    }

    // A file of the bytes in the temporary folder; its path.
    QString writeFile(const QString &name, const QByteArray &bytes)
    {
        const QString path = dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        return path;
    }

    static AArray package(int type, const QString &file)
    {
        AArray table;
        table.set("type", type);
        table.set("file", file.toUtf8().constData());
        return table;
    }

    // Builds an image from (type, bytes) pairs; fails the test when the build fails.
    QByteArray build(const std::vector<std::pair<int, QByteArray>> &files)
    {
        AArray list;
        int i = 0;
        for (const auto &f : files)
            list.append(package(f.first, writeFile(QStringLiteral("p%1.bin").arg(i++), f.second)));
        QByteArray image;
        EXPECT_TRUE(method.buildImage(list, image)) << (logs().empty() ? "" : logs().back());
        return image;
    }

    CKVQ5116BurnImageMethod method;
    QTemporaryDir dir;

private:
    QByteArray m_savedEnv;
    bool m_hadEnv = false;
};

}  // namespace burntest
