// The two internal burns no export reaches directly: an EDID area and a USB-descriptor file, each
// wrapped into a one-package image and burned through the method "image".
#include "at_fixture.h"

#include <QFile>
#include <QTemporaryDir>

#include <cstdlib>
#include <string>

using namespace kvx::attest;

namespace {

class DescriptorBurn : public AtTest {
protected:
    void SetUp() override
    {
        AtTest::SetUp();
        ASSERT_TRUE(m_dir.isValid());
        setenv("KVXIO_IMAGE_KEY", KVXIO_TEST_DATA_DIR "/burn/test-image-key.hex", 1);
        ASSERT_EQ(openPort(), KVXIO_OK);
    }

    std::string file(const QByteArray &bytes)
    {
        const QString path = m_dir.filePath(QStringLiteral("f%1.bin").arg(m_files++));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path.toStdString();
    }

    static QByteArray descriptor(int namedType, int size = 144)
    {
        QByteArray d(size, '\x5A');
        d.replace(0, 4, "USBD");
        d[8] = char(namedType);
        return d;
    }

    QTemporaryDir m_dir;
    int m_files = 0;
};

}  // namespace

TEST_F(DescriptorBurn, TheFileNamesItsOwnKindOverTheCaller)
{
    const struct {
        int namedType;  // byte 8 of the file
        int callerType;
        const char *package;
    } cases[] = {
        {2, 1, "USB_DT_SS"}, {0, 3, "USB_DT_SSP"}, {1, 9, "USB_DT_HS"}, {7, 2, "USB_DT_SS"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.package);
        const QByteArray bytes = descriptor(c.namedType);
        ASSERT_EQ(kvx_burnUSBDesription(file(bytes).c_str(), c.callerType), KVXIO_OK);
        const auto flash = bridge().flash();
        ASSERT_EQ(flash.count(c.package), 1u);
        EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(flash.at(c.package).data()), 144),
                  bytes);
    }
}

TEST_F(DescriptorBurn, UnusableFilesAndKinds)
{
    EXPECT_EQ(kvx_burnUSBDesription(file(descriptor(1, 143)).c_str(), 1), KVXIO_FILE_ERROR);
    QByteArray wrongMagic = descriptor(1);
    wrongMagic[0] = 'X';
    EXPECT_EQ(kvx_burnUSBDesription(file(wrongMagic).c_str(), 1), KVXIO_FILE_ERROR);
    EXPECT_EQ(kvx_burnUSBDesription("", 1), KVXIO_FILE_ERROR);
    // No kind from the file or the caller: the wrapper refuses the empty name.
    EXPECT_EQ(kvx_burnUSBDesription(file(descriptor(0)).c_str(), 0), KVXIO_BURN_FAILED);
    EXPECT_TRUE(bridge().flash().empty());
}

TEST_F(DescriptorBurn, AnEdidAreaIsBurnedAsEdidFlash)
{
    const Bytes edid = pattern(256);
    ASSERT_EQ(kvx_burnEDIDFlash(edid.data(), uint32_t(edid.size())), KVXIO_OK);
    EXPECT_EQ(bridge().flash().at("EDID_Flash"), edid);
    // More than the package's room.
    const Bytes big(4097, 1);
    EXPECT_EQ(kvx_burnEDIDFlash(big.data(), uint32_t(big.size())), KVXIO_BURN_FAILED);
}

TEST_F(DescriptorBurn, AnEdidCountBeyondAByteArrayIsRefused)
{
    // 32 bytes and a zero: a count taken for negative would read them as a text and burn them.
    Bytes area(32, 1);
    area.push_back(0);
    EXPECT_EQ(kvx_burnEDIDFlash(area.data(), 0x80000000u), KVXIO_BURN_FAILED);
    EXPECT_TRUE(bridge().flash().empty());
}
