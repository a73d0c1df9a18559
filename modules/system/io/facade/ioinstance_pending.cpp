// Operations of the script group that are not built yet: each answers with
// its failure value and touches nothing.
#include "facade/ioinstance.h"

int CIoInstance::runScripts(const std::vector<std::string> &, const std::vector<std::string> &,
                            const char *, const char *, TblReportCallback)
{
    return 0;
}
int CIoInstance::resumeScripts() { return 0; }
int CIoInstance::runScript(const char *, const char *, const char *, TblReportCallback)
{
    return 0;
}
bool CIoInstance::initParallelI2C() { return false; }
