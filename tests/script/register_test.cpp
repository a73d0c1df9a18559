// The register commands on a facade with the fake protocol: the accesses each statement makes
// (op, address, length, width), the registers after it, its result text, code and the value
// stored under its return name; and on the simulated bridge, through a parsed script.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "facade/ioinstance.h"
#include "protocol/protocol.h"
#include "script_fixture.h"
#include "sim/bridge_port.h"
#include "sim/sim_bridge.h"

using scripttest::accessText;
using scripttest::reports;

namespace {

// results["argv"]["v"] as "Int <value>", or "" when nothing is stored.
std::string stored(const AArray &results)
{
    // The value lies two tables deep. argv is tested to be a table before m_table is followed, so
    // a run that stored nothing gives an empty text. A type other than Int shows as "? ", which
    // matches no expected text.
    const AArray::Value argv = results.get("argv");
    if (!argv.isTable() || !argv.m_table->hasKey("v"))
        return "";
    const AArray::Value v = argv.m_table->get("v");
    return (v.isInt() ? "Int " : "? ") + v.toStdString();
}

class ScriptRegister : public scripttest::FacadeScripts {};

}  // namespace

TEST_F(ScriptRegister, AccessesResultsAndCodes)
{
    struct Case {
        const char *statement;
        // The high byte comes first, so a narrower access at 0x1000 meets the top of the word:
        // 0xAB000000 read as one byte is 0xab.
        uint32_t r1, r2;  // words at 0x1000 and 0x2000 before
        // Index into the accesses listed next, from 0: for a read-modify-write, 0 fails the read
        // and 1 the write.
        int fail;         // the access that fails, -1 none
        const char *accesses;
        // Both words are checked in every case, so a read that changed memory, or a failed write
        // that still landed, would show.
        uint32_t r1After, r2After;
        // For kvq_maskl, kvq_copy and the kvq_part_ writes this is the new value; kvq_maskhl,
        // kvq_maskb, kvq_inc_outl and kvq_dec_outl show the old one. kvq_outl and its narrower
        // forms leave it empty.
        const char *result;
        int32_t code;
        // Filled as soon as the value is read: the last case fails at its second read and still
        // stores Int 5.
        const char *stored;
    };
    // Bit limits may come in either order, and a bit above 31 counts as 31: kvq_inl(0x1000, 40)
    // takes the top bit of 0x80000000 and gives 1. An Int is signed, so 0xDEADBEEF is stored as
    // -559038737. kvq_outl puts 0x5 into bits 7 to 4 of 0xFFFFFFFF, giving 0xFFFFFF5F. kvq_maskl
    // keeps the bits set in the mask and adds the value, so 0xAAAAAAAA becomes 0xAAAA0012.
    // kvq_inc_outl wraps: 0xFFFFFFFF plus 2 is 1. kvq_copy moves 5, the low four bits of 0xA5,
    // into bits 11 to 8.
    const std::vector<Case> cases = {
        // reads
        {"kvq_inl(0x1000)", 0x1F, 0, -1, "R 1000 4 D", 0x1F, 0, "0x0000001f", -1, ""},
        {"returns[\"v\"] = kvq_inl(0x1000)", 0xDEADBEEF, 0, -1, "R 1000 4 D", 0xDEADBEEF, 0,
         "0xdeadbeef", -1, "Int -559038737"},
        {"kvq_inl(0x1000, 4)", 0x10, 0, -1, "R 1000 4 D", 0x10, 0, "0x00000001", -1, ""},
        {"kvq_inl(0x1000, 7, 4)", 0xA5, 0, -1, "R 1000 4 D", 0xA5, 0, "0x0000000a", -1, ""},
        {"kvq_inl(0x1000, 4, 7)", 0xA5, 0, -1, "R 1000 4 D", 0xA5, 0, "0x0000000a", -1, ""},
        {"kvq_inl(0x1000, 40)", 0x80000000, 0, -1, "R 1000 4 D", 0x80000000, 0, "0x00000001", -1,
         ""},
        {"dw(0x1000, 31, 0)", 0x89ABCDEF, 0, -1, "R 1000 4 D", 0x89ABCDEF, 0, "0x89abcdef", -1,
         ""},
        {"kvq_inhl(0x1000)", 0x001F0000, 0, -1, "R 1000 2 D", 0x001F0000, 0, "0x1f", -1, ""},
        {"kvq_inb(0x1000)", 0xAB000000, 0, -1, "R 1000 1 A", 0xAB000000, 0, "0xab", -1, ""},
        {"kvq_part_inl(0x1000, 40, 0)", 0x89ABCDEF, 0, -1, "R 1000 4 D", 0x89ABCDEF, 0,
         "0x89abcdef", -1, ""},
        {"returns[\"v\"] = kvq_part_inl(0x1000, 7, 0)", 0x12345678, 0, -1, "R 1000 4 D",
         0x12345678, 0, "0x78", -1, "Int 120"},
        {"kvq_part_inhl(0x1000, 11, 4)", 0xABCD0000, 0, -1, "R 1000 2 D", 0xABCD0000, 0, "0xbc",
         -1, ""},
        {"kvq_part_inb(0x1000, 1, 6)", 0xFF000000, 0, -1, "R 1000 1 A", 0xFF000000, 0, "0x3f", -1,
         ""},
        // writes: the whole word unread, or a bit or field read first
        {"kvq_outl(0x1000, 0x5, 7, 4)", 0xFFFFFFFF, 0, -1, "R 1000 4 D; W 1000 4 D", 0xFFFFFF5F, 0,
         "", -1, ""},
        {"kvq_outl(0x1000, 0x5, 4, 7)", 0xFFFFFFFF, 0, -1, "R 1000 4 D; W 1000 4 D", 0xFFFFFF5F, 0,
         "", -1, ""},
        {"kvq_outl(0x1000, 0x3, 4)", 0, 0, -1, "R 1000 4 D; W 1000 4 D", 0x30, 0, "", -1, ""},
        {"w(0x1000, 0x3, 40)", 0, 0, -1, "R 1000 4 D; W 1000 4 D", 0x80000000, 0, "", -1, ""},
        {"kvq_outl(0x1000, 0x12345678)", 0, 0, -1, "W 1000 4 D", 0x12345678, 0, "", -1, ""},
        {"kvq_outl(0x1000, 0x12345678, 31, 0)", 0, 0, -1, "W 1000 4 D", 0x12345678, 0, "", -1,
         ""},
        {"ew(0x1000, 0x12345678, 0, 31)", 0, 0, -1, "W 1000 4 D", 0x12345678, 0, "", -1, ""},
        {"kvq_outhl(0x1000, 0x12345)", 0, 0, -1, "W 1000 2 D", 0x23450000, 0, "", -1, ""},
        {"kvq_outb(0x1000, 0x1AB)", 0, 0, -1, "W 1000 1 A", 0xAB000000, 0, "", -1, ""},
        // read-modify-writes
        {"kvq_maskl(0x1000, 0xFFFF0000, 0x12)", 0xAAAAAAAA, 0, -1, "R 1000 4 D; W 1000 4 D",
         0xAAAA0012, 0, "0xaaaa0012", -1, ""},
        {"kvq_maskhl(0x1000, 0xFFFF0000, 0x12)", 0xAAAA5555, 0, -1, "R 1000 2 D; W 1000 2 D",
         0x00125555, 0, "0xaaaa", -1, ""},
        {"kvq_maskb(0x1000, 0xF0, 0x103)", 0xA5555555, 0, -1, "R 1000 1 D; W 1000 1 D",
         0xA3555555, 0, "0xa5", -1, ""},
        {"kvq_inc_outl(0x1000, 2)", 0xFFFFFFFF, 0, -1, "R 1000 4 D; W 1000 4 D", 0x1, 0,
         "0xffffffff", -1, ""},
        {"kvq_dec_outl(0x1000, 1)", 0, 0, -1, "R 1000 4 D; W 1000 4 D", 0xFFFFFFFF, 0, "0x0", -1,
         ""},
        {"kvq_part_outl(0x1000, 4, 7, 0x1F)", 0, 0, -1, "R 1000 4 D; W 1000 4 D", 0xF0, 0, "0xf0",
         -1, ""},
        {"kvq_part_outl(0x1000, 7, 4, 0x1F)", 0, 0, -1, "R 1000 4 D; W 1000 4 D", 0xF0, 0, "0xf0",
         -1, ""},
        {"kvq_part_outb(0x1000, 4, 7, 0x1F)", 0, 0, -1, "R 1000 1 A; W 1000 1 D", 0xF0000000, 0,
         "0xf0", -1, ""},
        {"kvq_part_outb(0x1000, 4, 5, 0x1F)", 0, 0, -1, "R 1000 1 A; W 1000 1 D", 0xF0000000, 0,
         "0xf0", -1, ""},
        {"kvq_part_outhl(0x1000, 15, 8, 0x1FF)", 0x12345678, 0, -1, "R 1000 2 D; W 1000 2 D",
         0xFF345678, 0, "0xff34", -1, ""},
        {"returns[\"v\"] = kvq_copy(0x1000, 3, 0, 0x2000, 11, 8)", 0xA5, 0xFFFFFFFF, -1,
         "R 1000 4 D; R 2000 4 D; W 2000 4 D", 0xA5, 0xFFFFF5FF, "0xfffff5ff", -1, "Int 5"},
        {"kvq_copy(0x1000, 0, 3, 0x2000, 8, 11)", 0xA5, 0, -1,
         "R 1000 4 D; R 2000 4 D; W 2000 4 D", 0xA5, 0x500, "0x500", -1, ""},
        // wrong items
        {"kvq_inl(0x1000, 1, 2, 3)", 0, 0, -1, "", 0, 0, "", -2047, ""},
        {"kvq_inl(abc)", 0, 0, -1, "", 0, 0, "", -2047, ""},
        {"kvq_inl()", 0, 0, -1, "", 0, 0, "", -2047, ""},
        {"kvq_outl(0x1000)", 0, 0, -1, "", 0, 0, "", -2047, ""},
        {"kvq_outl(0x1000, 1, 2, 3, 4)", 0, 0, -1, "", 0, 0, "", -2047, ""},
        {"kvq_maskl(0x1000, zz, 1)", 0, 0, -1, "", 0, 0, "", -2047, ""},
        {"kvq_copy(0x1000, 3, 0, 0x2000, 11)", 0, 0, -1, "", 0, 0, "", -2047, ""},
        // failed accesses: a read ends the command; a write keeps the text computed for it
        {"returns[\"v\"] = kvq_inl(0x1000)", 0x1F, 0, 0, "R 1000 4 D", 0x1F, 0, "", -2043, ""},
        {"kvq_part_outl(0x1000, 4, 7, 1)", 0, 0, 0, "R 1000 4 D", 0, 0, "", -2043, ""},
        {"kvq_maskl(0x1000, 0xFFFF0000, 0x12)", 0xAAAAAAAA, 0, 1, "R 1000 4 D; W 1000 4 D",
         0xAAAAAAAA, 0, "0xaaaa0012", -2043, ""},
        {"kvq_outl(0x1000, 0x12345678)", 0, 0, 0, "W 1000 4 D", 0, 0, "", -2043, ""},
        {"kvq_outb(0x1000, 1)", 0, 0, 0, "W 1000 1 A", 0, 0, "", -2043, ""},
        {"returns[\"v\"] = kvq_copy(0x1000, 3, 0, 0x2000, 11, 8)", 0xA5, 0, 1,
         "R 1000 4 D; R 2000 4 D", 0xA5, 0, "", -2043, "Int 5"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.statement);
        // Cleared before the two words are set, so a case starts with nothing from the one before
        // it.
        proto->memory.clear();
        proto->accesses.clear();
        proto->failAccesses.clear();
        if (c.fail >= 0)
            proto->failAccesses.insert(size_t(c.fail));
        proto->setWord(0x1000, c.r1);
        proto->setWord(0x2000, c.r2);
        results = AArray();
        auto command = this->command(c.statement);
        ASSERT_NE(command, nullptr);
        EXPECT_EQ(command->execute(vars, results), c.code);
        // The code is both returned and kept on the command, and the two must agree.
        EXPECT_EQ(command->m_code, c.code);
        EXPECT_EQ(accessText(proto->accesses), c.accesses);
        EXPECT_EQ(proto->word(0x1000), c.r1After);
        EXPECT_EQ(proto->word(0x2000), c.r2After);
        EXPECT_EQ(command->m_result, c.result);
        EXPECT_EQ(stored(results), c.stored);
    }
    // No register command reports through the trace callback.
    EXPECT_TRUE(reports().empty());
}

TEST_F(ScriptRegister, EveryClassNeedsAFacade)
{
    // The items are numbers and their count is right, so with the facade gone nothing else is left
    // to fail.
    const char *statements[] = {
        "kvq_inl(1)",          "kvq_inhl(1)",          "kvq_inb(1)",
        "kvq_outl(1, 2)",      "kvq_outhl(1, 2)",      "kvq_outb(1, 2)",
        "kvq_maskl(1, 2, 3)",  "kvq_maskhl(1, 2, 3)",  "kvq_maskb(1, 2, 3)",
        "kvq_inc_outl(1, 2)",  "kvq_dec_outl(1, 2)",   "kvq_part_inl(1, 2, 3)",
        "kvq_part_inhl(1, 2, 3)", "kvq_part_inb(1, 2, 3)", "kvq_part_outl(1, 2, 3, 4)",
        "kvq_part_outhl(1, 2, 3, 4)", "kvq_part_outb(1, 2, 3, 4)", "kvq_copy(1, 2, 3, 4, 5, 6)",
    };
    for (const char *statement : statements) {
        auto command = this->command(statement);
        ASSERT_NE(command, nullptr) << statement;
        command->setIo(nullptr);
        EXPECT_EQ(command->execute(vars, results), -2048) << statement;
        EXPECT_EQ(command->m_code, -2048) << statement;
        // Wrong items are found before the missing facade.
        auto wrong = this->command(std::string(statement).substr(0, std::string(statement).find('('))
                                   + "(zz)");
        // The name up to '(' got one item that is no number, as in kvq_inl(zz). Two things are now
        // wrong, and the code for the items wins.
        wrong->setIo(nullptr);
        EXPECT_EQ(wrong->execute(vars, results), -2047) << statement;
    }
    EXPECT_TRUE(proto->accesses.empty());
    EXPECT_TRUE(reports().empty());
}

TEST_F(ScriptRegister, ArgvItemsAndTheReturnTable)
{
    // The items come from vars["argv"]; the value read lands in results["argv"] beside what is
    // there, as an Int.
    proto->setWord(0x1000, 0x12345678);
    // One item is text holding a hexadecimal number and the other an Int; the statement takes
    // both.
    vars["argv"]["a"] = AArray::Value("0x1000");
    vars["argv"]["hi"] = AArray::Value(15);
    results["argv"]["other"] = AArray::Value(1);
    // Bits 15 to 8 of 0x12345678 are 0x56, which is 86.
    auto command = this->command("returns[\"v\"] = kvq_part_inl(argv[\"a\"], argv[\"hi\"], 8)");
    EXPECT_EQ(command->execute(vars, results), -1);
    EXPECT_EQ(stored(results), "Int 86");
    EXPECT_EQ(results.get("argv").m_table->get("other").toInt(), 1);
}

// A parsed script on the facade over the simulated bridge: the 32-bit commands reach its memory
// as read (D0) and write (D1) frames; the bridge's carrier writes whole words only, so the 16-
// and 8-bit writes fail there.
TEST_F(ScriptRegister, ScriptOnTheSimulatedBridge)
{
    // Declared before the facade that talks to it, so it is destroyed after it.
    kvx::sim::SimBridge bridge;
    CIoInstance facade("script-bridge");
    installBridgeCarrier(facade, bridge);
    ASSERT_TRUE(facade.openPort());
    // All ones, so that a bit cleared outside the written field would show.
    bridge.setWord(0x20001004, 0xFFFFFFFF);
    bridge.setWord(0x20001008, 0xFFFFFFFF);

    // The statements build on each other through 0x20001000. It gets 0x11223344, the read stores
    // that, the mask turns it into 0x11220055, and the copy takes its low byte 0x55 to bits 15 to
    // 8 of 0x20001008.
    files()["b.tbl"] = "kvq_outl(0x20001000, 0x11223344);\n"
                       "returns[\"v\"] = kvq_inl(0x20001000);\n"
                       "kvq_maskl(0x20001000, 0xFFFF0000, 0x55);\n"
                       "kvq_part_outl(0x20001004, 7, 4, 0xA);\n"
                       "kvq_copy(0x20001000, 7, 0, 0x20001008, 15, 8);\n";
    CTblParse parser;
    ASSERT_TRUE(parser.parse("b.tbl")) << parser.m_errorText;
    // Has to come before execute, which refuses to run without a facade.
    parser.setIo(&facade);
    ASSERT_TRUE(parser.execute(vars, results));
    EXPECT_EQ(bridge.word(0x20001000), 0x11220055u);
    EXPECT_EQ(bridge.word(0x20001004), 0xFFFFFFAFu);
    EXPECT_EQ(bridge.word(0x20001008), 0xFFFF55FFu);
    // 0x11223344 in decimal, the word as it was before the mask changed it.
    EXPECT_EQ(stored(results), "Int 287454020");

    const auto requests = bridge.requests();
    ASSERT_GE(requests.size(), 2u);
    // The write of kvq_outl, then the read of kvq_inl: command, length, address, data or word
    // count, LRC.
    EXPECT_EQ(requests[0].bytes,
              (kvx::sim::Bytes{0xD1, 0x08, 0x20, 0x00, 0x10, 0x00, 0x11, 0x22, 0x33, 0x44, 0x4D}));
    // The second byte counts the address and what follows it, without the LRC: 4 + 1 here, 4 + 4
    // in the write. The LRC brings the sum of the bytes to zero modulo 256: 0xD0 + 0x05 + 0x20 +
    // 0x10 + 0x01 is 0x106, and 0x06 + 0xFA is 0x100.
    EXPECT_EQ(requests[1].bytes, (kvx::sim::Bytes{0xD0, 0x05, 0x20, 0x00, 0x10, 0x00, 0x01, 0xFA}));
    size_t reads = 0;
    size_t writes = 0;
    for (const auto &r : requests) {
        reads += r.command() == 0xD0;
        writes += r.command() == 0xD1;
    }
    // outl writes; inl reads; mask, part_outl and copy read and write (copy reads twice).
    EXPECT_EQ(reads, 5u);
    EXPECT_EQ(writes, 4u);

    // The items are right, so the failure comes from the access and not from the statement.
    const char *narrow[] = {
        "kvq_outhl(0x20001000, 0x1)",          "kvq_outb(0x20001000, 0x1)",
        "kvq_maskhl(0x20001000, 0, 1)",        "kvq_maskb(0x20001000, 0, 1)",
        "kvq_part_outhl(0x20001000, 3, 0, 1)", "kvq_part_outb(0x20001000, 3, 0, 1)",
    };
    for (const char *statement : narrow) {
        SCOPED_TRACE(statement);
        // Made directly by the factory so that it gets this facade and not the fixture's; the
        // unique_ptr owns the command.
        std::unique_ptr<CIoCommand> command(
            CIoCommand::createCommand(statement, &facade, "b.tbl", 1, nullptr, nullptr));
        ASSERT_NE(command, nullptr);
        EXPECT_EQ(command->execute(vars, results), -2043);
        // -2043 says that an access failed; the protocol keeps its own code for the cause.
        EXPECT_EQ(facade.m_protocol->m_error.m_code, 11);
        // The word is as the script left it: a refused narrow write does not change part of it.
        EXPECT_EQ(bridge.word(0x20001000), 0x11220055u);
    }
}
