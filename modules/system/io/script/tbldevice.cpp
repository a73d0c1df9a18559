/*
 * Turns command lists into script text in one of three line forms, or runs them command by command
 * on the device. The three text savers share `saveLines` and differ in the constant `LineForm`
 * they pass, which picks the words, separators and failure texts. Loading parses the named file
 * through the base parser and hands over the block just added. Results go to the report callback
 * as JSON, and `goOn` turns its answer into pause, end or go on. A stop request ends a save after
 * the current command and still counts as success.
 */
#include "script/tbldevice.h"

#include <cstdio>

#include "base/utils.h"
#include "script/iocommand.h"

// The event is built at the first call, and C++ guarantees that this happens once even when
// several threads arrive together.
kvx::platform::Event &tblPauseEvent()
{
    static kvx::platform::Event event(false, false);
    return event;
}

namespace {

// A command type packs the operation in bits 0 to 7 and a width code in bits 8 to 15: 0x0201 is
// operation 1 with width code 2.
uint32_t operationOf(uint32_t type) { return type & 0xFF; }
uint32_t widthOf(uint32_t type) { return (type >> 8) & 0xFF; }

constexpr uint32_t kOpWrite = 1;
constexpr uint32_t kOpRead = 2;
constexpr uint32_t kOpMask = 3;
constexpr uint32_t kOpPartWrite = 4;
constexpr uint32_t kOpPartRead = 5;
constexpr uint32_t kOpIncWrite = 6;
constexpr uint32_t kOpDecWrite = 7;
constexpr uint32_t kOpDelay = 15;

// Separators go between items, not after the last: three items A, B, C with "," give "A,B,C", and
// an empty table gives an empty string.
std::string joined(const AArray &items, const char *separator)
{
    std::string out;
    for (int i = 0; i < items.arraySize(); ++i) {
        if (i > 0)
            out += separator;
        out += items.get(i).toStdString();
    }
    return out;
}

// One operation of a text form: its word and item count, or the failure text that refuses it
// (no word and no text: refused with the form's default text).
struct FormWord {
    const char *word;
    int count;
    const char *failure;
};

// Register words stop before their bracket because the width suffix brings it. The delay word
// carries its own bracket, since a delay has no width and so gets no suffix.
FormWord tblWord(uint32_t op)
{
    switch (op) {
    case kOpWrite: return {"kvq_out", 2, nullptr};
    case kOpRead: return {"kvq_in", 1, nullptr};
    case kOpMask: return {"kvq_mask", 3, nullptr};
    case kOpIncWrite: return {"kvq_inc_out", 2, nullptr};
    case kOpDecWrite: return {"kvq_dec_out", 2, nullptr};
    case kOpPartWrite: return {"kvq_part_out", 4, nullptr};
    case kOpPartRead: return {"kvq_part_in", 3, nullptr};
    case kOpDelay: return {"ScalerTimer_Delay(", 1, nullptr};
    // A command with no word would give the line ");", which no parser reads: refused.
    default: return {nullptr, 0, nullptr};
    }
}

// An operation with its own failure text tells the user why it is refused. The bracket opened by
// the delay word is closed by the form's `delayEnd`, so a delay of 5 becomes "frc_delay(5f);".
FormWord datWord(uint32_t op)
{
    switch (op) {
    case kOpWrite: return {"ew", 2, nullptr};
    case kOpRead: return {"dw", 1, nullptr};
    case kOpMask: return {nullptr, 0, ".dat file not support mask command!"};
    case kOpIncWrite: return {nullptr, 0, ".dat file not support inc write command!"};
    case kOpDecWrite: return {nullptr, 0, ".dat file not support dec write command!"};
    case kOpPartWrite:
    case kOpPartRead: return {nullptr, 0, ".dat file not support part read command!"};
    case kOpDelay: return {"frc_delay(", 1, nullptr};
    default: return {nullptr, 0, nullptr};
    }
}

// The blank after the letter belongs to the word: a write of items A and B becomes "w A,B;".
FormWord configWord(uint32_t op)
{
    switch (op) {
    case kOpWrite: return {"w ", 2, nullptr};
    case kOpRead: return {nullptr, 0, "hw setting not support read command!"};
    case kOpMask: return {"m ", 3, nullptr};
    case kOpIncWrite: return {nullptr, 0, "hw setting not support inc write command!"};
    case kOpDecWrite: return {nullptr, 0, "hw setting not support dec write command!"};
    case kOpPartWrite: return {nullptr, 0, "hw setting not support part write command!"};
    case kOpPartRead: return {nullptr, 0, "hw setting not support part read command!"};
    case kOpDelay: return {"n ", 1, nullptr};
    default: return {nullptr, 0, nullptr};
    }
}

}  // namespace

// A text form: word table, the 32-bit rule, separator and line ends.
struct CTblDevice::LineForm {
    FormWord (*word)(uint32_t op);
    const char *only32;       // failure text of a command that is not 32-bit; null: no rule
    bool widthSuffix;         // the word takes "l(", "hl(" or "b(" after it
    const char *separator;
    const char *delayEnd;     // after a delay's items
    const char *ending;
    const char *defaultFailure;
    bool openFailureHasContent;

    // The line of one command without its line end; false with the failure text otherwise.
    bool line(uint32_t type, const AArray &items, std::string &text, std::string &failure) const
    {
        const uint32_t op = operationOf(type);
        const FormWord w = word(op);
        // Delays have no width; they pass the 32-bit rule.
        if (only32 && op != kOpDelay && widthOf(type) != 1) {
            failure = only32;
            return false;
        }
        // The null word is tested first. A known word with the wrong number of items has no
        // failure text of its own and falls back to `defaultFailure`.
        if (w.word == nullptr || items.arraySize() != w.count) {
            failure = w.failure ? w.failure : defaultFailure;
            return false;
        }
        const char *suffix = "";
        if (widthSuffix) {
            switch (widthOf(type)) {
            case 1: suffix = "l("; break;
            case 2: suffix = "hl("; break;
            case 3: suffix = "b("; break;
            default: break;
            }
        }
        // `delayEnd` must come before `ending`, as it closes the delay's bracket. Traced for the
        // register form: type 0x0201 with items A and B gives "kvq_out" + "hl(" + "A,B" + ");",
        // that is "kvq_outhl(A,B);".
        text = std::string(w.word) + suffix + joined(items, separator)
               + (op == kOpDelay ? delayEnd : "") + ending;
        return true;
    }
};

namespace {

// The initialisers are positional: a field added to `LineForm` or moved within it must be changed
// in all three tables. A null 32-bit rule lets the register form take other widths, which its
// suffix then tells apart.
const CTblDevice::LineForm kTblForm{&tblWord, nullptr, true, ",", "", ");", "save failed", false};
const CTblDevice::LineForm kDatForm{&datWord, ".dat file only support 32bits command!", false,
                                    "=", "f)", ";", "Save failed", true};
const CTblDevice::LineForm kConfigForm{&configWord, "hw setting only support 32bits command!",
                                       false, ",", "", ";", "Save failed", true};

AArray errorTable(int code, const std::string &detail)
{
    AArray table;
    table["error"] = AArray::Value(code);
    table["detail"] = AArray::Value(detail);
    return table;
}

}  // namespace

// The base gets an empty text, so no statements are split here; the script's content arrives with
// `load`.
CTblDevice::CTblDevice() : CTblParse(std::string()) {}

CTblDevice::~CTblDevice() = default;

void CTblDevice::setScriptName(const std::string &name)
{
    // The local 8-bit code page is UTF-8 here: the name is kept as it is.
    m_scriptName = name;
}

void CTblDevice::setProgressRange(double start, double end)
{
    m_progressStart = start;
    m_progressEnd = end;
}

void CTblDevice::setProgressParams(const CommandList &, const AArray &params)
{
    if (params.hasKey("start"))
        m_progressStart = params.get("start").toDouble();
    if (params.hasKey("end"))
        m_progressEnd = params.get("end").toDouble();
}

// Failures are reported here, so callers just return false without a second report.
bool CTblDevice::checkScript(bool nameNeeded, bool mustExist)
{
    if (nameNeeded && m_scriptName.empty()) {
        report(errorTable(-2041, "Please set script name!"));
        return false;
    }
    // A saver passes `mustExist` as false, because opening for writing may create the file.
    if (!mustExist || fileReadable(m_scriptName.c_str()))
        return true;
    report(errorTable(-2041, "Script file is not exist!"));
    return false;
}

int CTblDevice::report(const AArray &table)
{
    if (m_reportCallback == nullptr)
        return 1;
    // The byte array is a temporary that lives until this call returns. A callback that keeps the
    // text must copy it.
    return m_reportCallback(AArray::toJson(table).toUtf8().constData());
}

int CTblDevice::reportText(const std::string &json)
{
    return m_reportCallback ? m_reportCallback(json.c_str()) : 1;
}

// Answers map as follows: -1 ends the run, 0 blocks here and then goes on, 1 goes on at once.
bool CTblDevice::goOn(int answer)
{
    if (answer < 0)
        return false;
    // Setting a stop flag does not wake this wait: a paused run sees `m_stop` only after the event
    // is set. As the event resets itself, one set releases one waiting run.
    if (answer == 0)
        tblPauseEvent().wait(-1);
    return true;
}

// The list receives copies of the command pointers. The commands stay owned by this document's
// blocks, so the caller must not delete them and must not use them after `clear` or the document's
// destruction.
bool CTblDevice::load(CommandList &list)
{
    if (!checkScript(true, true))
        return false;
    AArray loading;
    loading["content"] = AArray::Value("Load " + m_scriptName);
    // The answer is ignored, so a 0 given to this message does not pause.
    report(loading);
    if (!parse(m_scriptName.c_str())) {
        AArray failed;
        failed["file"] = AArray::Value(m_scriptName);
        failed["line"] = AArray::Value(-1);
        failed["error"] = AArray::Value(true);
        // `parse` leaves a text for an unreadable file, an unknown command or includes nested too
        // deeply. Unmatched braces or a misplaced block leave it empty, which gives "Unknown
        // Error".
        failed["detail"] = AArray::Value("Fail to parser the script("
                                         + (m_errorText.empty() ? std::string("Unknown Error")
                                                                : m_errorText)
                                         + ")!");
        report(failed);
        return false;
    }
    // Each load appends a block: the one just parsed is the document's present content.
    if (!m_blocks.empty())
        list = m_blocks.back();
    return true;
}

// Commands are turned into lines and written one at a time. A refused command therefore ends the
// save with the earlier lines already in the file.
bool CTblDevice::saveLines(const CommandList &list, const AArray &params, const LineForm &form)
{
    if (!checkScript(true, false))
        return false;
    const bool append = params.hasKey("append") && params.get("append").toBool();
    setProgressParams(list, params);
    // Mode "w" empties an existing file at once, before the first command has been checked.
    FILE *file = std::fopen(m_scriptName.c_str(), append ? "a" : "w");
    if (file == nullptr) {
        AArray failed = errorTable(-2041, "Open file failed!");
        if (form.openFailureHasContent)
            failed["content"] = AArray::Value("");
        report(failed);
        return false;
    }
    const AArray noVars;
    bool ok = true;
    for (CIoCommand *command : list) {
        if (command == nullptr)
            continue;
        // The command is reported before its line is written, so a negative answer leaves that
        // command out of the file. Without a callback the result text is not built at all.
        if (m_reportCallback && !goOn(reportText(command->resultText()))) {
            ok = false;
            break;
        }
        // The arguments are evaluated against an empty variable table, as no command is executed
        // here that could have set a variable.
        const AArray items = command->evalArguments(noVars);
        std::string text;
        std::string failure;
        if (!form.line(command->type(), items, text, failure)) {
            report(errorTable(-2036, failure));
            ok = false;
            break;
        }
        text += "\n";
        std::fwrite(text.data(), 1, text.size(), file);
        // Tested after the write, so the current line is complete, and `ok` stays true.
        if (m_stop)
            break;
    }
    // Each way out of the loop is a break, so the file is closed on failure too.
    std::fclose(file);
    return ok;
}

bool CTblScript::save(const CommandList &list, const AArray &params, AArray &)
{
    return saveLines(list, params, kTblForm);
}

bool CDatScript::save(const CommandList &list, const AArray &params, AArray &)
{
    return saveLines(list, params, kDatForm);
}

bool CConfigScript::save(const CommandList &list, const AArray &params, AArray &)
{
    return saveLines(list, params, kConfigForm);
}

// Both members throw a string literal: a handler has to catch `const char *`, as one for
// `std::exception` does not match.
bool CBinaryScript::load(CommandList &) { throw "not implement"; }

bool CBinaryScript::save(const CommandList &, const AArray &, AArray &) { throw "not implement"; }

// The list stays as the caller passed it, so a device used as a source yields an empty run that
// succeeds.
bool CIcDevice::load(CommandList &) { return true; }

// Runs the list by index instead of in plain order, since a command's return code may name the
// next index. This is how loops and branches prepared by the parser take effect.
bool CIcDevice::save(const CommandList &list, const AArray &params, AArray &)
{
    setProgressParams(list, params);
    double progress = m_progressStart;
    // The range is shared out evenly: 0.5 to 1.0 with 5 commands gives a step of 0.1. The empty
    // list is singled out to avoid a division by zero.
    const double step =
        list.empty() ? 0.0 : (m_progressEnd - m_progressStart) / double(list.size());
    // Variables start empty at each save, so nothing set by one pair's script reaches the next.
    AArray vars;
    AArray results;
    size_t i = 0;
    while (i < list.size()) {
        CIoCommand *command = list[i];
        if (command == nullptr) {
            ++i;
            continue;
        }
        // The code is -1 for "next command", 0 or above for an index to jump to, and below -1 for
        // failure.
        const int32_t code = command->execute(vars, results);
        int answer = 1;
        // Without a callback nothing sees the result: no map, no JSON.
        if (m_reportCallback) {
            AArray map = command->resultMap();
            // The value is the progress before this command's step is added: four commands run in
            // order over 0 to 1 report 0, 0.25, 0.5 and 0.75.
            map["progress"] = AArray::Value(AArray::Value(progress).toStdString());
            answer = report(map);
        }
        // Checked after the report, so the result of a failed command still reaches the callback.
        if (code < -1)
            return false;
        progress += step;
        if (!goOn(answer))
            return false;
        // This comes after `goOn`, so a stop requested during a pause takes effect as soon as the
        // run is resumed.
        if (m_stop)
            return true;
        // A code of 7 continues at `list[7]`. A code equal to the list's size ends the loop, which
        // is how a jump behind the last command finishes the run.
        i = code == -1 ? i + 1 : size_t(code);
    }
    return true;
}

bool CDbScript::load(CommandList &) { return false; }

bool CDbScript::save(const CommandList &, const AArray &, AArray &) { return false; }
