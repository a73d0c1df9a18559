#include "script/tbldevice.h"

#include <cstdio>

#include "base/utils.h"
#include "script/iocommand.h"

kvx::platform::Event &tblPauseEvent()
{
    static kvx::platform::Event event(false, false);
    return event;
}

namespace {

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

// Register-script lines: word, width suffix, items joined by ",", ");".
struct TblForm : CTblDevice::LineFormBase {
    bool line(uint32_t type, const AArray &items, std::string &text,
              std::string &) const override
    {
        const char *word = nullptr;
        int count = 0;
        switch (operationOf(type)) {
        case kOpWrite: word = "kvq_out"; count = 2; break;
        case kOpRead: word = "kvq_in"; count = 1; break;
        case kOpMask: word = "kvq_mask"; count = 3; break;
        case kOpIncWrite: word = "kvq_inc_out"; count = 2; break;
        case kOpDecWrite: word = "kvq_dec_out"; count = 2; break;
        case kOpPartWrite: word = "kvq_part_out"; count = 4; break;
        case kOpPartRead: word = "kvq_part_in"; count = 3; break;
        case kOpDelay: word = "ScalerTimer_Delay("; count = 1; break;
        default: break;
        }
        // A command with no word would give the line ");", which no parser reads: refused.
        if (word == nullptr || items.arraySize() != count)
            return false;
        const char *suffix = "";
        switch (widthOf(type)) {
        case 1: suffix = "l("; break;
        case 2: suffix = "hl("; break;
        case 3: suffix = "b("; break;
        default: break;
        }
        text = std::string(word) + suffix + joined(items, ",") + ");";
        return true;
    }
    const char *defaultFailure() const override { return "save failed"; }
    bool openFailureHasContent() const override { return false; }
};

// Data-transfer lines: word, items joined by "=", "f)" after a delay, ";".
struct DatForm : CTblDevice::LineFormBase {
    bool line(uint32_t type, const AArray &items, std::string &text,
              std::string &failure) const override
    {
        const char *word = nullptr;
        int count = 0;
        const uint32_t op = operationOf(type);
        switch (op) {
        case kOpWrite: word = "ew"; count = 2; break;
        case kOpRead: word = "dw"; count = 1; break;
        case kOpMask: failure = ".dat file not support mask command!"; break;
        case kOpIncWrite: failure = ".dat file not support inc write command!"; break;
        case kOpDecWrite: failure = ".dat file not support dec write command!"; break;
        case kOpPartWrite:
        case kOpPartRead: failure = ".dat file not support part read command!"; break;
        case kOpDelay: word = "frc_delay("; count = 1; break;
        default: break;
        }
        // Delays have no width; they pass the 32-bit check.
        if (op != kOpDelay && widthOf(type) != 1) {
            failure = ".dat file only support 32bits command!";
            return false;
        }
        if (word == nullptr || items.arraySize() != count)
            return false;
        text = std::string(word) + joined(items, "=") + (op == kOpDelay ? "f)" : "") + ";";
        return true;
    }
    const char *defaultFailure() const override { return "Save failed"; }
    bool openFailureHasContent() const override { return true; }
};

// Hardware-setting lines: word, items joined by ",", ";".
struct ConfigForm : CTblDevice::LineFormBase {
    bool line(uint32_t type, const AArray &items, std::string &text,
              std::string &failure) const override
    {
        const char *word = nullptr;
        int count = 0;
        const uint32_t op = operationOf(type);
        switch (op) {
        case kOpWrite: word = "w "; count = 2; break;
        case kOpRead: failure = "hw setting not support read command!"; break;
        case kOpMask: word = "m "; count = 3; break;
        case kOpIncWrite: failure = "hw setting not support inc write command!"; break;
        case kOpDecWrite: failure = "hw setting not support dec write command!"; break;
        case kOpPartWrite: failure = "hw setting not support part write command!"; break;
        case kOpPartRead: failure = "hw setting not support part read command!"; break;
        case kOpDelay: word = "n "; count = 1; break;
        default: break;
        }
        if (op != kOpDelay && widthOf(type) != 1) {
            failure = "hw setting only support 32bits command!";
            return false;
        }
        if (word == nullptr || items.arraySize() != count)
            return false;
        text = std::string(word) + joined(items, ",") + ";";
        return true;
    }
    const char *defaultFailure() const override { return "Save failed"; }
    bool openFailureHasContent() const override { return true; }
};

AArray errorTable(int code, const std::string &detail)
{
    AArray table;
    table["error"] = AArray::Value(code);
    table["detail"] = AArray::Value(detail);
    return table;
}

}  // namespace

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

bool CTblDevice::checkScript(bool nameNeeded, bool mustExist)
{
    if (nameNeeded && m_scriptName.empty()) {
        report(errorTable(-2041, "Please set script name!"));
        return false;
    }
    if (!mustExist || fileReadable(m_scriptName.c_str()))
        return true;
    report(errorTable(-2041, "Script file is not exist!"));
    return false;
}

int CTblDevice::report(const AArray &table)
{
    if (m_reportCallback == nullptr)
        return 1;
    return m_reportCallback(AArray::toJson(table).toUtf8().constData());
}

int CTblDevice::reportText(const std::string &json)
{
    return m_reportCallback ? m_reportCallback(json.c_str()) : 1;
}

bool CTblDevice::goOn(int answer)
{
    if (answer < 0)
        return false;
    if (answer == 0)
        tblPauseEvent().wait(-1);
    return true;
}

bool CTblDevice::load(CommandList &list)
{
    if (!checkScript(true, true))
        return false;
    AArray loading;
    loading["content"] = AArray::Value("Load " + m_scriptName);
    report(loading);
    if (!parse(m_scriptName.c_str())) {
        AArray failed;
        failed["file"] = AArray::Value(m_scriptName);
        failed["line"] = AArray::Value(-1);
        failed["error"] = AArray::Value(true);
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

bool CTblDevice::saveLines(const CommandList &list, const AArray &params, const LineFormBase &form)
{
    if (!checkScript(true, false))
        return false;
    const bool append = params.hasKey("append") && params.get("append").toBool();
    setProgressParams(list, params);
    FILE *file = std::fopen(m_scriptName.c_str(), append ? "a" : "w");
    if (file == nullptr) {
        AArray failed = errorTable(-2041, "Open file failed!");
        if (form.openFailureHasContent())
            failed["content"] = AArray::Value("");
        report(failed);
        return false;
    }
    const AArray noVars;
    bool ok = true;
    for (CIoCommand *command : list) {
        if (command == nullptr)
            continue;
        if (m_reportCallback && !goOn(reportText(command->resultText()))) {
            ok = false;
            break;
        }
        const AArray items = command->evalArguments(noVars);
        std::string text;
        std::string failure;
        if (!form.line(command->type(), items, text, failure)) {
            report(errorTable(-2036, failure.empty() ? form.defaultFailure() : failure));
            ok = false;
            break;
        }
        text += "\n";
        std::fwrite(text.data(), 1, text.size(), file);
        if (m_stop)
            break;
    }
    std::fclose(file);
    return ok;
}

bool CTblScript::save(const CommandList &list, const AArray &params, AArray &)
{
    return saveLines(list, params, TblForm());
}

bool CDatScript::save(const CommandList &list, const AArray &params, AArray &)
{
    return saveLines(list, params, DatForm());
}

bool CConfigScript::save(const CommandList &list, const AArray &params, AArray &)
{
    return saveLines(list, params, ConfigForm());
}

bool CBinaryScript::load(CommandList &) { throw "not implement"; }

bool CBinaryScript::save(const CommandList &, const AArray &, AArray &) { throw "not implement"; }

bool CIcDevice::load(CommandList &) { return true; }

bool CIcDevice::save(const CommandList &list, const AArray &params, AArray &)
{
    setProgressParams(list, params);
    double progress = m_progressStart;
    const double step =
        list.empty() ? 0.0 : (m_progressEnd - m_progressStart) / double(list.size());
    AArray vars;
    AArray results;
    size_t i = 0;
    while (i < list.size()) {
        CIoCommand *command = list[i];
        if (command == nullptr) {
            ++i;
            continue;
        }
        const int32_t code = command->execute(vars, results);
        int answer = 1;
        // Without a callback nothing sees the result: no map, no JSON.
        if (m_reportCallback) {
            AArray map = command->resultMap();
            map["progress"] = AArray::Value(AArray::Value(progress).toStdString());
            answer = report(map);
        }
        if (code < -1)
            return false;
        progress += step;
        if (!goOn(answer))
            return false;
        if (m_stop)
            return true;
        i = code == -1 ? i + 1 : size_t(code);
    }
    return true;
}

bool CDbScript::load(CommandList &) { return false; }

bool CDbScript::save(const CommandList &, const AArray &, AArray &) { return false; }
