// The data-file commands in a temporary folder, on a facade with the fake protocol: opening
// (relative and absolute names), closing, writing texts and command values, and moving chip
// memory to and from the file; each reports once per execute, failures too.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "script_fixture.h"

using scripttest::reports;

namespace {

class ScriptFile : public scripttest::FacadeScripts {
protected:
    void SetUp() override
    {
        FacadeScripts::SetUp();
        ASSERT_TRUE(dir.isValid());
        previous = QDir::currentPath();
        QDir::setCurrent(dir.path());
    }
    void TearDown() override
    {
        QDir::setCurrent(previous);
        FacadeScripts::TearDown();
    }

    std::string path(const std::string &name) const
    {
        return (dir.path() + "/").toStdString() + name;
    }
    std::string content(const std::string &name) const
    {
        QFile f(QString::fromStdString(path(name)));
        if (!f.open(QIODevice::ReadOnly))
            return "<none>";
        return f.readAll().toStdString();
    }
    void put(const std::string &name, const std::string &bytes) const
    {
        QFile f(QString::fromStdString(path(name)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes.data(), qint64(bytes.size()));
    }
    // Runs one statement with the parser as its owner.
    int32_t run(const std::string &statement)
    {
        auto c = command(statement, &owner);
        EXPECT_NE(c, nullptr) << statement;
        if (!c)
            return 0;
        const int32_t code = c->execute(vars, results);
        last = c->m_result;
        return code;
    }
    // Flushes what the owner's data file holds to the disk.
    void flush() { std::fflush(owner.m_outFile); }

    QTemporaryDir dir;
    QString previous;
    CTblParse owner;
    std::string last;
};

}  // namespace

TEST_F(ScriptFile, OpenFileNames)
{
    put("log.txt", "old");
    struct Case {
        std::string statement;
        int32_t code;
    };
    const std::vector<Case> cases = {
        {"OpenFile(\"log.txt\")", -1},
        {"OpenFile( \" log.txt \" )", -1},
        {"OpenFile(\"_x.txt\")", -1},
        {"OpenFile(\"" + path("abs.txt") + "\")", -1},
        // Unquoted, log.txt is the one item x (the numbers scanned from it): no name.
        {"OpenFile(log.txt)", -2042},
        {"OpenFile(abc.txt)", -2047},
        {"OpenFile()", -2047},
        {"OpenFile(\"a\", \"b\")", -2047},
        {"OpenFile(\"1.txt\")", -2042},
        {"OpenFile(\"a b.txt\")", -2042},
        {"OpenFile(\"no/such/x.txt\")", -2042},
        {"OpenFile(\"" + dir.path().toStdString() + "\")", -2042},
    };
    for (const Case &c : cases) {
        reports().clear();
        EXPECT_EQ(run(c.statement), c.code) << c.statement;
        EXPECT_EQ(owner.m_outFile != nullptr, c.code == -1) << c.statement;
        EXPECT_EQ(reports().size(), 1u) << c.statement;
    }
    EXPECT_EQ(content("abs.txt"), "");
    // A file that exists is appended to.
    EXPECT_EQ(run("OpenFile(\"log.txt\")"), -1);
    EXPECT_EQ(run("WriteFile(\"new\")"), -1);
    flush();
    EXPECT_EQ(content("log.txt"), "oldnew");
    // Without a parser to hold it, no file is opened.
    EXPECT_EQ(command("OpenFile(\"c.txt\")")->execute(vars, results), -2042);
    EXPECT_EQ(content("c.txt"), "<none>");
}

TEST_F(ScriptFile, ASecondOpenClosesTheFirst)
{
    EXPECT_EQ(run("OpenFile(\"a.txt\")"), -1);
    EXPECT_EQ(run("WriteFile(\"one\")"), -1);
    EXPECT_EQ(run("OpenFile(\"b.txt\")"), -1);
    EXPECT_EQ(content("a.txt"), "one");
    EXPECT_EQ(run("WriteFile(\"two\")"), -1);
    // A failed open leaves no file held, and the one held before is closed.
    EXPECT_EQ(run("OpenFile(\"1.txt\")"), -2042);
    EXPECT_EQ(owner.m_outFile, nullptr);
    EXPECT_EQ(content("b.txt"), "two");
    EXPECT_EQ(run("WriteFile(\"three\")"), -2041);

    // The parser closes the file it still holds when it goes.
    {
        CTblParse parser;
        auto open = command("OpenFile(\"c.txt\")", &parser);
        auto write = command("WriteFile(\"four\")", &parser);
        EXPECT_EQ(open->execute(vars, results), -1);
        EXPECT_EQ(write->execute(vars, results), -1);
    }
    EXPECT_EQ(content("c.txt"), "four");
}

TEST_F(ScriptFile, CloseFileAndWriteFileTexts)
{
    EXPECT_EQ(run("CloseFile"), -1);
    EXPECT_EQ(run("CloseFile(1, 2)"), -1);
    EXPECT_EQ(run("WriteFile(\"x\")"), -2041);
    EXPECT_EQ(run("WriteFile()"), -2047);
    EXPECT_EQ(run("OpenFile(\"w.txt\")"), -1);
    EXPECT_EQ(run("WriteFile(\"text\")"), -1);
    EXPECT_EQ(run("WriteFile(\"a, b\")"), -1);
    EXPECT_EQ(run("WriteFile(\"\")"), -1);
    EXPECT_EQ(run("WriteFile(\"x\", \"y\")"), -2047);
    EXPECT_EQ(run("CloseFile()"), -1);
    EXPECT_EQ(owner.m_outFile, nullptr);
    EXPECT_EQ(content("w.txt"), "texta, b");
    EXPECT_EQ(run("WriteFile(\"x\")"), -2041);
    // One report per execute, failures too.
    EXPECT_EQ(reports().size(), 11u);
    EXPECT_EQ(reports()[2], "WriteFile(\"x\")||You must open a file before read/write!");
}

TEST_F(ScriptFile, WriteFileChildren)
{
    proto->setWord(0x1000, 0x1F);
    EXPECT_EQ(run("OpenFile(\"c.txt\")"), -1);
    struct Case {
        const char *statement;
        const char *child;  // vars["argv"]["c"]
        int32_t code;
        const char *written;
    };
    const Case cases[] = {
        // A one-character item makes a child without items: the delay, the write, the mask.
        {"WriteFile(n)", "", -2047, ""},
        {"WriteFile(w)", "", -2047, ""},
        {"WriteFile(m)", "", -2047, ""},
        {"WriteFile(x)", "", -2040, ""},
        {"WriteFile(5)", "", -2040, ""},
        // A child with items comes through an argv item.
        {"WriteFile(argv[\"c\"])", "kvq_inl(0x1000)", -1, "0x1f"},
        {"WriteFile(argv[\"c\"])", "kvq_part_inl(0x1000, 3, 0)", -1, "0xf"},
        {"WriteFile(argv[\"c\"])", "wait(1)", -1, "0x0"},
        {"WriteFile(argv[\"c\"])", "kvq_inl(0x1000, 1, 2, 3)", -2047, ""},
        {"WriteFile(argv[\"c\"])", "nothing(1)", -2040, ""},
        // A child that names this command again ends at a bounded depth.
        {"WriteFile(argv[\"c\"])", "WriteFile(argv[\"c\"])", -2040, ""},
        {"WriteFile(argv[\"c\"])", "\"quoted\"", -1, "quoted"},
    };
    std::string expected;
    for (const Case &c : cases) {
        vars["argv"]["c"] = AArray::Value(c.child);
        EXPECT_EQ(run(c.statement), c.code) << c.statement << " " << c.child;
        expected += c.written;
        flush();
        EXPECT_EQ(content("c.txt"), expected) << c.statement << " " << c.child;
    }
    // A child whose read fails writes nothing and gives its code.
    proto->failAccesses.insert(proto->accesses.size());
    vars["argv"]["c"] = AArray::Value("kvq_inl(0x1000)");
    EXPECT_EQ(run("WriteFile(argv[\"c\"])"), -2043);
    flush();
    EXPECT_EQ(content("c.txt"), expected);
}

TEST_F(ScriptFile, ReadMemoryToFile)
{
    // 12 letters, then zeros: the result is the text up to the first zero byte.
    for (uint32_t i = 0; i < 12; ++i)
        proto->memory[0x1000 + i] = uint8_t('a' + i);
    put("m.bin", "old");
    EXPECT_EQ(run("OpenFile(\"m.bin\")"), -1);
    reports().clear();
    EXPECT_EQ(run("ReadMemory_ToFile(0x1000, 10, 4, 0)"), -1);
    ASSERT_EQ(proto->accesses.size(), 3u);
    const uint32_t addresses[] = {0x1000, 0x1010, 0x1020};
    const uint32_t lengths[] = {16, 16, 8};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(proto->accesses[i].op, FakeProtocol::Op::Read);
        EXPECT_EQ(proto->accesses[i].address, addresses[i]);
        EXPECT_EQ(proto->accesses[i].length, lengths[i]);
        EXPECT_EQ(proto->accesses[i].width, ACCESS_WIDTH_DEFAULT);
    }
    EXPECT_EQ(last, "abcdefghijkl");
    flush();
    EXPECT_EQ(content("m.bin"), "old" + std::string("abcdefghijkl") + std::string(28, '\0'));
    EXPECT_EQ(reports().size(), 1u);

    // The offset does not move the bytes: the file is appended to.
    EXPECT_EQ(run("ReadMemory_ToFile(0x1004, 1, 8, 1)"), -1);
    flush();
    EXPECT_EQ(content("m.bin").size(), 47u);
    EXPECT_EQ(content("m.bin").substr(43), "efgh");

    // A failing piece writes nothing.
    proto->accesses.clear();
    proto->failAccesses = {1};
    EXPECT_EQ(run("ReadMemory_ToFile(0x1000, 10, 4, 0)"), -2043);
    EXPECT_EQ(proto->accesses.size(), 2u);
    flush();
    EXPECT_EQ(content("m.bin").size(), 47u);
}

TEST_F(ScriptFile, WriteMemoryFromFile)
{
    put("d.bin", "0123456789ABCDEF");
    EXPECT_EQ(run("OpenFile(\"d.bin\")"), -1);
    // From offset 4: 12 bytes of the file, then zeros where it ends.
    proto->setWord(0x200C, 0xFFFFFFFF);
    EXPECT_EQ(run("WriteMemory_FromFile(0x2000, 4, 3, 4)"), -1);
    ASSERT_EQ(proto->accesses.size(), 2u);
    EXPECT_EQ(proto->accesses[0].address, 0x2000u);
    EXPECT_EQ(proto->accesses[0].bytes, "456789ABCDEF");
    EXPECT_EQ(proto->accesses[0].width, ACCESS_WIDTH_DEFAULT);
    EXPECT_EQ(proto->accesses[1].address, 0x200Cu);
    EXPECT_EQ(proto->accesses[1].bytes, std::string(4, '\0'));
    EXPECT_EQ(proto->word(0x200C), 0u);

    // A failing piece ends the writing; the pieces before it stay written.
    proto->memory.clear();
    proto->accesses.clear();
    proto->failAccesses = {1};
    EXPECT_EQ(run("WriteMemory_FromFile(0x3000, 4, 1, 0)"), -2043);
    EXPECT_EQ(proto->accesses.size(), 2u);
    EXPECT_EQ(proto->word(0x3000), 0x30313233u);
    EXPECT_EQ(proto->word(0x3004), 0u) << "the failed piece is not written";
}

TEST_F(ScriptFile, MemoryTransferChecks)
{
    const char *forms[] = {"ReadMemory_ToFile", "WriteMemory_FromFile"};
    for (const char *form : forms) {
        SCOPED_TRACE(form);
        const std::string f = form;
        reports().clear();
        // Wrong items come first, then the file, then the facade.
        EXPECT_EQ(run(f + "(0x1000, 10, 4)"), -2047);
        EXPECT_EQ(run(f + "(0x1000, 10, 4, zz)"), -2047);
        EXPECT_EQ(run(f + "(0x1000, 10, 4, 0)"), -2041);
        EXPECT_EQ(run("OpenFile(\"t.bin\")"), -1);
        // A piece of 0 words, or a length that 32 bits cannot hold (4 x 0x40000000 would wrap
        // to 0), fail before any access.
        EXPECT_EQ(run(f + "(0x1000, 10, 0, 0)"), -2047);
        EXPECT_EQ(run(f + "(0x1000, 0x40000000, 0x40000000, 0)"), -2047);
        EXPECT_EQ(run(f + "(0x1000, 0x4000001, 1, 0)"), -2047);
        EXPECT_EQ(run(f + "(0x1000, 0, 1, 0)"), -1);
        auto c = command(f + "(0x1000, 1, 1, 0)", &owner);
        c->setIo(nullptr);
        EXPECT_EQ(c->execute(vars, results), -2048);
        EXPECT_EQ(reports().size(), 9u);
        EXPECT_TRUE(proto->accesses.empty());
        run("CloseFile");
    }
}
