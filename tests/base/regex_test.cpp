#include "base/regex.h"

#include <gtest/gtest.h>

namespace {

using Captures = std::vector<std::string>;

TEST(Regex, FullMatchNeedsTheWholeSubjectPartialMatchSearches)
{
    const CRegex re("(\\d+)-(\\d+)");
    Captures c;
    EXPECT_TRUE(re.fullMatch("12-34", &c));
    EXPECT_EQ(c, (Captures{"12-34", "12", "34"}));
    EXPECT_FALSE(re.fullMatch("12-34x"));
    EXPECT_FALSE(re.fullMatch("x12-34"));
    // Alternatives are anchored as a whole, not only the first one.
    EXPECT_FALSE(CRegex("a|ab").fullMatch("xab"));
    EXPECT_TRUE(CRegex("a|ab").fullMatch("ab"));

    EXPECT_TRUE(re.partialMatch("id 7-8 end", &c));
    EXPECT_EQ(c, (Captures{"7-8", "7", "8"}));
    EXPECT_FALSE(re.partialMatch("7- 8"));
    EXPECT_EQ(re.captureCount(), 2);
    // A group that took no part gives an empty text.
    EXPECT_TRUE(CRegex("(a)|(b)").partialMatch("b", &c));
    EXPECT_EQ(c, (Captures{"b", "", "b"}));
}

TEST(Regex, ConsumeAndFindAndConsumeAdvanceTheOffset)
{
    const std::string subject = "ab=1;cd=22;x";
    const CRegex pair("([a-z]+)=(\\d+);");
    size_t offset = 0;
    Captures c;
    ASSERT_TRUE(pair.consume(subject, offset, &c));
    EXPECT_EQ(offset, 5u);
    EXPECT_EQ(c[1], "ab");
    // '^' anchors at the offset.
    ASSERT_TRUE(CRegex("^cd").consume(subject, offset));
    EXPECT_EQ(offset, 7u);
    // Consume is anchored: "=22;" does not start a pair.
    EXPECT_FALSE(pair.consume(subject, offset));
    EXPECT_EQ(offset, 7u);

    offset = 0;
    std::vector<std::string> keys;
    while (CRegex("([a-z]+)=").findAndConsume(subject, offset, &c))
        keys.push_back(c[1]);
    EXPECT_EQ(keys, (std::vector<std::string>{"ab", "cd"}));
    EXPECT_EQ(offset, 8u);

    // An empty match is no match, so such loops end.
    offset = 0;
    int rounds = 0;
    while (CRegex("\\d*").findAndConsume(subject, offset) && rounds < 100)
        ++rounds;
    EXPECT_LT(rounds, 100);
    offset = 3;
    EXPECT_FALSE(CRegex("x*").consume(subject, offset));
    EXPECT_EQ(offset, 3u);
    offset = subject.size() + 1;
    EXPECT_FALSE(pair.findAndConsume(subject, offset));
}

TEST(Regex, SubjectsAreBytesAndClassesStayAscii)
{
    // Offsets and captures map 1:1 to bytes, also for bytes above 0x7F.
    const std::string subject = "\xe9\xff:\x80ok";
    size_t offset = 0;
    Captures c;
    ASSERT_TRUE(CRegex("([^:]+):").consume(subject, offset, &c));
    EXPECT_EQ(offset, 3u);
    EXPECT_EQ(c[1], "\xe9\xff");
    ASSERT_TRUE(CRegex("(.)ok").partialMatch(subject, &c));
    EXPECT_EQ(c[1], "\x80");
    // \w and \d do not take Latin-1 letters or other digits.
    EXPECT_FALSE(CRegex("\\w").partialMatch("\xe9"));
    EXPECT_FALSE(CRegex("\\d").partialMatch("\xb2"));  // superscript two
    EXPECT_TRUE(CRegex("\\s").partialMatch("\t"));

    EXPECT_TRUE(CRegex("prompt>", true).partialMatch("PROMPT>"));
    const CRegex bad("(unclosed");
    EXPECT_FALSE(bad.isValid());
    EXPECT_FALSE(bad.errorString().empty());
    EXPECT_FALSE(bad.partialMatch("(unclosed"));
    EXPECT_FALSE(bad.fullMatch("(unclosed"));
}

TEST(Regex, DotAllAndTheEndOfASearch)
{
    // Without dot-all '.' stops at a line end; with it the match runs on, also caselessly.
    EXPECT_FALSE(CRegex("a.b").partialMatch("a\nb"));
    EXPECT_TRUE(CRegex("a.b", false, true).partialMatch("a\nb"));
    EXPECT_TRUE(CRegex("A.B", true, true).partialMatch("xa\rb"));
    size_t end = 0;
    ASSERT_TRUE(CRegex("p (\\d+)").partialMatch("> p 12 p 3", nullptr, &end));
    EXPECT_EQ(end, 6u);
    // An empty match ends where it starts.
    ASSERT_TRUE(CRegex("x*").partialMatch("abc", nullptr, &end));
    EXPECT_EQ(end, 0u);
}

}  // namespace
