#include <gtest/gtest.h>

#include <cstring>

#include "facade/iobase.h"

// A report copied into a caller's buffer is cut to the buffer and always NUL-terminated.
TEST(CIoBaseCopyText, CutsToTheBufferAndTerminates)
{
    struct Case {
        size_t size;
        const char *expected;
    };
    const Case cases[] = {{1, ""}, {4, "abc"}, {7, "abcdef"}, {8, "abcdef"}, {64, "abcdef"}};
    for (const Case &c : cases) {
        char buffer[80];
        std::memset(buffer, 'x', sizeof buffer);
        CIoBase::copyText("abcdef", buffer, c.size);
        EXPECT_STREQ(buffer, c.expected) << "size " << c.size;
        EXPECT_EQ(buffer[c.size], 'x') << "wrote past the buffer of size " << c.size;
    }
}

TEST(CIoBaseCopyText, SizeZeroOrNullBufferWritesNothing)
{
    char buffer[4] = {'x', 'x', 'x', 'x'};
    CIoBase::copyText("abc", buffer, 0);
    EXPECT_EQ(buffer[0], 'x');
    CIoBase::copyText("abc", nullptr, 4);  // must not crash
}
