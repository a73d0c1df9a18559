/*
 * Pins the exact texts that CIoError builds and which of its fields survive clearing, copying and
 * assigning. The setters turn raw bytes into hex text, and report() joins the stored strings: the
 * short form shows the message alone, the verbose form adds code and source position, then those
 * of detail, commands and reply that are not empty. The source text follows rules of its own:
 * clear() and assignment leave the target's text in place, while a copy starts without one.
 */
#include "base/ioerror.h"

#include <gtest/gtest.h>

namespace {

TEST(IoError, HexTextOfBytes)
{
    CIoError e;
    const unsigned char bytes[] = {0x01, 0xAB, 0x00};
    e.setSendCommands(bytes, 3);
    EXPECT_EQ(e.m_sendCommands, "0x01 0xab 0x00 ");
    const unsigned char reply[] = {0x0A, 0xFF};
    e.setIcResponse(reply, 2);
    EXPECT_EQ(e.m_icResponse, "0x0a 0xff ");
    // A null reply leaves the earlier text standing, whatever the length, while null send commands
    // empty theirs, as checked below.
    e.setIcResponse(nullptr, 5);
    EXPECT_EQ(e.m_icResponse, "0x0a 0xff ");
    e.setSendCommands(bytes, 0);
    EXPECT_EQ(e.m_sendCommands, "");
    e.setSendCommands(nullptr, 7);  // treated as empty, not read
    EXPECT_EQ(e.m_sendCommands, "");
}

TEST(IoError, SourceTextShape)
{
    std::string s = KVX_SOURCE_CODE();
    // Must directly follow the line with the macro, since the expected number is this line's own
    // minus one.
    int line = __LINE__ - 1;
    std::string expect = std::to_string(line) + "\t";
    ASSERT_EQ(s.compare(0, expect.size(), expect), 0) << s;
    // The path starts at "modules/" when the file lies below it; test files do not, so the
    // whole path stays. The function name follows a tab, then the build stamp.
    EXPECT_NE(s.find("\tTestBody\nBuild Time:"), std::string::npos) << s;
    // "Build Time:" then a compiler date ("Dec 15 2023"), a blank and a time ("09:48:52").
    std::string stamp = s.substr(s.find("Build Time:") + 11);
    // 11 characters of date, a blank and 8 of time make 20, so the blank sits at index 11 and the
    // first colon at 14.
    EXPECT_EQ(stamp.size(), 20u) << stamp;
    EXPECT_EQ(stamp[11], ' ');
    EXPECT_EQ(stamp[14], ':');
    // The stamp is that of the unit the failure is recorded in.
    EXPECT_EQ(stamp, std::string(__DATE__) + " " + __TIME__);
    const std::string fromModules =
        kvxSourceText({12, "/src/kvxio/modules/system/io/x/a.cpp", "Jan  2 2001", "03:04:05"}, "f");
    EXPECT_EQ(fromModules, "12\tmodules/system/io/x/a.cpp\tf\nBuild Time:Jan  2 2001 03:04:05");
}

TEST(IoError, ReportShortAndVerbose)
{
    CIoError e;
    e.m_code = 5;
    e.m_message = "Accept response timeout!";
    e.setSourceCode("10\tmodules/p.cpp\tfn\nBuild Time:Dec 15 2023 09:48:52");
    const unsigned char bytes[] = {1, 2, 3};
    e.setSendCommands(bytes, 3);
    EXPECT_EQ(e.report(false), "Error message:Accept response timeout!  ");
    EXPECT_EQ(e.report(true), "Error code: 5\nError message:Accept response timeout!  Source Code: "
                              "10\tmodules/p.cpp\tfn\n"
                              "Build Time:Dec 15 2023 09:48:52\nSend Commands:0x01 0x02 0x03 ");
    // Detail goes between the source text and the commands, and the reply comes last. None of it
    // reaches the short form.
    e.m_detail = "Invalid Param";
    e.setIcResponse(bytes, 1);
    e.m_code = -3;
    EXPECT_EQ(e.report(true), "Error code: -3\nError message:Accept response timeout!  Source "
                              "Code: 10\tmodules/p.cpp\tfn\n"
                              "Build Time:Dec 15 2023 09:48:52\nInvalid Param\nSend Commands:0x01 "
                              "0x02 0x03 \nIC response:0x01 ");
    EXPECT_EQ(e.report(false), "Error message:Accept response timeout!  ");
}

TEST(IoError, ClearKeepsSourceText)
{
    CIoError e;
    e.m_code = 3;
    e.m_message = "m";
    e.m_detail = "d";
    e.setSourceCode("src");
    e.clear();
    EXPECT_EQ(e.m_code, 0);
    EXPECT_EQ(e.report(false), "Error message:  ");
    EXPECT_EQ(e.report(true), "Error code: 0\nError message:  Source Code: src\n");
}

TEST(IoError, CopyDropsAndAssignKeepsSourceText)
{
    CIoError a;
    a.m_code = 7;
    a.m_message = "msg";
    a.m_detail = "det";
    a.m_sendCommands = "s";
    a.m_icResponse = "r";
    a.setSourceCode("source-a");

    CIoError copy(a);
    EXPECT_EQ(copy.m_code, 7);
    EXPECT_EQ(copy.m_message, "msg");
    EXPECT_EQ(copy.m_detail, "det");
    EXPECT_EQ(copy.m_sendCommands, "s");
    EXPECT_EQ(copy.m_icResponse, "r");
    EXPECT_EQ(copy.m_sourceCode, "");

    CIoError b;
    b.setSourceCode("source-b");
    b = a;
    EXPECT_EQ(b.m_message, "msg");
    EXPECT_EQ(b.m_sourceCode, "source-b");

    // Through the reference this is a self-assignment. An operator that emptied its target before
    // reading the source would lose "msg" here.
    CIoError &self = a;
    a = self;
    EXPECT_EQ(a.m_sourceCode, "source-a");
    EXPECT_EQ(a.m_message, "msg");
}

}  // namespace
