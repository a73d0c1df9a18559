#pragma once
// Shared pieces of the register-script tests: script files served from memory (every read
// recorded), a parser that reads them, and one-line descriptions of the commands made.
#include <gtest/gtest.h>

#include <cxxabi.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "script/controlcommands.h"
#include "script/iocommand.h"
#include "script/tblparse.h"

namespace scripttest {

// The class name of a command.
inline std::string className(const CIoCommand &command)
{
    int status = 0;
    char *name = abi::__cxa_demangle(typeid(command).name(), nullptr, nullptr, &status);
    std::string out = status == 0 && name ? name : typeid(command).name();
    std::free(name);
    return out;
}

// "class|content|line|file" of a command.
inline std::string describe(const CIoCommand &command)
{
    return className(command) + "|" + command.m_content + "|" + std::to_string(command.m_line)
           + "|" + command.m_file;
}

inline std::vector<std::string> describe(const CTblParse::CommandList &list)
{
    std::vector<std::string> out;
    for (const CIoCommand *command : list)
        out.push_back(describe(*command));
    return out;
}

// The target of each command that has one, "-" for the others, blank-separated.
inline std::string targets(const CTblParse::CommandList &list)
{
    std::string out;
    for (const CIoCommand *command : list) {
        if (!out.empty())
            out += " ";
        const auto *nop = dynamic_cast<const CNopCommand *>(command);
        out += nop ? std::to_string(nop->m_target) : "-";
    }
    return out;
}

// Script files in memory for the parser's file reader.
class MemoryScripts : public ::testing::Test {
protected:
    static std::map<std::string, std::string> &files()
    {
        static std::map<std::string, std::string> f;
        return f;
    }
    static std::vector<std::string> &reads()
    {
        static std::vector<std::string> r;
        return r;
    }
    static bool read(const std::string &path, std::string &text)
    {
        reads().push_back(path);
        const auto it = files().find(path);
        if (it == files().end())
            return false;
        text = it->second;
        return true;
    }

    void SetUp() override
    {
        files().clear();
        reads().clear();
        m_previous = CTblParse::setReadFunction(&read);
    }
    void TearDown() override { CTblParse::setReadFunction(m_previous); }

    // A parser that has parsed `text` as the file `name`; ok tells how the parse went.
    std::unique_ptr<CTblParse> parsed(const std::string &text, bool *ok,
                                      const std::string &name = "main.tbl")
    {
        files()[name] = text;
        auto parser = std::make_unique<CTblParse>();
        *ok = parser->parse(name.c_str());
        return parser;
    }

private:
    CTblParse::ReadFunction m_previous = nullptr;
};

}  // namespace scripttest
