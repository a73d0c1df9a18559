#include "script/iocommand.h"

#include "base/regex.h"
#include "base/utils.h"
#include "script/tblparse.h"

namespace {

const char kBlanks[] = " \t\r\n";

std::string trimmed(const std::string &text)
{
    const size_t first = text.find_first_not_of(kBlanks);
    if (first == std::string::npos)
        return std::string();
    const size_t last = text.find_last_not_of(kBlanks);
    return text.substr(first, last - first + 1);
}

// The numbers of one argument piece: the shortest prefix, then a run of hex digits and 'x'; a
// run after a lone '=' makes both it and the number before it hexadecimal.
void scanNumbers(const std::string &piece, AArray &items, int firstOfPiece)
{
    static const CRegex number("(?s)(.*?)([0-9A-Fa-fx]+)", true);
    static const CRegex assign("^\\s*=\\s*$");
    static const CRegex hexPrefix("^0[xX].*$");
    const std::string text = piece + ",";
    size_t offset = 0;
    std::vector<std::string> caps;
    while (number.consume(text, offset, &caps)) {
        std::string run = caps[2];
        if (items.arraySize() > firstOfPiece && caps[1].find('=') != std::string::npos
            && assign.fullMatch(caps[1])) {
            AArray::Value &last = items.m_array.back();
            const std::string previous = last.toStdString();
            if (!hexPrefix.fullMatch(previous))
                last = AArray::Value("0x" + previous);
            if (!hexPrefix.fullMatch(run))
                run = "0x" + run;
        }
        items.append(run.c_str());
    }
}

}  // namespace

CIoCommand::~CIoCommand() = default;

void CIoCommand::setArgs(const AArray &items)
{
    m_args = items;
    m_argvKeys.clear();
    m_numbers.clear();
    m_hasArgv = false;
    m_allNumbers = true;
    for (const AArray::Value &item : m_args.m_array) {
        const std::string text = item.toStdString();
        m_argvKeys.push_back(matchSubscript(text, "argv"));
        m_hasArgv = m_hasArgv || !m_argvKeys.back().empty();
        m_allNumbers = m_allNumbers && isNumberText(text.c_str());
        m_numbers.push_back(m_allNumbers ? strToUInt(text.c_str()) : 0);
    }
}

int CIoCommand::numberArgs(const AArray &vars, uint32_t *values, int maxCount) const
{
    if (m_hasArgv) {
        const AArray items = evalArguments(vars);
        const int count = items.arraySize();
        return count <= maxCount && numberItems(items, count, values) ? count : -1;
    }
    const int count = int(m_numbers.size());
    if (count > maxCount || !m_allNumbers)
        return -1;
    for (int i = 0; i < count; ++i)
        values[i] = m_numbers[size_t(i)];
    return count;
}

AArray CIoCommand::parseArguments(const std::string &text)
{
    AArray items;
    std::vector<std::string> pieces;
    std::string piece;
    bool quoted = false;
    for (char c : text) {
        if (c == '"')
            quoted = !quoted;
        if (c == ',' && !quoted) {
            pieces.push_back(piece);
            piece.clear();
        } else {
            piece.push_back(c);
        }
    }
    pieces.push_back(piece);
    for (const std::string &raw : pieces) {
        const std::string p = trimmed(raw);
        if (p.empty())
            continue;
        if (p[0] == '"' || p.size() == 1 || !matchSubscript(p, "argv").empty())
            items.append(p.c_str());
        else
            scanNumbers(p, items, items.arraySize());
    }
    return items;
}

AArray CIoCommand::evalArguments(const AArray &vars) const
{
    AArray out;
    const int count = m_args.arraySize();
    for (int i = 0; i < count; ++i) {
        const AArray::Value &item = m_args.m_array[size_t(i)];
        const std::string *key = size_t(i) < m_argvKeys.size() ? &m_argvKeys[size_t(i)] : nullptr;
        if (key == nullptr || key->empty()) {
            out.m_array.push_back(item);
            continue;
        }
        const auto argv = vars.m_keys.find("argv");
        if (argv == vars.m_keys.end() || !argv->second.isTable())
            return AArray();
        const auto &table = argv->second.m_table->m_keys;
        const auto value = table.find(*key);
        // A table (or a value of no kind) has no text form: the arguments are not set.
        if (value == table.end() || value->second.isTable()
            || value->second.m_kind == AArray::Value::Undefined)
            return AArray();
        out.m_array.push_back(AArray::Value(value->second.toStdString()));
    }
    return out;
}

std::string CIoCommand::matchSubscript(const std::string &text, const std::string &name)
{
    const auto build = [](const std::string &n) {
        return "\\s*" + n + "\\[\\s*\"([^\"]+)\"\\s*\\]\\s*";
    };
    static const CRegex argv(build("argv"));
    static const CRegex returns(build("returns"));
    // The pattern needs the name and '[' side by side; most texts have neither.
    if (text.find(name + "[") == std::string::npos)
        return std::string();
    std::vector<std::string> caps;
    if (name == "argv")
        return argv.partialMatch(text, &caps) ? caps[1] : std::string();
    if (name == "returns")
        return returns.partialMatch(text, &caps) ? caps[1] : std::string();
    const CRegex other(build(name));
    return other.partialMatch(text, &caps) ? caps[1] : std::string();
}

std::string CIoCommand::errorText(int32_t code)
{
    switch (code) {
    case IOCMD_NO_PROTOCOL:
        return "You must be set protocol!";
    case IOCMD_BAD_PARAMETERS:
        return "Parameters not properly setted!";
    case IOCMD_NO_CONFIG:
        return "You must be first set config param!";
    case IOCMD_NO_ADDRESS_BITS:
        return "You must be firstly set address bit count!";
    case IOCMD_NO_DATA_BITS:
        return "You must be firstly set data bit count!";
    case IOCMD_ACCESS_FAILED:
        return "Read/Write failed!";
    case IOCMD_OPEN_FILE_FAILED:
        return "OpenFile Failed!";
    case IOCMD_NO_OPEN_FILE:
        return "You must open a file before read/write!";
    case IOCMD_CHILD_FAILED:
        return "Factory child command failed!";
    case IOCMD_NO_UART:
        return "You Must be firstly connect UART!";
    case IOCMD_NO_ACK:
        return "No Ack received";
    case IOCMD_NO_SET_STATUS:
        return "don't have this Set Status!";
    default:
        return std::string();
    }
}

AArray CIoCommand::resultMap() const
{
    AArray map;
    map["content"] = AArray::Value(m_content);
    // The local 8-bit code page is UTF-8 here: the path passes unchanged.
    map["file"] = AArray::Value(m_file);
    map["line"] = AArray::Value(int(m_line));
    map["error"] = AArray::Value(m_code < -1);
    map["detail"] = AArray::Value(errorText(m_code));
    map["result"] = AArray::Value(m_result);
    const double progress = m_owner ? double(m_owner->m_progress) : 0.0;
    map["progress"] = AArray::Value(AArray::Value(progress).toStdString());
    return map;
}

std::string CIoCommand::resultText() const { return resultMap().toJson().toUtf8().toStdString(); }

std::string CIoCommand::traceText() const
{
    return m_file + "(" + std::to_string(m_line) + "):\t" + m_content + m_traceSuffix;
}

uint32_t CIoCommand::bitMask(uint32_t a, uint32_t b)
{
    uint32_t hi = a > b ? a : b;
    uint32_t lo = a > b ? b : a;
    hi = hi > 31 ? 31 : hi;
    lo = lo > 31 ? 31 : lo;
    return (0xFFFFFFFFu >> ((lo + 31 - hi) & 31)) << lo;
}

void CIoCommand::orderBits(uint32_t &a, uint32_t &b)
{
    if (a < b) {
        const uint32_t t = a;
        a = b;
        b = t;
    }
    a = a > 31 ? 31 : a;
    b = b > 31 ? 31 : b;
}

bool CIoCommand::quotedText(const std::string &item, std::string *text)
{
    static const CRegex quoted("(?s)\\s*\"(.*)\"\\s*");
    std::vector<std::string> caps;
    if (!quoted.fullMatch(item, &caps))
        return false;
    *text = caps[1];
    return true;
}

int32_t CIoCommand::finish(int32_t code)
{
    m_code = code;
    if (m_trace)
        m_trace(resultText().c_str());
    return code;
}

bool CIoCommand::numberItems(const AArray &items, int count, uint32_t *values)
{
    if (items.arraySize() != count)
        return false;
    for (int i = 0; i < count; ++i) {
        const char *text = items.m_array[size_t(i)].toString();
        if (!isNumberText(text))
            return false;
        if (values)
            values[i] = strToUInt(text);
    }
    return true;
}

CIoCommand *CIoCommand::createCommand(const std::string &statement, CIoBase *io,
                                      const std::string &file, uint32_t line,
                                      TblReportCallback report, CTblParse *owner)
{
    static const CRegex shape(
        "(?s)(\\S+\\s*=)?\\s*([a-zA-Z_\\{\\}][a-zA-Z_0-9]*)\\s*(\\(\\s*([^\\)]*)\\s*\\))?\\s*;?\\s*",
        true);
    std::vector<std::string> caps;
    if (!shape.fullMatch(statement, &caps))
        return nullptr;
    const AArray items = parseArguments(caps[4]);
    const std::string returnName = matchSubscript(caps[1], "returns");
    const QString keyword = QString::fromLatin1(caps[2].data(), int(caps[2].size()));
    for (const IoCommandRow &row : ioCommandTable()) {
        if (keyword.compare(QLatin1String(row.keyword), Qt::CaseInsensitive) != 0)
            continue;
        if (row.make == nullptr)
            return nullptr;
        CIoCommand *command = row.make();
        command->m_type = row.type;
        command->m_owner = owner;
        command->m_content = statement;
        command->m_io = io;
        command->m_file = file;
        command->m_line = line;
        command->m_trace = report;
        command->m_returnName = returnName;
        command->setArgs(items);
        return command;
    }
    return nullptr;
}
