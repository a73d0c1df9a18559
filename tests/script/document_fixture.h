#pragma once
// Shared pieces of the document and manager tests: script files in a temporary folder, a report
// callback that keeps every JSON text and answers from a queue, and a facade on the fake
// protocol under the virtual clock.
#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <QFileInfo>
#include <QJsonDocument>
#include <QTemporaryDir>

#include "facade/ioinstance.h"
#include "platform/clock.h"
#include "script/iocommand.h"
#include "script/tbldevice.h"
#include "script/tblmanager.h"
#include "sim/fake_protocol.h"

namespace doctest {

// Every JSON text the callback got (compact), and the answers it gives (1 once the queue is empty).
struct Reports {
    std::mutex mutex;
    std::vector<std::string> texts;
    std::deque<int> answers;
    std::atomic<int> pauses{0};
};
inline Reports &reports()
{
    static Reports r;
    return r;
}

inline int record(const char *json)
{
    Reports &r = reports();
    std::lock_guard<std::mutex> lock(r.mutex);
    // Kept in the compact form, so that tests can spell the texts on one line.
    r.texts.push_back(QJsonDocument::fromJson(json).toJson(QJsonDocument::Compact).toStdString());
    int answer = 1;
    if (!r.answers.empty()) {
        answer = r.answers.front();
        r.answers.pop_front();
    }
    if (answer == 0)
        ++r.pauses;
    return answer;
}

inline std::vector<std::string> texts()
{
    std::lock_guard<std::mutex> lock(reports().mutex);
    return reports().texts;
}

// The values of one key over every report that has it.
inline std::vector<std::string> field(const char *key)
{
    std::vector<std::string> out;
    for (const std::string &text : texts()) {
        const AArray map = AArray::fromJson(QString::fromUtf8(text.c_str()));
        if (map.hasKey(key))
            out.push_back(map.get(key).toStdString());
    }
    return out;
}

class Documents : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        {
            std::lock_guard<std::mutex> lock(reports().mutex);
            reports().texts.clear();
            reports().answers.clear();
            reports().pauses = 0;
        }
        tblPauseEvent().reset();
        io.m_chipId = 54;
        io.installProtocol(proto, PROTOCOL_TYPE_NONE);
    }

    std::string path(const std::string &name) const
    {
        return dir.path().toUtf8().toStdString() + "/" + name;
    }
    std::string write(const std::string &name, const std::string &text) const
    {
        std::ofstream(path(name), std::ios::binary) << text;
        return path(name);
    }
    std::string read(const std::string &name) const
    {
        std::ifstream in(path(name), std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    // A .tbl document that loaded `text` (written as `name`), with the callback and the facade.
    std::unique_ptr<CTblScript> loaded(const std::string &text, CTblDevice::CommandList &list,
                                       const std::string &name = "src.tbl")
    {
        auto source = std::make_unique<CTblScript>();
        source->setScriptName(write(name, text));
        source->m_reportCallback = &record;
        EXPECT_TRUE(source->load(list)) << source->m_errorText;
        source->setIo(&io);
        return source;
    }

    template <class Doc>
    std::unique_ptr<Doc> document(const std::string &name)
    {
        auto doc = std::make_unique<Doc>();
        doc->setScriptName(name.empty() ? name : path(name));
        doc->m_reportCallback = &record;
        return doc;
    }

    // The text saver for a target name, by its extension (.tbl, .dat, .config).
    std::unique_ptr<CTblDevice> saver(const std::string &name)
    {
        const std::string ext = QFileInfo(QString::fromStdString(name)).suffix().toStdString();
        if (ext == "dat")
            return document<CDatScript>(name);
        if (ext == "config")
            return document<CConfigScript>(name);
        return document<CTblScript>(name);
    }

    // Runs `run` while a second thread waits for the callback's pause answer and then resumes;
    // true when the resume came before the run ended.
    template <class Run>
    static bool resumedByAnotherThread(Run run)
    {
        std::atomic<bool> resumed{false};
        std::thread resumer([&] {
            while (reports().pauses.load() == 0)
                std::this_thread::yield();
            resumed = true;
            CTblManager::resume();
        });
        run();
        const bool before = resumed.load();
        resumer.join();
        return before;
    }

    kvx::platform::ScopedVirtualClock clock;
    QTemporaryDir dir;
    CIoInstance io{"document-test"};
    FakeProtocol *proto = new FakeProtocol;
    AArray params;
    AArray results;
};

}  // namespace doctest
