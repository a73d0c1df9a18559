// The facade's script operations: the script manager it holds for its whole life, the runs of
// script files through it, and the parallel I2C set-up that runs two deployment scripts.
#include <QString>

#include "facade/ioinstance.h"
#include "script/tblmanager.h"

// runScripts and runScript use the manager without testing it, so this call has to come before
// them, and a second call needs deleteTblManager in between to free the first manager.
void CIoInstance::makeTblManager() { m_tblManager = new CTblManager; }

void CIoInstance::deleteTblManager()
{
    delete m_tblManager;
    // Set to null so that a repeated call deletes a null pointer, which does nothing.
    m_tblManager = nullptr;
}

namespace {

AArray tableOf(const char *json) { return AArray::fromJson(QString::fromUtf8(json ? json : "")); }

}  // namespace

int CIoInstance::runScripts(const std::vector<std::string> &sources,
                            const std::vector<std::string> &targets, const char *parameters,
                            const char *results, TblReportCallback callback)
{
    m_tblManager->clear(true);
    // With no sources the call ends here with 0, before the callback and the facade are handed to
    // the manager.
    if (sources.empty())
        return 0;
    for (size_t i = 0; i < sources.size(); ++i)
        m_tblManager->setScript(int32_t(i), sources[i], true);
    m_tblManager->clear(false);
    // Without targets, each source index still gets a target entry with empty text: two sources
    // give empty targets 0 and 1.
    if (targets.empty()) {
        for (size_t i = 0; i < sources.size(); ++i)
            m_tblManager->setScript(int32_t(i), std::string(), false);
    } else {
        for (size_t i = 0; i < targets.size(); ++i)
            m_tblManager->setScript(int32_t(i), targets[i], false);
    }
    m_tblManager->setReportCallback(callback);
    m_tblManager->setIo(this);
    const AArray params = tableOf(parameters);
    // The table is local, so what the scripts store in it is gone on return; the caller gets 1 for
    // success or 0 for failure.
    AArray resultTable = tableOf(results);
    return m_tblManager->run(params, resultTable) ? 1 : 0;
}

int CIoInstance::runScript(const char *file, const char *parameters, const char *results,
                           TblReportCallback callback)
{
    m_tblManager->clear(true);
    if (file == nullptr)
        return 0;
    m_tblManager->setScript(0, file, true);
    m_tblManager->clear(false);
    m_tblManager->setScript(0, std::string(), false);
    m_tblManager->setReportCallback(callback);
    m_tblManager->setIo(this);
    // Given parameters take the place of the results text, which is then not read.
    const AArray params = parameters ? tableOf(parameters) : AArray();
    AArray resultTable = tableOf(parameters ? nullptr : results);
    return m_tblManager->run(params, resultTable) ? 1 : 0;
}

int CIoInstance::resumeScripts()
{
    // resume is static, so it is not tied to this facade's manager, and the 1 returned below does
    // not depend on what it did.
    CTblManager::resume();
    return 1;
}

bool CIoInstance::initParallelI2C()
{
    if (m_protocol == nullptr)
        return false;
    // This copy is taken before the scripts run, so the writes below use the settings as they
    // stood on entry.
    const CI2CBridgeSettings r = getI2CBridgeSettings();
    // Master 2 runs i2c2_clk.db and, if that succeeds, ps_i2c2.db.
    const QString master = QString::number(r.masterId);
    // Both scripts are the deployment's, in the process's working folder.
    if (!runScript(QStringLiteral("i2c%1_clk.db").arg(master).toUtf8().constData(), nullptr,
                   nullptr, nullptr))
        return false;
    if (!runScript(QStringLiteral("ps_i2c%1.db").arg(master).toUtf8().constData(), nullptr,
                   nullptr, nullptr))
        return false;
    const uint32_t b = r.i2cBaseAddr;
    // The array order is the write order: offset 0x16C gets 0 first and 1 last, with the five
    // other registers set in between. A failed write ends the sequence and leaves the earlier ones
    // in place.
    const struct {
        uint32_t offset;
        uint32_t value;
    } writes[] = {{0x16C, 0}, {0x100, 0x63}, {0x104, r.deviceId}, {0x114, 0x3C},
                  {0x118, 0x42}, {0x17C, 0x20}, {0x16C, 1}};
    for (const auto &w : writes) {
        if (!_BurstWriteWord(b + w.offset, &w.value, 1, ACCESS_WIDTH_DEFAULT))
            return false;
    }
    return true;
}
