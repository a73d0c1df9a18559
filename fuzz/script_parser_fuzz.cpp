// The register-script parser on any text. Every file name, the parsed one and each include,
// reads the input itself, so nothing reaches the file system and include nesting is fuzzed too.
// A failed parse adds no block; a parse that passes gives one block whose targets all lie
// inside it.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_common.h"
#include "script/controlcommands.h"
#include "script/tblparse.h"

namespace {

const uint8_t *g_data = nullptr;
size_t g_size = 0;

bool readInput(const std::string &, std::string &text)
{
    text.assign(reinterpret_cast<const char *>(g_data), g_size);
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    kvx::fuzz::quiet();
    CTblParse::setReadFunction(&readInput);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    g_data = data;
    g_size = size;
    CTblParse parser;
    if (!parser.parse("fuzz.tbl")) {
        if (!parser.m_blocks.empty() || !parser.m_files.empty() || parser.m_commandCount != 0)
            kvx::fuzz::fail("a failed parse added a block");
        return 0;
    }
    if (parser.m_blocks.size() != 1 || parser.m_files.size() != 1
        || parser.m_commandCount != int32_t(parser.m_blocks[0].size()))
        kvx::fuzz::fail("a parse gave other than one block");
    const CTblParse::CommandList &list = parser.m_blocks[0];
    const int32_t end = int32_t(list.size());
    for (const CIoCommand *command : list) {
        if (command == nullptr)
            kvx::fuzz::fail("a null command");
        const auto *nop = dynamic_cast<const CNopCommand *>(command);
        if (nop == nullptr)
            continue;
        // A jump may go to the end of the list (the index after a last block), no further.
        if (nop->m_target < 0 || nop->m_target > end)
            kvx::fuzz::fail("a target outside the command list");
        const bool brace = dynamic_cast<const CJumpCommand *>(command) == nullptr
                           && (command->m_content == "{" || command->m_content == "}");
        if (brace && nop->m_target >= end)
            kvx::fuzz::fail("a brace without its partner in the list");
    }
    return 0;
}
