/*
 * Exercises AArray::Value, the tagged value that tables store: conversions, equality, indexing,
 * copying and moving. The conversion matrix compares results as text, and outcome turns a thrown C
 * string into text as well, so values and failures fit the same table of cases. Other tests look
 * at the public m_kind, m_string and m_table members; comparing those pointers tells a deep copy
 * from a shared object and a move from a copy. One test changes the process locale through a
 * scoped object.
 */
#include "base/aarray.h"
#include "sim/comma_locale.h"

#include <gtest/gtest.h>

#include <QString>

#include <climits>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <thread>
#include <type_traits>

using Value = AArray::Value;

namespace {

// These texts are compared to the last character, so the blank at the end of the double and string
// ones counts. toInt and toUInt share the first text.
const std::string kIntText = "throws Can not convert AArray::Value to unsigned int.";
const std::string kDoubleText = "throws Can not convert AArray::Value to int or double. ";
const std::string kBoolText = "throws Can not convert AArray::Value to bool.";
const std::string kStringText = "throws Can not convert AArray::Value to string. ";

// The result of a conversion as text, or "throws " and the thrown C string.
std::string outcome(const std::function<std::string()> &conversion)
{
    // Only thrown C strings become text. Another exception type passes through and fails the test.
    try {
        return conversion();
    } catch (const char *text) {
        return std::string("throws ") + text;
    }
}

// Seventeen significant digits tell any two doubles apart, so a result that lost precision cannot
// pass for the exact one. QString::number also ignores the process locale.
std::string doubleText(double d) { return QString::number(d, 'g', 17).toStdString(); }

// Sets the tag and the number by hand. The two must agree, since the tag decides how a conversion
// reads the value.
Value uintValue(unsigned int u)
{
    Value v;
    v.m_kind = Value::UInt;
    v.m_uint = u;
    return v;
}

// Undefined is not Nil: in the matrix its conversions throw as those of a table do, while Nil
// gives 0, false and the empty text.
Value undefinedValue()
{
    Value v;
    v.m_kind = Value::Undefined;
    return v;
}

AArray oneKeyTable()
{
    AArray t;
    t["k"] = 1;
    return t;
}

// The five texts hold either the result of the conversion they are named after or "throws " with
// the thrown text.
struct ConversionCase {
    const char *name;
    Value value;
    std::string toInt, toUInt, toDouble, toBool, toString;
};

}  // namespace

// Doubles are cut toward zero, so -3.9 gives -3. toInt answers INT_MIN for NaN and for values
// outside the int range, such as 3e9. toUInt wraps modulo 2^32 where the value is moderate, -3
// becoming 4294967293 and 2^32+5 becoming 5, but gives 0 for NaN and 1e20. Texts of doubles have
// six decimals and are cut off at 49 characters.
TEST(AArrayValue, ConversionMatrix)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const ConversionCase cases[] = {
        {"nil", Value(), "0", "0", kDoubleText, "false", ""},
        {"bool true", Value(true), "1", "1", "1", "true", "true"},
        {"bool false", Value(false), "0", "0", "0", "false", "false"},
        {"double 1.5", Value(1.5), "1", "1", "1.5", "true", "1.500000"},
        {"double 3.9", Value(3.9), "3", "3", "3.8999999999999999", "true", "3.900000"},
        {"double -3.9", Value(-3.9), "-3", "4294967293", "-3.8999999999999999", "true",
         "-3.900000"},
        {"double -1", Value(-1.0), "-1", "4294967295", "-1", "true", "-1.000000"},
        {"double 0", Value(0.0), "0", "0", "0", "false", "0.000000"},
        {"double nan", Value(nan), "-2147483648", "0", "nan", "true", "nan"},
        {"double 3e9", Value(3e9), "-2147483648", "3000000000", "3000000000", "true",
         "3000000000.000000"},
        {"double 2^32+5", Value(4294967301.0), "-2147483648", "5", "4294967301", "true",
         "4294967301.000000"},
        {"double 1e20", Value(1e20), "-2147483648", "0", "1e+20", "true",
         "100000000000000000000.000000"},
        {"double -1e20", Value(-1e20), "-2147483648", "0", "-1e+20", "true",
         "-100000000000000000000.000000"},
        {"double 1e300 cut to 49", Value(1e300), "-2147483648", "0", "1.0000000000000001e+300",
         "true", "1000000000000000052504760255204420248704468581108"},
        {"double int max + 0.5", Value(2147483647.5), "2147483647", "2147483647", "2147483647.5",
         "true", "2147483647.500000"},
        {"string 42", Value("42"), "42", "42", "42", "true", "42"},
        {"string 0x10", Value("0x10"), "0", "0", "0", "false", "0x10"},
        {"string TRUE", Value("TRUE"), "0", "0", "0", "true", "TRUE"},
        {"string fAlSe", Value("fAlSe"), "0", "0", "0", "false", "fAlSe"},
        {"string 2", Value("2"), "2", "2", "2", "true", "2"},
        {"string abc", Value("abc"), "0", "0", "0", "false", "abc"},
        {"string -1", Value("-1"), "-1", "0", "-1", "true", "-1"},
        {"string 2.5", Value("2.5"), "0", "0", "2.5", "false", "2.5"},
        {"string out of int range", Value("99999999999"), "0", "0", "99999999999", "false",
         "99999999999"},
        {"string empty", Value(""), "0", "0", "0", "false", ""},
        {"table", Value(oneKeyTable()), kIntText, kIntText, kDoubleText, kBoolText, kStringText},
        {"int -7", Value(-7), "-7", "4294967289", "-7", "true", "-7"},
        {"int 0", Value(0), "0", "0", "0", "false", "0"},
        {"int min", Value(INT_MIN), "-2147483648", "2147483648", "-2147483648", "true",
         "-2147483648"},
        {"uint max", uintValue(4294967295u), "-1", "4294967295", "4294967295", "true",
         "4294967295"},
        {"undefined", undefinedValue(), kIntText, kIntText, kDoubleText, kBoolText, kStringText},
    };
    for (const ConversionCase &c : cases) {
        SCOPED_TRACE(c.name);
        const Value &v = c.value;
        EXPECT_EQ(outcome([&] { return std::to_string(v.toInt()); }), c.toInt);
        EXPECT_EQ(outcome([&] { return std::to_string(v.toUInt()); }), c.toUInt);
        EXPECT_EQ(outcome([&] { return doubleText(v.toDouble()); }), c.toDouble);
        EXPECT_EQ(outcome([&] { return std::string(v.toBool() ? "true" : "false"); }), c.toBool);
        // The characters are copied into a std::string at once, because number texts sit in a
        // buffer that the next conversion overwrites.
        EXPECT_EQ(outcome([&] { return std::string(v.toString()); }), c.toString);
        // rfind with position 0 can match only at the start, so this asks whether the expected
        // text begins with "throws". The other two string conversions are checked only where
        // toString yields a text.
        if (c.toString.rfind("throws", 0) != 0) {
            EXPECT_EQ(v.toStdString(), c.toString);
            EXPECT_EQ(v.toQString().toStdString(), c.toString);
        }
    }
}

TEST(AArrayValue, TextConversionsKeepUtf8)
{
    // The text has two letters, two characters of two bytes, a blank and one of three bytes: 10
    // bytes in m_string but 6 units in the QString. A byte-by-byte conversion would give a size of
    // 10.
    const Value fromQt(QString::fromUtf8("gr\xc3\xbc\xc3\x9f \xe2\x82\xac"));
    EXPECT_EQ(*fromQt.m_string, "gr\xc3\xbc\xc3\x9f \xe2\x82\xac");
    EXPECT_EQ(fromQt.toQString(), QString::fromUtf8("gr\xc3\xbc\xc3\x9f \xe2\x82\xac"));
    EXPECT_EQ(fromQt.toQString().size(), 6);
}

TEST(AArrayValue, NumberTextsShareOneBufferPerThread)
{
    const Value one(1), half(2.5), yes(true);
    // The pointer stays usable but its text changes with later conversions on this thread: it
    // reads "2.500000" after half and "true" after yes. A caller who needs the text longer must
    // copy it.
    const char *first = one.toString();
    const char *second = half.toString();
    EXPECT_EQ(first, second);
    EXPECT_STREQ(first, "2.500000");
    EXPECT_EQ(yes.toString(), first);

    // A String hands out its own characters, and Nil a constant: neither touches the buffer.
    const Value text("own");
    EXPECT_EQ(text.toString(), text.m_string->c_str());
    EXPECT_STREQ(Value().toString(), "");
    EXPECT_STREQ(first, "true");

    // Another thread's conversions leave this thread's text alone.
    const char *mine = Value(111).toString();
    std::string theirs;
    // join has to come before theirs is read, or the two threads would race for the string.
    std::thread([&] { theirs = Value(222).toString(); }).join();
    EXPECT_EQ(theirs, "222");
    EXPECT_STREQ(mine, "111");
}

TEST(AArrayValue, NumbersIgnoreTheProcessLocale)
{
    kvx::test::ScopedCommaLocale comma;
    // Without a decimal comma in force the checks below would pass whatever the conversions did,
    // so the test is skipped and not counted as proof.
    if (!comma.active())
        GTEST_SKIP() << "no locale with a decimal comma available";
    EXPECT_STREQ(Value(1.5).toString(), "1.500000");
    EXPECT_DOUBLE_EQ(Value("2.5").toDouble(), 2.5);
    // A comma ends no valid number here even if the process locale writes it that way, so the
    // whole text counts as no number and gives 0, neither 1.5 nor 1.
    EXPECT_EQ(Value("1,5").toDouble(), 0.0);
}

TEST(AArrayValue, Equality)
{
    AArray nested;
    nested["a"][0] = 1;
    // other starts as a copy and differs in a single element two levels down, so the comparison
    // has to go all the way to see it.
    AArray other = nested;
    other["a"][0] = 2;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Values of different kinds are unequal even when the numbers agree, as with 1.0 and 1 or
    // unsigned 7 and 7. NaN differs from itself, as for plain doubles. Strings compare by full
    // length: two bytes "a\0" are not "a", which is why the lengths are passed explicitly.
    struct {
        const char *name;
        Value left, right;
        bool equal;
    } cases[] = {
        {"nil", Value(), Value(), true},
        {"double vs int", Value(1.0), Value(1), false},
        {"int", Value(1), Value(1), true},
        {"nan", Value(nan), Value(nan), false},
        {"bool", Value(true), Value(true), true},
        {"bool differs", Value(true), Value(false), false},
        {"string", Value("ab"), Value(std::string("ab")), true},
        {"string with zero bytes", Value(std::string("a\0b", 3)), Value(std::string("a\0c", 3)),
         false},
        {"string prefix", Value(std::string("a\0", 2)), Value("a"), false},
        {"table deep", Value(nested), Value(AArray(nested)), true},
        {"table differs deep", Value(nested), Value(other), false},
        {"uint", uintValue(7), uintValue(7), true},
        {"uint vs int", uintValue(7), Value(7), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.left == c.right, c.equal);
        EXPECT_EQ(c.left != c.right, !c.equal);
    }
    // Comparing with a plain C++ value keeps to the same rule: the operand's type picks the kind,
    // so neither the Double 1.0 nor the String "1" equals the int 1.
    EXPECT_TRUE(Value(1) == 1);
    EXPECT_FALSE(Value(1.0) == 1);
    EXPECT_TRUE(Value(1.0) == 1.0);
    EXPECT_TRUE(Value(false) == false);
    EXPECT_TRUE(Value("x") == "x");
    EXPECT_TRUE(Value("x") == std::string("x"));
    EXPECT_TRUE(Value(QString("x")) == QString("x"));
    EXPECT_FALSE(Value("1") == 1);
}

TEST(AArrayValue, KindTestsEmptinessAndSize)
{
    AArray two;
    two.append(1).set("k", true);
    // A Bool counts as a number. isEmpty holds for Nil and for a table without entries but not for
    // the empty String, although its size is 0. For a table, size adds both parts: one element and
    // the key k make 2.
    struct {
        const char *name;
        Value value;
        bool number, empty;
        size_t size;
    } cases[] = {
        {"nil", Value(), false, true, 0},
        {"bool", Value(false), true, false, 0},
        {"double", Value(0.0), true, false, 0},
        {"int", Value(0), true, false, 0},
        {"empty string", Value(""), false, false, 0},
        {"empty table", Value(AArray()), false, true, 0},
        {"table of two", Value(two), false, false, 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.value.isNumber(), c.number);
        EXPECT_EQ(c.value.isEmpty(), c.empty);
        EXPECT_EQ(c.value.size(), c.size);
    }
}

TEST(AArrayValue, IndexingTurnsAnyValueIntoATable)
{
    Value v("text");
    // operator[] drops the old content without a word: the text is lost and v becomes a table
    // whose new Nil entry is returned. Reading through [] therefore destroys a value that is no
    // table.
    Value &entry = v["k"];
    EXPECT_TRUE(entry.isNil());
    ASSERT_TRUE(v.isTable());
    EXPECT_EQ(v.m_string, nullptr);
    EXPECT_EQ(v.m_table->keyCount(), 1);
    EXPECT_TRUE(v.m_table->hasKey("k"));

    Value n(5);
    // The 5 does not survive as an element. Index 1 grows the fresh array to two elements, and the
    // first of them is Nil.
    n[1] = "x";
    ASSERT_TRUE(n.isTable());
    EXPECT_EQ(n.m_table->arraySize(), 2);
    EXPECT_EQ(n[1], "x");

    // Indexing a table keeps its content.
    v["j"] = 2;
    EXPECT_EQ(v.size(), 2u);
}

TEST(AArrayValue, CopiesAreDeepAndIndependent)
{
    Value original;
    original["a"]["b"] = "deep";
    original["list"][0] = 1;

    Value copy(original);
    Value assigned;
    assigned = original;
    // Equality is checked before the writes. The address checks at three depths, the table, its
    // subtable and the text, show that nothing is shared with the original.
    for (Value *v : {&copy, &assigned}) {
        EXPECT_EQ(*v, original);
        EXPECT_NE(v->m_table, original.m_table);
        EXPECT_NE((*v)["a"].m_table, original["a"].m_table);
        EXPECT_NE((*v)["a"]["b"].m_string, original["a"]["b"].m_string);
        (*v)["a"]["b"] = "changed";
        (*v)["list"][0] = 2;
    }
    EXPECT_EQ(original["a"]["b"], "deep");
    EXPECT_EQ(original["list"][0], 1);

    AArray table;
    table["g"] = original;
    // The same independence has to hold when the copying starts from AArray and reaches the nested
    // tables through the Values it stores.
    AArray tableCopy(table);
    tableCopy["g"]["a"]["b"] = "other";
    EXPECT_EQ(table["g"]["a"]["b"], "deep");
}

TEST(AArrayValue, AssignmentFromInsideItself)
{
    Value v;
    v["a"]["b"] = 1;
    v["a"]["c"] = "s";
    v["z"] = 9;
    // The source is an entry of the table that this assignment destroys, so it must be taken out
    // first. z disappears with the old table; b and c remain.
    v = v["a"];
    AArray expected;
    expected.set("b", 1).set("c", "s");
    EXPECT_EQ(v, Value(expected));

    v = v["c"];  // a String out of the table being replaced
    EXPECT_EQ(v, "s");

    Value deep;
    deep[0][0][0] = true;
    // Moving has the same trap: the source sits two levels inside the target and must be detached
    // before the target's table is deleted.
    deep = std::move(deep[0][0]);
    ASSERT_TRUE(deep.isTable());
    EXPECT_EQ(deep[0], true);

    // Self-assignment changes nothing, so handed-out text pointers stay valid.
    Value text("keep");
    const char *p = text.toString();
    Value &alias = text;
    text = alias;
    EXPECT_EQ(text.toString(), p);
    EXPECT_STREQ(p, "keep");
    // A move leaves its source Nil, but here source and target are one object, so the text has to
    // stay where it is.
    text = std::move(alias);
    EXPECT_STREQ(p, "keep");
}

TEST(AArrayValue, MoveLeavesNil)
{
    // A growing std::vector moves its elements only if their move constructor cannot throw;
    // otherwise it copies a copyable type, which here would mean a deep copy of each nested table.
    static_assert(std::is_nothrow_move_constructible<Value>::value,
                  "vector growth must not copy tables");
    Value source;
    source["k"] = "v";
    AArray *table = source.m_table;
    Value moved(std::move(source));
    // The same address shows that the table changed hands and was not copied.
    EXPECT_EQ(moved.m_table, table);
    // The source must give up its pointers as well as its kind, or two values would own one table
    // and both would delete it.
    EXPECT_TRUE(source.isNil());
    EXPECT_EQ(source.m_table, nullptr);
    EXPECT_EQ(source.m_string, nullptr);

    Value target(7);
    target = std::move(moved);
    EXPECT_TRUE(moved.isNil());
    EXPECT_EQ(target["k"], "v");
}
