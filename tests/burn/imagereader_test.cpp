// Reading and checking upgrade images: round trips through the builders, one rejection per
// check, crafted entries outside the file, USB identities and the customer version.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "burntest.h"

using namespace burntest;

namespace {

// A USB_INFO package of the given length with the pairs (0x1001+k, 0x2001+k) at 898 + 4k.
QByteArray usbInfo(int length)
{
    // Filler that is neither zero nor part of a pair, so bytes read from a wrong place do not look
    // like an expected identity.
    QByteArray data(length, '\x5a');
    for (int k = 0; k < 3; ++k) {
        // A pair is written only if all 4 bytes fit. With length 905 the first ends at 902 and is
        // written, while the second would end at 906 and is left out.
        if (898 + 4 * k + 4 > length)
            break;
        // Both halves are stored low byte first: 01 10 reads as 0x1001 and 01 20 as 0x2001.
        data[898 + 4 * k] = static_cast<char>(0x01 + k);
        data[899 + 4 * k] = 0x10;
        data[900 + 4 * k] = static_cast<char>(0x01 + k);
        data[901 + 4 * k] = 0x20;
    }
    return data;
}

std::vector<std::pair<int, int>> pairs(const AArray &ids)
{
    // Keeps the order and any duplicates, which the tests rely on when they compare or count the
    // identities. Elements must be tables, as m_table is used without a test.
    std::vector<std::pair<int, int>> out;
    for (int i = 0; i < ids.arraySize(); ++i) {
        const AArray::Value v = ids.get(i);
        out.emplace_back(v.m_table->get("vid").toInt(), v.m_table->get("pid").toInt());
    }
    return out;
}

// A one-package image made by hand, without the builders: header, entry, data, then a trailer
// (normally the 256 zero bytes and the key block) of the given length.
QByteArray rawImage(const QByteArray &name, const QByteArray &data, int trailer = 512)
{
    QByteArray image(256 + data.size() + trailer, '\0');
    // Copies 8 bytes from a 7-character literal, so its terminating zero becomes the eighth magic
    // byte.
    std::memcpy(image.data(), "VQUPIMG", 8);
    setU32(image, 40, 1);
    // The end of the data, without the trailer. The reader expects the file to be 512 bytes longer
    // than this, so a trailer of another length makes an image with a wrong size.
    setU32(image, 112, static_cast<uint32_t>(256 + data.size()));
    // Replaces as many bytes as the name has, which keeps the later offsets in place. The name
    // must not exceed the 16 bytes of its field.
    image.replace(128, name.size(), name);
    setU32(image, 128 + 16, 256);
    setU32(image, 128 + 20, static_cast<uint32_t>(data.size()));
    setU32(image, 128 + 24, 0x1000);
    setU32(image, 128 + 28, 0xffffffffu);
    setU32(image, 128 + 32, 0xff00);
    image.replace(128 + 96, 32, sha(data));
    image.replace(256, data.size(), data);
    // Must stay the last step, as the header digest covers the count, the size and the entry
    // written above, including the data digest.
    rehashHeader(image);
    return image;
}

// Gives the reader tests a good image to damage and one way to expect a rejection. Header and
// entries are covered by a digest, so a test that edits them and aims at a later check has to call
// rehashHeader afterwards.
class ImageReaderTest : public BurnTest {
protected:
    // Three packages: SW_CFG (10 bytes), USER_DEFAULT (20 bytes), USB_INFO (910 bytes).
    QByteArray threePackages()
    {
        return build({{0, QByteArray(10, '\x11')}, {1, QByteArray(20, '\x22')}, {3, usbInfo(910)}});
    }

    // Parses and expects a rejection with exactly this one message.
    void expectRejected(const QByteArray &image, const std::string &message)
    {
        // Messages from building the image or from an earlier case would spoil the count below.
        // That count is an ASSERT because the line after it indexes the first message.
        logs().clear();
        EXPECT_TRUE(method.parseImage(image).isEmpty());
        ASSERT_EQ(logs().size(), 1u) << message;
        EXPECT_EQ(logs()[0], message);
    }
};

TEST_F(ImageReaderTest, BuiltImagesReadBackPackageByPackage)
{
    const QByteArray image = threePackages();
    const AArray table = method.parseImage(image);
    ASSERT_EQ(table.arraySize(), 3);
    EXPECT_TRUE(logs().empty());
    const char *names[] = {"SW_CFG", "USER_DEFAULT", "USB_INFO"};
    const int sizes[] = {10, 20, 910};
    // Header plus three entries, 4 * 128 = 512. The packages then start at 512, 522 and 542 as the
    // sizes 10 and 20 are added.
    int offset = 128 * 4;
    for (int i = 0; i < 3; ++i) {
        const AArray p = tableAt(table, i);
        EXPECT_EQ(p.get("name").toStdString(), names[i]);
        EXPECT_EQ(p.get("offset").toInt(), offset);
        EXPECT_EQ(p.get("size").toInt(), sizes[i]);
        EXPECT_EQ(p.get("spi_offset").toInt(), 0);
        EXPECT_EQ(p.get("spi_max_size").toInt(), 4096);
        EXPECT_EQ(p.get("file_type").toInt(), 0xff22);
        EXPECT_TRUE(p.get("file_type").isInt());
        offset += sizes[i];
    }

    // One package, made by the wrapper.
    QByteArray one(100, 'k');
    AArray params = keyParams();
    params.set("name", "HDCP");
    ASSERT_TRUE(method.encodeImage(one, params));
    const AArray single = method.parseImage(one);
    ASSERT_EQ(single.arraySize(), 1);
    const AArray p = tableAt(single, 0);
    EXPECT_EQ(p.get("name").toStdString(), "HDCP");
    EXPECT_EQ(p.get("offset").toInt(), 256);
    EXPECT_EQ(p.get("size").toInt(), 100);
    EXPECT_EQ(p.get("spi_offset").toInt(), 0x480000);
    EXPECT_EQ(p.get("file_type").toInt(), 0xff11);
}

TEST_F(ImageReaderTest, EachCheckRejectsWithItsMessage)
{
    const QByteArray good = threePackages();
    ASSERT_FALSE(method.parseImage(good).isEmpty());
    // Offset field of the second entry, at 128 + 128 + 16; its value is 512 + 10 = 522. It is read
    // before the cases run and captured by value.
    const int userData = static_cast<int>(u32(good, 128 + 128 + 16));

    struct Case {
        const char *what;
        std::function<void(QByteArray &)> change;
        const char *message;
    };
    // The changes are not rehashed, so the count, table and size messages also show that those
    // checks come before the header digest. In the last case only package data changes, which the
    // header digest does not cover, so the package's own digest has to catch it.
    const Case cases[] = {
        {"magic with a non-zero eighth byte", [](QByteArray &b) { b[7] = 'X'; },
         "Invalid img file(magic code is wrong)!"},
        {"magic of six characters", [](QByteArray &b) { b[6] = 0; },
         "Invalid img file(magic code is wrong)!"},
        {"count 0", [](QByteArray &b) { setU32(b, 40, 0); },
         "Invalid img file(number of packages is wrong)!"},
        {"count negative", [](QByteArray &b) { setU32(b, 40, 0x80000000u); },
         "Invalid img file(number of packages is wrong)!"},
        {"count far beyond the file", [](QByteArray &b) { setU32(b, 40, 0x7fffffffu); },
         "Invalid img file(package table is out of the file)!"},
        {"table one entry past the file",
         [](QByteArray &b) { setU32(b, 40, static_cast<uint32_t>(b.size() / 128)); },
         "Invalid img file(package table is out of the file)!"},
        {"one byte longer", [](QByteArray &b) { b.append('\0'); },
         "Invalid img file(image size is wrong)!"},
        {"one byte shorter", [](QByteArray &b) { b.chop(1); },
         "Invalid img file(image size is wrong)!"},
        {"reserved byte of an entry", [](QByteArray &b) { b[128 + 128 + 50] = 1; },
         "Invalid img file(image header hash is wrong)!"},
        {"time stamp", [](QByteArray &b) { b[50] = static_cast<char>(b[50] ^ 1); },
         "Invalid img file(image header hash is wrong)!"},
        {"data of the second package", [userData](QByteArray &b) { b[userData + 3] = 0; },
         "Invalid img file('USER_DEFAULT' header hash is wrong)!"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh copy for each case, so that the changes do not add up.
        QByteArray image = good;
        c.change(image);
        expectRejected(image, c.message);
    }
}

TEST_F(ImageReaderTest, HandMadeImageIsAccepted)
{
    const QByteArray data = QByteArrayLiteral("firmware bytes");
    // Made without the builders, so an error shared by builder and reader can't cancel itself out
    // here. The stamp and the key block are zeros, which the reader accepts.
    const AArray table = method.parseImage(rawImage("SW_CFG", data));
    ASSERT_EQ(table.arraySize(), 1);
    const AArray p = tableAt(table, 0);
    EXPECT_EQ(p.get("name").toStdString(), "SW_CFG");
    EXPECT_EQ(p.get("offset").toInt(), 256);
    EXPECT_EQ(p.get("size").toInt(), data.size());
    EXPECT_EQ(p.get("spi_offset").toInt(), 0x1000);
    EXPECT_EQ(p.get("spi_max_size").toInt(), -1);  // unsigned fields are kept as signed ints
    EXPECT_EQ(p.get("file_type").toInt(), 0xff00);

    // A name of all 16 characters has no zero byte after it.
    const AArray full = method.parseImage(rawImage("ABCDEFGHIJKLMNOP", data));
    ASSERT_EQ(full.arraySize(), 1);
    EXPECT_EQ(tableAt(full, 0).get("name").toStdString(), "ABCDEFGHIJKLMNOP");
}

TEST_F(ImageReaderTest, SizeFieldThatWrapsIsRejected)
{
    // A 300-byte file whose size field claims nearly 4 GiB: S + 512 is the length only when
    // computed in 32 bits.
    QByteArray image = rawImage("SW_CFG", QByteArray(44, 'd'), 0);
    ASSERT_EQ(image.size(), 300);
    // 300 is 0x12c, so the field becomes 0xffffff2c. Adding 512 gives 0x10000012c, and its low 32
    // bits are 300 again, the real length.
    setU32(image, 112, 0xfffffe00u + 300u);
    // With the digest corrected, the size is the one thing wrong with the header.
    rehashHeader(image);
    expectRejected(image, "Invalid img file(image size is wrong)!");
}

TEST_F(ImageReaderTest, TruncatedHeadersFailTheCheckThatReadsThem)
{
    const QByteArray good = threePackages();
    expectRejected(QByteArray(), "Invalid img file(magic code is wrong)!");
    expectRejected(good.left(7), "Invalid img file(magic code is wrong)!");
    // 42 bytes end inside the count at 40 to 43, and 114 bytes inside the size at 112 to 115. The
    // second case also fixes the order: a table of three entries ends at 512, beyond the 114
    // bytes, yet the size check is the one that must report.
    expectRejected(good.left(42), "Invalid img file(number of packages is wrong)!");
    expectRejected(good.left(114), "Invalid img file(image size is wrong)!");
}

TEST_F(ImageReaderTest, BytesAfterTheDataAreNotChecked)
{
    QByteArray image = threePackages();
    const int end = static_cast<int>(u32(image, 112));
    image[end + 10] = 1;                                                          // the zero area
    // XOR with a non-zero value changes the byte whatever it was. Neither this byte nor the one in
    // the zero area is covered by the header digest or a package digest.
    image[image.size() - 1] = static_cast<char>(image[image.size() - 1] ^ 0x55);  // the key block
    EXPECT_EQ(method.parseImage(image).arraySize(), 3);
    EXPECT_TRUE(logs().empty());
}

TEST_F(ImageReaderTest, PackageOutsideTheFileIsRejectedAfterItsDigestMatches)
{
    const QByteArray good = threePackages();
    const int entry = 128 + 128;  // USER_DEFAULT
    struct Case {
        const char *what;
        uint32_t offset;
        uint32_t size;
    };
    const uint32_t length = static_cast<uint32_t>(good.size());
    // The length is 1964. The first case ends at 1959 + 20 = 1979. 0x7ffffff0 + 0x20 is
    // 0x80000010, negative as a signed int, and 0xfffffff0 + 0x20 wraps to 0x10, which would look
    // like an end well inside the file.
    const Case cases[] = {
        {"runs past the end", length - 5, 20},
        {"starts past the end", length + 100, 1},
        {"sum overflows 32 bits as signed", 0x7ffffff0u, 0x20},
        {"sum overflows 32 bits as unsigned", 0xfffffff0u, 0x20},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QByteArray image = good;
        setU32(image, entry + 16, c.offset);
        setU32(image, entry + 20, c.size);
        // The digest of the part inside the file, so that only the bounds check can catch it.
        const uint64_t begin = std::min<uint64_t>(c.offset, length);
        // The sum is taken in 64 bits so that it can't wrap here as well. In the first case the
        // part inside is the 5 bytes from 1959 to 1963; in the other three begin and end are both
        // 1964, so the digest is that of no bytes.
        const uint64_t end = std::min<uint64_t>(uint64_t(c.offset) + c.size, length);
        image.replace(entry + 96, 32,
                      sha(good.mid(static_cast<int>(begin), static_cast<int>(end - begin))));
        // The entry lies in the range of the header digest, which would otherwise fail before the
        // package is looked at.
        rehashHeader(image);
        expectRejected(image, "Invalid bin file(missing data of 'USER_DEFAULT')!");
    }
}

TEST_F(ImageReaderTest, UsbIdsOfAnEarlierPackageStayWhenALaterOneFails)
{
    QByteArray image =
        build({{0, QByteArray(10, '\x11')}, {3, usbInfo(910)}, {1, QByteArray(20, '\x22')}});
    const int third = 128 + 2 * 128;
    // Leaves 4 of the 20 bytes inside the file, and the digest below is made from just those. The
    // package then fails on its bounds, after USB_INFO in second place has been read.
    setU32(image, third + 16, static_cast<uint32_t>(image.size()) - 4);
    image.replace(third + 96, 32, sha(image.right(4)));
    rehashHeader(image);
    expectRejected(image, "Invalid bin file(missing data of 'USER_DEFAULT')!");
    // The rejected parse returns an empty table, but the identities it had already gathered remain
    // in the method.
    EXPECT_EQ(pairs(method.usbIds()), (std::vector<std::pair<int, int>>{
                                          {0x1001, 0x2001}, {0x1002, 0x2002}, {0x1003, 0x2003}}));
}

TEST_F(ImageReaderTest, UsbInfoOutsideTheFileIsNotRead)
{
    // The USB_INFO entry points 100 bytes before the end: its pairs would lie past the file.
    QByteArray image = build({{0, QByteArray(10, '\x11')}, {3, usbInfo(910)}});
    const int second = 128 + 128;
    // The entry still claims 910 bytes with only 100 left, and the first pair would start at 898.
    // No identities may appear, so the bounds must be tested before the pairs are read.
    setU32(image, second + 16, static_cast<uint32_t>(image.size()) - 100);
    image.replace(second + 96, 32, sha(image.right(100)));
    rehashHeader(image);
    expectRejected(image, "Invalid bin file(missing data of 'USB_INFO')!");
    EXPECT_EQ(method.usbIds().arraySize(), 0);
}

TEST_F(ImageReaderTest, ShortUsbInfoAddsOnlyThePairsInsideIt)
{
    struct Case {
        int length;
        size_t pairs;
    };
    // The three pairs end at 902, 906 and 910, and the lengths sit on both sides of these limits:
    // 905 still gives one pair and 909 two. 4096 shows that a longer package does not yield more
    // than three.
    const Case cases[] = {{0, 0}, {901, 0}, {902, 1}, {905, 1}, {909, 2}, {910, 3}, {4096, 3}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.length);
        // Identities add up over the parses of one object, so a new one per case keeps the counts
        // apart.
        CKVQ5116BurnImageMethod fresh;
        fresh.setParams(keyParams());
        // The USB_INFO package is last, so its bytes end where the zero area starts.
        const QByteArray image = build({{0, QByteArray(3, 'a')}, {3, usbInfo(c.length)}});
        EXPECT_EQ(fresh.parseImage(image).arraySize(), 2);
        EXPECT_EQ(pairs(fresh.usbIds()).size(), c.pairs);
    }
}

// Fills the output with '#' before each test, so a write by getCustomerVersion can be seen as well
// as its absence. The test packages contain no '#', which would be mistaken for untouched bytes.
class CustomerVersionTest : public ImageReaderTest {
protected:
    void SetUp() override
    {
        ImageReaderTest::SetUp();
        std::memset(output, '#', sizeof(output));
    }

    bool read(const QByteArray &image)
    {
        // The method receives no size for the output. The caller has to provide 4096 bytes, the
        // most it copies.
        return method.getCustomerVersion(image.constData(), static_cast<uint32_t>(image.size()),
                                         output);
    }

    bool untouched() const
    {
        for (char c : output) {
            if (c != '#')
                return false;
        }
        return true;
    }

    // Larger than the 4096 bytes that may be copied, so a write just past the limit lands in the
    // array and is seen as a changed '#'.
    char output[5000];
};

TEST_F(CustomerVersionTest, CopiesTheCustomerVersionPackage)
{
    // The version package stands in the middle, so it has to be found by its name and not by its
    // position.
    const QByteArray image =
        build({{3, usbInfo(910)}, {7, QByteArrayLiteral("CV-2.01")}, {0, QByteArray(9, 'z')}});
    ASSERT_TRUE(read(image));
    EXPECT_EQ(QByteArray(output, 7), QByteArrayLiteral("CV-2.01"));
    // Exactly the 7 package bytes are copied and no terminating zero follows, so the output can't
    // be used as a C string as it is.
    EXPECT_EQ(output[7], '#');
    EXPECT_TRUE(logs().empty());

    // Every read parses the image again and adds its identities again.
    ASSERT_TRUE(read(image));
    // Three pairs from each of the two reads make 6; duplicates are not removed.
    EXPECT_EQ(pairs(method.usbIds()).size(), 6u);
}

TEST_F(CustomerVersionTest, FailsWithoutWritingWhenThereIsNothingToCopy)
{
    EXPECT_FALSE(read(build({{0, QByteArray(9, 'z')}})));  // no such package
    EXPECT_FALSE(read(build({{7, QByteArray()}})));        // an empty one
    // A valid image with no version or an empty one returns false without a message. The 7 bytes
    // tried next fail on the magic code, and that does log.
    EXPECT_TRUE(logs().empty());
    EXPECT_FALSE(read(QByteArrayLiteral("VQUPIMG")));  // no image
    EXPECT_EQ(logs().size(), 1u);
    EXPECT_FALSE(method.getCustomerVersion(nullptr, 100, output));
    EXPECT_TRUE(untouched());
}

TEST_F(CustomerVersionTest, PackageLargerThanTheOutputFails)
{
    // Builders limit a package to 4096 bytes; a crafted image may hold a larger one.
    QByteArray image = rawImage("CUSTOMER_VER", QByteArray(4097, 'v'));
    // The reader accepts the 4097 bytes, as the 4096 limit belongs to the copy. The refusal below
    // therefore comes from getCustomerVersion and not from the parse.
    ASSERT_EQ(method.parseImage(image).arraySize(), 1);

    logs().clear();
    EXPECT_FALSE(read(image));
    EXPECT_TRUE(untouched());
    ASSERT_EQ(logs().size(), 1u);
    EXPECT_EQ(logs()[0], "Need more space(size: 4097,remain: 4096)!");

    // 4096 bytes fit.
    image = build({{7, QByteArray(4096, 'w')}});
    EXPECT_TRUE(read(image));
    EXPECT_EQ(QByteArray(output, 4096), QByteArray(4096, 'w'));
    // The first byte after the largest allowed copy is still '#', so a full package adds nothing
    // behind its data either.
    EXPECT_EQ(output[4096], '#');
}

}  // namespace
