// Script documents: the three text savers, the load reports, and the run on the device.
#include "document_fixture.h"

using namespace doctest;

namespace {

// The type codes and items of a list, one "type:item,item" per command.
std::vector<std::string> shape(const CTblDevice::CommandList &list)
{
    std::vector<std::string> out;
    for (const CIoCommand *c : list) {
        std::string s = std::to_string(c->type()) + ":";
        for (int i = 0; i < c->m_args.arraySize(); ++i)
            s += (i ? "," : "") + c->m_args.get(i).toStdString();
        out.push_back(s);
    }
    return out;
}

}  // namespace

using ScriptDocument = Documents;

TEST_F(ScriptDocument, SaversWriteEachFormExactly)
{
    struct Case {
        const char *target;
        const char *script;
        const char *text;
    } cases[] = {
        {"a.tbl", "kvq_outl(0x18000000, 0x1);\nkvq_maskb(0x10, 0xF0, 0x5);\nkvq_inhl(0x20);\n",
         "kvq_outl(0x18000000,0x1);\nkvq_maskb(0x10,0xF0,0x5);\nkvq_inhl(0x20);\n"},
        {"a.tbl", "wait(10);", "ScalerTimer_Delay(10);\n"},
        {"a.dat", "kvq_outl(0x18000000, 0x1);\nkvq_inl(0x20);\nwait(10);\n",
         "ew0x18000000=0x1;\ndw0x20;\nfrc_delay(10f);\n"},
        {"a.config", "kvq_maskl(0x10, 0xF0, 0x5);\nkvq_outl(0x1, 0x2);\nn(7);\n",
         "m 0x10,0xF0,0x5;\nw 0x1,0x2;\nn 7;\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.target) + " " + c.script);
        CTblDevice::CommandList list;
        auto source = loaded(c.script, list);
        auto target = saver(c.target);
        EXPECT_TRUE(target->save(list, params, results));
        EXPECT_EQ(read(c.target), c.text);
    }
    EXPECT_TRUE(proto->accesses.empty());
}

// .tbl -> save -> parse gives the same commands, and a second save the same bytes; the .dat and
// hardware-setting texts from the re-parsed commands are those of the original.
TEST_F(ScriptDocument, TblRoundTrip)
{
    const std::string script =
        "kvq_outl(0x18000000, 0x1);\nkvq_outhl(0x10, 0x2);\nkvq_outb(0x11, 3);\n"
        "kvq_inl(0x20);\nkvq_inhl(0x22);\nkvq_inb(0x23);\n"
        "kvq_maskl(0x30, 0xFF, 0x1);\nkvq_maskhl(0x30, 0xFF, 0x2);\nkvq_maskb(0x30, 0xF, 0x3);\n"
        "kvq_inc_outl(0x40, 1);\nkvq_dec_outl(0x40, 2);\n"
        "kvq_part_outl(0x50, 7, 4, 0xA);\nkvq_part_outhl(0x50, 7, 4, 0xA);\n"
        "kvq_part_outb(0x50, 7, 4, 0xA);\nkvq_part_inl(0x50, 7, 4);\n"
        "kvq_part_inhl(0x50, 7, 4);\nkvq_part_inb(0x50, 7, 4);\n";
    CTblDevice::CommandList first;
    auto source = loaded(script, first);
    auto a = document<CTblScript>("a.tbl");
    ASSERT_TRUE(a->save(first, params, results));
    CTblDevice::CommandList second;
    auto reread = loaded(read("a.tbl"), second, "reread.tbl");
    EXPECT_EQ(shape(second), shape(first));
    EXPECT_EQ(second.size(), 17u);
    auto b = document<CTblScript>("b.tbl");
    ASSERT_TRUE(b->save(second, params, results));
    EXPECT_EQ(read("b.tbl"), read("a.tbl"));

    const std::string plain = "kvq_outl(0x18000000, 0x1);\nkvq_maskl(0x30, 0xFF, 0x1);\n";
    CTblDevice::CommandList original;
    auto src = loaded(plain, original, "plain.tbl");
    ASSERT_TRUE(document<CTblScript>("plain2.tbl")->save(original, params, results));
    CTblDevice::CommandList again;
    auto src2 = loaded(read("plain2.tbl"), again, "plain3.tbl");
    ASSERT_TRUE(document<CConfigScript>("x.config")->save(again, params, results));
    EXPECT_EQ(read("x.config"), "w 0x18000000,0x1;\nm 0x30,0xFF,0x1;\n");
    CTblDevice::CommandList writes;
    auto src3 = loaded("kvq_outl(0x18000000, 0x1);\nkvq_inl(0x4);\n", writes, "w.tbl");
    ASSERT_TRUE(document<CTblScript>("w2.tbl")->save(writes, params, results));
    CTblDevice::CommandList writes2;
    auto src4 = loaded(read("w2.tbl"), writes2, "w3.tbl");
    ASSERT_TRUE(document<CDatScript>("x.dat")->save(writes2, params, results));
    EXPECT_EQ(read("x.dat"), "ew0x18000000=0x1;\ndw0x4;\n");
}

// A refused command ends the save with -2036 and the form's text; the lines before it stay.
TEST_F(ScriptDocument, SaversRefuse)
{
    struct Case {
        const char *target;
        const char *statement;
        const char *detail;
        const char *firstLine;
    } cases[] = {
        {"r.dat", "kvq_outb(0x10, 1);", ".dat file only support 32bits command!", "ew0x1=0x2;"},
        {"r.dat", "kvq_maskl(0x10, 1, 2);", ".dat file not support mask command!", "ew0x1=0x2;"},
        {"r.dat", "kvq_inc_outl(0x10, 1);", ".dat file not support inc write command!",
         "ew0x1=0x2;"},
        {"r.dat", "kvq_part_inl(0x10, 1, 0);", ".dat file not support part read command!",
         "ew0x1=0x2;"},
        {"r.dat", "CloseFile();", ".dat file only support 32bits command!", "ew0x1=0x2;"},
        {"r.dat", "kvq_outl(0x10);", "Save failed", "ew0x1=0x2;"},
        {"r.config", "I2C_read_bitsW(0x10, 1, 0);", "Save failed", "w 0x1,0x2;"},
        {"r.config", "kvq_inl(0x10);", "hw setting not support read command!", "w 0x1,0x2;"},
        {"r.config", "kvq_part_outl(0x10, 1, 0, 1);", "hw setting not support part write command!",
         "w 0x1,0x2;"},
        {"r.config", "kvq_outhl(0x10, 1);", "hw setting only support 32bits command!",
         "w 0x1,0x2;"},
        {"r.tbl", "{\nkvq_outl(0x3, 0x4);\n}", "save failed", "kvq_outl(0x1,0x2);"},
        {"r.tbl", "CloseFile();", "save failed", "kvq_outl(0x1,0x2);"},
        {"r.tbl", "kvq_outl(argv[\"a\"], 0x1);", "save failed", "kvq_outl(0x1,0x2);"},
        {"r.dat", "kvq_outl(argv[\"a\"], 0x1);", "Save failed", "ew0x1=0x2;"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.target) + " " + c.statement);
        reports().texts.clear();
        CTblDevice::CommandList list;
        auto source = loaded(std::string("kvq_outl(0x1, 0x2);\n") + c.statement, list);
        auto target = saver(c.target);
        EXPECT_FALSE(target->save(list, params, results));
        EXPECT_EQ(read(c.target), std::string(c.firstLine) + "\n");
        ASSERT_FALSE(texts().empty());
        EXPECT_EQ(texts().back(), std::string("{\"detail\":\"") + c.detail + "\",\"error\":-2036}");
    }
}

TEST_F(ScriptDocument, AppendOrEmptyAndOpenFailure)
{
    CTblDevice::CommandList list;
    auto source = loaded("kvq_outl(0x1, 0x2);", list);
    CTblDevice::CommandList bad;
    auto badSource = loaded("kvq_outb(0x1, 0x2);", bad, "bad.tbl");

    write("t.dat", "old\n");
    params["append"] = AArray::Value(true);
    EXPECT_TRUE(document<CDatScript>("t.dat")->save(list, params, results));
    EXPECT_EQ(read("t.dat"), "old\new0x1=0x2;\n");
    params.clear();
    EXPECT_TRUE(document<CDatScript>("t.dat")->save(list, params, results));
    EXPECT_EQ(read("t.dat"), "ew0x1=0x2;\n");
    EXPECT_FALSE(document<CDatScript>("t.dat")->save(bad, params, results));
    EXPECT_EQ(read("t.dat"), "");

    reports().texts.clear();
    EXPECT_FALSE(document<CTblScript>("no/such/folder/t.tbl")->save(list, params, results));
    EXPECT_FALSE(document<CDatScript>("no/such/folder/t.dat")->save(list, params, results));
    EXPECT_FALSE(document<CConfigScript>("no/such/folder/t.config")->save(list, params, results));
    EXPECT_FALSE(document<CTblScript>("")->save(list, params, results));
    EXPECT_EQ(texts(), (std::vector<std::string>{
                           "{\"detail\":\"Open file failed!\",\"error\":-2041}",
                           "{\"content\":\"\",\"detail\":\"Open file failed!\",\"error\":-2041}",
                           "{\"content\":\"\",\"detail\":\"Open file failed!\",\"error\":-2041}",
                           "{\"detail\":\"Please set script name!\",\"error\":-2041}"}));
}

// Each command's result text is reported before its line; the answer decides what follows.
TEST_F(ScriptDocument, SaverAnswersStopAndNullEntries)
{
    CTblDevice::CommandList list;
    auto source = loaded("kvq_outl(0x1, 0x2);\nkvq_outl(0x3, 0x4);\nkvq_outl(0x5, 0x6);", list);
    list.insert(list.begin() + 1, nullptr);

    reports().texts.clear();
    EXPECT_TRUE(document<CTblScript>("all.tbl")->save(list, params, results));
    EXPECT_EQ(read("all.tbl"), "kvq_outl(0x1,0x2);\nkvq_outl(0x3,0x4);\nkvq_outl(0x5,0x6);\n");
    EXPECT_EQ(field("content"), (std::vector<std::string>{
                                    "kvq_outl(0x1, 0x2)", "kvq_outl(0x3, 0x4)",
                                    "kvq_outl(0x5, 0x6)"}));

    reports().answers = {1, -1};
    EXPECT_FALSE(document<CTblScript>("cut.tbl")->save(list, params, results));
    EXPECT_EQ(read("cut.tbl"), "kvq_outl(0x1,0x2);\n");

    auto stopped = document<CDatScript>("stop.dat");
    stopped->setStop(true);
    EXPECT_TRUE(stopped->save(list, params, results));
    EXPECT_EQ(read("stop.dat"), "ew0x1=0x2;\n");

    // A pause answer holds the save until another thread resumes it.
    reports().answers = {0};
    EXPECT_TRUE(resumedByAnotherThread(
        [&] { EXPECT_TRUE(document<CTblScript>("paused.tbl")->save(list, params, results)); }));
    EXPECT_EQ(read("paused.tbl"), read("all.tbl"));
}

TEST_F(ScriptDocument, LoadReports)
{
    CTblDevice::CommandList list;
    EXPECT_FALSE(document<CTblScript>("")->load(list));
    EXPECT_FALSE(document<CTblScript>("missing.tbl")->load(list));
    write("unknown.tbl", "kvq_outl(1, 2);\nfoo(1);\n");
    EXPECT_FALSE(document<CTblScript>("unknown.tbl")->load(list));
    write("brace.tbl", "}\n");
    EXPECT_FALSE(document<CTblScript>("brace.tbl")->load(list));
    EXPECT_TRUE(list.empty());
    const std::string unknown = path("unknown.tbl");
    const std::string brace = path("brace.tbl");
    EXPECT_EQ(texts(),
              (std::vector<std::string>{
                  "{\"detail\":\"Please set script name!\",\"error\":-2041}",
                  "{\"detail\":\"Script file is not exist!\",\"error\":-2041}",
                  "{\"content\":\"Load " + unknown + "\"}",
                  "{\"detail\":\"Fail to parser the script(Unknown '2:foo(1)')!\",\"error\":true,"
                  "\"file\":\"" + unknown + "\",\"line\":-1}",
                  "{\"content\":\"Load " + brace + "\"}",
                  "{\"detail\":\"Fail to parser the script(Unknown Error)!\",\"error\":true,"
                  "\"file\":\"" + brace + "\",\"line\":-1}"}));

    // A second load hands back the block it has just parsed.
    auto doc = document<CTblScript>("two.tbl");
    write("two.tbl", "kvq_outl(1, 2);");
    ASSERT_TRUE(doc->load(list));
    write("two.tbl", "kvq_inl(4);\nkvq_inl(8);");
    ASSERT_TRUE(doc->load(list));
    EXPECT_EQ(shape(list), (std::vector<std::string>{"258:4", "258:8"}));

    CTblDevice::CommandList none;
    EXPECT_TRUE(CIcDevice().load(none));
    EXPECT_TRUE(none.empty());
    EXPECT_FALSE(CDbScript().load(none));
    AArray p, r;
    EXPECT_FALSE(CDbScript().save(none, p, r));
    EXPECT_THROW(CBinaryScript().load(none), const char *);
    EXPECT_THROW(CBinaryScript().save(none, p, r), const char *);
}

TEST_F(ScriptDocument, DeviceRunProgressAndAnswers)
{
    CTblDevice::CommandList list;
    auto source = loaded("kvq_outl(0x10, 1);\nkvq_outl(0x14, 2);\nkvq_outl(0x18, 3);\n"
                         "kvq_inl(0x10);",
                         list);
    list.insert(list.begin() + 2, nullptr);
    auto device = document<CIcDevice>("");
    reports().texts.clear();
    EXPECT_TRUE(device->save(list, params, results));
    // Five entries, one of them null: the increment is a fifth.
    EXPECT_EQ(field("progress"),
              (std::vector<std::string>{"0.000000", "0.200000", "0.400000", "0.600000"}));
    EXPECT_EQ(proto->accesses.size(), 4u);
    list.erase(list.begin() + 2);

    reports().texts.clear();
    EXPECT_TRUE(device->save(list, params, results));
    EXPECT_EQ(field("progress"),
              (std::vector<std::string>{"0.000000", "0.250000", "0.500000", "0.750000"}));

    reports().texts.clear();
    reports().answers = {1, -1};
    EXPECT_FALSE(device->save(list, params, results));
    EXPECT_EQ(texts().size(), 2u);

    // Pause: held until another thread resumes; then the run goes on.
    reports().texts.clear();
    reports().answers = {0};
    EXPECT_TRUE(resumedByAnotherThread([&] { EXPECT_TRUE(device->save(list, params, results)); }));
    EXPECT_EQ(texts().size(), 4u);

    // A failed command is reported, then ends the run.
    reports().texts.clear();
    proto->accesses.clear();
    proto->failAccesses = {1};
    EXPECT_FALSE(device->save(list, params, results));
    EXPECT_EQ(field("error"), (std::vector<std::string>{"false", "true"}));
    proto->failAccesses.clear();

    reports().texts.clear();
    device->setStop(true);
    EXPECT_TRUE(device->save(list, params, results));
    EXPECT_EQ(texts().size(), 1u);
}

TEST_F(ScriptDocument, DeviceRunLoopsAndDelays)
{
    CTblDevice::CommandList list;
    auto source = loaded("kvq_repeat(3) {\nkvq_outl(0x10, 1);\n}", list);
    auto device = document<CIcDevice>("");
    params["start"] = AArray::Value(0.5);
    EXPECT_TRUE(device->save(list, params, results));
    const std::vector<std::string> progress = field("progress");
    // The repeat's own trace (its owner's progress) comes before the run's report of the step.
    ASSERT_GE(progress.size(), 2u);
    EXPECT_EQ(progress[0], "0.000000");
    EXPECT_EQ(progress[1], "0.500000");
    EXPECT_GT(std::stod(progress.back()), 1.0);

    // The delay reports its own trace, then the run reports the step.
    CTblDevice::CommandList delay;
    auto delaySource = loaded("wait(1);", delay, "delay.tbl");
    params.clear();
    device->setProgressRange(0.25, 1);
    reports().texts.clear();
    EXPECT_TRUE(device->save(delay, params, results));
    EXPECT_EQ(field("progress"), (std::vector<std::string>{"0.000000", "0.250000"}));

    // Without a callback the run builds no report and still runs.
    device->m_reportCallback = nullptr;
    proto->accesses.clear();
    EXPECT_TRUE(device->save(list, params, results));
    EXPECT_EQ(proto->accesses.size(), 3u);
}
