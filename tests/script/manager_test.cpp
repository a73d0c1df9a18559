// The script manager and the facade's script operations.
#include <QDir>
#include <QFileInfo>

#include "document_fixture.h"
#include "sim/bridge_port.h"
#include "sim/sim_bridge.h"

using namespace doctest;

using ScriptManager = Documents;

TEST_F(ScriptManager, KindsByName)
{
    const struct {
        const char *name;
        int32_t kind;
    } cases[] = {
        {"X.TBL", TBL_KIND_TBL}, {"Y.DAT", TBL_KIND_DAT}, {"a.db", TBL_KIND_TBL},
        {".config", TBL_KIND_CONFIG}, {"d/a.Config", TBL_KIND_CONFIG}, {"a.bin", TBL_KIND_BINARY},
        {"a.img", TBL_KIND_BINARY}, {"", TBL_KIND_DEVICE}, {"a.foo", -1}, {"x", -1},
        {"d.tbl/x", -1}, {"prüfung.tbl", TBL_KIND_TBL},
    };
    for (const auto &c : cases)
        EXPECT_EQ(CTblManager::kindOf(c.name), c.kind) << c.name;

    CTblManager manager;
    manager.setReportCallback(&record);
    manager.setIo(&io);
    manager.setScript(2, "a.tbl", true);
    ASSERT_EQ(manager.m_sources.size(), 3u);
    EXPECT_EQ(manager.m_sources[0], nullptr);
    CTblDevice *first = manager.m_sources[2];
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->m_reportCallback, &record);
    EXPECT_EQ(first->m_io, &io);
    manager.setScript(2, "b.TBL", true);
    EXPECT_EQ(manager.m_sources[2], first);
    EXPECT_EQ(first->scriptName(), "b.TBL");
    manager.setScript(2, "c.dat", true);
    ASSERT_NE(manager.m_sources[2], nullptr);
    EXPECT_EQ(manager.m_sources[2]->kind(), TBL_KIND_DAT);
    manager.setScript(2, "c.foo", true);
    EXPECT_EQ(manager.m_sources[2], nullptr);
    manager.setScript(0, "", false);
    EXPECT_EQ(manager.m_targets[0]->kind(), TBL_KIND_DEVICE);
    manager.clear(false);
    EXPECT_TRUE(manager.m_targets.empty());
    EXPECT_EQ(manager.m_sources.size(), 3u);
}

TEST_F(ScriptManager, RunPairs)
{
    CTblManager manager;
    manager.setReportCallback(&record);
    manager.setIo(&io);

    // A missing .tbl source fails its load; it is never run on the chip.
    manager.setScript(0, path("missing.tbl"), true);
    manager.setScript(0, "", false);
    EXPECT_FALSE(manager.run(params, results));
    EXPECT_EQ(texts(),
              (std::vector<std::string>{"{\"detail\":\"Script file is not exist!\",\"error\":-2041}"}));

    // A new .dat target is written; the chip is not touched.
    manager.setScript(0, write("a.tbl", "kvq_outl(0x10, 0x1);"), true);
    manager.setScript(0, path("new.dat"), false);
    EXPECT_TRUE(manager.run(params, results));
    EXPECT_EQ(read("new.dat"), "ew0x10=0x1;\n");
    EXPECT_TRUE(proto->accesses.empty());

    // Three sources get a third of the range each; an empty source slot takes no share.
    manager.clear(true);
    manager.clear(false);
    for (int i = 0; i < 3; ++i) {
        manager.setScript(i, write("s" + std::to_string(i) + ".tbl", "kvq_outl(0x10, 0x1);"),
                          true);
        manager.setScript(i, "", false);
    }
    reports().texts.clear();
    EXPECT_TRUE(manager.run(params, results));
    EXPECT_EQ(field("progress"),
              (std::vector<std::string>{"0.000000", "0.333333", "0.666667"}));
    manager.setScript(1, "x.foo", true);
    EXPECT_EQ(manager.m_sources[1], nullptr);
    reports().texts.clear();
    EXPECT_TRUE(manager.run(params, results));
    EXPECT_EQ(field("progress"), (std::vector<std::string>{"0.000000", "0.333333"}));

    // A missing x.foo source leaves its slot empty: the run passes. A target without a source
    // is never used.
    manager.clear(true);
    manager.clear(false);
    manager.setScript(0, path("x.foo"), true);
    manager.setScript(0, path("never.tbl"), false);
    manager.setScript(1, path("never.dat"), false);
    EXPECT_TRUE(manager.run(params, results));
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(path("never.tbl"))));
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(path("never.dat"))));

    // The first failing pair ends the run.
    manager.clear(true);
    manager.setScript(0, write("bad.tbl", "foo(1);"), true);
    manager.setScript(1, path("a.tbl"), true);
    manager.clear(false);
    manager.setScript(0, "", false);
    manager.setScript(1, "", false);
    proto->accesses.clear();
    EXPECT_FALSE(manager.run(params, results));
    EXPECT_TRUE(proto->accesses.empty());

    // A .bin source throws.
    manager.clear(true);
    manager.setScript(0, "image.bin", true);
    EXPECT_THROW(manager.run(params, results), const char *);
}

TEST_F(ScriptManager, PauseAndResume)
{
    // A resume before any pause lets the next pause pass at once.
    CTblManager::resume();
    {
        CTblManager manager;
        manager.setReportCallback(&record);
        manager.setIo(&io);
        manager.setScript(0, write("a.tbl", "kvq_outl(0x10, 0x1);\nkvq_outl(0x14, 0x2);"), true);
        manager.setScript(0, "", false);
        reports().answers = {1, 0};  // the load's report, then the first command's
        EXPECT_TRUE(manager.run(params, results));
        EXPECT_EQ(reports().pauses.load(), 1);
        EXPECT_EQ(proto->accesses.size(), 2u);
    }
    // The manager is gone; a later one still pauses and is resumed by another thread.
    CTblManager manager;
    manager.setReportCallback(&record);
    manager.setIo(&io);
    manager.setScript(0, path("a.tbl"), true);
    manager.setScript(0, "", false);
    reports().answers = {1, 1, 0};
    reports().pauses = 0;
    EXPECT_TRUE(resumedByAnotherThread([&] { EXPECT_TRUE(manager.run(params, results)); }));
    EXPECT_FALSE(tblPauseEvent().isSet());
}

// A data file the script leaves open is flushed after its pair.
TEST_F(ScriptManager, OpenDataFileIsFlushed)
{
    CTblManager manager;
    manager.setIo(&io);
    proto->setWord(0x10, 0x11223344);
    const std::string data = path("out.bin");
    manager.setScript(0, write("f.tbl", "OpenFile(\"" + data + "\");\nReadMemory_ToFile(0x10, 1, 4, 0);"),
                      true);
    manager.setScript(0, "", false);
    ASSERT_TRUE(manager.run(params, results));
    EXPECT_EQ(QFileInfo(QString::fromStdString(data)).size(), 4);
}

TEST_F(ScriptManager, FacadeRuns)
{
    const std::string a = write("a.tbl", "kvq_outl(0x10, 0x1);");
    EXPECT_EQ(io.runScripts({a}, {path("t.dat")}, nullptr, nullptr, &record), 1);
    EXPECT_EQ(read("t.dat"), "ew0x10=0x1;\n");
    ASSERT_EQ(io.m_tblManager->m_targets.size(), 1u);
    CTblDevice *target = io.m_tblManager->m_targets[0];
    EXPECT_EQ(io.runScripts({}, {}, nullptr, nullptr, &record), 0);
    ASSERT_EQ(io.m_tblManager->m_targets.size(), 1u);
    EXPECT_EQ(io.m_tblManager->m_targets[0], target);
    EXPECT_TRUE(io.m_tblManager->m_sources.empty());
    EXPECT_TRUE(proto->accesses.empty());

    EXPECT_EQ(io.runScripts({a, a}, {}, nullptr, nullptr, &record), 1);
    EXPECT_EQ(proto->accesses.size(), 2u);

    EXPECT_EQ(io.runScript(nullptr, nullptr, nullptr, &record), 0);
    reports().texts.clear();
    EXPECT_EQ(io.runScript(a.c_str(), "{\"start\": 0.5}", nullptr, &record), 1);
    EXPECT_EQ(field("progress"), (std::vector<std::string>{"0.500000"}));
    EXPECT_EQ(io.runScript(path("missing.tbl").c_str(), nullptr, nullptr, &record), 0);
    // Names are UTF-8 throughout: an existing file with a non-ASCII name is found.
    const std::string umlaut = write("prüfung.tbl", "kvq_inl(0x10);");
    proto->accesses.clear();
    EXPECT_EQ(io.runScript(umlaut.c_str(), nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(proto->accesses.size(), 1u);

    EXPECT_EQ(io.resumeScripts(), 1);
    EXPECT_TRUE(tblPauseEvent().isSet());
    tblPauseEvent().reset();
}

// The parallel I2C set-up: the two deployment scripts from the working folder, then the seven
// writes of the I2C master's registers.
class ParallelI2C : public Documents {
protected:
    void SetUp() override
    {
        Documents::SetUp();
        m_previous = QDir::currentPath();
        QDir::setCurrent(dir.path());
    }
    void TearDown() override { QDir::setCurrent(m_previous); }

    QString m_previous;
};

TEST_F(ParallelI2C, OnTheSimulatedBridge)
{
    write("i2c1_clk.db", "kvq_outl(0x20001000, 0xC1);");
    write("ps_i2c1.db", "kvq_outl(0x20001004, 0x51);");
    for (uint32_t base : {0u, 0x20002000u}) {
        SCOPED_TRACE(base);
        kvx::sim::SimBridge bridge;
        CIoInstance facade("i2c-bridge");
        installBridgeCarrier(facade, bridge);
        ASSERT_TRUE(facade.openPort());
        AArray &config = facade.m_protocol->getConfig();
        config["serial_i2c"]["master-id"] = AArray::Value(1);
        config["serial_i2c"]["i2c-base-addr"] = AArray::Value(int(base));
        const uint32_t deviceId = facade.getI2CBridgeSettings().deviceId;
        ASSERT_TRUE(facade.initParallelI2C());

        std::vector<std::pair<uint32_t, uint32_t>> writes;
        for (const auto &request : bridge.requests()) {
            if (request.command() != 0xD1)
                continue;
            const auto &b = request.bytes;
            ASSERT_GE(b.size(), 10u);
            writes.emplace_back(uint32_t(b[2]) << 24 | uint32_t(b[3]) << 16 | uint32_t(b[4]) << 8 | b[5],
                                uint32_t(b[6]) << 24 | uint32_t(b[7]) << 16 | uint32_t(b[8]) << 8 | b[9]);
        }
        const std::vector<std::pair<uint32_t, uint32_t>> expected = {
            {0x20001000, 0xC1},      {0x20001004, 0x51},      {base + 0x16C, 0},
            {base + 0x100, 0x63},    {base + 0x104, deviceId},    {base + 0x114, 0x3C},
            {base + 0x118, 0x42},    {base + 0x17C, 0x20},    {base + 0x16C, 1}};
        EXPECT_EQ(writes, expected);
    }
}

TEST_F(ParallelI2C, Failures)
{
    // No protocol: false, nothing read.
    CIoInstance bare("i2c-bare");
    EXPECT_FALSE(bare.initParallelI2C());

    // master-id 0 by default: i2c0_clk.db is missing.
    write("ps_i2c0.db", "kvq_outl(0x10, 1);");
    EXPECT_FALSE(io.initParallelI2C());
    EXPECT_TRUE(proto->accesses.empty());
    write("i2c0_clk.db", "kvq_outl(0x10, 1);");
    QFile::remove("ps_i2c0.db");
    EXPECT_FALSE(io.initParallelI2C());
    EXPECT_EQ(proto->accesses.size(), 1u);

    // A failing write of the seven ends it.
    write("ps_i2c0.db", "kvq_outl(0x14, 1);");
    for (size_t failing : {2u, 5u, 8u}) {
        proto->accesses.clear();
        proto->failAccesses = {failing};
        EXPECT_FALSE(io.initParallelI2C()) << failing;
        EXPECT_EQ(proto->accesses.size(), failing + 1);
    }
    proto->accesses.clear();
    proto->failAccesses.clear();
    EXPECT_TRUE(io.initParallelI2C());
    EXPECT_EQ(proto->accesses.size(), 9u);
}
