// The text form of the parameter tree: a keyword, a braced block of "key => value" entries,
// quoted strings, nested blocks and includes of other files.
#include "base/aarray.h"

#include <charconv>
#include <cmath>
#include <fstream>
#include <istream>
#include <locale>
#include <ostream>

namespace {

// Process-wide syntax characters and keywords; changing them while another thread reads or
// writes the text form is not allowed.
struct Syntax {
    char quote = '\'';
    char separator = ',';
    char open = '{';
    char close = '}';
    char append = '.';
    std::string nil = "null";
    std::string trueText = "true";
    std::string falseText = "false";
    std::string table = "Array";
    std::string assign = "=>";
    std::string include = "include";
};

Syntax &syntax()
{
    static Syntax s;
    return s;
}

std::string keywordText(const char *text) { return text ? std::string(text) : std::string(); }

// Nesting bounds, so that a self-including file or a deeply nested text ends instead of
// overflowing the stack. Counted per thread across one read and the files it includes.
constexpr int kMaxBlockDepth = 64;
constexpr int kMaxIncludeDepth = 64;
thread_local int t_blockDepth = 0;
thread_local int t_includeDepth = 0;

struct DepthGuard {
    explicit DepthGuard(int &depth) : m_depth(depth) { ++m_depth; }
    ~DepthGuard() { --m_depth; }
    DepthGuard(const DepthGuard &) = delete;
    DepthGuard &operator=(const DepthGuard &) = delete;
    int &m_depth;
};

// Integers are written with to_chars so that no stream locale adds grouping.
template <typename T>
void writeInteger(std::ostream &out, T value)
{
    char text[24];
    const auto result = std::to_chars(text, text + sizeof text, value);
    out.write(text, result.ptr - text);
}

void writeDouble(std::ostream &out, double value)
{
    // The default formatting of a stream: six significant digits, like "%g".
    char text[64];
    const auto result =
        std::to_chars(text, text + sizeof text, value, std::chars_format::general, 6);
    out.write(text, result.ptr - text);
}

void writeIndent(std::ostream &out, int depth)
{
    for (int i = 0; i < depth; ++i)
        out << "  ";
}

void report(std::ostream *err, const char *text, int line)
{
    if (!err)
        return;
    *err << text;
    writeInteger(*err, line);
    *err << std::endl;
}

// Compares a peeked character with a syntax character (bytes from 0x80 up included).
bool isChar(int c, char ch) { return c == std::char_traits<char>::to_int_type(ch); }

bool isLineEnd(int c) { return c == '\n' || c == '\r'; }

bool isBlank(int c) { return c == ' ' || c == '\t'; }

// Consumes a line end that was just peeked; a carriage return with a line feed counts once.
void consumeLineEnd(std::istream &in, int &line)
{
    if (in.get() == '\r' && in.peek() == '\n')
        in.get();
    ++line;
}

// Reads up to the next quote character; false when nothing could be read.
bool readUpToQuote(std::istream &in, std::string &text, int &line)
{
    std::string part;
    if (!std::getline(in, part, syntax().quote))
        return false;
    for (char c : part) {
        if (c == '\n')
            ++line;
    }
    text += part;
    return true;
}

// Consumes a block whose opening brace was already taken, without keeping its content: nested
// braces are balanced, quoted strings and comments are passed over. Used for a block nested
// beyond the bound.
void skipBlock(std::istream &in, int &line)
{
    const Syntax &s = syntax();
    int open = 1;
    while (open > 0) {
        AArray::skipBlanks(in, line);
        const int c = in.peek();
        if (c == std::char_traits<char>::eof() || !in.good()) {
            AArray::expectChar(in, s.close);
            return;
        }
        if (isChar(c, s.quote)) {
            std::string ignored;
            if (!AArray::readQuoted(in, ignored, line))
                return;
            continue;
        }
        in.get();
        if (isChar(c, s.open))
            ++open;
        else if (isChar(c, s.close))
            --open;
    }
}

enum class BlockResult { Read, Failed, TooDeep };

BlockResult readBlock(AArray &table, std::istream &in, std::ostream *err, int &line);

// Reads an index key; above the element limit the key is invalid.
bool readIndex(std::istream &in, int &index)
{
    int64_t value = 0;
    bool tooLarge = false;
    while (true) {
        const int c = in.peek();
        if (c < '0' || c > '9')
            break;
        in.get();
        value = value * 10 + (c - '0');
        if (value >= AArray::kMaxElements) {
            tooLarge = true;
            value = AArray::kMaxElements;
        }
    }
    index = int(value);
    return !tooLarge;
}

BlockResult readBlock(AArray &table, std::istream &in, std::ostream *err, int &line)
{
    const Syntax &s = syntax();
    table.clear();
    AArray::skipBlanks(in, line);
    if (!AArray::expectText(in, s.table))
        return BlockResult::Failed;
    AArray::skipBlanks(in, line);
    if (!AArray::expectChar(in, s.open))
        return BlockResult::Failed;
    if (t_blockDepth >= kMaxBlockDepth) {
        report(err, "Parse error on line ", line);
        skipBlock(in, line);
        return BlockResult::TooDeep;
    }
    DepthGuard depth(t_blockDepth);
    AArray::skipBlanks(in, line);

    while (true) {
        const int c = in.peek();
        if (in.good() && isChar(c, s.close)) {
            in.get();
            return BlockResult::Read;
        }
        if (!in.good() || c == std::char_traits<char>::eof()) {
            // An unclosed block ends with the text and leaves the stream failed.
            AArray::expectChar(in, s.close);
            return BlockResult::Read;
        }

        AArray::Value *target;
        if (c >= '0' && c <= '9') {
            int index;
            if (!readIndex(in, index)) {
                report(err, "Invalid key on line ", line);
                return BlockResult::Failed;
            }
            target = &table[index];
        } else if (isChar(c, s.append)) {
            in.get();
            if (table.arraySize() >= AArray::kMaxElements) {
                report(err, "Invalid key on line ", line);
                return BlockResult::Failed;
            }
            target = &table[table.arraySize()];
        } else if (isChar(c, s.quote)) {
            std::string key;
            if (!AArray::readQuoted(in, key, line)) {
                report(err, "Invalid string key on line ", line);
                return BlockResult::Failed;
            }
            target = &table[key];
        } else {
            std::string key;
            for (int k = in.peek();
                 k != std::char_traits<char>::eof() && !isBlank(k) && !isLineEnd(k); k = in.peek())
                key += char(in.get());
            target = &table[key];
        }

        AArray::skipBlanks(in, line);
        if (!AArray::expectText(in, s.assign)) {
            if (err) {
                *err << "Expected " << s.assign << " on line ";
                writeInteger(*err, line);
                *err << std::endl;
            }
            return BlockResult::Failed;
        }
        AArray::skipBlanks(in, line);
        *target = AArray::Value();
        if (!AArray::readValue(table, in, *target, err, line))
            return BlockResult::Failed;

        AArray::skipBlanks(in, line);
        if (s.separator != 0 && isChar(in.peek(), s.separator))
            in.get();
        AArray::skipBlanks(in, line);
    }
}

bool startsWith(int c, const std::string &keyword)
{
    return !keyword.empty() && isChar(c, keyword[0]);
}

bool readInclude(AArray &table, std::istream &in, AArray::Value &target, std::ostream *err,
                 int &line)
{
    const Syntax &s = syntax();
    const int includeLine = line;
    std::string name;
    if (!AArray::expectText(in, s.include))
        return false;
    AArray::skipBlanks(in, line);
    if (!AArray::expectChar(in, '('))
        return false;
    AArray::skipBlanks(in, line);
    if (!AArray::readQuoted(in, name, line))
        return false;
    AArray::skipBlanks(in, line);
    if (!AArray::expectChar(in, ')'))
        return false;

    if (t_includeDepth >= kMaxIncludeDepth) {
        report(err, "Parse error on line ", includeLine);
        if (err)
            *err << " from file: " << name << std::endl;
        return true;
    }
    DepthGuard depth(t_includeDepth);
    std::ifstream file(name);
    int fileLine = 1;
    // Like the text it is included into, the file may begin with blanks and comments.
    AArray::skipBlanks(file, fileLine);
    if (!AArray::readValue(table, file, target, err, fileLine) && err)
        *err << " from file: " << name << std::endl;
    return true;
}

bool readNumber(std::istream &in, AArray::Value &target, std::ostream *err, int line)
{
    // Numbers are read in the classic locale, whatever the stream was given.
    const std::locale previous = in.imbue(std::locale::classic());
    double number = 0.0;
    in >> number;
    in.imbue(previous);
    if (in.fail()) {
        report(err, "Parse error on line ", line);
        return false;
    }
    if (number == std::trunc(number) && number >= -2147483648.0 && number <= 2147483647.0)
        target = AArray::Value(int(number));
    else
        target = AArray::Value(number);
    return true;
}

}  // namespace

void AArray::setQuoteChar(char quote) { syntax().quote = quote; }

void AArray::setSeparatorChar(char separator) { syntax().separator = separator; }

void AArray::setBraceChars(char open, char close)
{
    syntax().open = open;
    syntax().close = close;
}

void AArray::setNullKeyword(const char *keyword) { syntax().nil = keywordText(keyword); }

void AArray::setBoolKeywords(const char *trueText, const char *falseText)
{
    syntax().trueText = keywordText(trueText);
    syntax().falseText = keywordText(falseText);
}

void AArray::setArrayKeyword(const char *keyword) { syntax().table = keywordText(keyword); }

void AArray::setAssignKeyword(const char *keyword) { syntax().assign = keywordText(keyword); }

void AArray::setIncludeKeyword(const char *keyword) { syntax().include = keywordText(keyword); }

std::ostream &AArray::Value::toText(std::ostream &out, const Value &value)
{
    const Syntax &s = syntax();
    switch (value.m_kind) {
    case Nil:
        out << s.nil;
        break;
    case Bool:
        out << (value.m_bool ? s.trueText : s.falseText);
        break;
    case Double:
        writeDouble(out, value.m_double);
        break;
    case Int:
        writeInteger(out, value.m_int);
        break;
    case String:
        out << s.quote;
        if (value.m_string) {
            for (char c : *value.m_string) {
                if (isChar(c, s.quote))
                    out << '\\';
                out << c;
            }
        }
        out << s.quote;
        break;
    case Table:
        out << s.table;
        break;
    default:
        out << "[unknown type]";
        break;
    }
    return out;
}

std::ostream &AArray::write(const AArray &table, std::ostream &out, int depth)
{
    const Syntax &s = syntax();
    const auto entryEnd = [&](const Value &value) {
        Value::toText(out, value);
        if (value.isTable() && value.m_table) {
            out << std::endl;
            write(*value.m_table, out, depth + 1);
        }
        if (s.separator != 0)
            out << s.separator;
        out << std::endl;
    };

    writeIndent(out, depth);
    out << ' ' << s.open << std::endl;
    for (size_t i = 0; i < table.m_array.size(); ++i) {
        writeIndent(out, depth);
        out << "  ";
        writeInteger(out, i);
        out << ' ' << s.assign << ' ';
        entryEnd(table.m_array[i]);
    }
    for (const auto &entry : table.m_keys) {
        writeIndent(out, depth);
        out << "  " << s.quote << entry.first << s.quote << ' ' << s.assign << ' ';
        entryEnd(entry.second);
    }
    writeIndent(out, depth);
    out << ' ' << s.close;
    return out;
}

bool AArray::read(AArray &table, std::istream &in, std::ostream *err, int firstLine)
{
    int line = firstLine;
    return readBlock(table, in, err, line) != BlockResult::Failed;
}

bool AArray::readValue(AArray &table, std::istream &in, Value &target, std::ostream *err, int &line)
{
    const Syntax &s = syntax();
    const int c = in.peek();
    if (isChar(c, s.quote)) {
        std::string text;
        if (!readQuoted(in, text, line)) {
            report(err, "Error parsing string on line ", line);
            return false;
        }
        target = Value(text);
        return true;
    }
    if (startsWith(c, s.trueText) || startsWith(c, s.falseText)) {
        const bool truth = startsWith(c, s.trueText);
        if (!expectText(in, truth ? s.trueText : s.falseText)) {
            report(err, "Parse error on line ", line);
            return false;
        }
        target = Value(truth);
        return true;
    }
    if ((s.table.size() >= 2 && startsWith(c, s.table)) || isChar(c, s.open)) {
        target = Value(AArray());
        if (readBlock(*target.m_table, in, err, line) == BlockResult::TooDeep)
            target = Value();
        return in.good();
    }
    if (startsWith(c, s.nil)) {
        if (!expectText(in, s.nil)) {
            report(err, "Parse error on line ", line);
            return false;
        }
        return true;
    }
    if (startsWith(c, s.include))
        return readInclude(table, in, target, err, line);
    return readNumber(in, target, err, line);
}

void AArray::skipBlanks(std::istream &in, int &line)
{
    enum class State { Between, AfterSlash, LineComment, BlockComment, BlockStar };
    State state = State::Between;
    while (true) {
        const int c = in.peek();
        if (c == std::char_traits<char>::eof() || !in.good()) {
            // A lone slash at the end stays in the stream, as it does before any other character.
            if (state == State::AfterSlash && in.eof() && !in.bad())
                in.putback('/');
            return;
        }
        switch (state) {
        case State::Between:
            if (c == '/') {
                in.get();
                state = State::AfterSlash;
            } else if (c == '#') {
                in.get();
                state = State::LineComment;
            } else if (isLineEnd(c)) {
                consumeLineEnd(in, line);
            } else if (isBlank(c)) {
                in.get();
            } else {
                return;
            }
            break;
        case State::AfterSlash:
            if (c == '/') {
                in.get();
                state = State::LineComment;
            } else if (c == '*') {
                in.get();
                state = State::BlockComment;
            } else {
                in.putback('/');
                return;
            }
            break;
        case State::LineComment:
            if (isLineEnd(c)) {
                consumeLineEnd(in, line);
                state = State::Between;
            } else {
                in.get();
            }
            break;
        case State::BlockComment:
            if (c == '*') {
                in.get();
                state = State::BlockStar;
            } else if (isLineEnd(c)) {
                consumeLineEnd(in, line);
            } else {
                in.get();
            }
            break;
        case State::BlockStar:
            if (c == '/') {
                in.get();
                state = State::Between;
            } else if (c == '*') {
                in.get();
            } else if (isLineEnd(c)) {
                consumeLineEnd(in, line);
                state = State::BlockComment;
            } else {
                in.get();
                state = State::BlockComment;
            }
            break;
        }
    }
}

bool AArray::readQuoted(std::istream &in, std::string &out, int &line)
{
    const char quote = syntax().quote;
    out.clear();
    if (!isChar(in.peek(), quote)) {
        in.setstate(std::ios::failbit);
        return false;
    }
    in.get();
    if (!readUpToQuote(in, out, line))
        return false;
    while (!out.empty() && out.back() == '\\') {
        out.back() = quote;
        if (!readUpToQuote(in, out, line))
            return false;
    }
    return true;
}

bool AArray::expectChar(std::istream &in, char c)
{
    if (isChar(in.peek(), c)) {
        in.get();
        return true;
    }
    in.setstate(std::ios::failbit);
    return false;
}

bool AArray::expectText(std::istream &in, const std::string &text)
{
    for (char c : text) {
        if (!expectChar(in, c))
            return false;
    }
    return true;
}

std::ostream &operator<<(std::ostream &out, const AArray &table)
{
    out << syntax().table << std::endl;
    return AArray::write(table, out, 0);
}

std::istream &operator>>(std::istream &in, AArray &table)
{
    AArray::read(table, in, nullptr, 1);
    return in;
}
