// Parsing register scripts: comments, delimiters and line numbers, statements the factory does
// not know, braces, includes, the dump, and the targets that the block building gives.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "facade/ioinstance.h"
#include "platform/clock.h"
#include "script_fixture.h"

using scripttest::describe;
using scripttest::targets;

namespace {

class ScriptParse : public scripttest::MemoryScripts {};

// One script and what parsing it must give. A successful case lists its commands as class, text,
// line and file joined by '|'.
struct ParseCase {
    const char *what;
    std::string text;
    bool ok;
    std::vector<std::string> commands;  // when ok
    // Compared in successful cases too, where it must be empty. Faults in the block structure,
    // such as a brace without its partner, also leave it empty, so an empty text alone does not
    // mean success.
    std::string error;                  // the error text
};

}  // namespace

TEST_F(ScriptParse, StatementsCommentsAndLines)
{
    const std::string longComment =
        "/*" + std::string(100, 'a') + "\n" + std::string(100, 'b') + "\n" + std::string(100, 'c')
        + "\n" + std::string(100, 'd') + "*/";
    const std::vector<ParseCase> cases = {
        {"empty file", "", true, {}, ""},
        {"block comment before the ';' keeps it", "wait(1) /* note */ ;\n", true,
         {"CDelayCommand|wait(1)|1|main.tbl"}, ""},
        {"statement after a two-line block comment", "/* one\n two */ wait(2);\n", true,
         {"CDelayCommand|wait(2)|2|main.tbl"}, ""},
        {"line comment on the last line without line end", "wait(1);\n// last", true,
         {"CDelayCommand|wait(1)|1|main.tbl"}, ""},
        {"long comment keeps every line end", longComment + "wait(3);", true,
         {"CDelayCommand|wait(3)|4|main.tbl"}, ""},
        {"blank lines and ';;' make nothing", "\n\n  \nwait(1);;\n\n", true,
         {"CDelayCommand|wait(1)|4|main.tbl"}, ""},
        {"a line end ends a statement", "wait(1);\nwait(1,\n2);", false, {},
         "Unknown '2:wait(1,'"},
        {"brace, statement without ';', brace on one line", "{ wait(1) }", true,
         {"CNopCommand|{|1|main.tbl", "CDelayCommand|wait(1)|1|main.tbl",
          "CNopCommand|}|1|main.tbl"},
         ""},
        {"a directive that is no include is ignored", "#define X 1\nwait(1);", true,
         {"CDelayCommand|wait(1)|2|main.tbl"}, ""},
        {"a directive at the end is never a statement", "wait(1);\n#define X wait(2)", true,
         {"CDelayCommand|wait(1)|1|main.tbl"}, ""},
        {"';' inside quotes splits", "Open_SetStatus(\"a;b\");", false, {},
         "Unknown '1:Open_SetStatus(\"a'"},
        {"'{' inside quotes splits", "Open_SetStatus(\"a{b\");", false, {},
         "Unknown '1:Open_SetStatus(\"a'"},
        {"')' inside quotes fails the pattern", "Open_SetStatus(\"a)b\");", false, {},
         "Unknown '1:Open_SetStatus(\"a)b\")'"},
        {"unknown keyword", "\nfoo(1);", false, {}, "Unknown '2:foo(1)'"},
        {"register and file keywords", "kvq_outl(0x10, 1);\nCloseFile;", true,
         {"COutLCommand|kvq_outl(0x10, 1)|1|main.tbl", "CCloseFileCommand|CloseFile|2|main.tbl"},
         ""},
        {"the savers' delay words are no keywords", "frc_delay(1);", false, {},
         "Unknown '1:frc_delay(1)'"},
        {"the savers' delay words are no keywords (2)", "ScalerTimer_Delay(1);", false, {},
         "Unknown '1:ScalerTimer_Delay(1)'"},
        {"the delay keywords", "frc_deleay(1);ScalerTimer_DelayXms(2);", true,
         {"CDelayCommand|frc_deleay(1)|1|main.tbl",
          "CDelayCommand|ScalerTimer_DelayXms(2)|1|main.tbl"},
         ""},
        {"keywords in any case", "WAIT(1);\nWaIt_Ms(2);", true,
         {"CDelayCommand|WAIT(1)|1|main.tbl", "CDelayCommand|WaIt_Ms(2)|2|main.tbl"}, ""},
        {"CRLF line ends", "wait(1);\r\nwait(2)\r\n", true,
         {"CDelayCommand|wait(1)|1|main.tbl", "CDelayCommand|wait(2)|2|main.tbl"}, ""},
        {"a last statement without ';' or line end", "wait(1);\n\nwait(2)", true,
         {"CDelayCommand|wait(1)|1|main.tbl", "CDelayCommand|wait(2)|3|main.tbl"}, ""},
        {"a last statement that makes no command", "wait(1);\nnope", false, {},
         "Unknown '2:nope'"},
        {"closing brace without opening", "wait(1);\n}", false, {}, ""},
        {"opening brace without closing", "{\nwait(1);", false, {}, ""},
        {"repeat without a block", "kvq_repeat(2);\nwait(1);", false, {}, ""},
        {"repeat last", "wait(1);\nkvq_repeat(2)", false, {}, ""},
        {"check without else", "kvq_check_eq(1, 2, 3) { wait(1); }", false, {}, ""},
        {"check with else but no second block", "kvq_checkbit(1, 2) { } else;\nwait(1);",
         false, {}, ""},
        {"break outside every loop", "wait(1);\nbreak;", false, {}, ""},
        {"continue after the loop", "kvq_repeat(2) { }\ncontinue;", false, {}, ""},
    };
    for (const ParseCase &c : cases) {
        bool ok = false;
        // Blocks and command counts add up over the parse calls of one parser, so the exact sizes
        // below need one that has read nothing else.
        auto parser = parsed(c.text, &ok);
        EXPECT_EQ(ok, c.ok) << c.what;
        EXPECT_EQ(parser->m_errorText, c.error) << c.what;
        if (c.ok) {
            ASSERT_EQ(parser->m_blocks.size(), 1u) << c.what;
            EXPECT_EQ(describe(parser->m_blocks[0]), c.commands) << c.what;
            EXPECT_EQ(parser->m_files, std::vector<std::string>{"main.tbl"}) << c.what;
            EXPECT_EQ(parser->m_commandCount, int32_t(c.commands.size())) << c.what;
        } else {
            // Statements read before the fault are dropped as well: in "wait(1);\nnope" the first
            // one is valid, yet no block and no count remain.
            EXPECT_TRUE(parser->m_blocks.empty()) << c.what;
            EXPECT_EQ(parser->m_commandCount, 0) << c.what;
        }
    }
}

TEST_F(ScriptParse, MissingFileNamesItOnStdout)
{
    CTblParse parser;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(parser.parse("gone/missing.tbl"));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "gone/missing.tbl\n");
    EXPECT_EQ(parser.m_errorText, "Can't find 'gone/missing.tbl'");

    // An include that is missing fails the including file with its message.
    files()["main.tbl"] = "wait(1);\n#include \"sub/x.tbl\"\n";
    testing::internal::CaptureStdout();
    EXPECT_FALSE(parser.parse("main.tbl"));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "sub/x.tbl\n");
    EXPECT_EQ(parser.m_errorText, "Can't find 'sub/x.tbl'");
    EXPECT_TRUE(parser.m_blocks.empty());
}

TEST_F(ScriptParse, IncludesAreReadAtTheirPlace)
{
    // wait(9) shares its line with an include and is missing from the commands below: text before
    // the directive on that line is dropped. Blanks before the name inside the quotes are skipped.
    // A name with a drive letter or a leading slash is used without the including file's folder.
    files()["C:\\s\\main.tbl"] = "wait(1);\n"
                                 "wait(9) #include \"sub/x.tbl\"\n"
                                 "#  include   \"  D:\\abs\\y.tbl\"\n"
                                 "#include \"/abs/z.tbl\"\n"
                                 "wait(5);";
    // A relative name is joined to the folder of the including file with '/', whatever separator
    // that folder uses, hence the mixed key.
    files()["C:\\s/sub/x.tbl"] = "wait(2);";
    // The same relative name as in main.tbl must now be found under D:\abs, giving n(7) and not
    // wait(2).
    files()["D:\\abs\\y.tbl"] = "#include \"sub/x.tbl\"\nwait(3);\n";
    files()["D:\\abs/sub/x.tbl"] = "n(7);";
    files()["/abs/z.tbl"] = "wait(4);\n";
    CTblParse parser;
    ASSERT_TRUE(parser.parse("C:\\s\\main.tbl")) << parser.m_errorText;
    // Includes are followed depth first: y.tbl is opened, then its own include, and after that
    // main.tbl goes on to z.tbl.
    EXPECT_EQ(reads(), (std::vector<std::string>{"C:\\s\\main.tbl", "C:\\s/sub/x.tbl",
                                                 "D:\\abs\\y.tbl", "D:\\abs/sub/x.tbl",
                                                 "/abs/z.tbl"}));
    EXPECT_EQ(describe(parser.m_blocks[0]),
              (std::vector<std::string>{
                  "CDelayCommand|wait(1)|1|C:\\s\\main.tbl",
                  "CDelayCommand|wait(2)|1|C:\\s/sub/x.tbl",
                  "CDelayCommand|n(7)|1|D:\\abs/sub/x.tbl",
                  "CDelayCommand|wait(3)|2|D:\\abs\\y.tbl",
                  "CDelayCommand|wait(4)|1|/abs/z.tbl",
                  "CDelayCommand|wait(5)|5|C:\\s\\main.tbl",
              }));
    EXPECT_EQ(parser.m_files, std::vector<std::string>{"C:\\s\\main.tbl"});

    // A file named without a folder includes relative to the working folder; a file included
    // twice side by side is read twice.
    files()["top.tbl"] = "#include \"x.tbl\"\n#include \"x.tbl\"\n";
    files()["x.tbl"] = "wait(1);\n";
    reads().clear();
    ASSERT_TRUE(parser.parse("top.tbl")) << parser.m_errorText;
    EXPECT_EQ(reads(), (std::vector<std::string>{"top.tbl", "x.tbl", "x.tbl"}));
    // A second parse adds its block after the first one, and the count goes on from 6 to 8.
    EXPECT_EQ(parser.m_blocks[1].size(), 2u);
    EXPECT_EQ(parser.m_commandCount, 8);
}

TEST_F(ScriptParse, IncludeNestingIsBounded)
{
    // f0 includes f1, ..., each f<n> includes f<n+1>; the last one holds a statement.
    const auto chain = [](int deepest) {
        files().clear();
        for (int n = 0; n < deepest; ++n)
            files()["f" + std::to_string(n)] = "#include \"f" + std::to_string(n + 1) + "\"\n";
        files()["f" + std::to_string(deepest)] = "wait(1);\n";
    };
    CTblParse parser;
    // f0 is at depth 0, so with the limit of 64 the statement in f64 is the deepest that can be
    // reached, in a chain of 65 files.
    chain(CTblParse::kMaxIncludeDepth);
    ASSERT_TRUE(parser.parse("f0")) << parser.m_errorText;
    EXPECT_EQ(describe(parser.m_blocks[0]),
              std::vector<std::string>{"CDelayCommand|wait(1)|1|f64"});

    chain(CTblParse::kMaxIncludeDepth + 1);
    EXPECT_FALSE(parser.parse("f0"));
    EXPECT_EQ(parser.m_errorText, "Include too deep 'f65'");
    EXPECT_EQ(parser.m_blocks.size(), 1u);

    // A file that includes itself ends the same way.
    files()["self.tbl"] = "wait(1);\n#include \"self.tbl\"\n";
    EXPECT_FALSE(parser.parse("self.tbl"));
    EXPECT_EQ(parser.m_errorText, "Include too deep 'self.tbl'");
    // Still the one statement of f64. The failing parses added nothing, although self.tbl has a
    // wait(1) before its include.
    EXPECT_EQ(parser.m_commandCount, 1);
}

TEST_F(ScriptParse, IncludeNames)
{
    struct Case {
        std::string text;
        std::string name;
    };
    // The '#' may be missing, and a line end may stand between the word and the opening quote, but
    // other text may not. The word must be lower case and the closing quote is required. Blanks
    // are taken off the front of the name and kept at its end.
    const std::vector<Case> cases = {
        {"#include \"a.tbl\"", "a.tbl"},
        {"include\"a.tbl\"", "a.tbl"},
        {"# include \"  a b.tbl  \"", "a b.tbl  "},
        {"#include \"a.tbl", ""},
        {"#define \"a.tbl\"", ""},
        {"#INCLUDE \"a.tbl\"", ""},
        {"#include x\n\"a.tbl\"", ""},
        {"#include\n\"a.tbl\"", "a.tbl"},
    };
    for (const Case &c : cases) {
        size_t at = 0;
        EXPECT_EQ(CTblParse::expandInclude(c.text, at), c.name) << c.text;
    }
    // One '\n' stays for each line end and the rest goes, the '\r' included, so text replaced by
    // this result does not shift later line numbers.
    EXPECT_EQ(CTblParse::newlinesOf("a\nb\r\n\nc"), "\n\n\n");
}

TEST_F(ScriptParse, BlockTargets)
{
    struct Case {
        const char *text;
        const char *targets;
    };
    // One entry per command: the index it goes to, or '-' for none. An index equal to the number
    // of commands is the end of the list, as the 4 of the first repeat. A '{' points to its
    // closing partner. In the nested case the inner break goes to 6, the outer closing jump, so
    // the outer loop can take its next round. An else shows 0 even in the last case, where its
    // check is at 2, so that 0 is not the index of the check.
    const std::vector<Case> cases = {
        // 0 repeat, 1 '{', 2 statement, 3 jump back
        {"kvq_repeat(2) { wait(1); }", "4 3 - 0"},
        // 0 check, 1 '{', 2, 3 jump past the else, 4 else, 5 '{', 6, 7 '}'
        {"kvq_check_eq(1, 2, 3) { wait(1); } else { wait(2); }", "4 3 - 7 0 7 - 5"},
        {"kvq_checkbit(1, 2) {} ELSE {}", "3 2 5 0 5 4"},
        {"while(2) { break; }", "4 3 4 0"},
        {"kvq_repeat(2) { continue; }", "4 3 0 0"},
        // The inner break leaves the inner loop only.
        {"kvq_repeat(2) { kvq_repeat(3) { kvq_break; } }", "7 6 6 5 6 2 0"},
        {"kvq_repeat(2) { kvq_repeat(3) { } kvq_continue; }", "7 6 5 4 2 0 0"},
        // A break inside a check inside a loop.
        {"kvq_repeat(2) { kvq_check_neq(1, 2, 3) { break; } else { } }", "10 9 6 5 10 8 0 8 7 0"},
    };
    for (const Case &c : cases) {
        bool ok = false;
        auto parser = parsed(c.text, &ok);
        ASSERT_TRUE(ok) << c.text;
        EXPECT_EQ(targets(parser->m_blocks[0]), c.targets) << c.text;
    }

    // The closing braces of loops and checks became jumps without a trace callback; a break
    // statement knows the loop it leaves.
    bool ok = false;
    // By index, 0 and 2 are the repeats, 1 and 3 their '{', 4 is the break, 5 the inner '}' and 6
    // the outer one.
    auto parser = parsed("kvq_repeat(2) { kvq_repeat(3) { break; } }", &ok);
    ASSERT_TRUE(ok);
    const auto &list = parser->m_blocks[0];
    for (size_t i : {5u, 6u}) {
        const auto *jump = dynamic_cast<const CJumpCommand *>(list[i]);
        ASSERT_NE(jump, nullptr);
        EXPECT_TRUE(jump->m_closesBlock);
        EXPECT_EQ(jump->m_loop, nullptr);
        EXPECT_EQ(jump->m_trace, nullptr);
        EXPECT_EQ(jump->m_content, "}");
        EXPECT_EQ(jump->m_type, 0x0Bu);
    }
    const auto *brk = dynamic_cast<const CJumpCommand *>(list[4]);
    ASSERT_NE(brk, nullptr);
    EXPECT_EQ(brk->m_loop, list[2]);
}

TEST_F(ScriptParse, SetIoReachesEveryBlockAndExecuteRuns)
{
    static std::vector<std::string> progress;
    progress.clear();
    CTblParse parser;
    parser.m_reportCallback = [](const char *json) {
        progress.push_back(AArray::fromJson(QString::fromUtf8(json))["progress"].toStdString());
        return 1;
    };
    files()["a.tbl"] = "kvq_repeat(2) { wait(1); }";
    files()["b.tbl"] = "wait(1);\nwait(2);\nwait(3);\n";
    ASSERT_TRUE(parser.parse("a.tbl"));
    ASSERT_TRUE(parser.parse("b.tbl"));
    AArray vars;
    AArray results;
    EXPECT_FALSE(parser.execute(vars, results));  // no facade
    EXPECT_TRUE(progress.empty());

    CIoInstance facade("script-parse-test");
    CIoBase *io = &facade;
    // The commands were made during parse, before there was a facade, so the pointer has to reach
    // those already in the blocks.
    parser.setIo(io);
    for (const auto &list : parser.m_blocks)
        for (const CIoCommand *command : list)
            EXPECT_EQ(command->m_io, io) << command->m_content;

    kvx::platform::ScopedVirtualClock clock;
    ASSERT_TRUE(parser.execute(vars, results));
    // 7 commands; the loop's jumps back do not lower the progress.
    EXPECT_EQ(progress, (std::vector<std::string>{"0.142857", "0.428571", "0.571429",
                                                  "0.571429", "0.571429", "0.714286",
                                                  "0.857143", "1.000000"}));
    // Virtual time: two rounds of 1 ms in the loop, then 1, 2 and 3 ms from b.tbl.
    EXPECT_NEAR(clock->peekMs(), 8.0, 0.5);

    // A command below -1 ends the run there, progress kept.
    files()["c.tbl"] = "wait(1);\nwait();\nwait(5);\n";
    CTblParse failing;
    failing.m_reportCallback = parser.m_reportCallback;
    ASSERT_TRUE(failing.parse("c.tbl"));
    failing.setIo(io);
    progress.clear();
    const double before = clock->peekMs();
    EXPECT_FALSE(failing.execute(vars, results));
    EXPECT_EQ(progress, (std::vector<std::string>{"0.333333", "0.666667"}));
    EXPECT_FLOAT_EQ(failing.m_progress, 2.0f / 3.0f);
    // Taken as a difference, since the clock already stands near 8 ms. The first wait alone took
    // time; the 5 ms were not reached.
    EXPECT_NEAR(clock->peekMs() - before, 1.0, 0.5);
    EXPECT_EQ(failing.m_blocks[0][1]->m_code, IOCMD_BAD_PARAMETERS);
}

TEST_F(ScriptParse, ConstructionTextFillsTheStatementList)
{
    // The constructor takes script text, not a file name. The text is cut at ';', blanks and line
    // ends before a statement are removed, those after it stay, and pieces with nothing else in
    // them are dropped.
    CTblParse parser(" a ; b;;\n c \n;  ");
    EXPECT_EQ(parser.m_statements, (std::vector<std::string>{"a ", "b", "c \n"}));
    EXPECT_TRUE(CTblParse("").m_statements.empty());
}

TEST(ScriptDump, HoldsTheStrippedTextOfTheFileReadLast)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The working folder belongs to the whole process, so it is put back at the end for the tests
    // that follow.
    const QString previous = QDir::currentPath();
    // The dump goes to the fixed name d:/test.txt. Where ':' is an ordinary character in file
    // names, a folder called "d:" turns that into a relative path inside the temporary folder.
    ASSERT_TRUE(QDir(dir.path()).mkdir("d:"));
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    const auto write = [](const char *name, const char *text) {
        QFile f(QString::fromUtf8(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    };
    write("main.tbl", "wait(1); // one\n#include \"sub.tbl\"\n");
    write("sub.tbl", "/* two\n lines */wait(2);\n");
    write("d:/test.txt", "old text that is longer than the dump");

    CTblParse parser;
    EXPECT_TRUE(parser.parse("main.tbl"));  // off by default: nothing written
    QFile dump("d:/test.txt");
    ASSERT_TRUE(dump.open(QIODevice::ReadOnly));
    EXPECT_EQ(dump.readAll(), QByteArray("old text that is longer than the dump"));
    dump.close();

    // A static switch, not tied to one parser, so it goes off again right after the single parse
    // that needs it.
    CTblParse::setDumpEnabled(true);
    EXPECT_TRUE(parser.parse("main.tbl"));
    CTblParse::setDumpEnabled(false);
    ASSERT_TRUE(dump.open(QIODevice::ReadOnly));
    EXPECT_EQ(dump.readAll(), QByteArray("\nwait(2);\n"));
    dump.close();
    EXPECT_TRUE(QDir::setCurrent(previous));
}
