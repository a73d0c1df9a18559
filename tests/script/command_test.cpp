// The command base: argument items, argv references, bit fields, error and result texts; and
// the factory's keyword table.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <QString>

#include "script_fixture.h"
#include "sim/comma_locale.h"

using scripttest::className;

namespace {

// Reads only m_array, in order, and compares values by their text: the integer 5 and the string
// "5" look the same here. Entries kept under keys in m_table do not appear.
std::vector<std::string> texts(const AArray &items)
{
    std::vector<std::string> out;
    for (const AArray::Value &v : items.m_array)
        out.push_back(v.toStdString());
    return out;
}

std::unique_ptr<CIoCommand> make(const std::string &statement, CTblParse *owner = nullptr)
{
    return std::unique_ptr<CIoCommand>(
        CIoCommand::createCommand(statement, nullptr, "dir/a.tbl", 3, nullptr, owner));
}

}  // namespace

// Commas, equals signs, blanks and tabs all separate items, and empty pieces are dropped, so " ,
// ," gives no items. Separators inside double quotes do not split, and a quoted item keeps its
// quotes: "a, b" stays one item, with or without an argv[...] around it.
TEST(ScriptCommand, ArgumentItems)
{
    struct Case {
        std::string text;
        std::vector<std::string> items;
    };
    // The separator decides how bare digits are read. "1000 = 5" becomes 0x1000 and 0x5, while
    // "12, 34" stays as written, and a comma before the equals sign also leaves the digits alone,
    // as in "0x10, = 5". A prefix already there is kept in either case. Words differ too: abc and
    // n are kept as items, zz yields none.
    const std::vector<Case> cases = {
        {"0x1000, 0x5", {"0x1000", "0x5"}},
        {"1000 = 5", {"0x1000", "0x5"}},
        {"0x10 = 0X5", {"0x10", "0X5"}},
        {"12, 34", {"12", "34"}},
        {"0x10, = 5", {"0x10", "5"}},
        {"abc", {"abc"}},
        {" 1 2\t3 ", {"1", "2", "3"}},
        {"\"out.txt\", 5", {"\"out.txt\"", "5"}},
        {"\"a, b\" ,0x2", {"\"a, b\"", "0x2"}},
        {"argv[\"k\"], 0x1", {"argv[\"k\"]", "0x1"}},
        {"argv[\"a,b\"]", {"argv[\"a,b\"]"}},
        {"n", {"n"}},
        {"0x10, n, \"t\"", {"0x10", "n", "\"t\""}},
        {"", {}},
        {" , ,", {}},
        {"zz", {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(texts(CIoCommand::parseArguments(c.text)), c.items) << c.text;
}

// The name may stand anywhere in the text, and blanks between the bracket and the quote are
// skipped, while blanks inside the quotes belong to the key. An empty result is ambiguous:
// argv[""] matches with an empty key, and a single-quoted key or a different array name gives the
// same empty text for no match.
TEST(ScriptCommand, Subscripts)
{
    struct Case {
        std::string text;
        std::string name;
        std::string key;
    };
    const std::vector<Case> cases = {
        {"returns[\"v\"] =", "returns", "v"},
        {"x = argv[ \"a b\" ] + 1", "argv", "a b"},
        {"argv[\"\"]", "argv", ""},
        {"argv['k']", "argv", ""},
        {"returns[\"v\"]", "argv", ""},
        {"my[\"k\"]", "my", "k"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CIoCommand::matchSubscript(c.text, c.name), c.key) << c.text;
}

// evalArguments replaces each argv["key"] item with the text of that variable and passes other
// items through. Resolution is all or nothing: a single reference that cannot be resolved empties
// the whole list.
TEST(ScriptCommand, ArgvReferencesAreResolved)
{
    auto command = make("wait(argv[\"i\"], 0x10, argv[\"d\"], argv[\"s\"])");
    ASSERT_NE(command, nullptr);
    // One variable of each scalar kind. The integer becomes "5", the double is written with six
    // decimals as "1.500000", and the string 0x20 is passed on without being converted to a
    // number.
    AArray vars;
    vars["argv"]["i"] = AArray::Value(5);
    vars["argv"]["d"] = AArray::Value(1.5);
    vars["argv"]["s"] = AArray::Value("0x20");
    EXPECT_EQ(texts(command->evalArguments(vars)),
              (std::vector<std::string>{"5", "0x10", "1.500000", "0x20"}));
    // The command's own items stay as they were.
    EXPECT_EQ(texts(command->m_args), (std::vector<std::string>{"argv[\"i\"]", "0x10",
                                                                "argv[\"d\"]", "argv[\"s\"]"}));

    // Three of the four items could still be filled in here, yet the result is empty and not a
    // shorter list, which would shift the later arguments to wrong positions.
    AArray missing = vars;
    missing["argv"].m_table->erase("s");
    EXPECT_TRUE(command->evalArguments(missing).isEmpty());
    // The key exists but now holds a table in place of a scalar, so it has no text to put in and
    // counts as unresolved.
    AArray table = vars;
    table["argv"]["d"]["x"] = AArray::Value(1);
    EXPECT_TRUE(command->evalArguments(table).isEmpty());
    EXPECT_TRUE(command->evalArguments(AArray()).isEmpty());
    // Here argv itself is a plain number, so looking up a key in it has to fail cleanly, just as
    // when argv is absent altogether.
    AArray notTable;
    notTable["argv"] = AArray::Value(3);
    EXPECT_TRUE(command->evalArguments(notTable).isEmpty());

    // A missing key fails the command with -2047.
    AArray results;
    EXPECT_EQ(command->execute(missing, results), IOCMD_BAD_PARAMETERS);
}

// The two bit numbers may come in either order and both ends are included: 7 and 4 give 0xF0, the
// same as 4 and 7. Numbers above 31 are clamped to 31, not wrapped, so 40 and 28 give bits 31 to
// 28, and 99 and 33 both fall on bit 31. The full range 0 to 31 matters because shifting a 32-bit
// value by 32 is undefined in C++.
TEST(ScriptCommand, BitFields)
{
    struct Case {
        uint32_t a, b, mask, hi, lo;
    };
    const std::vector<Case> cases = {
        {7, 4, 0xF0, 7, 4},         {4, 7, 0xF0, 7, 4},        {5, 5, 0x20, 5, 5},
        {0, 31, 0xFFFFFFFF, 31, 0}, {31, 0, 0xFFFFFFFF, 31, 0}, {40, 28, 0xF0000000, 31, 28},
        {0, 0, 0x1, 0, 0},          {99, 33, 0x80000000, 31, 31},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(CIoCommand::bitMask(c.a, c.b), c.mask) << c.a << "," << c.b;
        // orderBits writes its result back through its arguments, and the case is const, so it
        // works on copies.
        uint32_t a = c.a;
        uint32_t b = c.b;
        CIoCommand::orderBits(a, b);
        EXPECT_EQ(a, c.hi) << c.a << "," << c.b;
        EXPECT_EQ(b, c.lo) << c.a << "," << c.b;
    }
}

// The codes from -2048 to -2037 each have a fixed text, compared letter by letter, spelling
// included. The neighbours -2049 and -2036 mark both ends of the range, and -1, the code of a
// command that succeeded or has not run, has no text either.
TEST(ScriptCommand, ErrorTexts)
{
    const std::vector<std::pair<int32_t, std::string>> cases = {
        {-2048, "You must be set protocol!"},
        {-2047, "Parameters not properly setted!"},
        {-2046, "You must be first set config param!"},
        {-2045, "You must be firstly set address bit count!"},
        {-2044, "You must be firstly set data bit count!"},
        {-2043, "Read/Write failed!"},
        {-2042, "OpenFile Failed!"},
        {-2041, "You must open a file before read/write!"},
        {-2040, "Factory child command failed!"},
        {-2039, "You Must be firstly connect UART!"},
        {-2038, "No Ack received"},
        {-2037, "don't have this Set Status!"},
        {-2036, ""},
        {-2049, ""},
        {-1, ""},
        {0, ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(CIoCommand::errorText(c.first), c.second) << c.first;
}

TEST(ScriptCommand, ResultAndTraceTexts)
{
    // With a comma as the decimal mark, formatting that follows the locale would write 0,500000.
    // The expected texts have a point, so the progress must not depend on the locale. The test is
    // skipped where no such locale can be set.
    kvx::test::ScopedCommaLocale comma;
    if (!comma.active())
        GTEST_SKIP() << "no comma locale";
    // Declared before the command, so it is destroyed after it. 0.5 and later 0.25 are exact in
    // binary, which keeps the six printed decimals free of rounding.
    CTblParse owner;
    owner.m_progress = 0.5f;
    auto command = make("wait(1, 2)", &owner);
    ASSERT_NE(command, nullptr);
    EXPECT_EQ(command->resultText(), "{\n"
                                     "    \"content\": \"wait(1, 2)\",\n"
                                     "    \"detail\": \"\",\n"
                                     "    \"error\": false,\n"
                                     "    \"file\": \"dir/a.tbl\",\n"
                                     "    \"line\": 3,\n"
                                     "    \"progress\": \"0.500000\",\n"
                                     "    \"result\": \"\"\n"
                                     "}\n");
    AArray vars;
    AArray results;
    // A delay takes one argument, so the two given here make it fail. That failure is what turns
    // "error" to true and fills "detail" in the next text.
    EXPECT_EQ(command->execute(vars, results), IOCMD_BAD_PARAMETERS);
    command->m_result = "0x1f";
    // Changed after the command was created: the next text shows 0.250000, so the progress is read
    // from the owner when the text is built.
    owner.m_progress = 0.25f;
    EXPECT_EQ(command->resultText(), "{\n"
                                     "    \"content\": \"wait(1, 2)\",\n"
                                     "    \"detail\": \"Parameters not properly setted!\",\n"
                                     "    \"error\": true,\n"
                                     "    \"file\": \"dir/a.tbl\",\n"
                                     "    \"line\": 3,\n"
                                     "    \"progress\": \"0.250000\",\n"
                                     "    \"result\": \"0x1f\"\n"
                                     "}\n");
    // The trace text holds the place, a tab and the statement. The failure above leaves it
    // unchanged; only m_traceSuffix is appended, without a separator, so the suffix brings its own
    // leading blank.
    EXPECT_EQ(command->traceText(), "dir/a.tbl(3):\twait(1, 2)");
    command->m_traceSuffix = " -> 0x1f";
    EXPECT_EQ(command->traceText(), "dir/a.tbl(3):\twait(1, 2) -> 0x1f");
}

// Rows are compared by position, so the order of the table is checked as well as its contents.
// Adding or moving a row near the top also means adjusting the index limits 12 and 17 used in the
// loop.
TEST(ScriptFactory, EveryRowOfTheKeywordTable)
{
    struct Row {
        const char *keyword;
        const char *className;
        uint32_t type;
    };
    // Several keywords may share a class and type, as wait and n do. The type alone does not
    // identify a class: the rows from WriteFile to I2C_Bus all have 0.
    const std::vector<Row> expected = {
        {"ScalerTimer_DelayXms", "CDelayCommand", 0x0F},
        {"wait", "CDelayCommand", 0x0F},
        {"n", "CDelayCommand", 0x0F},
        {"frc_deleay", "CDelayCommand", 0x0F},
        {"Wait_ms", "CDelayCommand", 0x0F},
        {"Open_SetStatus", "COpenSetStatusCommand", 0x410},
        {"Close_SetStatus", "CCloseSetStatusCommand", 0x510},
        {"kvq_repeat", "CRepeatCommand", 0x0D},
        {"while", "CRepeatCommand", 0x0D},
        {"kvq_check_eq", "CCheckEQCommand", 0x60E},
        {"kvq_check_neq", "CCheckNEQCommand", 0x70E},
        {"kvq_checkbit", "CCheckBitCommand", 0x80E},
        {"{", "CNopCommand", 0x0B},
        {"}", "CNopCommand", 0x0B},
        {"else", "CNopCommand", 0x0B},
        {"kvq_break", "CJumpCommand", 0x0C},
        {"break", "CJumpCommand", 0x0C},
        {"kvq_continue", "CJumpCommand", 0x0C},
        {"continue", "CJumpCommand", 0x0C},
        {"kvq_inl", "CInLCommand", 0x102},
        {"dw", "CInLCommand", 0x102},
        {"kvq_inhl", "CInHLCommand", 0x202},
        {"kvq_inb", "CInBCommand", 0x302},
        {"kvq_outl", "COutLCommand", 0x101},
        {"ew", "COutLCommand", 0x101},
        {"w", "COutLCommand", 0x101},
        {"kvq_outhl", "COutHLCommand", 0x201},
        {"kvq_outb", "COutBCommand", 0x301},
        {"kvq_maskl", "CMaskLCommand", 0x103},
        {"m", "CMaskLCommand", 0x103},
        {"kvq_maskhl", "CMaskHLCommand", 0x203},
        {"kvq_maskb", "CMaskBCommand", 0x303},
        {"kvq_inc_outl", "CIncOutLCommand", 0x106},
        {"kvq_dec_outl", "CDecOutLCommand", 0x107},
        {"kvq_part_inl", "CPartInLCommand", 0x105},
        {"kvq_part_inhl", "CPartInHLCommand", 0x205},
        {"kvq_part_inb", "CPartInBCommand", 0x305},
        {"kvq_part_outl", "CPartOutLCommand", 0x104},
        {"kvq_part_outhl", "CPartOutHLCommand", 0x204},
        {"kvq_part_outb", "CPartOutBCommand", 0x304},
        {"kvq_copy", "CCopyCommand", 0x900},
        {"OpenFile", "COpenFileCommand", 0x408},
        {"CloseFile", "CCloseFileCommand", 0x508},
        {"WriteFile", "CWriteFileCommand", 0},
        {"ReadMemory_ToFile", "CReadToFileCommand", 0},
        {"WriteMemory_FromFile", "CWriteFromFileCommand", 0},
        {"OpenUart", "COpenUartCommand", 0},
        {"CloseUart", "CCloseUartCommand", 0},
        {"SendUartCommand", "CSendUartCmdCommand", 0},
        {"SendBytes", "CSendBytesCommand", 0},
        {"AcceptBytes", "CAcceptBytesCommand", 0},
        {"I2C_Bus", "CI2cBusCommand", 0},
        {"I2C_read_bitsW", "CI2cReadBitWCommand", 0x109},
        {"I2C_read_bitsHW", "CI2cReadBitHWCommand", 0x209},
        {"I2C_read_bitsB", "CI2cReadBitBCommand", 0x309},
        {"I2C_write_bitsW", "CI2cWriteBitWCommand", 0x10A},
        {"I2C_write_bitsHW", "CI2cWriteBitHWCommand", 0x20A},
        {"I2C_write_bitsB", "CI2cWriteBitBCommand", 0x30A},
    };
    const auto &table = ioCommandTable();
    // Fatal, because the loop indexes the expected rows by the position in the real table and
    // would run past their end if that table were longer.
    ASSERT_EQ(table.size(), expected.size());
    for (size_t i = 0; i < table.size(); ++i) {
        const Row &want = expected[i];
        EXPECT_STREQ(table[i].keyword, want.keyword) << i;
        EXPECT_STREQ(table[i].className, want.className) << want.keyword;
        EXPECT_EQ(table[i].type, want.type) << want.keyword;
        // Every built class is made from its keyword in any case: upper, lower, and as written.
        const QString keyword = QString::fromLatin1(want.keyword);
        for (const QString &form : {keyword.toUpper(), keyword.toLower(), keyword}) {
            // Rows 0 to 11, up to kvq_checkbit, are tried with an argument list and the rest,
            // starting at the brace, as a bare keyword.
            const std::string statement = form.toStdString() + (i < 12 ? "(1)" : "");
            auto command = make(statement);
            if (table[i].make == nullptr) {
                EXPECT_EQ(command, nullptr) << statement;
                continue;
            }
            ASSERT_NE(command, nullptr) << statement;
            // Checks the class of the object itself, since a row could name one class and build
            // another.
            EXPECT_EQ(className(*command), want.className) << statement;
            EXPECT_EQ(command->type(), want.type) << statement;
            EXPECT_EQ(command->m_content, statement);
            EXPECT_EQ(command->m_file, "dir/a.tbl");
            EXPECT_EQ(command->m_line, 3u);
            // -1 is the code before the first run, and a successful run returns the same value.
            EXPECT_EQ(command->m_code, -1);
            if (auto *jump = dynamic_cast<CJumpCommand *>(command.get())) {
                // The four jump keywords share one class, so the flag has to come from the
                // keyword: rows 15 and 16 are breaks, 17 and 18 continues.
                EXPECT_EQ(jump->isContinue(), i >= 17) << statement;
            }
            if (auto *repeat = dynamic_cast<CRepeatCommand *>(command.get())) {
                // -1 marks a loop that has not started, so its first execution takes the count
                // from the argument.
                EXPECT_EQ(repeat->m_counter, -1);
            }
        }
        // Every row makes its command.
        EXPECT_NE(table[i].make, nullptr) << want.keyword;
    }
}

// Creation checks the shape of a statement, not its number of arguments: wait and wait() are built
// with no items and fail later, in execute.
TEST(ScriptFactory, StatementShapes)
{
    struct Case {
        std::string statement;
        bool made;
        std::string returnName;
        std::vector<std::string> items;
    };
    // Only a returns["..."] target gives a return name; the plain target x is accepted and
    // dropped. Blanks and one closing semicolon are ignored. Rejected are a closing parenthesis
    // inside quotes, text or a second list after the arguments, a digit before the keyword, and an
    // empty statement.
    const std::vector<Case> cases = {
        {"returns[\"v\"] = wait(1)", true, "v", {"1"}},
        {"returns[\"v\"]=wait(1);", true, "v", {"1"}},
        {"x = wait(1)", true, "", {"1"}},
        {"  wait ( 0x10 , 2 ) ; ", true, "", {"0x10", "2"}},
        {"wait", true, "", {}},
        {"wait()", true, "", {}},
        {"wait(\"a)b\")", false, "", {}},
        {"wait(1) x", false, "", {}},
        {"1wait(1)", false, "", {}},
        {"wait(1)(2)", false, "", {}},
        {"", false, "", {}},
    };
    for (const Case &c : cases) {
        auto command = make(c.statement);
        EXPECT_EQ(command != nullptr, c.made) << c.statement;
        // Rejected statements have no fields to compare.
        if (!command)
            continue;
        EXPECT_EQ(command->m_returnName, c.returnName) << c.statement;
        EXPECT_EQ(texts(command->m_args), c.items) << c.statement;
    }
    EXPECT_EQ(CNopCommand().reserved(), 0);
}
