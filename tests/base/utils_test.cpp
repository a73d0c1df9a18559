#include "base/utils.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace {

struct TextCase {
    const char *input;
    const char *expected;
};

TEST(Utils, PathParts)
{
    const TextCase dirNames[] = {
        {"a/b/c.txt", "a/b"},    {"c.txt", ""},      {"/c.txt", ""},    {"", ""},
        {"a\\b\\c.txt", "a\\b"}, {"a\\b/c", "a\\b"}, {"a/b\\c", "a/b"}, {"a/b/", "a/b"},
    };
    for (const auto &c : dirNames)
        EXPECT_STREQ(fileDirName(c.input), c.expected) << c.input;

    const TextCase baseNames[] = {
        {"a\\b\\c.txt", "c.txt"}, {"c.txt", "c.txt"}, {"a/b/", ""}, {"a/b\\c", "c"}, {"", ""},
    };
    for (const auto &c : baseNames)
        EXPECT_STREQ(fileBaseName(c.input), c.expected) << c.input;

    const TextCase extensions[] = {
        {"a.b/c", "b/c"}, {"c.tar.gz", "gz"}, {"name.", ""}, {"name", "name"}, {"", ""},
    };
    for (const auto &c : extensions)
        EXPECT_STREQ(fileExtension(c.input), c.expected) << c.input;
}

TEST(Utils, StrToUInt)
{
    const struct {
        const char *text;
        unsigned int value;
    } cases[] = {
        {"0x1F", 31},        {"0X10", 16},      {"12ab", 12}, {"abc", 0},       {"0x", 0},
        {"0X", 0},           {"", 0},           {"010", 10},  {"0", 0},         {"0xFFFFFFFF", ~0u},
        {"4294967295", ~0u}, {"4294967296", 0},  // wraps
        {"0x1g2", 1},        {" 12", 0},        {"-1", 0},    {"0xaBc", 0xabc},
    };
    for (const auto &c : cases)
        EXPECT_EQ(strToUInt(c.text), c.value) << c.text;
}

TEST(Utils, UIntToStr)
{
    EXPECT_STREQ(uintToStr(0, false), "0");
    EXPECT_STREQ(uintToStr(0, true), "0x0");
    EXPECT_STREQ(uintToStr(255, true), "0xff");
    EXPECT_STREQ(uintToStr(4294967295u, false), "4294967295");
    EXPECT_STREQ(uintToStr(4294967295u, true), "0xffffffff");
    EXPECT_STREQ(uintToStr(0x10, true), "0x10");
    EXPECT_STREQ(uintToStr(1000000, false), "1000000");
}

TEST(Utils, CaseChangeTouchesOnlyAsciiLettersAndCutsAt255)
{
    EXPECT_STREQ(strToUpper("abz-AZ_09\xe4"), "ABZ-AZ_09\xe4");
    EXPECT_STREQ(strToLower("ABZ-az_09\xc4"), "abz-az_09\xc4");
    EXPECT_STREQ(strToUpper(""), "");

    const std::string longText(300, 'q');
    const std::string result = strToUpper(longText.c_str());
    EXPECT_EQ(result, std::string(255, 'Q'));
    const std::string longPath = std::string(280, 'd') + "/base";
    EXPECT_EQ(std::string(fileDirName(longPath.c_str())), std::string(255, 'd'));
}

TEST(Utils, TextResultsShareOneBufferPerThread)
{
    const char *first = uintToStr(12, false);
    const char *second = strToLower("X");
    EXPECT_EQ(first, second);
    EXPECT_STREQ(first, "x");  // the first result is gone

    const char *mine = strToUpper("main");
    const char *theirs = nullptr;
    std::string theirText;
    std::thread other([&] {
        theirs = strToUpper("other");
        theirText = theirs;
    });
    other.join();
    EXPECT_NE(mine, theirs);
    EXPECT_STREQ(mine, "MAIN");
    EXPECT_EQ(theirText, "OTHER");
}

// A result handed straight to the next text function is read before it is overwritten.
TEST(Utils, ResultMayBeTheNextArgument)
{
    EXPECT_STREQ(fileExtension(strToLower("A.TEXT")), "text");
    EXPECT_STREQ(fileBaseName(fileDirName("/a/logs/IO3.log")), "logs");
    EXPECT_STREQ(fileDirName(fileDirName("a/b/c.txt")), "a");
    EXPECT_STREQ(fileBaseName(fileBaseName("dir/name")), "name");
    EXPECT_STREQ(strToUpper(fileExtension("x.tar.gz")), "GZ");
}

TEST(Utils, IsNumberText)
{
    const struct {
        const char *text;
        bool number;
    } cases[] = {
        {"0x", true},  {"0x1g", false}, {"00012", true}, {"-1", false},
        {"", true},    {"0XaF", true},  {"1.5", false},  {"12a", false},
        {"x1", false}, {"0", true},     {"+1", false},   {"0x ", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(isNumberText(c.text), c.number) << c.text;
}

TEST(Utils, BitField)
{
    const struct {
        unsigned int value;
        int low, high;
        unsigned int field;
    } cases[] = {
        {0xCEAA2565, 8, 15, 0x25}, {0xCEAA2565, 0, 31, 0xCEAA2565},
        {0xCEAA2565, 40, 31, 1},    // low clamped to 31
        {0xCEAA2565, 28, 99, 0xC},  // high above 31 runs to bit 31
        {0xCEAA2565, -3, 3, 0x5},   // low clamped to 0
        {0xCEAA2565, 0, -1, 1},     // high taken as 0
        {0xCEAA2565, 9, 8, 0},      // high below low
        {0xCEAA2565, 31, 31, 1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(bitField(c.value, c.low, c.high), c.field) << c.low << ".." << c.high;
}

TEST(Utils, SetBitField)
{
    unsigned int word = 0xFFFFFFFF;
    EXPECT_EQ(setBitField(&word, 0, 4, 7), 0xFFFFFF0Fu);
    EXPECT_EQ(word, 0xFFFFFF0Fu);

    word = 0;
    EXPECT_EQ(setBitField(&word, 0x1F, 0, 3), 0x1Fu);  // field bit 4 reaches above the range

    word = 0x12345678;
    EXPECT_EQ(setBitField(&word, 1, 8, 7), 0u);  // empty range: word unchanged
    EXPECT_EQ(word, 0x12345678u);

    word = 0;
    EXPECT_EQ(setBitField(&word, 1, 31, 40), 0x80000000u);
    word = 0x0000FFFF;
    EXPECT_EQ(setBitField(&word, 0xAB, 8, 15), 0x0000ABFFu);
}

TEST(Utils, FileTests)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray file = QFile::encodeName(dir.filePath("f.txt"));
    {
        QFile f(dir.filePath("f.txt"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
    }
    const QByteArray folder = QFile::encodeName(dir.path());
    const QByteArray missing = QFile::encodeName(dir.filePath("missing"));

    EXPECT_TRUE(fileExists(file.constData()));
    EXPECT_TRUE(fileReadable(file.constData()));
    EXPECT_FALSE(fileExistsUnreadable(file.constData()));

    // A folder exists but cannot be read as a file.
    EXPECT_TRUE(fileExists(folder.constData()));
    EXPECT_FALSE(fileReadable(folder.constData()));
    EXPECT_TRUE(fileExistsUnreadable(folder.constData()));

    EXPECT_FALSE(fileExists(missing.constData()));
    EXPECT_FALSE(fileReadable(missing.constData()));
    EXPECT_FALSE(fileExistsUnreadable(missing.constData()));
    EXPECT_FALSE(fileExists(""));
    EXPECT_FALSE(fileReadable(""));
}

}  // namespace
