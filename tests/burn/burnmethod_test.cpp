// Burn method base: the registry by name, the progress reporting rule and the log sink.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "burn/burnmethod.h"
#include "burn/kvq5116burnimagemethod.h"

namespace {

std::vector<float> &reported()
{
    static std::vector<float> values;
    return values;
}

void recordProgress(float percent) { reported().push_back(percent); }

struct LogRecord {
    std::string text;
    int length = 0;
    bool terminated = false;  // every byte of the buffer after the text is zero
};

std::vector<LogRecord> &logged()
{
    static std::vector<LogRecord> records;
    return records;
}

void recordLog(const char *text, int length)
{
    LogRecord r;
    r.text.assign(text, static_cast<size_t>(length));
    r.length = length;
    r.terminated = true;
    for (int i = length; i < CBurnMethod::kLogBufferSize; ++i)
        r.terminated = r.terminated && text[i] == 0;
    logged().push_back(r);
}

void noBeforeBurn() {}

class BurnMethodTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        CBurnMethod::release(QString());
        reported().clear();
        logged().clear();
        // Any value at an end is always reported: start every test from a last value of 0.
        method.setProgress(0.0f);
        reported().clear();
        method.setIo(nullptr, recordProgress);
        method.setLogCallback(recordLog);
    }
    void TearDown() override { CBurnMethod::release(QString()); }

    CKVQ5116BurnImageMethod method;
};

TEST_F(BurnMethodTest, RegistryKeepsOneMethodPerExactName)
{
    CBurnMethod *image = CBurnMethod::getInstance(QStringLiteral("image"));
    ASSERT_NE(image, nullptr);
    EXPECT_NE(dynamic_cast<CKVQ5116BurnImageMethod *>(image), nullptr);
    EXPECT_EQ(CBurnMethod::getInstance(QStringLiteral("image")), image);

    CBurnMethod *other = CBurnMethod::getInstance(QStringLiteral("Image"));
    EXPECT_NE(other, image);

    // Releasing one name leaves the other; unknown names and an empty registry change nothing.
    CBurnMethod::release(QStringLiteral("Image"));
    CBurnMethod::release(QStringLiteral("never-registered"));
    EXPECT_EQ(CBurnMethod::getInstance(QStringLiteral("image")), image);
    CBurnMethod::release(QString());
    CBurnMethod::release(QString());
}

TEST_F(BurnMethodTest, MethodAfterReleaseHasDefaultFields)
{
    CBurnMethod *old = CBurnMethod::getInstance(QStringLiteral("image"));
    AArray params;
    params.set("encode", true);
    old->setParams(params);
    old->setIo(nullptr, recordProgress);
    old->setLogCallback(recordLog);
    old->setBeforeBurnCallback(noBeforeBurn);

    CBurnMethod::release(QString());
    CBurnMethod *fresh = CBurnMethod::getInstance(QStringLiteral("image"));
    EXPECT_TRUE(fresh->params().isEmpty());
    EXPECT_EQ(fresh->io(), nullptr);
    EXPECT_EQ(fresh->progressCallback(), nullptr);
    EXPECT_EQ(fresh->logCallback(), nullptr);
    EXPECT_EQ(fresh->beforeBurnCallback(), nullptr);
}

TEST_F(BurnMethodTest, DefaultRangeReportsZero)
{
    method.setProgress(0.7f);
    method.setProgress(1.0f);
    EXPECT_EQ(reported(), (std::vector<float>{0.0f, 0.0f}));
}

TEST_F(BurnMethodTest, ProgressMapsThroughRangeAndSubRange)
{
    method.setProgressRange(0, 0.99f);
    method.setProgressSubRange(0, 1);
    method.setProgress(0.5f);
    method.setProgress(1.0f);
    method.setProgressRange(0, 1);
    method.setProgress(1.0f);
    ASSERT_EQ(reported().size(), 3u);
    EXPECT_FLOAT_EQ(reported()[0], 49.5f);
    EXPECT_FLOAT_EQ(reported()[1], 99.0f);
    EXPECT_FLOAT_EQ(reported()[2], 100.0f);

    // A step inside a range: 0.1 + 0.4 * (0.5 + 0.5 * 0.5) = 0.4.
    reported().clear();
    method.setProgress(0.0f);
    method.setProgressRange(0.1, 0.5);
    method.setProgressSubRange(0.5, 1.0);
    method.setProgress(0.5f);
    ASSERT_EQ(reported().size(), 2u);
    EXPECT_FLOAT_EQ(reported()[1], 40.0f);
}

TEST_F(BurnMethodTest, SmallOrBackwardStepsAreDroppedExceptAtTheEnds)
{
    method.setProgressRange(0, 1);
    method.setProgress(0.5f);
    method.setProgress(0.4f);       // backwards
    method.setProgress(0.50005f);   // less than 0.0009 ahead
    method.setProgress(0.501f);     // far enough ahead
    method.setProgress(0.0f);       // an end: always reported
    method.setProgress(0.000005f);  // below the lower end too
    method.setProgress(0.999995f);  // above the upper end
    ASSERT_EQ(reported().size(), 5u);
    EXPECT_FLOAT_EQ(reported()[0], 50.0f);
    EXPECT_FLOAT_EQ(reported()[1], 50.1f);
    EXPECT_FLOAT_EQ(reported()[2], 0.0f);
    EXPECT_FLOAT_EQ(reported()[3], 0.0005f);
    EXPECT_FLOAT_EQ(reported()[4], 99.9995f);
}

TEST_F(BurnMethodTest, LastReportedValueIsSharedAndKeptWithoutCallback)
{
    method.setProgressRange(0, 1);
    method.setIo(nullptr, nullptr);
    method.setProgress(0.3f);  // reported to nobody, but remembered
    EXPECT_FLOAT_EQ(CBurnMethod::lastReportedProgress(), 0.3f);

    CKVQ5116BurnImageMethod other;
    other.setIo(nullptr, recordProgress);
    other.setProgressRange(0, 1);
    other.setProgress(0.3005f);
    EXPECT_TRUE(reported().empty());
    other.setProgress(0.31f);
    EXPECT_EQ(reported().size(), 1u);
}

TEST_F(BurnMethodTest, LogHandsOverUtf8WithItsByteCount)
{
    method.log(QString::fromUtf8("Upgrade 'Prüfung €'...[ok]"));
    ASSERT_EQ(logged().size(), 1u);
    EXPECT_EQ(logged()[0].text, "Upgrade 'Prüfung €'...[ok]");
    EXPECT_EQ(logged()[0].length, static_cast<int>(std::strlen("Upgrade 'Prüfung €'...[ok]")));
    EXPECT_TRUE(logged()[0].terminated);

    method.setLogCallback(nullptr);
    method.log(QStringLiteral("nobody listens"));
    EXPECT_EQ(logged().size(), 1u);
}

TEST_F(BurnMethodTest, LongLogIsCutAtACharacterBoundary)
{
    struct Case {
        int ascii;         // leading 'a' characters
        const char *tail;  // then this text
        int kept;          // bytes handed to the callback
    };
    const Case cases[] = {
        {8000, "", 8000},  {8191, "", 8191},   // fits exactly
        {8192, "", 8191},                      // one byte too many
        {8190, "é", 8190},                     // a 2-byte character across the limit
        {8189, "€", 8189},                     // a 3-byte character across the limit
        {8190, "€", 8190}, {8188, "€", 8191},  // a 3-byte character that just fits
    };
    for (const Case &c : cases) {
        logged().clear();
        const QString message = QString(c.ascii, QLatin1Char('a')) + QString::fromUtf8(c.tail);
        method.log(message);
        ASSERT_EQ(logged().size(), 1u);
        const LogRecord &r = logged()[0];
        EXPECT_EQ(r.length, c.kept) << c.ascii << c.tail;
        EXPECT_TRUE(r.terminated) << c.ascii << c.tail;
        EXPECT_EQ(QByteArray::fromStdString(r.text), message.toUtf8().left(c.kept));
    }
}

TEST_F(BurnMethodTest, ShortLogAfterLongOneLeavesNoOldBytes)
{
    method.log(QString(8191, QLatin1Char('x')));
    method.log(QStringLiteral("ok"));
    ASSERT_EQ(logged().size(), 2u);
    EXPECT_EQ(logged()[1].text, "ok");
    EXPECT_TRUE(logged()[1].terminated);
}

}  // namespace
