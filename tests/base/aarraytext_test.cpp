/*
 * Exercises the text form of AArray: writing a table as a block, reading it back, error messages
 * with line numbers, includes, nesting bounds and the setters for the syntax. textOf and valueText
 * capture what is written, and readText returns the outcome of a read, the state of its stream and
 * the messages together. A read can succeed with messages or fail without one, so the tests look
 * at the result and the messages separately. The syntax is process-wide state, so a test that
 * changes it must put it back before it ends.
 */
#include "base/aarray.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <locale>
#include <sstream>
#include <string>

namespace {

// A locale with a decimal comma and digit grouping, built without any system locale.
struct CommaPunct : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '.'; }
    // The byte 3 is a group size, not a digit: a stream with this locale prints 1234567 as
    // 1.234.567.
    std::string do_grouping() const override { return "\3"; }
};

// The new facet replaces the one in the classic locale. The locale owns it and deletes it with the
// last copy, so no delete belongs here.
std::locale commaLocale() { return std::locale(std::locale::classic(), new CommaPunct); }

std::string textOf(const AArray &table)
{
    std::ostringstream out;
    out << table;
    return out.str();
}

std::string valueText(const AArray::Value &value)
{
    std::ostringstream out;
    AArray::Value::toText(out, value);
    return out.str();
}

// ok and streamFailed are kept apart because they can disagree: an unclosed block is read
// successfully but leaves the stream failed.
struct ReadResult {
    bool ok;
    bool streamFailed;
    std::string errors;
};

// Line numbers in the messages count from 1. The stream state is taken after the read, so it shows
// what the reader left behind. The table is not emptied here; that is left to AArray::read.
ReadResult readText(const std::string &text, AArray &table)
{
    std::istringstream in(text);
    std::ostringstream err;
    const bool ok = AArray::read(table, in, &err, 1);
    return {ok, in.fail(), err.str()};
}

// Puts the process-wide syntax back to its defaults when a test has changed it.
struct DefaultSyntax {
    // Being a destructor, this also runs when an ASSERT leaves the test early. The values must
    // match AArray's own defaults, since nothing saves the earlier settings.
    ~DefaultSyntax()
    {
        AArray::setQuoteChar('\'');
        AArray::setSeparatorChar(',');
        AArray::setBraceChars('{', '}');
        AArray::setNullKeyword("null");
        AArray::setBoolKeywords("true", "false");
        AArray::setArrayKeyword("Array");
        AArray::setAssignKeyword("=>");
        AArray::setIncludeKeyword("include");
    }
};

// Number of tables along the chain of "a" entries, the root included.
int nestingDepth(const AArray &root)
{
    int depth = 1;
    // get gives Nil for an absent key, which ends the loop. Each new v comes out of the table that
    // the old v holds, so this relies on assignment from inside a value.
    for (AArray::Value v = root.get("a"); v.isTable(); v = v.m_table->get("a"))
        ++depth;
    return depth;
}

// ASSERT_TRUE needs a function returning void, and it ends only this helper: the calling test
// would go on without the file.
void writeFile(const QString &path, const std::string &text)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The file is opened without QIODevice::Text, so line feeds reach it unchanged, and it is
    // closed when file goes out of scope.
    file.write(text.data(), qint64(text.size()));
}

TEST(AArrayText, WritesTheBlockLayout)
{
    AArray table;
    table[0] = "x";
    table["n"] = 5;
    // The array part comes first with bare indexes, then the quoted keys. Measured from the line
    // that starts a table, its braces stand one blank further in and its entries two, which adds
    // up with nesting. The last entry gets a separator too.
    EXPECT_EQ(textOf(table), "Array\n {\n  0 => 'x',\n  'n' => 5,\n }");

    AArray nested;
    nested["t"][0] = 1;
    nested["t"]["k"] = "v";
    nested["z"] = true;
    EXPECT_EQ(textOf(nested), "Array\n"
                              " {\n"
                              "  't' => Array\n"
                              "   {\n"
                              "    0 => 1,\n"
                              "    'k' => 'v',\n"
                              "   },\n"
                              "  'z' => true,\n"
                              " }");

    // An empty table still writes both braces, and there is no line feed after the closing one.
    EXPECT_EQ(textOf(AArray()), "Array\n {\n }");
}

TEST(AArrayText, ValueToText)
{
    // The tags are set by hand because the writer has no notation for these two kinds and is
    // expected to put a marker in their place.
    AArray::Value uintValue;
    uintValue.m_kind = AArray::Value::UInt;
    uintValue.m_uint = 7;
    AArray::Value undefinedValue;
    undefinedValue.m_kind = AArray::Value::Undefined;
    AArray inner;
    inner["a"] = 1;

    // Doubles get six significant digits, so 1234567.0 becomes 1.23457e+06 while the Int 1234567
    // is written in full. In a text only the quote character gets a backslash; a backslash itself
    // is written as it is. A table yields just its keyword here, without its entries.
    const struct {
        AArray::Value value;
        const char *text;
    } cases[] = {
        {AArray::Value(), "null"},
        {AArray::Value(true), "true"},
        {AArray::Value(false), "false"},
        {AArray::Value(1.5), "1.5"},
        {AArray::Value(1234567.0), "1.23457e+06"},
        {AArray::Value(1.0 / 3.0), "0.333333"},
        {AArray::Value(-7), "-7"},
        {AArray::Value(1234567), "1234567"},
        {AArray::Value("it's"), "'it\\'s'"},
        {AArray::Value("a\\b"), "'a\\b'"},
        {AArray::Value(""), "''"},
        {AArray::Value(inner), "Array"},
        {uintValue, "[unknown type]"},
        {undefinedValue, "[unknown type]"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(valueText(c.value), c.text);
        // A stream locale with a decimal comma and grouping changes nothing.
        std::ostringstream out;
        out.imbue(commaLocale());
        AArray::Value::toText(out, c.value);
        EXPECT_EQ(out.str(), c.text);
    }
}

TEST(AArrayText, RoundTripKeepsTheTreeUpToNumberPrecision)
{
    AArray table;
    table[0] = "first";
    table[1] = "it's";
    table[2] = AArray::Value();
    table["flag"] = false;
    // This spells INT_MIN: 2147483648 does not fit an int, so writing -2147483648 would give an
    // expression of a wider type.
    table["int"] = -2147483647 - 1;
    table["double"] = 3.25;
    table["third"] = 1.0 / 3.0;
    table["integral"] = 2.0;
    table["big"] = 4294967296.0;
    table["lines"] = "one\ntwo";
    table["empty"] = AArray();
    table["sub"]["k"] = "v";
    table["sub"]["deeper"][0] = 1;
    table["sub"]["deeper"][1] = true;

    AArray back;
    std::istringstream in(textOf(table));
    in >> back;
    EXPECT_FALSE(in.fail());

    // expected begins as a copy and changes only in the three doubles that six digits or the
    // missing decimal point alter. The remaining entries, the Nil element and the empty table
    // among them, must come back exactly.
    AArray expected = table;
    expected["third"] = 0.333333;  // six significant digits
    expected["integral"] = 2;      // an integral double comes back as an Int
    expected["big"] = 4.29497e9;
    EXPECT_EQ(back, expected);
    EXPECT_TRUE(back.get("big").isDouble());  // integral but outside the int range
    EXPECT_EQ(back.get(1), "it's");
}

TEST(AArrayText, ReadsCommentsMarkersAndBareWords)
{
    AArray table;
    // A lone dot as the key appends to the array part, so the first two entries get the indexes 0
    // and 1. 5 => 2.5 then grows it to six elements and leaves 2 to 4 Nil. Separators may be
    // missing, even between entries on one line.
    const ReadResult r = readText("# leading comment\n"
                                  "Array // the table\n"
                                  "{\n"
                                  "  . => 'a'   /* a comment\n"
                                  "                spanning lines */\n"
                                  "  . => 'b',\r\n"
                                  "  name => 1 # bare-word key, no separator\n"
                                  "  5 => 2.5\n"
                                  "  'dup' => 1, 'dup' => 'later'\n"
                                  "  /odd => null\n"
                                  "  'yes' => true 'no'=>false\n"
                                  "}",
                                  table);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.errors, "");
    EXPECT_EQ(table.arraySize(), 6);
    EXPECT_EQ(table.get(0), "a");
    EXPECT_EQ(table.get(1), "b");
    EXPECT_TRUE(table.get(2).isNil());
    EXPECT_EQ(table.get(5), 2.5);
    EXPECT_EQ(table.get("name"), 1);
    EXPECT_EQ(table.get("dup"), "later");
    // A lone slash is no comment and becomes part of the next token.
    EXPECT_TRUE(table.hasKey("/odd"));
    EXPECT_TRUE(table.get("/odd").isNil());
    EXPECT_EQ(table.get("yes"), true);
    EXPECT_EQ(table.get("no"), false);
    // The keys are name, dup, /odd, yes and no: the second dup replaced the value of the first
    // instead of adding an entry.
    EXPECT_EQ(table.keyCount(), 5);
}

TEST(AArrayText, ReadQuoted)
{
    // Input that ends after ordinary characters counts as a finished text, so "'unclosed"
    // succeeds. It fails if the input ends right behind the opening quote or behind an escaped
    // one, although the characters read so far, such as "ends'", are still handed back.
    const struct {
        const char *input;
        bool ok;
        const char *text;
        int lines;  // line feeds counted
        const char *rest;
    } cases[] = {
        {"'plain' x", true, "plain", 0, " x"},
        {"'it\\'s' x", true, "it's", 0, " x"},
        {"'a\\b' x", true, "a\\b", 0, " x"},              // other backslashes stay
        {"'end\\' more' x", true, "end' more", 0, " x"},  // a backslash before the closing quote
        {"'two\nlines\n' x", true, "two\nlines\n", 2, " x"},
        {"'a\\'\nb' x", true, "a'\nb", 1, " x"},
        {"'unclosed", true, "unclosed", 0, ""},
        {"'", false, "", 0, ""},
        {"'ends\\'", false, "ends'", 0, ""},
        {"x'", false, "", 0, "x'"},
    };
    for (const auto &c : cases) {
        std::istringstream in(c.input);
        // The old content must be gone after failures too: a text that does not begin with a quote
        // leaves the string empty.
        std::string text = "old";
        int line = 1;
        EXPECT_EQ(AArray::readQuoted(in, text, line), c.ok) << c.input;
        EXPECT_EQ(text, c.text) << c.input;
        EXPECT_EQ(line, 1 + c.lines) << c.input;
        if (c.ok) {
            in.clear();
            // istreambuf_iterator does not skip blanks, so " x" proves that reading stopped right
            // behind the closing quote. The extra parentheses keep this line from being parsed as
            // a function declaration.
            std::string rest((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
            EXPECT_EQ(rest, c.rest) << c.input;
        }
    }
}

TEST(AArrayText, ErrorsNameTheirLine)
{
    const struct {
        const char *text;
        bool ok;
        const char *errors;
    } cases[] = {
        {"Array { a 1 }", false, "Expected => on line 1\n"},
        {"Array {\n 'a' => tru }", false, "Parse error on line 2\n"},
        {"Array {\n\n 'a' => @ }", false, "Parse error on line 3\n"},
        {"Array { 'a' => nul }", false, "Parse error on line 1\n"},
        {"Array {\n 'a' => '", false, "Error parsing string on line 2\n"},
        {"Array {\n\n '", false, "Invalid string key on line 3\n"},
        {"Array { 16777216 => 1 }", false, "Invalid key on line 1\n"},
        {"Array { 99999999999999999999 => 1 }", false, "Invalid key on line 1\n"},
        {"Array { 'a' =>", false, "Parse error on line 1\n"},
        // Lines are counted through a nested table, block comments and CR LF line ends.
        {"Array {\n 'n' => Array {\n 0 => 1\n }\n 'b' => nope }", false, "Parse error on line 5\n"},
        {"Array { /* a\n b\n */ x 1 }", false, "Expected => on line 3\n"},
        {"Array {\r\n\r\n x 1 }", false, "Expected => on line 3\n"},
        {"Array {\r\r\n x 1 }", false, "Expected => on line 3\n"},
        // A missing keyword or opening brace fails without a message.
        {"{ 'a' => 1 }", false, ""},
        {"Array 'a' => 1 }", false, ""},
        {"", false, ""},
    };
    for (const auto &c : cases) {
        AArray table;
        // The old entry must vanish even when the read fails at once, as it does for the empty
        // text.
        table["stale"] = 1;
        const ReadResult r = readText(c.text, table);
        EXPECT_EQ(r.ok, c.ok) << c.text;
        EXPECT_EQ(r.errors, c.errors) << c.text;
        EXPECT_FALSE(table.hasKey("stale")) << c.text;
    }

    // The line count starts where the caller says.
    AArray table;
    std::istringstream in("Array {\n x 1 }");
    std::ostringstream err;
    EXPECT_FALSE(AArray::read(table, in, &err, 10));
    EXPECT_EQ(err.str(), "Expected => on line 11\n");
}

TEST(AArrayText, ReadKeepsWhatCameBeforeAFailureAndEndsAnUnclosedBlock)
{
    AArray table;
    ReadResult r = readText("Array { 'a' => 1, 'b' => 'x', c }", table);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(table.get("a"), 1);
    EXPECT_EQ(table.get("b"), "x");

    // An unclosed block ends with the text: the read succeeds, the stream is failed.
    r = readText("Array { 'a' => 1, 0 => 2", table);
    // ok alone does not tell a caller that the closing brace was missing; the failed stream does.
    EXPECT_TRUE(r.ok);
    EXPECT_TRUE(r.streamFailed);
    EXPECT_EQ(r.errors, "");
    EXPECT_EQ(table.get("a"), 1);
    EXPECT_EQ(table.get(0), 2);

    // operator>> writes no message; the stream tells the outcome.
    std::istringstream bad("Array { a 1 }");
    bad >> table;
    EXPECT_TRUE(bad.fail());
    // Reading ends at the closing brace. What follows is no part of the table and leaves the
    // stream good for the next reader.
    std::istringstream good("Array { a => 1 } rest");
    good >> table;
    EXPECT_FALSE(good.fail());
    EXPECT_EQ(table.get("a"), 1);
}

TEST(AArrayText, NumbersDoNotDependOnTheStreamLocale)
{
    AArray table;
    std::istringstream in("Array { a => 1.5, b => -3, c => 1e3, d => 2147483648, e => -0.25 }");
    in.imbue(commaLocale());
    in >> table;
    EXPECT_FALSE(in.fail());
    EXPECT_EQ(table.get("a"), 1.5);
    EXPECT_EQ(table.get("b"), -3);
    // Comparing with an int literal checks the kind as well: 1e3 is integral and in range and
    // becomes an Int, while 2147483648 is one past INT_MAX and stays a Double.
    EXPECT_EQ(table.get("c"), 1000);
    EXPECT_EQ(table.get("d"), 2147483648.0);
    EXPECT_EQ(table.get("e"), -0.25);
    // The stream must have its own locale again after the read, so its decimal point is still the
    // comma.
    EXPECT_EQ(std::use_facet<std::numpunct<char>>(in.getloc()).decimal_point(), ',');
}

TEST(AArrayText, BlockNestingIsBounded)
{
    // Nests tables through the key a: two blocks give "Array {", "a => Array {", "x => 1" and two
    // closing braces, one to a line. Block n opens on line n, so the line in a message is also the
    // number of the refused block.
    const auto nestedText = [](int blocks) {
        std::string text;
        for (int i = 0; i < blocks; ++i)
            text += (i == 0 ? "" : "a => ") + std::string("Array {\n");
        text += "x => 1\n";
        for (int i = 0; i < blocks; ++i)
            text += "}\n";
        return text;
    };

    AArray table;
    ReadResult r = readText(nestedText(64), table);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.errors, "");
    EXPECT_EQ(nestingDepth(table), 64);

    // The 65th block is refused on the line of its brace; its entry stays Nil and the reading
    // goes on after it.
    r = readText(nestedText(65), table);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.errors, "Parse error on line 65\n");
    EXPECT_EQ(nestingDepth(table), 64);

    r = readText("Array {\n a => " + nestedText(64) + " b => 'after' }", table);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.errors, "Parse error on line 65\n");
    EXPECT_EQ(table.get("b"), "after");
    EXPECT_EQ(nestingDepth(table), 64);
}

// googletest builds a new fixture object for each test, so each gets its own directory, which
// QTemporaryDir removes again. File names therefore cannot collide between tests.
class AArrayTextInclude : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running without a directory.
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
    std::string path(const char *name) const
    {
        return QDir(m_dir.path()).filePath(name).toStdString();
    }
    QTemporaryDir m_dir;
};

TEST_F(AArrayTextInclude, ReadsOneValueFromTheFile)
{
    // An included file supplies one value, which may be a table or a plain number; comments and
    // blank lines in front of it are skipped. The text below also shows that blanks around the
    // parentheses are optional.
    writeFile(QString::fromStdString(path("sub.txt")), "# included\nArray { 'k' => 'v', 0 => 7 }");
    writeFile(QString::fromStdString(path("num.txt")), "\n  42");
    AArray table;
    const ReadResult r = readText("Array {\n 'sub' => include ( '" + path("sub.txt")
                                      + "' ),\n"
                                        " 'n' => include('"
                                      + path("num.txt") + "')\n}",
                                  table);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.errors, "");
    ASSERT_TRUE(table.get("sub").isTable());
    EXPECT_EQ(table.get("sub").m_table->get("k"), "v");
    EXPECT_EQ(table.get("sub").m_table->get(0), 7);
    EXPECT_EQ(table.get("n"), 42);
}

TEST_F(AArrayTextInclude, FailuresInsideTheFileNameItAndReadingGoesOn)
{
    writeFile(QString::fromStdString(path("bad.txt")), "Array {\n\n x 1 }");
    const std::string missing = path("missing.txt");
    AArray table;
    const ReadResult r =
        readText("Array {\n 'm' => include('" + missing + "')\n" + " 'b' => include('"
                     + path("bad.txt") + "')\n 'after' => 1 }",
                 table);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.errors, "Parse error on line 1\n from file: " + missing + "\n"
                            + "Expected => on line 3\n from file: " + path("bad.txt") + "\n");
    // The failed include still leaves its key behind with a Nil value, so hasKey alone does not
    // tell that the value was read.
    EXPECT_TRUE(table.hasKey("m"));
    EXPECT_TRUE(table.get("m").isNil());
    EXPECT_EQ(table.get("after"), 1);

    // A broken include syntax fails the read without a message.
    const ReadResult syntax = readText("Array { 'm' => include 'x' }", table);
    EXPECT_FALSE(syntax.ok);
    EXPECT_EQ(syntax.errors, "");
}

TEST_F(AArrayTextInclude, SelfIncludeEnds)
{
    // A file that includes itself as a plain value: the include depth bound ends it.
    const std::string self = path("self.txt");
    writeFile(QString::fromStdString(self), "\n include('" + self + "')");
    AArray table;
    ReadResult r = readText("Array { 'a' => include('" + self + "'), 'b' => 2 }", table);
    EXPECT_TRUE(r.ok);
    // The refusal is reported once, at the innermost level, and not again for each include on the
    // way out.
    EXPECT_EQ(r.errors, "Parse error on line 2\n from file: " + self + "\n");
    EXPECT_TRUE(table.get("a").isNil());
    EXPECT_EQ(table.get("b"), 2);

    // A file that includes itself inside a block: the block bound ends it first.
    const std::string selfBlock = path("block.txt");
    writeFile(QString::fromStdString(selfBlock), "Array { 'a' => include('" + selfBlock + "') }");
    r = readText("Array { 'a' => include('" + selfBlock + "'), 'b' => 2 }", table);
    EXPECT_TRUE(r.ok);
    // The outer table is block 1 and each include opens one more, so include 63 fills block 64 and
    // include 64 meets the block bound. The include bound still allows that one. Unlike the
    // message above, this one carries no file name.
    EXPECT_EQ(r.errors, "Parse error on line 1\n");
    EXPECT_EQ(table.get("b"), 2);
    EXPECT_EQ(nestingDepth(table), 64);
}

TEST_F(AArrayTextInclude, IncludeDepthIsBounded)
{
    // chain0 includes chain1, ... ; the last file of the chain holds 7.
    const auto buildChain = [&](int includes) {
        // buildChain(2) writes chain0 and chain1, each including the next file, and chain2 with
        // the 7. The include in the text that is read comes on top, so n files with an include
        // make n + 1 includes.
        for (int i = 0; i < includes; ++i) {
            const std::string next = path(("chain" + std::to_string(i + 1)).c_str());
            writeFile(QString::fromStdString(path(("chain" + std::to_string(i)).c_str())),
                      "include('" + next + "')");
        }
        writeFile(QString::fromStdString(path(("chain" + std::to_string(includes)).c_str())), "7");
    };

    AArray table;
    buildChain(63);  // 64 includes with the one in the text
    ReadResult r = readText("Array { 'a' => include('" + path("chain0") + "') }", table);
    EXPECT_EQ(r.errors, "");
    EXPECT_EQ(table.get("a"), 7);

    // chain63 held the 7 until now and is overwritten with an include of chain64, since opening a
    // file as WriteOnly truncates it.
    buildChain(64);  // 65 includes
    r = readText("Array { 'a' => include('" + path("chain0") + "') }", table);
    EXPECT_TRUE(r.ok);
    // The message names the file that the refused include asks for, not the one the include is
    // written in: chain0 is include 1, so chain64 is include 65.
    EXPECT_EQ(r.errors, "Parse error on line 1\n from file: " + path("chain64") + "\n");
    EXPECT_TRUE(table.get("a").isNil());
}

TEST(AArrayText, SyntaxSettersChangeReaderAndWriter)
{
    // Must exist before the first setter call, so that leaving the test at any later point
    // restores the syntax.
    DefaultSyntax restore;
    AArray::setQuoteChar('"');
    // With 0 no separator is written at all, and the lines of the expected text end right after
    // the value.
    AArray::setSeparatorChar(0);
    AArray::setBraceChars('<', '>');
    AArray::setNullKeyword("void");
    AArray::setBoolKeywords("yes", "no");
    AArray::setArrayKeyword("");
    AArray::setAssignKeyword(":");
    AArray::setIncludeKeyword("use");

    AArray table;
    table[0] = AArray::Value();
    table["s"] = "say \"hi\"";
    table["b"] = true;
    table["f"] = false;
    table["t"]["x"] = 1;
    const std::string text = textOf(table);
    // With an empty table keyword the text opens with the line feed that otherwise follows the
    // keyword, and the line of t ends in the blank behind the colon. The double quote is now the
    // character that gets a backslash.
    EXPECT_EQ(text, "\n <\n  0 : void\n  \"b\" : yes\n  \"f\" : no\n  \"s\" : \"say \\\"hi\\\"\"\n"
                    "  \"t\" : \n   <\n    \"x\" : 1\n   >\n >");

    // With an empty table keyword a nested table starts at its open brace.
    AArray back;
    std::istringstream in(text);
    in >> back;
    EXPECT_FALSE(in.fail());
    EXPECT_EQ(back, table);
}

}  // namespace
