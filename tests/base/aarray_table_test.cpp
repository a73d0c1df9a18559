/*
 * Exercises the container side of AArray: an array part reached by int index and a keyed part kept
 * in byte order, with growth, lookup, erasing, the key cursor, assignment, merging and the
 * callback walks. The tests build small tables with operator[], set and append, then compare them
 * through get, operator== or the public m_array and m_table members. Non-const operator[] inserts
 * what it does not find, so a check that must leave the table alone has to use get or hasKey. The
 * helpers supply counted arrays, the key sequence of a cursor walk, the text of a thrown C string
 * and recorders for walk callbacks.
 */
#include "base/aarray.h"

#include <gtest/gtest.h>

#include <QString>

#include <climits>
#include <functional>
#include <string>
#include <vector>

using Value = AArray::Value;

namespace {

// A table whose array part holds the Ints 0 to n-1.
AArray counted(int n)
{
    AArray t;
    for (int i = 0; i < n; ++i)
        t.append(i);
    return t;
}

// Collects the keys through the cursor kept inside the table, so a call moves the cursor of the
// caller's table even though t is const. A null from firstKey or nextKey ends the walk; an empty
// table gives an empty list.
std::vector<std::string> walkKeys(const AArray &t)
{
    std::vector<std::string> seen;
    for (const char *k = t.firstKey(); k; k = t.nextKey())
        seen.push_back(k);
    return seen;
}

// Turns the way f ends into a string. A thrown C string gives its text, another exception type a
// fixed text, and a normal return "nothing", so one comparison checks that something was thrown,
// its type and its words.
std::string thrownText(const std::function<void()> &f)
{
    try {
        f();
    } catch (const char *text) {
        return text;
    } catch (...) {
        return "another exception";
    }
    return "nothing";
}

}  // namespace

TEST(AArrayTable, KeyAccessInsertsButGetDoesNot)
{
    AArray t;
    // isEmpty has to be asked between get and operator[]: the bracket access adds a Nil entry
    // under x, which would hide an insert wrongly made by get.
    EXPECT_TRUE(t.get("x").isNil());
    EXPECT_TRUE(t.isEmpty());
    EXPECT_TRUE(t["x"].isNil());
    EXPECT_EQ(t.keyCount(), 1);
    EXPECT_EQ(t.size(), 1);

    // The three key forms name the same entry; a QString by its UTF-8 bytes.
    t[QString::fromUtf8("\xc3\xbc")] = 1;
    // The bytes c3 bc are one character in UTF-8. A key converted through Latin-1 would have other
    // bytes, and these lookups would miss it.
    EXPECT_EQ(t["\xc3\xbc"], 1);
    EXPECT_EQ(t.get(std::string("\xc3\xbc")), 1);
    EXPECT_TRUE(t.hasKey(QString::fromUtf8("\xc3\xbc")));
    EXPECT_TRUE(t.hasKey(std::string("x")));
    EXPECT_FALSE(t.hasKey("y"));

    // A reference into the keyed part survives later inserts.
    Value &x = t["x"];
    // A hundred inserts are enough to make a container that relocates its elements do so. The
    // write through x must still reach the entry that get finds.
    for (int i = 0; i < 100; ++i)
        t[std::to_string(i)] = i;
    x = "still here";
    EXPECT_EQ(t.get("x"), "still here");
}

TEST(AArrayTable, IndexGrowsAndCountsFromTheEnd)
{
    // A negative index counts from the end: size 3 and index -1 give position 2. If it reaches
    // before the start, the array grows to -index elements and position 0 is returned, so size 2
    // and index -5 give size 5. An index at or past the end grows the array to index + 1 elements.
    struct {
        int initial, index, sizeAfter, position;
    } cases[] = {
        {0, 3, 4, 3},  {0, 0, 1, 0},  {2, 2, 3, 2},  {3, 1, 3, 1},  {3, -1, 3, 2},
        {3, -3, 3, 0}, {3, -4, 4, 0}, {2, -5, 5, 0}, {0, -1, 1, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(::testing::Message() << "size " << c.initial << " index " << c.index);
        AArray t = counted(c.initial);
        Value &got = t[c.index];
        // This is an ASSERT because m_array[c.position] below would be out of range if the growth
        // had gone wrong.
        ASSERT_EQ(t.arraySize(), c.sizeAfter);
        // Comparing addresses shows which element was returned; by value, two Nil elements could
        // not be told apart.
        EXPECT_EQ(&got, &t.m_array[c.position]);
        // Growth appends Nil at the end: the old elements keep their indexes.
        for (int i = 0; i < c.initial; ++i)
            EXPECT_EQ(t.m_array[i], i);
        for (int i = c.initial; i < c.sizeAfter; ++i)
            EXPECT_TRUE(t.m_array[i].isNil());
    }
}

TEST(AArrayTable, GrowthBeyondTheElementLimitThrowsAClearText)
{
    // Both 16777216 and -16777217 would need 16777217 elements, the first as index + 1 and the
    // second counted back from the end. For INT_MAX and INT_MIN the needed size does not even fit
    // an int, so it has to be computed in a wider type or checked beforehand.
    for (int index : {INT_MAX, INT_MIN, 16777216, -16777217}) {
        SCOPED_TRACE(index);
        AArray t = counted(2);
        EXPECT_EQ(thrownText([&] { t[index]; }), AArray::kTooManyElements);
        // A refused growth leaves the table as it was, with its two elements.
        EXPECT_EQ(t.arraySize(), 2);
        Value v;
        EXPECT_EQ(thrownText([&] { v[index]; }), AArray::kTooManyElements);
    }
    // INT_MIN counted from the end of a table as long as the limit is computed without overflow.
    AArray big = counted(3);
    EXPECT_TRUE(big.get(INT_MIN).isNil());
    EXPECT_TRUE(big.get(INT_MAX).isNil());
}

TEST(AArrayTable, GetByIndexNeverGrows)
{
    // Indexes from -size to size - 1 find an element, the others give Nil: with three elements, -3
    // is element 0, while -4 and 3 are Nil. counted stores each index as its own value, so
    // expected is also a position and -1 is free to mark Nil.
    struct {
        int size, index;
        int expected;  // -1: Nil
    } cases[] = {
        {0, -1, -1}, {0, 0, -1}, {3, -1, 2}, {3, -3, 0}, {3, -4, -1}, {3, 2, 2}, {3, 3, -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(::testing::Message() << "size " << c.size << " index " << c.index);
        const AArray t = counted(c.size);
        const Value got = t.get(c.index);
        if (c.expected < 0)
            EXPECT_TRUE(got.isNil());
        else
            EXPECT_EQ(got, c.expected);
        EXPECT_EQ(t.arraySize(), c.size);
    }
}

TEST(AArrayTable, PresenceTestsAcceptNullTables)
{
    AArray t = counted(2);
    t["k"] = 1;
    EXPECT_TRUE(AArray::keyExists("k", &t));
    EXPECT_TRUE(AArray::keyExists(std::string("k"), &t));
    EXPECT_FALSE(AArray::keyExists("nope", &t));
    // A null key counts as absent, and a null table has neither keys nor indexes, so a caller need
    // not test the pointers before asking.
    EXPECT_FALSE(AArray::keyExists(nullptr, &t));
    EXPECT_FALSE(AArray::keyExists("k", nullptr));
    EXPECT_FALSE(AArray::keyExists(std::string("k"), nullptr));

    EXPECT_TRUE(AArray::hasIndex(1, &t));
    EXPECT_FALSE(AArray::hasIndex(2, &t));
    EXPECT_FALSE(AArray::hasIndex(0, nullptr));
    EXPECT_TRUE(t.hasIndex(1));
    EXPECT_FALSE(t.hasIndex(2));
}

TEST(AArrayTable, SetAppendRemoveAndErase)
{
    AArray sub;
    sub["s"] = 1;
    AArray t;
    // set and append return the table itself. If they returned a copy, the second call of a chain
    // would change that copy and its entry would be lost here.
    t.set("i", 3).set("b", true).set("t", sub).set("s", "text");
    EXPECT_EQ(t["i"], 3);
    EXPECT_EQ(t["b"], true);
    EXPECT_EQ(t["t"], Value(sub));
    EXPECT_EQ(t["s"], "text");
    t.set("s", 4);  // replaces the String
    EXPECT_EQ(t["s"], 4);
    // A value that has stopped being a String must hold a null m_string, not a pointer to the text
    // it once had.
    EXPECT_EQ(t["s"].m_string, nullptr);
    sub["s"] = 2;  // the stored table is a copy
    EXPECT_EQ(t["t"]["s"], 1);

    t.append(1).append(false).append(sub).append("x");
    ASSERT_EQ(t.arraySize(), 4);
    EXPECT_EQ(t[0], 1);
    EXPECT_EQ(t[1], false);
    // sub holds s = 2 by now, so this appended copy differs from the one stored earlier under t,
    // which still has s = 1.
    EXPECT_EQ(t[2], Value(sub));
    EXPECT_EQ(t[3], "x");

    // removeAt does not count from the end as get and operator[] do: -1 is refused instead of
    // removing the last element, and 4 is one past the last of four.
    EXPECT_FALSE(t.removeAt(-1));
    EXPECT_FALSE(t.removeAt(4));
    EXPECT_EQ(t.arraySize(), 4);
    EXPECT_TRUE(t.removeAt(1));
    ASSERT_EQ(t.arraySize(), 3);
    // The elements behind the removed one move down: sub goes from index 2 to 1, "x" from 3 to 2.
    EXPECT_EQ(t[1], Value(sub));
    EXPECT_EQ(t[2], "x");

    EXPECT_EQ(t.erase("i"), 1u);
    EXPECT_EQ(t.erase("i"), 0u);
    EXPECT_FALSE(t.hasKey("i"));

    t.clearArray();
    EXPECT_EQ(t.arraySize(), 0);
    // Of the keys i, b, t and s only i was erased, and clearing the array part must not touch the
    // other three.
    EXPECT_EQ(t.keyCount(), 3);
    t.append(1);
    t.clearKeys();
    EXPECT_EQ(t.keyCount(), 0);
    EXPECT_EQ(t.arraySize(), 1);
    t["k"] = 1;
    t.clear();
    EXPECT_TRUE(t.isEmpty());
}

TEST(AArrayTable, ListConstructors)
{
    // The first 0 ends an int list and is not stored, so 9 is never reached and this form cannot
    // hold an Int 0. A null pointer does the same for a list of texts.
    const AArray ints{5, 7, 0, 9};
    ASSERT_EQ(ints.arraySize(), 2);
    EXPECT_EQ(ints.get(0), 5);
    EXPECT_EQ(ints.get(1), 7);
    EXPECT_EQ(ints.keyCount(), 0);

    const AArray texts{"a", "b", nullptr, "c"};
    ASSERT_EQ(texts.arraySize(), 2);
    EXPECT_EQ(texts.get(1), "b");

    // A pair whose second text is null ends the list and is dropped itself, so neither b nor c
    // becomes a key.
    const AArray pairs{{"a", "1"}, {"b", nullptr}, {"c", "3"}};
    EXPECT_EQ(pairs.keyCount(), 1);
    EXPECT_EQ(pairs.get("a"), "1");
    EXPECT_EQ(pairs.arraySize(), 0);
}

TEST(AArrayTable, KeysAreInByteOrder)
{
    AArray t;
    t["b"] = 1;
    t["a"] = 2;
    t["C"] = 3;
    t["\xc3\xa4"] = 4;  // bytes from 0x80 sort after ASCII
    // The old content shows that keys replaces what the vector held and does not append to it.
    std::vector<std::string> out{"stale"};
    t.keys(out);
    // C is byte 0x43 and a is 0x61, so upper case comes first. Comparing bytes as signed chars
    // would wrongly put 0xc3 before them.
    EXPECT_EQ(out, (std::vector<std::string>{"C", "a", "b", "\xc3\xa4"}));
    EXPECT_EQ(walkKeys(t), out);
}

TEST(AArrayTable, KeyCursorSurvivesInsertsAndStopsAtErase)
{
    AArray t;
    t["b"] = 1;
    t["d"] = 2;
    EXPECT_EQ(t.nextKey(), nullptr);  // unset after construction

    // Inserting during a walk: a key after the cursor is still visited, one before it is not.
    std::vector<std::string> seen;
    for (const char *k = t.firstKey(); k; k = t.nextKey()) {
        seen.push_back(k);
        if (seen.size() == 1) {
            t["a"] = 0;
            t["c"] = 0;
        }
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"b", "c", "d"}));
    // Past the end stays past the end even when a later key arrives.
    t["z"] = 0;
    EXPECT_EQ(t.nextKey(), nullptr);

    // Erasing another key keeps the cursor; erasing the key under it unsets it.
    EXPECT_STREQ(t.firstKey(), "a");
    t.erase("b");
    EXPECT_STREQ(t.nextKey(), "c");
    t.erase("c");
    // d and z are still in the table, but the cursor stood on the erased c. Asking twice shows
    // that an unset cursor does not start over by itself.
    EXPECT_EQ(t.nextKey(), nullptr);
    EXPECT_EQ(t.nextKey(), nullptr);

    // Clearing, assigning and copying leave the cursor unset.
    const std::function<void(AArray &)> resets[] = {
        [](AArray &a) {
            // The keys a and b go back in after the reset, so a cursor that had kept its key or
            // position would find b next. Only a cursor that was really unset gives null.
            a.clear();
            a["a"] = 1;
            a["b"] = 1;
        },
        [](AArray &a) {
            a.clearKeys();
            a["a"] = 1;
            a["b"] = 1;
        },
        [](AArray &a) {
            AArray other;
            other["a"] = 1;
            other["b"] = 1;
            a = other;
        },
    };
    for (const auto &reset : resets) {
        AArray a;
        a["a"] = 1;
        a["b"] = 1;
        ASSERT_STREQ(a.firstKey(), "a");
        reset(a);
        EXPECT_EQ(a.nextKey(), nullptr);
    }
    AArray walked;
    walked["a"] = 1;
    walked["b"] = 1;
    walked.firstKey();
    // The cursor is not part of what is copied: the copy begins unset, while the source keeps its
    // place on a and goes on to b.
    const AArray copy(walked);
    EXPECT_EQ(copy.nextKey(), nullptr);
    EXPECT_STREQ(walked.nextKey(), "b");

    AArray empty;
    EXPECT_EQ(empty.firstKey(), nullptr);
}

TEST(AArrayTable, SelfAssignmentKeepsHandedOutPointers)
{
    AArray t;
    t["key"] = "text";
    // Both pointers lead into the table's own storage, the key's characters and the entry's text.
    // An assignment that cleared the target before copying would leave them dangling.
    const char *key = t.firstKey();
    const char *text = t["key"].toString();
    AArray &alias = t;
    t = alias;
    EXPECT_STREQ(key, "key");
    EXPECT_STREQ(text, "text");
    EXPECT_EQ(t.nextKey(), nullptr);  // the walk goes on: "key" was the last key
}

TEST(AArrayTable, AssignmentFromItsOwnSubtable)
{
    AArray t;
    t["sub"]["x"] = 1;
    t["sub"]["inner"]["y"] = "deep";
    t["other"] = 2;
    t.append(5);
    // The source lives inside the target, so its content must be secured before the old entries
    // are destroyed. The key other and the appended 5 are gone afterwards.
    t = *t["sub"].m_table;
    EXPECT_EQ(t.keyCount(), 2);
    EXPECT_EQ(t.arraySize(), 0);
    EXPECT_EQ(t["x"], 1);
    EXPECT_EQ(t["inner"]["y"], "deep");

    // Storing a table into itself stores a copy of what it was.
    AArray self;
    self["a"] = 1;
    // The argument is the table being changed. Its state has to be taken before the new key
    // exists, so the stored copy holds a alone and no copy key of its own.
    self.set("copy", self);
    self.append(self);
    AArray before;
    before["a"] = 1;
    EXPECT_EQ(self["copy"], Value(before));
    // self already had both a and copy when it was appended to itself, so before needs the second
    // key as well to match element 0.
    before.set("copy", before);
    EXPECT_EQ(self[0], Value(before));

    // Text from inside the table.
    AArray texts;
    texts["a"] = "abc";
    // toString hands out the characters of the very entry that set replaces, so they must be
    // copied before the old text is dropped.
    texts.set("a", texts["a"].toString());
    EXPECT_EQ(texts["a"], "abc");
}

TEST(AArrayTable, DeepEquality)
{
    // The two tables are filled in opposite order, array part last in one and first in the other,
    // which must not count.
    AArray a, b;
    a["k"]["n"] = 1;
    a.append("x");
    b.append("x");
    b["k"]["n"] = 1;
    EXPECT_EQ(a, b);
    b["k"]["n"] = 1.0;
    EXPECT_NE(a, b);
    b["k"]["n"] = 1;
    // Indexing alone adds m as a Nil entry, and a Nil entry is not the same as an absent one.
    b["k"]["m"];
    EXPECT_NE(a, b);
}

TEST(AArrayTable, MergeLaysOverlayKeysOverBaseAndAppendsArrays)
{
    AArray base;
    base["a"]["x"] = 1;
    base["a"]["y"] = 2;
    base["b"] = 1;
    base.append(1).append(2);
    AArray overlay;
    overlay["a"]["y"] = 3;
    overlay["b"]["z"] = 4;
    overlay.append(3);
    const AArray baseBefore(base), overlayBefore(overlay);

    // Both cursors are put on a so that a merge which walked its inputs with firstKey and nextKey
    // would be noticed by the nextKey checks below.
    EXPECT_STREQ(base.firstKey(), "a");
    EXPECT_STREQ(overlay.firstKey(), "a");
    const AArray merged = AArray::merge(base, overlay);

    // a is a table on both sides and is merged: x stays 1 and y becomes 3. b is an Int in base and
    // a table in overlay, so the overlay's table replaces it. The array parts are joined, base
    // first.
    AArray expected;
    expected["a"]["x"] = 1;
    expected["a"]["y"] = 3;
    expected["b"]["z"] = 4;
    expected.append(1).append(2).append(3);
    EXPECT_EQ(merged, expected);
    EXPECT_EQ(base, baseBefore);
    EXPECT_EQ(overlay, overlayBefore);
    EXPECT_STREQ(base.nextKey(), "b");  // the inputs' cursors did not move
    EXPECT_STREQ(overlay.nextKey(), "b");

    // The three-argument form, with the result standing for the base.
    AArray settings(base);
    // The result is also the base, so it must not be cleared before the base has been read.
    AArray::merge(settings, settings, overlay);
    EXPECT_EQ(settings, expected);
}

TEST(AArrayTable, MergeReplacesWhenEitherSideIsNoTable)
{
    struct {
        const char *name;
        Value base, overlay;
    } cases[] = {
        {"table by string", Value(AArray{{"q", "1"}}), Value("s")},
        {"string by table", Value("s"), Value(AArray{{"q", "1"}})},
        {"int by nil", Value(1), Value()},
        {"empty table by array", Value(AArray()), Value(AArray{3, 0})},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        AArray base, overlay;
        base["k"] = c.base;
        base["keep"] = true;
        // Storing even a Nil creates the key k in the overlay, and a key that is present wins: the
        // Int 1 of the base becomes Nil.
        overlay["k"] = c.overlay;
        // (Two tables merge: the empty base table takes the overlay's array part.)
        const AArray merged = AArray::merge(base, overlay);
        EXPECT_EQ(merged.get("k"), c.overlay);
        EXPECT_EQ(merged.get("keep"), true);
    }
    // Nested tables merge at every depth, arrays included.
    AArray base, overlay;
    base["g"]["h"]["i"] = 1;
    // m_table can be used here because the line above has just made h a table.
    base["g"]["h"].m_table->append(1);
    overlay["g"]["h"]["j"] = 2;
    overlay["g"]["h"].m_table->append(2);
    const AArray merged = AArray::merge(base, overlay);
    EXPECT_EQ(merged.get("g")["h"]["i"], 1);
    Value h = merged.get("g")["h"];
    EXPECT_EQ(h["j"], 2);
    EXPECT_EQ(h.m_table->arraySize(), 2);
}

namespace {

struct Visit {
    std::vector<std::string> seen;
    // Name of the item at which the callbacks answer false. Left empty it matches no item of these
    // tables, so the walk runs to its end.
    std::string stopAt;
};

std::string itemName(const AArray::WalkItem &item)
{
    // An element at index 0 and a key "0" would get the same name; the tables walked here have no
    // such key.
    return item.isKey ? item.key : std::to_string(item.index);
}

// Records the item first and then answers whether to go on, so the stop item is part of the
// record. user carries the address of a Visit, which must outlive the walk.
bool recordItem(const AArray::WalkItem &item, Value &, uint64_t user)
{
    Visit *visit = reinterpret_cast<Visit *>(user);
    visit->seen.push_back(itemName(item));
    return itemName(item) != visit->stopAt;
}

// path leads from the top table down to the visited item, its last element, so it is never empty.
// Item x inside a is recorded as "a/x".
bool recordPath(const std::vector<AArray::WalkItem> &path, Value &, uint64_t user)
{
    Visit *visit = reinterpret_cast<Visit *>(user);
    std::string text;
    for (const auto &item : path)
        text += (text.empty() ? "" : "/") + itemName(item);
    visit->seen.push_back(text);
    return itemName(path.back()) != visit->stopAt;
}

}  // namespace

TEST(AArrayTable, WalksVisitArrayThenKeysDepthFirst)
{
    AArray t;
    t["b"] = 1;
    t["a"]["y"] = 1;
    t["a"]["x"] = 1;
    t["a"].m_table->append(0);
    t.append(7);
    t["c"] = 1;

    // The items of a nested table follow directly after its own entry: the second "0" is the
    // element appended to a, and x comes before y although it was inserted later.
    Visit all;
    EXPECT_TRUE(t.walk(recordItem, reinterpret_cast<uint64_t>(&all)));
    EXPECT_EQ(all.seen, (std::vector<std::string>{"0", "a", "0", "x", "y", "b", "c"}));

    Visit paths;
    EXPECT_TRUE(t.walkPath(recordPath, reinterpret_cast<uint64_t>(&paths)));
    EXPECT_EQ(paths.seen, (std::vector<std::string>{"0", "a", "a/0", "a/x", "a/y", "b", "c"}));

    // A false inside a nested table ends only that table's walk.
    Visit nested{{}, "x"};
    EXPECT_TRUE(t.walkPath(recordPath, reinterpret_cast<uint64_t>(&nested)));
    EXPECT_EQ(nested.seen, (std::vector<std::string>{"0", "a", "a/0", "a/x", "b", "c"}));

    // A false at the top ends the walk, and its nested table is not entered.
    Visit top{{}, "a"};
    EXPECT_FALSE(t.walk(recordItem, reinterpret_cast<uint64_t>(&top)));
    EXPECT_EQ(top.seen, (std::vector<std::string>{"0", "a"}));
}

TEST(AArrayTable, Capitalize)
{
    // The first byte is raised and the others are lowered, ASCII letters only: "1ABC" has nothing
    // to raise but is still lowered, and the bytes c3 84 pass unchanged. That literal is split
    // because B and c are hex digits and would be taken into the \x84 escape.
    struct {
        const char *in, *out;
    } cases[] = {
        {"hELLO wORLD", "Hello world"},
        {"", ""},
        {"x", "X"},
        {"1ABC", "1abc"},
        {"\xc3\x84"
         "Bc",
         "\xc3\x84"
         "bc"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(AArray::capitalize(c.in), c.out) << c.in;
}
