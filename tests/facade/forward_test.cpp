// Forwarded protocol operations: the no-protocol rule for every one of them, the arguments that
// the facade narrows or adds on the way, and the hand-out of the protocol's DMA status tree.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "protocol/iodmastatus.h"
#include "facade/ioinstance.h"
#include "sim/fake_protocol.h"

// Runs each forwarder on an instance that never gets a protocol. The outcome must be the failure
// value of its return type, together with one fixed text on stderr and one in the error record.
TEST(FacadeForward, NoProtocolRuleForEveryForwarder)
{
    CIoInstance io("forward-none");
    uint8_t buffer[8] = {0};
    uint32_t words[2] = {0, 0};
    uint32_t length = 8;
    uint64_t values[2] = {0, 0};
    int64_t first = 0;
    // The return types differ, so each lambda reduces its result to "did something succeed":
    // counts are compared with 0, texts and lists tested for being empty, pointers compared with
    // nullptr. A new forwarder needs its own row here to be covered.
    const std::vector<std::pair<const char *, std::function<bool()>>> ops = {
        {"sendBytes", [&] { return io.sendBytes(buffer, 1); }},
        {"acceptBytes", [&] { return io.acceptBytes(buffer, 1) != 0; }},
        {"readData", [&] { return io.readData(buffer, 1) != 0; }},
        {"writeData", [&] { return io.writeData(buffer, 1); }},
        {"maskWriteBytes", [&] { return io.maskWriteBytes(0, buffer, buffer, 1, 'D'); }},
        {"portRead", [&] { return io.portRead(0, words, 1, 0); }},
        {"portWrite", [&] { return io.portWrite(0, words, 1, 0); }},
        {"readICMSram", [&] { return io.readICMSram(words, 1, 2, 0, 1); }},
        {"writeICMSram", [&] { return io.writeICMSram(words, 1, 2, 0, 1); }},
        {"getICMSramInfo", [&] { return io.getICMSramInfo(buffer); }},
        {"MultiWrite", [&] { return io.MultiWrite(words, words, 1); }},
        {"MultiRead", [&] { return io.MultiRead(words, words, 1); }},
        {"readAPTable", [&] { return io.readAPTable(1, 2, buffer); }},
        {"writeAPTable", [&] { return io.writeAPTable(1, 2, buffer); }},
        {"readAPTableEx", [&] { return io.readAPTableEx(1, 0, 0, 0, 0, 0, buffer); }},
        {"writeAPTableEx", [&] { return io.writeAPTableEx(1, 0, 0, 0, 0, 0, buffer); }},
        {"readSystemInfo", [&] { return io.readSystemInfo(buffer, 1); }},
        {"setSystemParameterByte", [&] { return io.setSystemParameterByte(1); }},
        {"setSystemParameterByte2", [&] { return io.setSystemParameterByte2(1); }},
        {"getAllPCBNames", [&] { return !io.getAllPCBNames().empty(); }},
        {"readPCBParaValue", [&] { return !io.readPCBParaValue("x").empty(); }},
        {"StartBusMonitor", [&] { return io.StartBusMonitor(words, 1); }},
        {"StopBusMonitor", [&] { return io.StopBusMonitor(words, 1); }},
        {"BW_Check_Start", [&] { return io.BW_Check_Start(1, 0, 1, buffer); }},
        {"BW_Check_Get_Info", [&] { return io.BW_Check_Get_Info(1, nullptr); }},
        {"BW_Check_Stop", [&] { return io.BW_Check_Stop(); }},
        {"BW_Check_Get_Status", [&] { return io.BW_Check_Get_Status() != 0; }},
        {"query_set_info", [&] { return !io.query_set_info(1).empty(); }},
        {"getDMAStatus", [&] { return io.getDMAStatus(1, 2, 3) != nullptr; }},
        {"alloc_ddr_memory", [&] { return io.alloc_ddr_memory(16, words) != 0; }},
        {"free_ddr_memory", [&] { return io.free_ddr_memory(); }},
        {"request_ddr_memory", [&] { return io.request_ddr_memory(16); }},
        {"MCMeasureRun", [&] { return io.MCMeasureRun(buffer, 1); }},
        {"MCMeasureStop", [&] { return io.MCMeasureStop(); }},
        {"sendRawCommand", [&] { return io.sendRawCommand(buffer, 1, buffer, &length); }},
        {"sendStxCode07", [&] { return io.sendStxCode07("abc"); }},
        {"sendStxCode08", [&] { return io.sendStxCode08("abc"); }},
        {"sendTextCommand", [&] { return io.sendTextCommand("x", buffer, sizeof buffer); }},
        {"reserved1", [&] { return io.reserved1(1, 2, buffer, 1); }},
        {"reserved2", [&] { return io.reserved2(1, 2, buffer, 1); }},
        // The device-file, counter, target and cable forwarders follow the rule too.
        {"copyFile", [&] { return io.copyFile("a", "b"); }},
        {"getFileSize", [&] { return io.getFileSize("a") != 0; }},
        {"readFile", [&] { return io.readFile("a", 0, 1, buffer); }},
        {"writeFile", [&] { return io.writeFile("a", 0, 1, buffer); }},
        {"CounterRun", [&] { return io.CounterRun(1, 0); }},
        {"CounterGetInfo", [&] { return io.CounterGetInfo(values, 2, &first); }},
        {"CounterStop", [&] { return io.CounterStop(); }},
        {"readTargetWords", [&] { return io.readTargetWords(1, 0, words, 1); }},
        {"writeTargetWords", [&] { return io.writeTargetWords(1, 0, words, 1); }},
        {"sendTargetBytes", [&] { return io.sendTargetBytes(1, buffer, 1, buffer) != 0; }},
        {"sendFile", [&] { return io.sendFile("a", 1, nullptr); }},
        {"iRealOneCableRead", [&] { return io.iRealOneCableRead(1, 0, words, 1, 0); }},
        {"iRealOneCableWrite", [&] { return io.iRealOneCableWrite(1, 0, words, 1, 0); }},
    };
    for (const auto &op : ops) {
        // One instance serves the whole table. Without this reset, the detail left by the previous
        // forwarder would satisfy the check for one that sets nothing.
        io.m_error.m_detail.clear();
        testing::internal::CaptureStderr();
        EXPECT_FALSE(op.second()) << op.first;
        // The whole captured text is compared, so a forwarder that reports twice, or adds a line
        // break, fails as well.
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "m_protocol is null") << op.first;
        EXPECT_EQ(io.m_error.m_detail, "protocol is null") << op.first;
        // Only the detail text is set; the numeric code stays 0.
        EXPECT_EQ(io.m_error.m_code, 0) << op.first;
    }
}

// All calls go to one recording protocol, and the record is compared as a whole near the end.
// Order therefore matters, and a call that the facade refuses must leave no entry.
TEST(FacadeForward, ArgumentsOnTheWay)
{
    CIoInstance io("forward-args");
    // The pointer is kept to inspect the record; the object itself is handed to the facade, and
    // the test does not delete it.
    auto *proto = new FakeProtocol;
    io.installProtocol(proto, PROTOCOL_TYPE_TV_ROS_CMDV2);
    uint8_t buffer[4] = {0};
    uint32_t words[2] = {0, 0};

    // The facade adds a chip argument derived from m_chipId: the record expects 1 for chips 46 and
    // 39 but 0 for chip 54. The leading 7, 8 and 9 just tell the three calls apart.
    io.m_chipId = 46;
    EXPECT_TRUE(io.writeAPTableEx(7, 0, 0, 0, 0, 0, buffer));
    io.m_chipId = 54;
    EXPECT_TRUE(io.writeAPTableEx(8, 0, 0, 0, 0, 0, buffer));
    io.m_chipId = 39;
    EXPECT_TRUE(io.writeAPTableEx(9, 0, 0, 0, 0, 0, buffer));
    // A null buffer: false without a call and without a message.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(io.writeAPTableEx(10, 0, 0, 0, 0, 0, nullptr));
    EXPECT_FALSE(io.readAPTableEx(10, 0, 0, 0, 0, 0, nullptr));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(io.readAPTableEx(11, 1, 2, 3, 4, 5, buffer));

    // Narrowed to a byte: 0x107 arrives as 7. Both setters end in the same protocol method, hence
    // two equal entries in the record.
    EXPECT_TRUE(io.setSystemParameterByte(0x107));
    EXPECT_TRUE(io.setSystemParameterByte2(7));
    // The short form's size is 16 bits: a larger one is refused, not cut.
    EXPECT_FALSE(io.readAPTable(1, 0x10005, buffer));
    // Cut to 16 bits, 0x10005 would be 5, the size used by the valid call that follows. A cut
    // instead of a refusal would thus show as a second "readAPTable 1 5" entry.
    EXPECT_EQ(io.m_error.m_code, 2);
    EXPECT_TRUE(io.readAPTable(1, 5, buffer));
    // The length is narrowed to a byte: 0x1FF arrives as 255.
    EXPECT_TRUE(io.readSystemInfo(buffer, 0x1FF));
    // The outer arguments lose their upper bits, 0x102 becoming 2 and 0x203 becoming 3, while
    // 0x1234 passes in full as 4660.
    EXPECT_TRUE(io.BW_Check_Start(0x102, 0x1234, 0x203, buffer));
    // The last argument, 0xFF, has no counterpart in the recorded call; the same goes for the 99
    // given to readICMSram below.
    EXPECT_TRUE(io.portRead(0x40, words, 2, 0xFF));
    EXPECT_TRUE(io.readICMSram(words, 1, 2, 99, 3));
    EXPECT_TRUE(io.sendFile("f.bin", 0x101, nullptr));
    // 0x10050 arrives as 0x50, which is 80, and the final 9 does not appear in the record.
    EXPECT_TRUE(io.iRealOneCableRead(0x10050, 0x80, words, 2, 9));

    EXPECT_EQ(proto->calls, (std::vector<std::string>{
                                "writeAPTableEx 7 chip 1",
                                "writeAPTableEx 8 chip 0",
                                "writeAPTableEx 9 chip 1",
                                "readAPTableEx 11 1 2 3 4 5",
                                "setSystemParameterByte 7",
                                "setSystemParameterByte 7",
                                "readAPTable 1 5",
                                "readSystemInfo 255",
                                "BW_Check_Start 2 4660 3",
                                "portRead 64 2",
                                "readICMSram 1 2 3",
                                "sendFile f.bin 1",
                                "iRealOneCableRead 80 128 2",
                            }));

    // The mask-word write reaches the protocol's read-modify-write with the width as a byte.
    proto->calls.clear();
    // Mask bits that are set keep the old bits, and the first byte is the word's highest. From
    // 0xFF, mask 0x0F and value 0x30 the top byte becomes 0x0F | 0x30 = 0x3F; the second byte is
    // kept whole by mask 0xFF, and the two bytes beyond the length stay as they were.
    proto->setWord(0x10, 0xFFFFFFFFu);
    const uint8_t mask[2] = {0x0F, 0xFF};
    const uint8_t value[2] = {0x30, 0x00};
    EXPECT_TRUE(io.maskWriteBytes(0x10, mask, value, 2, 0x144));
    ASSERT_EQ(proto->calls.size(), 1u);
    // The width 0x144 is cut to 0x44, which is 68 or 'D'. The first 22 characters are exactly this
    // prefix; what the fake records after it is ignored.
    EXPECT_EQ(proto->calls[0].substr(0, 22), "maskWriteBytes 16 2 68");
    EXPECT_EQ(proto->word(0x10), 0x3FFFFFFFu);
}

// The facade must return the protocol's root object itself, neither a copy nor the branch named by
// the arguments. The second call asks for 4, 5, 6, which is not in the tree, and still gets the
// same root.
TEST(FacadeForward, DMAStatusIsTheProtocolsOwnTree)
{
    CIoInstance io("forward-dma");
    auto *proto = new FakeProtocol;
    io.installProtocol(proto, PROTOCOL_TYPE_TV_ROS_CMDV2);
    // The nodes are linked by key: 1 in the root, 2 below it, and the data node under 5.
    auto *ip = new CIoIPStatus(1);
    auto *channel = new CIoIPStatus(2);
    channel->m_children[5] = new CIoDMAData(5, 256);
    ip->m_children[2] = channel;
    proto->dmaRoot.m_ips[1] = ip;

    CIoDMAStatus *first = io.getDMAStatus(0x101, 2, 3);
    CIoDMAStatus *second = io.getDMAStatus(4, 5, 6);
    EXPECT_EQ(first, &proto->dmaRoot);
    EXPECT_EQ(second, first);
    // The dynamic_cast gives null if the node is of another type, so the assertion has to come
    // before m_value is read.
    auto *data = dynamic_cast<CIoDMAData *>(
        static_cast<CIoIPStatus *>(first->m_ips.at(1)->m_children.at(2))->m_children.at(5));
    ASSERT_NE(data, nullptr);
    // 256 does not fit in a byte, so a value narrowed on the way would show up as 0.
    EXPECT_EQ(data->m_value, 256);
    EXPECT_EQ(proto->calls, (std::vector<std::string>{"getDMAStatus 1 2 3", "getDMAStatus 4 5 6"}));
}
