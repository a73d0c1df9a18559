// Operations of the connect, reset and script groups that are not built yet: each answers with
// its failure value and touches nothing.
#include "facade/ioinstance.h"

bool CIoInstance::isRomConnect() { return false; }
bool CIoInstance::connectWithHwSetting(const char *) { return false; }
bool CIoInstance::connectRomCode(bool, uint32_t, const char *) { return false; }
bool CIoInstance::isBootConnect() { return false; }
bool CIoInstance::connectBootCode(bool, uint32_t) { return false; }
bool CIoInstance::connect(uint64_t, uint8_t) { return false; }
void CIoInstance::disconnect(int) {}
bool CIoInstance::run() { return false; }
int CIoInstance::runScripts(const std::vector<std::string> &, const std::vector<std::string> &,
                            const char *, const char *, TblReportCallback)
{
    return 0;
}
int CIoInstance::resumeScripts() { return 0; }
bool CIoInstance::sendEnquiry() { return false; }
bool CIoInstance::sendEot() { return false; }
int CIoInstance::runScript(const char *, const char *, const char *, TblReportCallback)
{
    return 0;
}
bool CIoInstance::resetToStatus(const std::string &) { return false; }
bool CIoInstance::initParallelI2C() { return false; }
