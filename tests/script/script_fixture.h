#pragma once
// Shared pieces of the register-script tests: script files served from memory (every read
// recorded), a parser that reads them, and one-line descriptions of the commands made.
#include <gtest/gtest.h>

#include <cxxabi.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "facade/ioinstance.h"
#include "platform/clock.h"
#include "script/controlcommands.h"
#include "script/iocommand.h"
#include "script/tblparse.h"
#include "sim/fake_protocol.h"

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

// "R 1000 4 D" per access of the fake protocol ("RI 20 4" for the I2C ones), ';'-separated.
inline std::string accessText(const std::vector<FakeProtocol::Access> &accesses)
{
    static const char *const ops[] = {"R", "W", "RI", "WI"};
    std::string out;
    for (const FakeProtocol::Access &a : accesses) {
        char line[64];
        std::snprintf(line, sizeof line, "%s%s %x %u", out.empty() ? "" : "; ", ops[int(a.op)],
                      a.address, a.length);
        out += line;
        if (a.width != 0)
            out += std::string(" ") + char(a.width);
    }
    return out;
}

// Everything the trace callbacks reported, as (content, result, detail) lines.
inline std::vector<std::string> &reports()
{
    static std::vector<std::string> r;
    return r;
}

inline int record(const char *json)
{
    const AArray map = AArray::fromJson(QString::fromUtf8(json));
    reports().push_back(map.get("content").toStdString() + "|" + map.get("result").toStdString()
                        + "|" + map.get("detail").toStdString());
    return 1;
}

// Commands and scripts on a facade with the fake protocol, under the virtual clock, reporting
// to record().
class FacadeScripts : public MemoryScripts {
protected:
    void SetUp() override
    {
        MemoryScripts::SetUp();
        reports().clear();
        io.m_chipId = 54;
        io.installProtocol(proto, PROTOCOL_TYPE_NONE);
    }

    // A parser with the trace callback that parsed text and runs on the facade.
    std::unique_ptr<CTblParse> script(const std::string &text)
    {
        files()["s.tbl"] = text;
        auto parser = std::make_unique<CTblParse>();
        parser->m_reportCallback = &record;
        EXPECT_TRUE(parser->parse("s.tbl")) << parser->m_errorText;
        parser->setIo(&io);
        return parser;
    }

    // One command made from a statement, with the trace callback, on the facade.
    std::unique_ptr<CIoCommand> command(const std::string &statement, CTblParse *owner = nullptr)
    {
        return std::unique_ptr<CIoCommand>(
            CIoCommand::createCommand(statement, &io, "s.tbl", 1, &record, owner));
    }

    kvx::platform::ScopedVirtualClock clock;
    CIoInstance io{"script-test"};
    FakeProtocol *proto = new FakeProtocol;
    AArray vars;
    AArray results;
};

}  // namespace scripttest
