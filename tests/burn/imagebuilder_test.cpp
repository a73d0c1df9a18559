// Building upgrade images from files and wrapping raw data into one-package images; the key
// block's sources.
#include <gtest/gtest.h>

#include <QFile>

#include "burntest.h"
#include "platform/clock.h"
#include "sim/special_files.h"

using namespace burntest;

namespace {

// Checks the bytes and the side effects of the two ways to make an upgrade image: buildImage packs
// a list of files, and encodeImage wraps one buffer in place. The expected layout is spelled out
// as absolute offsets: a 128-byte header, one 128-byte entry per package, the package data back to
// back, 256 zero bytes and the 256-byte key block. Inherited state such as the method's parameters
// and the captured log lasts through a test, so the log is cleared wherever an earlier step may
// have written to it. ImageKeyTest builds on the same helpers to cover the sources of the key.
class ImageBuilderTest : public BurnTest {
protected:
    // A null name leaves the parameter out altogether, while "" stores an empty one;
    // WrapperRefusesWhatItCannotHold needs the two cases apart. The key parameters are included so
    // that a refusal concerns the name or the size and not a missing key.
    AArray encodeParams(const char *name)
    {
        AArray params = keyParams();
        if (name)
            params.set("name", name);
        return params;
    }

    // Reads the names back through parseImage, so a match with a non-empty list also shows that
    // the image passed the reader's checks.
    std::vector<std::string> names(const QByteArray &image)
    {
        std::vector<std::string> out;
        const AArray table = method.parseImage(image);
        for (int i = 0; i < table.arraySize(); ++i)
            out.push_back(tableAt(table, i).get("name").toStdString());
        return out;
    }
};

TEST_F(ImageBuilderTest, TwoFilesAreLaidOutBackToBack)
{
    AArray list;
    list.append(package(0, writeFile("a.bin", QByteArray(10, 'a'))));
    list.append(package(1, writeFile("b.bin", QByteArray(20, 'b'))));
    QByteArray image;
    ASSERT_TRUE(method.buildImage(list, image));
    // Header 128 + two entries of 128 = 384, data 10 + 20 = 30, then 256 zero bytes and 256 key
    // bytes: 384 + 30 + 512 = 926. The field at 112 holds the end of the data, 414, and not the
    // file length.
    ASSERT_EQ(image.size(), 926);
    EXPECT_EQ(u32(image, 112), 414u);
    EXPECT_EQ(QByteArray(image.constData(), 8), QByteArray("VQUPIMG\0", 8));
    EXPECT_EQ(u32(image, 40), 2u);
    EXPECT_EQ(u32(image, 108), 0u);
    EXPECT_EQ(image.mid(384, 10), QByteArray(10, 'a'));
    EXPECT_EQ(image.mid(394, 20), QByteArray(20, 'b'));
    EXPECT_EQ(image.mid(414, 256), QByteArray(256, '\0'));
    EXPECT_EQ(image.right(256), testKey());

    // The list is completed in place.
    const AArray second = tableAt(list, 1);
    // The caller's list held just what package() put in; buildImage adds name, offset, size and
    // the flash fields to those same tables. The second offset is the first one plus the first
    // size, 384 + 10 = 394.
    EXPECT_EQ(second.get("name").toStdString(), "USER_DEFAULT");
    EXPECT_EQ(second.get("offset").toInt(), 394);
    EXPECT_EQ(second.get("size").toInt(), 20);
    EXPECT_EQ(second.get("spi_offset").toInt(), 0);
    EXPECT_EQ(second.get("spi_max_size").toInt(), 4096);
    EXPECT_EQ(second.get("file_type").toInt(), 0xff22);
    EXPECT_EQ(tableAt(list, 0).get("offset").toInt(), 384);

    EXPECT_EQ(names(image), (std::vector<std::string>{"SW_CFG", "USER_DEFAULT"}));
}

TEST_F(ImageBuilderTest, EveryTypeGetsItsName)
{
    std::vector<std::pair<int, QByteArray>> files;
    // The lengths run from 1 to 8 and the contents from '0' to '7', so no two packages are alike
    // and a mix-up of entries would not go unnoticed.
    for (int type = 0; type <= 7; ++type)
        files.emplace_back(type, QByteArray(type + 1, static_cast<char>('0' + type)));
    EXPECT_EQ(names(build(files)),
              (std::vector<std::string>{"SW_CFG", "USER_DEFAULT", "EDID_Flash", "USB_INFO",
                                        "USB_DT_HS", "USB_DT_SS", "USB_DT_SSP", "CUSTOMER_VER"}));
}

TEST_F(ImageBuilderTest, FileMustFitItsRoom)
{
    // The limit is inclusive: 4096 bytes fill the room of 4096 exactly, and the 4097 bytes below
    // are the first size refused.
    EXPECT_FALSE(build({{0, QByteArray(4096, 'x')}}).isEmpty());

    AArray list;
    const QString big = writeFile("big.bin", QByteArray(4097, 'x'));
    list.append(package(2, big));
    // The output starts out non-empty to show that a failed build clears it, so a caller can't
    // take old contents for a new image.
    QByteArray image("stale");
    logs().clear();
    EXPECT_FALSE(method.buildImage(list, image));
    EXPECT_TRUE(image.isEmpty());
    EXPECT_EQ(
        logs(),
        (std::vector<std::string>{
            QStringLiteral("file[%1] is greater than 'spi_max_size'").arg(big).toStdString()}));
}

TEST_F(ImageBuilderTest, MissingFileStopsTheFirstPass)
{
    AArray list;
    list.append(package(0, writeFile("one.bin", "1")));
    // The list has two missing files but one message is expected, naming the first of them: the
    // pass over the files ends at the first failure and does not collect errors.
    const QString missing = dir.filePath("missing.bin");
    list.append(package(1, missing));
    list.append(package(2, dir.filePath("also-missing.bin")));
    QByteArray image;
    EXPECT_FALSE(method.buildImage(list, image));
    EXPECT_EQ(logs(), (std::vector<std::string>{
                          QStringLiteral("'%1' is not exist!").arg(missing).toStdString()}));
    // The third table was not reached.
    EXPECT_FALSE(tableAt(list, 2).hasKey("offset"));
}

TEST_F(ImageBuilderTest, UnknownTypesGetNoNameAndNoRoom)
{
    AArray list;
    // The files are empty on purpose. A type outside 0 to 7 gets no 'spi_max_size', which counts
    // as a room of 0, and 0 bytes still fit in that.
    list.append(package(9, writeFile("empty.bin", QByteArray())));
    list.append(package(-1, writeFile("empty2.bin", QByteArray())));
    QByteArray image;
    ASSERT_TRUE(method.buildImage(list, image));
    for (int i = 0; i < 2; ++i) {
        const AArray t = tableAt(list, i);
        EXPECT_FALSE(t.hasKey("name"));
        EXPECT_FALSE(t.hasKey("spi_max_size"));
        EXPECT_FALSE(t.hasKey("file_type"));
        EXPECT_EQ(t.get("size").toInt(), 0);
        // Both packages share offset 384, since an empty one does not move the position for the
        // next.
        EXPECT_EQ(t.get("offset").toInt(), 384);
    }
    const AArray table = method.parseImage(image);
    ASSERT_EQ(table.arraySize(), 2);
    const AArray entry = tableAt(table, 0);
    // Fields that were absent from the list are stored in the image as zero bytes, so the reader
    // returns them as "" and 0 although the builder's tables had no such keys.
    EXPECT_EQ(entry.get("name").toStdString(), "");
    EXPECT_EQ(entry.get("spi_max_size").toInt(), 0);
    EXPECT_EQ(entry.get("file_type").toInt(), 0);

    AArray nonEmpty;
    const QString path = writeFile("nine.bin", "9");
    nonEmpty.append(package(9, path));
    logs().clear();
    // One byte is already more than a room of 0, so the same type that passed with an empty file
    // is now refused with the ordinary size message.
    EXPECT_FALSE(method.buildImage(nonEmpty, image));
    EXPECT_EQ(
        logs(),
        (std::vector<std::string>{
            QStringLiteral("file[%1] is greater than 'spi_max_size'").arg(path).toStdString()}));
}

TEST_F(ImageBuilderTest, PathsThatAreNoRegularFilesAreNeverOpened)
{
    // A folder exists and has a size but is no file; a FIFO would block the open and a device
    // link never end.
    const QString folder = dir.filePath("folder.bin"), fifo = dir.filePath("fifo.bin"),
                  link = dir.filePath("null.bin");
    ASSERT_TRUE(kvx::sim::makeFolder(folder));
    ASSERT_TRUE(kvx::sim::makeFifo(fifo));
    ASSERT_TRUE(kvx::sim::makeDeviceLink(link));
    for (const QString &path : {folder, fifo, link}) {
        SCOPED_TRACE(path.toStdString());
        logs().clear();
        AArray list;
        // A regular file comes first, so the expected message has to come from the second entry
        // and the path in it must be the offending one.
        list.append(package(0, writeFile("a.bin", "a")));
        list.append(package(1, path));
        QByteArray image;
        EXPECT_FALSE(method.buildImage(list, image));
        EXPECT_EQ(logs(),
                  (std::vector<std::string>{
                      QStringLiteral("'%1' is not a regular file!").arg(path).toStdString()}));
    }

    // The same for the key file named by the environment.
    method.setParams(AArray());
    // With the parameters emptied above, the key must come from the file this variable names. A
    // FIFO without a writer would make a plain open wait, so the test would hang here instead of
    // failing if the kind of file were not looked at first.
    qputenv(CKVQ5116BurnImageMethod::kImageKeyEnv, QFile::encodeName(fifo));
    logs().clear();
    AArray list;
    list.append(package(0, writeFile("a.bin", "a")));
    QByteArray image;
    EXPECT_FALSE(method.buildImage(list, image));
    EXPECT_EQ(
        logs(),
        (std::vector<std::string>{
            QStringLiteral("Image key file '%1' is not a regular file!").arg(fifo).toStdString()}));
}

TEST_F(ImageBuilderTest, FileThatChangesBetweenThePassesFailsTheBuild)
{
    // A proc file reports size 0 but reads as more bytes: copying what was read would write
    // past the room measured in the first pass.
    AArray list;
    // Type 9 has a room of 0, and the reported size of 0 passes the size test because just a
    // larger size is refused. The mismatch can then show up only when the content is read for
    // copying.
    list.append(package(9, QStringLiteral("/proc/self/status")));
    QByteArray image;
    EXPECT_FALSE(method.buildImage(list, image));
    EXPECT_TRUE(image.isEmpty());
    EXPECT_EQ(logs(),
              (std::vector<std::string>{"'/proc/self/status' changed while building the image!"}));
}

TEST_F(ImageBuilderTest, TimeStampComesFromTheLocalClock)
{
    // Virtual time keeps the stamp fixed between the two builds, however long they really take,
    // until the test advances it.
    kvx::platform::ScopedVirtualClock clock;
    kvx::platform::LocalTime t;
    t.year = 2026;
    t.month = 3;
    t.day = 7;
    t.hour = 21;
    t.minute = 5;
    t.second = 9;
    clock->setLocalTime(t);
    const QByteArray data(10, 'd');
    const QByteArray first = build({{0, data}});
    // The stamp has 19 characters of date and time plus "@0@0", 23 in all, and 41 zero bytes fill
    // the 64-byte field at 44.
    QByteArray expected("2026-03-07 21:05:09@0@0");
    expected.append(QByteArray(64 - expected.size(), '\0'));
    EXPECT_EQ(first.mid(44, 64), expected);

    // A second later only the stamp and the header digest differ.
    clock->advance(1000);
    const QByteArray second = build({{0, data}});
    ASSERT_EQ(first.size(), second.size());
    for (int i = 0; i < first.size(); ++i) {
        // Bytes 8 to 39 are the header digest and 44 to 107 the stamp. The digest has to change as
        // well because the range it covers starts at 40 and includes the stamp. The count at 40 to
        // 43 lies between the two and must stay equal.
        const bool mayDiffer = (i >= 8 && i < 40) || (i >= 44 && i < 108);
        if (!mayDiffer) {
            EXPECT_EQ(first[i], second[i]) << "byte " << i;
        }
    }
    EXPECT_NE(first.mid(8, 32), second.mid(8, 32));
    EXPECT_EQ(second.mid(44, 19), QByteArray("2026-03-07 21:05:10"));
}

TEST_F(ImageBuilderTest, HdcpImageHasTheHeaderAndEntryFields)
{
    QByteArray data(1024, '\0');
    for (int i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>(i * 7);
    // encodeImage replaces the buffer it is given, so the original bytes are kept for the
    // comparisons. The copy shares its storage with data until data is modified.
    const QByteArray raw = data;
    ASSERT_TRUE(method.encodeImage(data, encodeParams("HDCP")));
    const QByteArray &image = data;
    // 256 bytes of header and entry + 1024 of data + 512 of trailer = 1792; the end of the data at
    // 112 is 256 + 1024 = 1280.
    ASSERT_EQ(image.size(), 1792);
    EXPECT_EQ(QByteArray(image.constData(), 8), QByteArray("VQUPIMG\0", 8));
    EXPECT_EQ(u32(image, 40), 1u);
    EXPECT_EQ(u32(image, 108), 0u);
    EXPECT_EQ(u32(image, 112), 1280u);
    EXPECT_EQ(image.mid(116, 12), QByteArray(12, '\0'));
    EXPECT_EQ(image.mid(128, 16), QByteArray("HDCP").append(QByteArray(12, '\0')));
    EXPECT_EQ(u32(image, 144), 256u);
    EXPECT_EQ(u32(image, 148), 1024u);
    EXPECT_EQ(u32(image, 152), 0x480000u);
    EXPECT_EQ(u32(image, 156), 4096u);
    EXPECT_EQ(u32(image, 160), 0xff11u);
    EXPECT_EQ(image.mid(164, 60), QByteArray(60, '\0'));
    // The entry's last 32 bytes, at 128 + 96 = 224, are the digest of the package data alone.
    EXPECT_EQ(image.mid(224, 32), sha(raw));
    EXPECT_EQ(image.mid(256, 1024), raw);
    EXPECT_EQ(image.mid(1280, 256), QByteArray(256, '\0'));
    EXPECT_EQ(image.mid(1536, 256), testKey());
    // The header digest covers 216 bytes from 40 to 255: the rest of the header and the whole
    // entry, including the data digest at 224. The data digest must therefore be in place before
    // this one is computed.
    EXPECT_EQ(image.mid(8, 32), sha(image.mid(40, 216)));
    EXPECT_EQ(method.parseImage(image).arraySize(), 1);
}

TEST_F(ImageBuilderTest, WrapperChoosesKindAndRoomByName)
{
    struct Case {
        const char *name;
        uint32_t fileType;
        uint32_t spiOffset;
        uint32_t room;
    };
    // Names are compared with case: "hdcp" gets no type and no room, unlike "HDCP" in the test
    // above. An unknown name is still accepted and is cut to the 16 bytes of its field, here
    // "A_LONGER_NAME_TH".
    const Case cases[] = {
        {"EDID_Flash", 0xff22, 0, 4096},
        {"USB_DT_SSP", 0xff22, 0, 4096},
        {"USB_DT_SS", 0xff22, 0, 4096},
        {"USB_DT_HS", 0xff22, 0, 4096},
        {"hdcp", 0, 0, 0},
        {"A_LONGER_NAME_THAN_16", 0, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Empty data is the one length that fits all these names, as two of them have a room of 0.
        // The image is then 256 + 0 + 512 = 768 bytes.
        QByteArray data;
        ASSERT_TRUE(method.encodeImage(data, encodeParams(c.name)));
        ASSERT_EQ(data.size(), 768);
        EXPECT_EQ(data.mid(128, 16), QByteArray(c.name).left(16).leftJustified(16, '\0'));
        EXPECT_EQ(u32(data, 152), c.spiOffset);
        EXPECT_EQ(u32(data, 156), c.room);
        EXPECT_EQ(u32(data, 160), c.fileType);
    }
}

TEST_F(ImageBuilderTest, WrapperRefusesWhatItCannotHold)
{
    struct Case {
        const char *name;  // null: no name at all
        int length;
        const char *message;
    };
    const Case cases[] = {
        {nullptr, 4, "Miss name or name is empty!"},
        {"", 4, "Miss name or name is empty!"},
        {"hdcp", 5, "Need more space(size: 5,remain: 0)!"},
        {"HDCP", 4097, "Need more space(size: 4097,remain: 4096)!"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message);
        logs().clear();
        QByteArray data(c.length, 'r');
        const QByteArray before = data;
        EXPECT_FALSE(method.encodeImage(data, encodeParams(c.name)));
        // Unlike buildImage, which clears its output on failure, a refused encodeImage leaves the
        // caller's data as it was.
        EXPECT_EQ(data, before);
        EXPECT_EQ(logs(), (std::vector<std::string>{c.message}));
    }
    QByteArray fits(4096, 'f');
    EXPECT_TRUE(method.encodeImage(fits, encodeParams("EDID_Flash")));
    // Wrapping one package adds 768 bytes to the data whatever its size: header, entry, zero area
    // and key block.
    EXPECT_EQ(fits.size(), 4096 + 768);
}

// Adds the key sources to the builder tests. Its helper drops the parameter key first, since that
// one takes precedence and would hide the file named by the environment.
class ImageKeyTest : public ImageBuilderTest {
protected:
    // Builds with the environment's key only; the log's last message, or "" on success.
    std::string buildWithEnvironment(const QByteArray &fileContent)
    {
        const QString path = writeFile("key", fileContent);
        qputenv(CKVQ5116BurnImageMethod::kImageKeyEnv, QFile::encodeName(path));
        method.setParams(AArray());
        logs().clear();
        QByteArray data("abc");
        AArray params;
        params.set("name", "HDCP");
        const bool ok = method.encodeImage(data, params);
        // Ties result and log together: success must be silent and a failure must leave a message,
        // which the return value relies on when it takes the last one.
        EXPECT_EQ(ok, logs().empty());
        if (ok)
            built = data;
        return ok ? std::string() : logs().back();
    }
    // Set on success alone, so after a failed call it still holds the image of the last successful
    // one.
    QByteArray built;
};

TEST_F(ImageKeyTest, KeyFileHoldsRawBytesOrHexDigits)
{
    const QByteArray key = testKey();
    const QByteArray hex = key.toHex();
    // The accepted lengths are 256, 512, 512, 513 and 514: raw bytes, or hex digits in either case
    // with at most one line end.
    const QByteArray accepted[] = {key, hex, hex.toUpper(), hex + "\n", hex + "\r\n"};
    for (const QByteArray &content : accepted) {
        SCOPED_TRACE(content.size());
        EXPECT_EQ(buildWithEnvironment(content), "");
        EXPECT_EQ(built.right(256), key);
    }

    // Length alone can't decide: hex + "0" has 513 bytes like hex + "\n", and hex + "\n\n" has 514
    // like hex + "\r\n". The "x" variant has the right 512 characters but one is no digit, and a
    // line break inside the digits is refused too.
    const QByteArray rejected[] = {
        key.left(255),
        key + "x",
        hex.left(511),
        hex + "0",
        hex + "\n\n",
        "x" + hex.mid(1),
        hex.left(256) + "\n" + hex.mid(256),
        QByteArray(),
    };
    for (const QByteArray &content : rejected) {
        SCOPED_TRACE(content.size());
        const std::string message = buildWithEnvironment(content);
        EXPECT_NE(message.find("Invalid image key file"), std::string::npos) << message;
    }
}

TEST_F(ImageKeyTest, BuildWithoutKeyFails)
{
    // Removes the key parameter; the expected message also needs the environment variable to be
    // unset at this point.
    method.setParams(AArray());
    AArray list;
    list.append(package(0, writeFile("a.bin", "a")));
    QByteArray image("stale");
    EXPECT_FALSE(method.buildImage(list, image));
    EXPECT_TRUE(image.isEmpty());
    EXPECT_EQ(logs(),
              (std::vector<std::string>{"Miss image key(set 'image-key' or KVXIO_IMAGE_KEY)!"}));

    logs().clear();
    // A variable that names a file which can't be opened is reported as such and not as a missing
    // key. The comparison covers the fixed part of the message only.
    qputenv(CKVQ5116BurnImageMethod::kImageKeyEnv, QFile::encodeName(dir.filePath("no-such-key")));
    EXPECT_FALSE(method.buildImage(list, image));
    ASSERT_EQ(logs().size(), 1u);
    EXPECT_NE(logs()[0].find("Can not open image key file"), std::string::npos);
}

TEST_F(ImageKeyTest, ParameterKeyMustBeHexAndWinsOverTheEnvironment)
{
    // This is a valid raw key of 256 bytes, so the environment could supply a key and the result
    // shows which source was taken.
    const QByteArray other(256, '\x42');
    qputenv(CKVQ5116BurnImageMethod::kImageKeyEnv, QFile::encodeName(writeFile("key", other)));
    AArray params = encodeParams("EDID_Flash");
    QByteArray data("abc");
    ASSERT_TRUE(method.encodeImage(data, params));
    EXPECT_EQ(data.right(256), testKey());

    // 510 digits, 514 digits, 512 characters with two that are no hex digits, and an empty value.
    // The last shows that a key parameter that is present but empty is an error and does not fall
    // back to the valid key file.
    const QByteArray bad[] = {testKey().toHex().left(510), testKey().toHex() + "00",
                              "zz" + testKey().toHex().mid(2), QByteArray()};
    for (const QByteArray &value : bad) {
        logs().clear();
        params.set(CKVQ5116BurnImageMethod::kImageKeyParam, value.constData());
        QByteArray d("abc");
        EXPECT_FALSE(method.encodeImage(d, params));
        EXPECT_EQ(d, QByteArray("abc"));
        EXPECT_EQ(logs(), (std::vector<std::string>{
                              "Invalid image key('image-key' must be 512 hex digits)!"}));
    }
}

}  // namespace
