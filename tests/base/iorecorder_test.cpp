#include "base/iorecorder.h"

#include <gtest/gtest.h>

#include "platform/clock.h"

namespace {

using kvx::platform::LocalTime;
using kvx::platform::ScopedVirtualClock;

// Runs the recorder on a virtual clock that moves only when the test advances it.
class Recorder : public ::testing::Test {
protected:
    Recorder() : clock(0.0) { clock->setLocalTime(LocalTime{2023, 12, 5, 9, 3, 7, 0}); }

    template <class F>
    std::string output(F &&f)
    {
        ::testing::internal::CaptureStdout();
        f();
        return ::testing::internal::GetCapturedStdout();
    }

    ScopedVirtualClock clock;
    CIoRecorder recorder;
};

const std::string P = "[09:03:07][KVX_IO]";

std::string firstLine(const std::string &text) { return text.substr(0, text.find('\n')); }

TEST_F(Recorder, TextLines)
{
    const struct {
        const char *text;
        const char *payload;
    } cases[] = {
        {"Xtimeout", "Error:timeout"},
        {"x", "Error:"},
        {"!low", "Warning:low"},
        {"-step3", "step3"},
        {"Y", "Y"},
        {"", ""},
        {"--x", "-x"},
        {"a\nb\n", "a\nb\n"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(output([&] { recorder.logText(c.text); }), P + c.payload + "\n") << c.text;
    }
    // A number keeps its sign.
    EXPECT_EQ(output([&] { recorder.logNumber(-42); }), P + "-42\n");
    // Bytes that are not UTF-8 come out as U+FFFD.
    EXPECT_EQ(output([&] {
                  recorder.logText("a\xff"
                                   "b");
              }),
              P
                  + "a\xef\xbf\xbd"
                    "b\n");
}

TEST_F(Recorder, BannersAndTiming)
{
    EXPECT_EQ(output([&] { recorder.startRecording("trace.log", false); }),
              P + "***************Start Recording(2023-12-5 9:3:7)***************\n\n");
    EXPECT_EQ(recorder.logFileName(), "trace.log");
    clock->advance(0.5);
    EXPECT_EQ(output([&] { recorder.recordData("A", 1, 0); }),
              P + "Request:\t(0.5  ms)\t0.5\n\n" + P + "\t41 " + std::string(45, ' ')
                  + "\tA\n\n\n");
    clock->advance(1.25);
    EXPECT_EQ(firstLine(output([&] { recorder.recordData("B", 1, 1); })),
              P + "Answer:\t(1.25  ms)\t1.75");
    // Gaps of a million milliseconds or more print in exponent notation, like "%g".
    clock->advance(1000000.0);
    EXPECT_EQ(firstLine(output([&] { recorder.recordData("C", 1, 0); })),
              "[09:19:47][KVX_IO]Request:\t(1e+06  ms)\t1e+06");  // the prefix follows the clock
    // A null name keeps the previous one.
    output([&] { recorder.startRecording(nullptr, false); });
    EXPECT_EQ(recorder.logFileName(), "trace.log");
    clock->setLocalTime(LocalTime{2023, 12, 5, 9, 3, 7, 0});
    EXPECT_EQ(output([&] { recorder.stopRecording(); }),
              P + "***************Stop Recording(2023-12-5 9:3:7)***************\n\n");
}

TEST_F(Recorder, DumpLayout)
{
    output([&] { recorder.startRecording("t.log", false); });
    const std::string header = P + "Request:\t(0  ms)\t0\n\n";
    std::string bytes16;
    for (int i = 0; i < 16; ++i)
        bytes16 += char(0x30 + i);
    const std::string line16 =
        "\t30 31 32 33 34 35 36 37 38 39 3a 3b 3c 3d 3e 3f \t0123456789:;<=>?\n";

    const struct {
        std::string bytes;
        std::string dump;
    } cases[] = {
        {"", P + "\n\n"},
        {"ABC", P + "\t41 42 43 " + std::string(39, ' ') + "\tABC\n\n\n"},
        {bytes16, P + line16 + "\n\n"},
        {bytes16 + "~", P + line16 + "\t7e " + std::string(45, ' ') + "\t~\n\n\n"},
        // Unprintable bytes show as '.', a blank as itself; nothing is decoded as UTF-8.
        {std::string("\x00\x7f\x80\xff \x1f", 6),
         P + "\t00 7f 80 ff 20 1f " + std::string(30, ' ') + "\t.... .\n\n\n"},
        // Newlines in the bytes never break the dump line.
        {"\n\r", P + "\t0a 0d " + std::string(42, ' ') + "\t..\n\n\n"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(output([&] { recorder.recordData(c.bytes.data(), uint32_t(c.bytes.size()), 0); }),
                  header + c.dump)
            << c.bytes.size() << " bytes";
    }
}

TEST(RecorderFormat, NumbersLikeDefaultStreamOutput)
{
    const struct {
        double value;
        const char *text;
    } cases[] = {{0.0, "0"},
                 {0.5, "0.5"},
                 {1.25, "1.25"},
                 {123456.0, "123456"},
                 {1234567.0, "1.23457e+06"},
                 {0.0001, "0.0001"},
                 {0.00001, "1e-05"},
                 {-2.5, "-2.5"}};
    for (const auto &c : cases)
        EXPECT_EQ(kvxFormatG(c.value), c.text);
}

}  // namespace
