#pragma once
// The script manager: runs register scripts for the facade. It holds source documents, which
// are loaded into command lists, and target documents, which take them (a script file writes
// them in its text form, the device runs them). Pair i of a run is source i with target i.
#include <cstdint>
#include <string>
#include <vector>

#include "base/aarray.h"
#include "facade/iobase.h"

class CTblDevice;

class CTblManager {
public:
    CTblManager() = default;
    virtual ~CTblManager();
    CTblManager(const CTblManager &) = delete;
    CTblManager &operator=(const CTblManager &) = delete;

    // The document kind a file name asks for: the device for an empty name, else the kind of
    // its extension (any case); -1 for an extension no document takes.
    static int32_t kindOf(const std::string &name);

    void setScript(int32_t index, const std::string &name, bool source);
    void clear(bool source);
    void clearSources();
    void clearTargets();
    void setReportCallback(TblReportCallback callback);
    void setIo(CIoBase *io);
    // Loads every source and saves its commands into the target of its slot; false at the
    // first pair that fails.
    bool run(const AArray &params, AArray &results);
    // Lets one paused run of the process go on.
    static void resume();

    std::vector<CTblDevice *> m_sources;
    std::vector<CTblDevice *> m_targets;
    TblReportCallback m_reportCallback = nullptr;
    CIoBase *m_io = nullptr;

private:
    void _setScript(std::vector<CTblDevice *> &list, int32_t index, const std::string &name);
};
