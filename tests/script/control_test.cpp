// The control commands on a facade with the fake protocol under the virtual clock: delays,
// loops, checks, the chip-status pair, break and continue, and which of them report.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <QString>

#include "base/utils.h"
#include "facade/ioinstance.h"
#include "platform/clock.h"
#include "script_fixture.h"
#include "sim/fake_protocol.h"

using scripttest::describe;

namespace {

using scripttest::reports;

class ScriptControl : public scripttest::FacadeScripts {
protected:
    // Counts recorded reads and leaves writes out. Each check command makes one read, so the
    // number tells how many loop rounds ran. It covers everything since the access list was last
    // cleared.
    size_t reads() const
    {
        size_t n = 0;
        for (const auto &a : proto->accesses)
            n += a.op == FakeProtocol::Op::Read ? 1 : 0;
        return n;
    }
};

}  // namespace

// Time is virtual, so the difference between two clock readings is the delay requested, with no
// real waiting. Plain digits are decimal and a 0x prefix means hexadecimal: 0x10 sleeps 16 ms. A
// delay with a missing, extra or non-numeric argument fails without moving the clock.
TEST_F(ScriptControl, DelaysSleepOnThePlatformClock)
{
    struct Case {
        const char *statement;
        int32_t code;
        double ms;
    };
    const std::vector<Case> cases = {
        {"wait(100)", -1, 100},        {"n(100)", -1, 100},
        {"Wait_ms(100)", -1, 100},     {"ScalerTimer_DelayXms(0x10)", -1, 16},
        {"frc_deleay(0)", -1, 0},      {"wait()", IOCMD_BAD_PARAMETERS, 0},
        {"wait(0x10, 1)", IOCMD_BAD_PARAMETERS, 0}, {"wait(abc)", IOCMD_BAD_PARAMETERS, 0},
    };
    for (const Case &c : cases) {
        auto delay = command(c.statement);
        ASSERT_NE(delay, nullptr) << c.statement;
        const double before = clock->peekMs();
        EXPECT_EQ(delay->execute(vars, results), c.code) << c.statement;
        // The returned code is also kept in the command, where its error text is taken from later.
        EXPECT_EQ(delay->m_code, c.code) << c.statement;
        EXPECT_NEAR(clock->peekMs() - before, c.ms, 0.5) << c.statement;
    }
    // Every delay reported itself, failures too.
    EXPECT_EQ(reports().size(), cases.size());
    // A report reads statement, result and error text, separated by bars; a delay has no result,
    // so the middle part is empty.
    EXPECT_EQ(reports().back(), "wait(abc)||Parameters not properly setted!");
}

// A repeat reports the rounds still left after the one it starts, then -1 as an unsigned number,
// 4294967295, when it leaves. A count of 3 therefore gives 2, 1, 0 and the leaving report. A count
// of 0 runs no round and gives just the leaving report, and so does 0x80000000, which is negative
// as a signed 32-bit value.
TEST_F(ScriptControl, RepeatCountsDownAndLeaves)
{
    auto parser = script("kvq_repeat(3) { }\nwhile(0) { }\nkvq_repeat(0x80000000) { }\n");
    ASSERT_TRUE(parser->execute(vars, results));
    EXPECT_EQ(reports(), (std::vector<std::string>{
                             "kvq_repeat(3)|2|", "kvq_repeat(3)|1|", "kvq_repeat(3)|0|",
                             "kvq_repeat(3)|4294967295|", "while(0)|4294967295|",
                             "kvq_repeat(0x80000000)|4294967295|"}));
    // Run again: every loop starts afresh from its argument.
    reports().clear();
    // Leaving puts the counter back to -1, so the second run loads the counts again and gives the
    // same 4 + 1 + 1 reports.
    ASSERT_TRUE(parser->execute(vars, results));
    EXPECT_EQ(reports().size(), 6u);

    auto bad = command("kvq_repeat(1, 2)");
    EXPECT_EQ(bad->execute(vars, results), IOCMD_BAD_PARAMETERS);
    // Bad arguments leave the counter at -1, so the loop still counts as not started.
    EXPECT_EQ(static_cast<CRepeatCommand *>(bad.get())->m_counter, -1);
}

// The comparing checks mask the word first: 0x1205 & 0xFF is 0x05 and equals 5, while 0x1206 gives
// 6. The bit number wraps at 32 here, so 33 tests bit 1, which is set in 0x2 and clear in 0x1.
// This differs from bitMask, which clamps to 31.
TEST_F(ScriptControl, ChecksEnterTheirBlockOrJumpToTheElse)
{
    struct Case {
        const char *statement;
        uint32_t word;
        bool enters;
    };
    const std::vector<Case> cases = {
        {"kvq_check_eq(0x100, 0xFF, 0x5)", 0x1205, true},
        {"kvq_check_eq(0x100, 0xFF, 0x5)", 0x1206, false},
        {"kvq_check_neq(0x100, 0xFF, 0x5)", 0x1205, false},
        {"kvq_check_neq(0x100, 0xFF, 0x5)", 0x0006, true},
        {"kvq_checkbit(0x100, 33)", 0x2, true},
        {"kvq_checkbit(0x100, 33)", 0x1, false},
        {"kvq_checkbit(0x100, 31)", 0x80000000, true},
    };
    for (const Case &c : cases) {
        proto->setWord(0x100, c.word);
        // The two blocks wait for different times, so the clock shows which one ran: 1 ms for the
        // block entered, 2 ms for the else.
        auto parser = script(std::string(c.statement) + " { wait(1); } else { wait(2); }");
        const double before = clock->peekMs();
        // Cleared so that the first report below belongs to this check and not to an earlier case.
        reports().clear();
        ASSERT_TRUE(parser->execute(vars, results)) << c.statement;
        EXPECT_NEAR(clock->peekMs() - before, c.enters ? 1.0 : 2.0, 0.5) << c.statement;
        ASSERT_FALSE(reports().empty());
        // The report carries the whole word as read, not the masked part that was compared.
        EXPECT_EQ(reports()[0], std::string(c.statement) + "|" + uintToStr(c.word, true) + "|")
            << c.statement;
        EXPECT_EQ(proto->accesses.back().address, 0x100u);
        EXPECT_EQ(proto->accesses.back().length, 4u);
    }

    // A failed read, wrong arguments, no facade.
    proto->failAccesses = {proto->accesses.size()};
    auto check = command("kvq_checkbit(0x100, 1)");
    EXPECT_EQ(check->execute(vars, results), IOCMD_ACCESS_FAILED);
    EXPECT_EQ(check->m_code, IOCMD_ACCESS_FAILED);
    EXPECT_EQ(reports().back(), "kvq_checkbit(0x100, 1)||Read/Write failed!");
    EXPECT_EQ(command("kvq_check_eq(0x100, 1)")->execute(vars, results), IOCMD_BAD_PARAMETERS);
    EXPECT_EQ(command("kvq_checkbit(0x100, 1, 2)")->execute(vars, results),
              IOCMD_BAD_PARAMETERS);
    // Without a facade the command fails before any access, so this count must not change, yet the
    // failure is still reported.
    const size_t before = proto->accesses.size();
    check->setIo(nullptr);
    EXPECT_EQ(check->execute(vars, results), IOCMD_NO_PROTOCOL);
    EXPECT_EQ(reports().back(), "kvq_checkbit(0x100, 1)||You must be set protocol!");
    EXPECT_EQ(proto->accesses.size(), before);
}

// Open_SetStatus saves the current status in the owner and Close_SetStatus puts it back. The two
// are separate commands and share nothing but that owner, so both must be created with the same
// one.
TEST_F(ScriptControl, ChipStatusPair)
{
    CTblParse owner;
    io.setChipStatus(CHIP_STATUS_ROMCODE);
    struct Case {
        const char *statement;
        int32_t code;
        EChipStatus after;
    };
    const std::vector<Case> cases = {
        {"Open_SetStatus(\"BOOT code\")", -1, CHIP_STATUS_BOOTCODE},
        {"Open_SetStatus(\"standby_mode\")", -1, CHIP_STATUS_STANDBY},
        {"Open_SetStatus(argv[\"s\"])", -1, CHIP_STATUS_U2R_TX},
        {"Open_SetStatus(argv[\"bare\"])", IOCMD_NO_SET_STATUS, CHIP_STATUS_ROMCODE},
        {"Open_SetStatus(\"nothing\")", IOCMD_NO_SET_STATUS, CHIP_STATUS_ROMCODE},
        {"Open_SetStatus()", IOCMD_BAD_PARAMETERS, CHIP_STATUS_ROMCODE},
        {"Open_SetStatus(\"ros\", 1)", IOCMD_BAD_PARAMETERS, CHIP_STATUS_ROMCODE},
    };
    // A status name needs its double quotes, even when it comes from a variable. The first value
    // contains them and is accepted; the bare ros is refused.
    vars["argv"]["s"] = AArray::Value("\"U2R(TX)\"");
    vars["argv"]["bare"] = AArray::Value("ros");
    for (const Case &c : cases) {
        // A known start value, so that each row shows whether the open command saved anything.
        owner.m_savedChipStatus = 0;
        auto open = command(c.statement, &owner);
        ASSERT_NE(open, nullptr) << c.statement;
        EXPECT_EQ(open->execute(vars, results), c.code) << c.statement;
        EXPECT_EQ(io.getChipStatus(), c.after) << c.statement;
        // The status is saved even when the name is unknown, but not when the arguments are wrong.
        if (c.code != IOCMD_BAD_PARAMETERS) {
            EXPECT_EQ(owner.m_savedChipStatus, int32_t(CHIP_STATUS_ROMCODE)) << c.statement;
        }
        auto close = command("Close_SetStatus", &owner);
        EXPECT_EQ(close->execute(vars, results), -1);
        // After wrong arguments nothing was saved, so closing applies the 0 set above, which reads
        // back as CHIP_STATUS_ROS. In the other rows it restores the status from before the open.
        EXPECT_EQ(io.getChipStatus(), c.code == IOCMD_BAD_PARAMETERS ? CHIP_STATUS_ROS
                                                                      : CHIP_STATUS_ROMCODE)
            << c.statement;
        io.setChipStatus(CHIP_STATUS_ROMCODE);
    }
    // Both report, and neither touches a facade it does not have.
    EXPECT_EQ(reports().size(), 2 * cases.size());
    // Each row reports twice, open then close, so index 6 is the open of the fourth row.
    EXPECT_EQ(reports()[6], "Open_SetStatus(argv[\"bare\"])||don't have this Set Status!");
    auto open = command("Open_SetStatus(\"ros\")", &owner);
    auto close = command("Close_SetStatus()", &owner);
    open->setIo(nullptr);
    close->setIo(nullptr);
    EXPECT_EQ(open->execute(vars, results), IOCMD_NO_PROTOCOL);
    EXPECT_EQ(close->execute(vars, results), IOCMD_NO_PROTOCOL);
    EXPECT_EQ(io.getChipStatus(), CHIP_STATUS_ROMCODE);
    EXPECT_EQ(reports().back(), "Close_SetStatus()||You must be set protocol!");
}

TEST_F(ScriptControl, WhichCommandsReport)
{
    // Bit 0 is set, so the check enters its block and continue returns to the repeat, which then
    // leaves with 4294967295. The second loop is left by break, so it has no leaving report.
    proto->setWord(0x100, 1);
    auto parser = script("kvq_repeat(1) {\n"
                         "  kvq_checkbit(0x100, 0) { continue; } else { }\n"
                         "}\n"
                         "kvq_repeat(2) { break; }\n"
                         "wait(1);\n");
    ASSERT_TRUE(parser->execute(vars, results));
    // No brace, else or jump of a closing brace; every repeat, check, break, continue and
    // delay.
    EXPECT_EQ(reports(), (std::vector<std::string>{
                             "kvq_repeat(1)|0|", "kvq_checkbit(0x100, 0)|0x1|", "continue||",
                             "kvq_repeat(1)|4294967295|", "kvq_repeat(2)|1|", "break||",
                             "wait(1)||"}));
}

TEST_F(ScriptControl, NestedLoopsWithAnInnerBreak)
{
    // The inner loop runs 3 rounds (a read each) unless the bit is set, which it is only on the
    // first read: the first outer round breaks at once, the second runs all three rounds.
    const char *text = "kvq_repeat(2) {\n"
                       "  kvq_repeat(3) {\n"
                       "    kvq_checkbit(0x100, 0) { break; } else { }\n"
                       "  }\n"
                       "  wait(10);\n"
                       "}\n";
    const auto run = [&](bool keepRemainingCount) {
        // reads() counts the whole list, so each run starts with an empty one.
        proto->accesses.clear();
        proto->setWord(0x100, 1);
        // The access is already recorded when this hook runs, so reads() is 1 during the first
        // read. That read still delivers 1, and the later ones find the bit clear.
        proto->onAccess = [this](const FakeProtocol::Access &, uint8_t *, bool &) {
            if (reads() == 1)
                proto->setWord(0x100, 0);
            return true;
        };
        auto parser = script(text);
        // Removes the link through which a break resets the counter of the loop it leaves, to show
        // what that reset is for.
        if (keepRemainingCount) {
            for (CIoCommand *c : parser->m_blocks[0])
                if (auto *jump = dynamic_cast<CJumpCommand *>(c))
                    jump->m_loop = nullptr;
        }
        const double before = clock->peekMs();
        EXPECT_TRUE(parser->execute(vars, results));
        EXPECT_NEAR(clock->peekMs() - before, 20.0, 0.5);  // the outer loop ran twice
        return reads();
    };
    // One read before the break, then three in the second outer round. Without the reset the inner
    // loop resumes at 2, which gives 1 + 2 = 3 reads.
    EXPECT_EQ(run(false), 4u);
    // Had the break kept the inner loop's remaining count (2), its second round would run 2.
    EXPECT_EQ(run(true), 3u);
}
