// The parameter tree's JSON form: whatever text is read, writing the tree and reading it again
// gives an equal tree, and writing that one gives the same text. A string is written up to its
// first zero byte (a JSON text may carry "\u0000"), so the first tree is compared with its
// strings cut there.
#include <cstddef>
#include <cstdint>
#include <string>

#include "base/aarray.h"
#include "fuzz_common.h"

namespace {

void cutAtZero(AArray::Value &value);

void cutAtZero(AArray &table)
{
    for (auto &entry : table.m_keys)
        cutAtZero(entry.second);
    for (auto &value : table.m_array)
        cutAtZero(value);
}

void cutAtZero(AArray::Value &value)
{
    if (value.isString() && value.m_string)
        value.m_string->resize(std::char_traits<char>::length(value.m_string->c_str()));
    else if (value.isTable() && value.m_table)
        cutAtZero(*value.m_table);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    kvx::fuzz::quiet();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), int(size));
    AArray first = AArray::fromJson(text);
    const QString written = first.toJson();
    const AArray second = AArray::fromJson(written);
    cutAtZero(first);
    if (second != first)
        kvx::fuzz::fail("the tree read back from its JSON differs from the first");
    if (second.toJson() != written)
        kvx::fuzz::fail("the JSON of the tree read back differs from the first JSON");
    return 0;
}
