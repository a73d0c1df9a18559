// The serial-port, raw-byte and I2C commands on a facade whose port is the fake port and whose
// protocol is the fake protocol on it; each reports once per execute, failures too.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "script_fixture.h"
#include "sim/fake_port.h"

using scripttest::accessText;
using scripttest::reports;

namespace {

// The facade's port and the protocol's port are the same fake port, so a test sees the traffic of
// either in one place. The port starts open.
class ScriptPort : public scripttest::FacadeScripts {
protected:
    void SetUp() override
    {
        FacadeScripts::SetUp();
        io.m_port = port;
        proto->setPort(port);
        port->open();
    }

    // Gives 0 when the factory makes no command, a code that no test here expects.
    int32_t run(const std::string &statement)
    {
        auto c = command(statement);
        EXPECT_NE(c, nullptr) << statement;
        return c ? c->execute(vars, results) : 0;
    }

    // The code of a statement run without a facade.
    int32_t runWithoutFacade(const std::string &statement)
    {
        auto c = command(statement);
        c->setIo(nullptr);
        return c->execute(vars, results);
    }

    FakePort *port = new FakePort;
};

}  // namespace

TEST_F(ScriptPort, OpenAndCloseUart)
{
    // -1 is the code for success. The port number becomes the name COM3, and the other items go to
    // the settings as numbers.
    EXPECT_EQ(run("OpenUart(3, 115200, 8, 0, 0, 0)"), -1);
    EXPECT_TRUE(port->isOpen());
    ASSERT_FALSE(port->settingsCalls.empty());
    const AArray &s = port->settingsCalls.back();
    EXPECT_EQ(s.get("port-name").toStdString(), "COM3");
    EXPECT_EQ(s.get("baudrate").toInt(), 115200);
    EXPECT_EQ(s.get("datasize").toInt(), 8);
    EXPECT_EQ(s.get("stopbit").toInt(), 0);
    EXPECT_EQ(s.get("paritybit").toInt(), 0);
    EXPECT_EQ(s.get("flowctrl").toInt(), 0);

    // The open port is closed first: when it cannot open again it stays closed.
    port->failOpen = true;
    // The settings are handed over before the port is opened, so COM4 is recorded even though
    // opening fails.
    EXPECT_EQ(run("OpenUart(4, 9600, 7, 1, 2, 1)"), -2039);
    EXPECT_FALSE(port->isOpen());
    EXPECT_EQ(port->settingsCalls.back().get("port-name").toStdString(), "COM4");
    EXPECT_EQ(reports().back(), "OpenUart(4, 9600, 7, 1, 2, 1)||You Must be firstly connect UART!");
    port->failOpen = false;

    EXPECT_EQ(run("OpenUart(3, 115200, 8, 0, 0)"), -2047);
    EXPECT_EQ(run("OpenUart(3, 115200, 8, 0, 0, zz)"), -2047);
    EXPECT_EQ(runWithoutFacade("OpenUart(3, 115200, 8, 0, 0, 0)"), -2048);
    EXPECT_EQ(run("OpenUart(3, 115200, 8, 0, 0, 0)"), -1);
    // The item is accepted without an error; the close statement further down has no parentheses
    // at all.
    EXPECT_EQ(run("CloseUart(1)"), -1);
    EXPECT_FALSE(port->isOpen());
    EXPECT_EQ(runWithoutFacade("CloseUart"), -2048);
    // Wrong items and a missing facade report too: six OpenUart runs and two closes.
    EXPECT_EQ(reports().size(), 8u);
}

TEST_F(ScriptPort, SendBytesAndUartCommands)
{
    struct Case {
        const char *statement;
        int32_t code;
        std::string sent;
    };
    // The count must be decimal and equal the number of items after it, and an item must be one
    // character: AB is too long, and so is an A in quotes. SendUartCommand wants one quoted text
    // and sends what is between the quotes unchanged, blanks and commas included. A refused
    // statement sends nothing.
    const std::vector<Case> cases = {
        {"SendBytes(2, A, B)", -1, "AB"},
        {"SendBytes(3, A, B)", -2047, ""},
        {"SendBytes(1, AB)", -2047, ""},
        {"SendBytes(0x2, A, B)", -2047, ""},
        {"SendBytes()", -2047, ""},
        {"SendBytes(1, \"A\")", -2047, ""},
        {"SendUartCommand(\"AT+RST, 1\")", -1, "AT+RST, 1"},
        {"SendUartCommand(\" spaced \")", -1, " spaced "},
        {"SendUartCommand(AT)", -2047, ""},
        {"SendUartCommand(\"a\", \"b\")", -2047, ""},
    };
    for (const Case &c : cases) {
        // Otherwise written() would still hold the bytes of earlier cases.
        port->clearWrites();
        EXPECT_EQ(run(c.statement), c.code) << c.statement;
        EXPECT_EQ(port->written(), c.sent) << c.statement;
    }
    // A send that the port cuts short fails.
    port->channel(FakePort::Main).writeResults.push_back(1);
    EXPECT_EQ(run("SendBytes(2, A, B)"), -2043);
    port->channel(FakePort::Main).writeResults.push_back(0);
    EXPECT_EQ(run("SendUartCommand(\"AT\")"), -2043);
    EXPECT_EQ(runWithoutFacade("SendBytes(1, A)"), -2048);
    EXPECT_EQ(runWithoutFacade("SendUartCommand(\"AT\")"), -2048);
    EXPECT_EQ(reports().size(), cases.size() + 4);
}

TEST_F(ScriptPort, AcceptBytes)
{
    // The same command object runs twice, which is how m_result comes to hold the bytes of both
    // runs.
    auto accept = command("returns[\"ok\"] = AcceptBytes(2, A, B)");
    port->deliver("AB");
    EXPECT_EQ(accept->execute(vars, results), -1);
    EXPECT_EQ(accept->m_result, "AB");
    EXPECT_FALSE(results.hasKey("ok"));
    // Other bytes: false under the return name, and the bytes appended to the result.
    port->deliver("AC");
    // A mismatch is no error: the code is still -1, and the false stored under the return name
    // tells it from a match, which stores nothing.
    EXPECT_EQ(accept->execute(vars, results), -1);
    EXPECT_EQ(accept->m_result, "ABAC");
    ASSERT_TRUE(results.hasKey("ok"));
    EXPECT_TRUE(results.get("ok").isBool());
    EXPECT_FALSE(results.get("ok").toBool());

    // Without a return name the false goes under the empty name; what has not arrived reads as
    // zeros, without waiting.
    port->deliver("A");
    auto bare = command("AcceptBytes(2, A, B)");
    EXPECT_EQ(bare->execute(vars, results), -1);
    // The length is given because the second byte is zero and would end a plain literal.
    EXPECT_EQ(bare->m_result, std::string("A\0", 2));
    ASSERT_TRUE(results.hasKey(""));
    EXPECT_FALSE(results.get("").toBool());

    EXPECT_EQ(run("AcceptBytes(1, AB)"), -2047);
    EXPECT_EQ(runWithoutFacade("AcceptBytes(1, A)"), -2048);
    EXPECT_EQ(reports().size(), 5u);
}

TEST_F(ScriptPort, I2cBus)
{
    // Bytes are read one at a time until ':' arrives, so x and y are passed over and three reads
    // are counted.
    port->deliver("xy:");
    EXPECT_EQ(run("I2C_Bus(2)"), -1);
    EXPECT_EQ(port->written(), std::string("\xEA\x02", 2));
    EXPECT_EQ(port->channel(FakePort::Main).readCalls, 3u);

    // Nothing arrives: 500 one-byte reads, then no ack (counted in reads, not in time).
    port->clearWrites();
    port->channel(FakePort::Main).readCalls = 0;
    // The item is cut to its low byte, 0x1FF to 0xFF, before it follows the 0xEA.
    EXPECT_EQ(run("I2C_Bus(0x1FF)"), -2038);
    EXPECT_EQ(port->written(), std::string("\xEA\xFF", 2));
    EXPECT_EQ(port->channel(FakePort::Main).readCalls, 500u);
    EXPECT_EQ(reports().back(), "I2C_Bus(0x1FF)||No Ack received");

    EXPECT_EQ(run("I2C_Bus()"), -2047);
    EXPECT_EQ(runWithoutFacade("I2C_Bus(1)"), -2048);
    port->channel(FakePort::Main).writeResults.push_back(0);
    EXPECT_EQ(run("I2C_Bus(1)"), -2043);
    EXPECT_EQ(reports().size(), 5u);
}

TEST_F(ScriptPort, I2cBitCommands)
{
    struct Case {
        const char *statement;
        // Counted from 0, so for a write command 0 is the read before it and 1 the write itself.
        int fail;  // the access that fails, -1 none
        const char *accesses;
        int32_t code;
        const char *result;
    };
    // The I2C memory set below reads as 0x12345678, high byte first: bits 7 to 4 are 7, with the
    // limits in either order, and the half word 0x1234 has 0x12 in bits 15 to 8. Limits of 40 and
    // 0 give the whole word. The byte commands use the other memory, where 0xA5 gives 0xa. The
    // result of a write is the value read before the change.
    const std::vector<Case> cases = {
        {"I2C_read_bitsW(0, 0x20, 7, 4)", -1, "RI 20 4", -1, "0x7"},
        {"I2C_read_bitsW(0, 0x20, 4, 7)", -1, "RI 20 4", -1, "0x7"},
        {"I2C_read_bitsW(9, 0x20, 40, 0)", -1, "RI 20 4", -1, "0x12345678"},
        {"I2C_read_bitsHW(0, 0x20, 15, 8)", -1, "RI 20 2", -1, "0x12"},
        {"I2C_read_bitsB(0, 0x20, 7, 4)", -1, "R 20 1 D", -1, "0xa"},
        {"I2C_write_bitsW(0, 0x20, 7, 4, 0xA)", -1, "RI 20 4; WI 20 4", -1, "0x12345678"},
        {"I2C_write_bitsHW(0, 0x20, 15, 8, 0x1FF)", -1, "RI 20 2; WI 20 2", -1, "0x1234"},
        {"I2C_write_bitsB(0, 0x20, 4, 7, 0x1F)", -1, "R 20 1 D; W 20 1 D", -1, "0xa5"},
        // The first number is checked as a number; every item is.
        {"I2C_read_bitsW(q, 0x20, 7, 4)", -1, "", -2047, ""},
        {"I2C_read_bitsHW(0, 0x20, 7)", -1, "", -2047, ""},
        {"I2C_read_bitsB(0, 0x20, 7, 4, 1)", -1, "", -2047, ""},
        {"I2C_write_bitsW(0, 0x20, 7, 4)", -1, "", -2047, ""},
        {"I2C_write_bitsHW(0, 0x20, 7, 4, zz)", -1, "", -2047, ""},
        {"I2C_write_bitsB(q, 0x20, 7, 4, 1)", -1, "", -2047, ""},
        // A failed read ends the command; a failed write keeps the text of the old value.
        {"I2C_read_bitsW(0, 0x20, 7, 4)", 0, "RI 20 4", -2043, ""},
        {"I2C_read_bitsHW(0, 0x20, 7, 4)", 0, "RI 20 2", -2043, ""},
        {"I2C_read_bitsB(0, 0x20, 7, 4)", 0, "R 20 1 D", -2043, ""},
        {"I2C_write_bitsW(0, 0x20, 7, 4, 1)", 0, "RI 20 4", -2043, ""},
        {"I2C_write_bitsHW(0, 0x20, 7, 4, 1)", 1, "RI 20 2; WI 20 2", -2043, "0x1234"},
        {"I2C_write_bitsB(0, 0x20, 7, 4, 1)", 1, "R 20 1 D; W 20 1 D", -2043, "0xa5"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.statement);
        proto->accesses.clear();
        proto->failAccesses.clear();
        if (c.fail >= 0)
            proto->failAccesses.insert(size_t(c.fail));
        proto->i2cMemory = {{0x20, 0x12}, {0x21, 0x34}, {0x22, 0x56}, {0x23, 0x78}};
        proto->memory = {{0x20, 0xA5}};
        reports().clear();
        // Qualified, since the new variable already hides the method of the same name here.
        auto command = this->command(c.statement);
        ASSERT_NE(command, nullptr);
        EXPECT_EQ(command->execute(vars, results), c.code);
        EXPECT_EQ(accessText(proto->accesses), c.accesses);
        EXPECT_EQ(command->m_result, c.result);
        EXPECT_EQ(reports().size(), 1u);
    }
    // What the writes wrote.
    const struct {
        const char *statement;
        std::string bytes;
    } writes[] = {
        {"I2C_write_bitsW(0, 0x20, 7, 4, 0xA)", std::string("\x12\x34\x56\xA8", 4)},
        {"I2C_write_bitsHW(0, 0x20, 15, 8, 0x1FF)", std::string("\xFF\x34", 2)},
        {"I2C_write_bitsB(0, 0x20, 4, 7, 0x1F)", std::string("\xF5", 1)},
    };
    // Values wider than the field are cut: 0x1FF in bits 15 to 8 of 0x1234 gives 0xFF34, and 0x1F
    // in bits 7 to 4 of 0xA5 gives 0xF5. In the word 0x12345678 the 7 gives way to 0xA.
    for (const auto &w : writes) {
        proto->accesses.clear();
        proto->failAccesses.clear();
        // The writes change the memory, so it is filled again for each statement.
        proto->i2cMemory = {{0x20, 0x12}, {0x21, 0x34}, {0x22, 0x56}, {0x23, 0x78}};
        proto->memory = {{0x20, 0xA5}};
        EXPECT_EQ(run(w.statement), -1);
        // Access 0 is the read and access 1 the write, which must exist before its bytes are
        // looked at.
        ASSERT_EQ(proto->accesses.size(), 2u) << w.statement;
        EXPECT_EQ(proto->accesses[1].bytes, w.bytes) << w.statement;
    }

    // A read stores its text as a String directly under the return name.
    results = AArray();
    EXPECT_EQ(run("returns[\"v\"] = I2C_read_bitsHW(0, 0x20, 15, 8)"), -1);
    EXPECT_TRUE(results.get("v").isString());
    EXPECT_EQ(results.get("v").toStdString(), "0x12");
    // The kvq_ reads differ here: they store an Int inside the argv table.
    EXPECT_FALSE(results.hasKey("argv"));

    // The items are right, so the missing facade is the one thing left to fail.
    for (const char *statement :
         {"I2C_read_bitsW(0, 1, 2, 3)", "I2C_read_bitsHW(0, 1, 2, 3)", "I2C_read_bitsB(0, 1, 2, 3)",
          "I2C_write_bitsW(0, 1, 2, 3, 4)", "I2C_write_bitsHW(0, 1, 2, 3, 4)",
          "I2C_write_bitsB(0, 1, 2, 3, 4)"})
        EXPECT_EQ(runWithoutFacade(statement), -2048) << statement;
}
