// The parameter tree's text form: reading any text ends without a fault, and once a tree has
// been written, reading and writing it again gives the same text. Two forms are known not to
// read back (a string that ends in a backslash, a key holding the quote character); trees
// holding them are only read.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "base/aarray.h"
#include "fuzz_common.h"

namespace {

bool writesBack(const AArray &table)
{
    for (const auto &[key, value] : table.m_keys) {
        if (key.find('\'') != std::string::npos)
            return false;
        if (value.isString() && value.m_string && !value.m_string->empty()
            && value.m_string->back() == '\\')
            return false;
        if (value.isTable() && value.m_table && !writesBack(*value.m_table))
            return false;
    }
    for (const auto &value : table.m_array) {
        if (value.isString() && value.m_string && !value.m_string->empty()
            && value.m_string->back() == '\\')
            return false;
        if (value.isTable() && value.m_table && !writesBack(*value.m_table))
            return false;
    }
    return true;
}

std::string textOf(const AArray &table)
{
    std::ostringstream out;
    out << table;
    return out.str();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    kvx::fuzz::quiet();
    // An include names a file to open; fuzzed names must not reach the file system.
    AArray::setIncludeKeyword("");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::ostringstream errors;
    std::istringstream in(std::string(reinterpret_cast<const char *>(data), size));
    AArray first;
    AArray::read(first, in, &errors, 1);
    const std::string written = textOf(first);
    if (!writesBack(first))
        return 0;

    std::istringstream again(written);
    AArray second;
    AArray::read(second, again, &errors, 1);
    if (textOf(second) != written)
        kvx::fuzz::fail("the text of the tree read back differs from the first text");
    return 0;
}
