/*
 * Chooses a document class from a file name, keeps the documents in numbered source and target
 * slots, and runs them pair by pair. The manager owns the documents and deletes them when a slot
 * changes kind, on clearing and on destruction. The callback and the device interface are stored
 * and also passed to existing documents, so they may be set before or after the scripts. A run
 * gives each source an equal part of the progress range and stops at the first failure.
 */
#include "script/tblmanager.h"

#include <cstdio>

#include <QFileInfo>
#include <QString>

#include "script/tbldevice.h"

namespace {

// The caller owns the new document. Null comes back for -1 and for kinds without a case, among
// them `TBL_KIND_DB`; a .db name is served by the register-script class.
CTblDevice *makeDocument(int32_t kind)
{
    switch (kind) {
    case TBL_KIND_TBL: return new CTblScript;
    case TBL_KIND_DAT: return new CDatScript;
    case TBL_KIND_CONFIG: return new CConfigScript;
    case TBL_KIND_BINARY: return new CBinaryScript;
    case TBL_KIND_DEVICE: return new CIcDevice;
    default: return nullptr;
    }
}

// Empty slots hold null, which `delete` accepts. Clearing the vector afterwards keeps the freed
// pointers from being used or deleted again.
void deleteAll(std::vector<CTblDevice *> &list)
{
    for (CTblDevice *document : list)
        delete document;
    list.clear();
}

}  // namespace

CTblManager::~CTblManager()
{
    clearTargets();
    clearSources();
    // The pause event lives as long as the process: a later manager pauses on it as well.
}

int32_t CTblManager::kindOf(const std::string &name)
{
    if (name.empty())
        return TBL_KIND_DEVICE;
    // The local 8-bit code page is UTF-8 here. A file that does not exist takes the kind of its
    // extension too: a missing source fails its load, a saver creates its target.
    const QString suffix = QFileInfo(QString::fromUtf8(name.c_str())).suffix().toLower();
    // `suffix` is the part after the last dot, so "a.tbl.DAT" counts as "dat". A name without a
    // dot has an empty suffix and ends at -1.
    if (suffix == QLatin1String("tbl") || suffix == QLatin1String("db"))
        return TBL_KIND_TBL;
    if (suffix == QLatin1String("dat"))
        return TBL_KIND_DAT;
    if (suffix == QLatin1String("config"))
        return TBL_KIND_CONFIG;
    if (suffix == QLatin1String("img") || suffix == QLatin1String("bin"))
        return TBL_KIND_BINARY;
    return -1;
}

void CTblManager::setScript(int32_t index, const std::string &name, bool source)
{
    _setScript(source ? m_sources : m_targets, index, name);
}

// A slot whose kind stays the same keeps its document and just gets the new name; blocks parsed
// earlier remain in it. A negative index is ignored.
void CTblManager::_setScript(std::vector<CTblDevice *> &list, int32_t index,
                             const std::string &name)
{
    if (index < 0)
        return;
    // Slots in between are filled with null: index 3 in an empty list makes four slots, the first
    // three empty. Code that walks the lists must allow for null.
    if (size_t(index) >= list.size())
        list.resize(size_t(index) + 1, nullptr);
    CTblDevice *&slot = list[size_t(index)];
    const int32_t kind = kindOf(name);
    if (slot && slot->kind() != kind) {
        delete slot;
        slot = nullptr;
    }
    if (slot == nullptr)
        slot = makeDocument(kind);
    // An extension with no document leaves the slot empty, after any earlier document of another
    // kind has been deleted.
    if (slot == nullptr)
        return;
    slot->setScriptName(name);
    if (m_reportCallback)
        slot->m_reportCallback = m_reportCallback;
    if (m_io)
        slot->setIo(m_io);
}

void CTblManager::clear(bool source)
{
    if (source)
        clearSources();
    else
        clearTargets();
}

void CTblManager::clearSources() { deleteAll(m_sources); }

void CTblManager::clearTargets() { deleteAll(m_targets); }

void CTblManager::setReportCallback(TblReportCallback callback)
{
    m_reportCallback = callback;
    for (std::vector<CTblDevice *> *list : {&m_sources, &m_targets})
        for (CTblDevice *document : *list)
            if (document)
                document->m_reportCallback = callback;
}

void CTblManager::setIo(CIoBase *io)
{
    m_io = io;
    for (std::vector<CTblDevice *> *list : {&m_sources, &m_targets})
        for (CTblDevice *document : *list)
            if (document)
                document->setIo(io);
}

// The command pointers in the local list belong to the source document, so the source must stay
// alive and uncleared until its target has been saved.
bool CTblManager::run(const AArray &params, AArray &results)
{
    const size_t n = m_sources.size();
    if (n == 0)
        return true;
    // With four sources the step is 0.25, and the second of four filled slots covers 0.25 to 0.5.
    const double step = 1.0 / double(n);
    double lo = 0.0;
    for (size_t i = 0; i < n; ++i) {
        CTblDevice *source = m_sources[i];
        if (source == nullptr)
            continue;
        const double hi = lo + step;
        source->setProgressRange(lo, hi);
        CTblDevice::CommandList list;
        if (!source->load(list))
            return false;
        // A source with no target is still loaded, so its script is checked by the parser, but its
        // commands go nowhere and the pair counts as successful.
        CTblDevice *target = i < m_targets.size() ? m_targets[i] : nullptr;
        if (target) {
            target->setProgressRange(lo, hi);
            const bool saved = target->save(list, params, results);
            // A data file the script left open is flushed, so that the host reads it whole.
            if (source->m_outFile)
                std::fflush(source->m_outFile);
            // Tested after the flush, so that a failed pair also leaves its data written out.
            if (!saved)
                return false;
        }
        lo = hi;
    }
    return true;
}

void CTblManager::resume() { tblPauseEvent().set(); }
