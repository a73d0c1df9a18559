// The register-script parser on any text. Every file name, the parsed one and each include,
// reads the input itself, so nothing reaches the file system and include nesting is fuzzed too.
// A failed parse adds no block; a parse that passes gives one block whose targets all lie
// inside it. Each parse that passes is also saved as register-script text and that text parsed
// again: where the saver takes every command (no delays, whose line reads back as no delay) the
// commands come back with the same type codes and items.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include <QCoreApplication>
#include <QDir>

#include "fuzz_common.h"
#include "script/controlcommands.h"
#include "script/iocommand.h"
#include "script/tbldevice.h"
#include "script/tblparse.h"

namespace {

const uint8_t *g_data = nullptr;
size_t g_size = 0;
std::string g_savePath;
bool g_readSaved = false;

bool readInput(const std::string &path, std::string &text)
{
    if (g_readSaved) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        text = s.str();
        return bool(in);
    }
    text.assign(reinterpret_cast<const char *>(g_data), g_size);
    return true;
}

std::string shape(const CIoCommand &command)
{
    std::string out = std::to_string(command.type());
    for (int i = 0; i < command.m_args.arraySize(); ++i)
        out += "|" + command.m_args.get(i).toStdString();
    return out;
}

// An item is written back as it stands, with no escaping: one that holds a double quote other
// than a quoted text's two cannot read back as the same item.
bool plainItems(const CTblParse::CommandList &list)
{
    for (const CIoCommand *command : list)
        for (int i = 0; i < command->m_args.arraySize(); ++i) {
            const std::string item = command->m_args.get(i).toStdString();
            const size_t quotes = size_t(std::count(item.begin(), item.end(), '"'));
            const bool quoted =
                quotes == 2 && item.size() >= 2 && item.front() == '"' && item.back() == '"';
            if (quotes != 0 && !quoted)
                return false;
        }
    return true;
}

void checkSaved(const CTblParse::CommandList &list)
{
    CTblScript saver;
    saver.setScriptName(g_savePath);
    AArray params;
    AArray results;
    if (!saver.save(list, params, results))
        return;
    bool delay = false;
    for (const CIoCommand *command : list)
        delay = delay || (command->type() & 0xFF) == 15;
    CTblParse again;
    g_readSaved = true;
    const bool parsed = again.parse(g_savePath.c_str());
    g_readSaved = false;
    if (delay)
        return;
    if (!parsed)
        kvx::fuzz::fail("a saved script does not parse");
    const CTblParse::CommandList &back = again.m_blocks[0];
    if (back.size() != list.size())
        kvx::fuzz::fail("a saved script gives another number of commands");
    for (size_t i = 0; i < list.size(); ++i)
        if (shape(*back[i]) != shape(*list[i]))
            kvx::fuzz::fail("a saved command reads back as another");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    kvx::fuzz::quiet();
    CTblParse::setReadFunction(&readInput);
    g_savePath = (QDir::tempPath() + "/kvxio_script_fuzz_"
                  + QString::number(QCoreApplication::applicationPid()) + ".tbl")
                     .toStdString();
    std::atexit([] { std::remove(g_savePath.c_str()); });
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
    // The parameter tree keeps an item's text up to its first zero byte, so an item holding one
    // cannot come back from its saved line as it was read: the round trip holds for plain text.
    if (std::memchr(data, 0, size) == nullptr && plainItems(list))
        checkSaved(list);
    return 0;
}
