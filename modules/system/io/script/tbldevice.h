#pragma once
// Script documents: one end of a script run. A document is a script file in one of the text
// forms (register script, data-transfer list, hardware setting) or the device itself. `load`
// parses the document into a command list; `save` writes a command list in the document's form
// or, for the device, runs it.
#include <cstdint>
#include <string>

#include "base/aarray.h"
#include "platform/event.h"
#include "script/tblparse.h"

class CIoCommand;

// The pause event of every script run in the process (auto-reset, not signalled at first): a
// run whose report callback answers 0 waits on it without a time limit until a resume sets it.
// It lives as long as the process.
kvx::platform::Event &tblPauseEvent();

// The kind codes of the documents.
enum ETblKind : int32_t {
    TBL_KIND_NONE = 0,
    TBL_KIND_TBL = 1,
    TBL_KIND_DAT = 2,
    TBL_KIND_CONFIG = 3,
    TBL_KIND_BINARY = 4,
    TBL_KIND_DEVICE = 5,
    TBL_KIND_DB = 6,
};

class CTblDevice : public CTblParse {
public:
    CTblDevice();
    ~CTblDevice() override;

    void setScriptName(const std::string &name);
    std::string scriptName() const { return m_scriptName; }
    int32_t kind() const { return m_kind; }
    void setStop(bool stop) { m_stop = stop; }
    void setProgressRange(double start, double end);
    // A present "start" or "end" of the run parameters replaces the range set before.
    void setProgressParams(const CommandList &list, const AArray &params);
    // false, with its report, when a name is needed and missing, or when the file must exist
    // and cannot be read.
    bool checkScript(bool nameNeeded, bool mustExist);
    // Hands a result to the report callback: its answer, 1 without a callback.
    int report(const AArray &table);
    int reportText(const std::string &json);

    // Parses the document's file; the list becomes the block just parsed.
    virtual bool load(CommandList &list);
    virtual bool save(const CommandList &list, const AArray &params, AArray &results) = 0;

    std::string m_scriptName;
    double m_progressStart = 0.0;
    double m_progressEnd = 1.0;
    bool m_stop = false;
    int32_t m_kind = TBL_KIND_NONE;

    // A text form of the savers (word table, 32-bit rule, separator, line ends, failure texts).
    struct LineForm;

protected:
    // A pause answer (0) waits on the process-wide pause event; true when the answer lets the
    // run go on (0 or above).
    static bool goOn(int answer);

    // The course the text savers share: open (append or empty), report, check, write.
    bool saveLines(const CommandList &list, const AArray &params, const LineForm &form);
};

// Register-script text (.tbl and .db files).
class CTblScript : public CTblDevice {
public:
    CTblScript() { m_kind = TBL_KIND_TBL; }
    bool save(const CommandList &list, const AArray &params, AArray &results) override;
};

// Data-transfer list text (.dat files): 32-bit writes, reads and delays.
class CDatScript : public CTblDevice {
public:
    CDatScript() { m_kind = TBL_KIND_DAT; }
    bool save(const CommandList &list, const AArray &params, AArray &results) override;
};

// Hardware-setting text (.config files): 32-bit writes, masked writes and delays.
class CConfigScript : public CTblDevice {
public:
    CConfigScript() { m_kind = TBL_KIND_CONFIG; }
    bool save(const CommandList &list, const AArray &params, AArray &results) override;
};

// Binary images (.img and .bin files): neither read nor written; both throw "not implement".
class CBinaryScript : public CTblDevice {
public:
    CBinaryScript() { m_kind = TBL_KIND_BINARY; }
    bool load(CommandList &list) override;
    bool save(const CommandList &list, const AArray &params, AArray &results) override;
};

// The device: loading gives no commands, saving runs them on the chip.
class CIcDevice : public CTblDevice {
public:
    CIcDevice() { m_kind = TBL_KIND_DEVICE; }
    bool load(CommandList &list) override;
    bool save(const CommandList &list, const AArray &params, AArray &results) override;
};

// A database document: neither loads nor saves.
class CDbScript : public CTblDevice {
public:
    CDbScript() { m_kind = TBL_KIND_DB; }
    bool load(CommandList &list) override;
    bool save(const CommandList &list, const AArray &params, AArray &results) override;
};
