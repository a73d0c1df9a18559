/*
 * Turns script text into a flat list of commands in which loops and branches are jumps to list
 * indices, and runs such lists. `parse` strips comments, splits the text into commands with
 * included files put in place, pairs the braces and then computes the jump targets; each step
 * relies on the one before. Replacing a command must keep its index, because targets are plain
 * positions in the list. Every successful parse adds a block, which owns its commands until
 * `clear`.
 */
#include "script/tblparse.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>

#include "base/regex.h"
#include "base/utils.h"
#include "script/controlcommands.h"
#include "script/iocommand.h"

namespace {

const char kBlanks[] = " \t\r\n";
// Where the diagnostic dump goes; '\' is read as '/', so this is test.txt in a folder "d:" of
// the working folder.
const char kDumpFile[] = "d:\\test.txt";

// Binary mode passes carriage returns through unchanged; `trimmed` later removes them from the
// ends of statements.
bool readFromFileSystem(const std::string &path, std::string &text)
{
    if (!fileReadable(path.c_str()))
        return false;
    std::ifstream in(path, std::ios::in | std::ios::binary);
    if (!in)
        return false;
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

// Both settings are shared by all parsers of the process and are atomic, so they can be changed
// while another thread parses.
std::atomic<CTblParse::ReadFunction> g_readFunction{&readFromFileSystem};
std::atomic<bool> g_dumpEnabled{false};

// Works on the half-open range from `begin` to `end`; a range of blanks gives an empty string.
std::string trimmed(const std::string &text, size_t begin, size_t end)
{
    // `strchr` also finds the terminating zero of the blanks, so a zero byte in the text is
    // trimmed like a blank.
    while (begin < end && std::strchr(kBlanks, text[begin]) != nullptr)
        ++begin;
    while (end > begin && std::strchr(kBlanks, text[end - 1]) != nullptr)
        --end;
    return text.substr(begin, end - begin);
}

std::string localPath(const char *path)
{
    std::string p(path);
    std::replace(p.begin(), p.end(), '\\', '/');
    return p;
}

// The positions of the delimiters of a text with the line of each; a line end carries the line
// it ends.
struct Delimiters {
    struct Entry {
        char c;
        size_t pos;
        uint32_t line;
    };
    std::vector<Entry> entries;
    size_t cursor = 0;

    explicit Delimiters(const std::string &text)
    {
        uint32_t line = 1;
        for (size_t i = 0; i < text.size(); ++i) {
            const char c = text[i];
            if (c == ';' || c == '{' || c == '}' || c == '#' || c == '\n') {
                entries.push_back({c, i, line});
                if (c == '\n')
                    ++line;
            }
        }
    }

    // The next entry, or the character 0 past the last.
    char next(size_t &pos, uint32_t &line)
    {
        // `pos` and `line` keep their old values here, so the caller must set its own end
        // position. The character 0 is not among those stored, which makes it a clear end mark.
        if (cursor >= entries.size())
            return 0;
        const Entry &e = entries[cursor++];
        pos = e.pos;
        line = e.line;
        return e.c;
    }
};

// Gives null for an index past the end as well as for another command class, so callers can probe
// positions without a range check.
CNopCommand *nopAt(CTblParse::CommandList &list, size_t index)
{
    return index < list.size() ? dynamic_cast<CNopCommand *>(list[index]) : nullptr;
}

// The brace "{" at index and the index of its "}", which lies beyond it.
bool blockAt(CTblParse::CommandList &list, size_t index, size_t *close)
{
    // Depends on the targets set by `matchBraces`. Just the opening brace is examined: its "}" may
    // already have been replaced by a jump, and the block is still recognised.
    CNopCommand *open = nopAt(list, index);
    if (open == nullptr || open->m_content != "{" || open->m_target <= int32_t(index)
        || size_t(open->m_target) >= list.size())
        return false;
    *close = size_t(open->m_target);
    return true;
}

// Replaces the "}" at index by a jump to target that has no trace callback.
void closeWithJump(CTblParse &owner, CTblParse::CommandList &list, size_t index, int32_t target)
{
    // The jump takes over the brace's index, so targets computed earlier stay valid. The brace is
    // deleted last, after its fields have been copied.
    CIoCommand *brace = list[index];
    auto *jump = new CJumpCommand(1);
    jump->m_type = brace->m_type;
    jump->m_content = brace->m_content;
    jump->m_file = brace->m_file;
    jump->m_line = brace->m_line;
    jump->m_owner = &owner;
    jump->m_io = brace->m_io;
    jump->m_target = target;
    // Tells `parseBlocks` that this jump already has its target and is not a break or continue.
    jump->m_closesBlock = true;
    list[index] = jump;
    delete brace;
}

// The repeat whose block holds index i: the nearest repeat below i whose block ends beyond i.
CRepeatCommand *enclosingLoop(CTblParse::CommandList &list, size_t i, size_t *loopIndex,
                              size_t *loopEnd)
{
    // Going down from `i` finds the innermost loop first; `close > i` passes over loops that ended
    // earlier. With a repeat at 0 whose block is 1 to 7 and another at 2 whose block is 3 to 5, a
    // break at 6 skips the inner loop and belongs to the one at 0.
    for (size_t r = i; r-- > 0;) {
        auto *repeat = dynamic_cast<CRepeatCommand *>(list[r]);
        size_t close = 0;
        if (repeat && blockAt(list, r + 1, &close) && close > i) {
            *loopIndex = r;
            *loopEnd = close;
            return repeat;
        }
    }
    return nullptr;
}

}  // namespace

CTblParse::ReadFunction CTblParse::setReadFunction(ReadFunction function)
{
    // The previous function is returned so that a caller can put it back later; null selects the
    // file system again.
    return g_readFunction.exchange(function ? function : &readFromFileSystem);
}

void CTblParse::setDumpEnabled(bool on) { g_dumpEnabled = on; }

bool CTblParse::dumpEnabled() { return g_dumpEnabled; }

// The text given here is merely split into `m_statements`; commands are made by `parse`.
CTblParse::CTblParse(const std::string &text)
{
    clear();
    splitStatements(text);
}

CTblParse::~CTblParse()
{
    // `clear` does not touch `m_outFile`, so an output file stays open across clearing and is
    // closed here.
    clear();
    if (m_outFile) {
        std::fclose(m_outFile);
        m_outFile = nullptr;
    }
}

// The new list is kept apart until all steps have succeeded, so a failed parse leaves the existing
// blocks unchanged.
bool CTblParse::parse(const char *file)
{
    m_errorText.clear();
    CommandList list;
    m_includeDepth = 0;
    // The order is fixed: braces are paired on the complete list, includes and all, and
    // `parseBlocks` needs those pairs. On failure the list may be partly filled, and whatever it
    // holds is deleted.
    if (!preProcess(file, list) || !matchBraces(list) || !parseBlocks(list)) {
        for (CIoCommand *command : list)
            delete command;
        return false;
    }
    // Counted before the move, which takes the commands out of `list`.
    m_commandCount += int32_t(list.size());
    m_blocks.push_back(std::move(list));
    m_files.push_back(file);
    return true;
}

// Calls itself through `tokenize` for included files, with all commands going into the same list.
bool CTblParse::preProcess(const char *file, CommandList &list)
{
    std::string text;
    if (!readFile(file, text)) {
        std::cout << file << std::endl;
        // The local 8-bit code page is UTF-8 here: the path passes unchanged.
        m_errorText = std::string("Can't find '") + file + "'";
        return false;
    }
    stripComments(text);
    return tokenize(file, text, list);
}

bool CTblParse::readFile(const std::string &path, std::string &text)
{
    return g_readFunction.load()(path, text);
}

bool CTblParse::stripComments(std::string &text)
{
    // Built afresh rather than edited in place; the result is the same, and the next "/*" and
    // "//" are each searched for only once they have been passed.
    std::string out;
    out.reserve(text.size());
    size_t p = 0;
    size_t nextBlock = text.find("/*");
    size_t nextLine = text.find("//");
    while (nextBlock != std::string::npos || nextLine != std::string::npos) {
        // The marker that comes first wins. `npos` is the largest value, so a marker that was not
        // found loses to one that was.
        const size_t start = std::min(nextBlock, nextLine);
        out.append(text, p, start - p);
        if (start == nextBlock) {
            const size_t close = text.find("*/", start + 2);
            const size_t end = close == std::string::npos ? text.size() : close + 2;
            out.append(size_t(std::count(text.begin() + long(start), text.begin() + long(end),
                                         '\n')),
                       '\n');
            p = end;
        } else {
            const size_t lineEnd = text.find('\n', start);
            p = lineEnd == std::string::npos ? text.size() : lineEnd;
        }
        // A marker lying before `p` was inside the removed comment and does not count, so the
        // search resumes behind it.
        if (nextBlock != std::string::npos && nextBlock < p)
            nextBlock = text.find("/*", p);
        if (nextLine != std::string::npos && nextLine < p)
            nextLine = text.find("//", p);
    }
    out.append(text, p, std::string::npos);
    text.swap(out);
    // The dump is truncated for each file, included ones too, so it ends up holding the text
    // stripped last.
    if (g_dumpEnabled) {
        std::ofstream dump(localPath(kDumpFile), std::ios::out | std::ios::trunc | std::ios::binary);
        if (dump)
            dump << text;
    }
    return true;
}

std::string CTblParse::newlinesOf(const std::string &removed)
{
    return std::string(size_t(std::count(removed.begin(), removed.end(), '\n')), '\n');
}

// `position` must point just behind the '#'. The text up to the second quote has to match as a
// whole: `include "regs/a.tbl"` gives "regs/a.tbl", while any other directive gives an empty
// string.
std::string CTblParse::expandInclude(const std::string &text, size_t &position)
{
    static const CRegex include("#?\\s*include\\s*\"\\s*([^\"]+)\\s*\"");
    const size_t first = text.find('"', position);
    if (first == std::string::npos)
        return std::string();
    const size_t second = text.find('"', first + 1);
    if (second == std::string::npos)
        return std::string();
    std::vector<std::string> caps;
    if (!include.fullMatch(text.substr(position, second + 1 - position), &caps))
        return std::string();
    return caps[1];
}

// The command joins the list at once, so `parse` can delete it if a later statement fails. It gets
// the current interface and callback here; `setIo` updates the interface afterwards.
bool CTblParse::makeCommand(const std::string &statement, const char *file, uint32_t line,
                            CommandList &list)
{
    CIoCommand *command =
        CIoCommand::createCommand(statement, m_io, file, line, m_reportCallback, this);
    if (command == nullptr) {
        m_errorText = "Unknown '" + std::to_string(line) + ":" + statement + "'";
        return false;
    }
    list.push_back(command);
    return true;
}

bool CTblParse::tokenize(const char *file, const std::string &text, CommandList &list)
{
    static const CRegex folderOf("^(.*)[\\\\\\/]+[^\\\\\\/]+$");
    static const CRegex driveLetter("^\\w:[\\\\\\/]+.*$");
    Delimiters delimiters(text);
    std::vector<std::string> caps;
    // For "dir/a.tbl" this is "dir/". A file name without a folder gives an empty string, and
    // includes then resolve against the working folder.
    const std::string folder = folderOf.fullMatch(file, &caps) ? caps[1] + "/" : std::string();

    size_t start = 0;
    size_t pos = 0;
    uint32_t line = 0;
    char c = delimiters.next(pos, line);
    bool endedInDirective = false;
    while (c != 0) {
        if (c == '#') {
            // `c` stays '#', while `pos` moves to the next delimiter, which ends the directive
            // whichever character it is.
            start = pos + 1;
            if (delimiters.next(pos, line) == 0) {
                // The directive runs to the end of the text.
                pos = text.size();
                endedInDirective = true;
            }
        }
        const std::string segment = trimmed(text, start, pos);
        // Blank lines and empty statements produce nothing, but a brace becomes a command even
        // with no text before it.
        if (!segment.empty() || c == '{' || c == '}') {
            switch (c) {
            case ';':
            case '\n':
                if (!makeCommand(segment, file, line, list))
                    return false;
                break;
            case '{':
            case '}':
                // Text before a brace becomes its own command first: "X {" gives X and then "{".
                // `parseBlocks` depends on this, as it expects a block right behind its command.
                if (!segment.empty() && !makeCommand(segment, file, line, list))
                    return false;
                if (!makeCommand(c == '{' ? "{" : "}", file, line, list))
                    return false;
                break;
            case '#': {
                size_t at = start;
                const std::string name = expandInclude(text, at);
                // A directive that is not an include is passed over without an error.
                if (name.empty())
                    break;
                // Absolute paths are taken as they are; others are relative to the folder of the
                // including file.
                const std::string path =
                    name[0] == '/' || driveLetter.fullMatch(name) ? name : folder + name;
                // This limit also ends a file that includes itself, directly or through others.
                if (m_includeDepth >= kMaxIncludeDepth) {
                    m_errorText = "Include too deep '" + path + "'";
                    return false;
                }
                ++m_includeDepth;
                // The included commands land at the position of the directive, so later indices
                // already count them.
                const bool ok = preProcess(path.c_str(), list);
                --m_includeDepth;
                if (!ok)
                    return false;
                break;
            }
            default:
                break;
            }
        }
        if (endedInDirective)
            return true;
        start = pos + 1;
        c = delimiters.next(pos, line);
    }
    // A last statement without ';' or line end, on the last line.
    if (start < text.size()) {
        const std::string segment = trimmed(text, start, text.size());
        if (!segment.empty()) {
            const uint32_t lastLine = 1 + uint32_t(std::count(text.begin(), text.end(), '\n'));
            return makeCommand(segment, file, lastLine, list);
        }
    }
    return true;
}

// A stack pairs each "}" with the latest open "{", and both get the other's index. For "{", "{",
// "}", "}" the pairs are 1 with 2 and 0 with 3. A surplus brace of either kind fails the parse.
bool CTblParse::matchBraces(CommandList &list)
{
    std::vector<size_t> open;
    for (size_t i = 0; i < list.size(); ++i) {
        if (list[i]->m_content == "{") {
            open.push_back(i);
        } else if (list[i]->m_content == "}") {
            if (open.empty())
                return false;
            const size_t j = open.back();
            open.pop_back();
            CNopCommand *first = nopAt(list, j);
            CNopCommand *second = nopAt(list, i);
            if (first == nullptr || second == nullptr)
                return false;
            first->m_target = int32_t(i);
            second->m_target = int32_t(j);
        }
    }
    return open.empty();
}

// Checks the layout "{ ... } else { ... }" starting at `index`. The else block is required, and
// "else" is accepted in any case.
bool CTblParse::parseElse(CommandList &list, size_t index)
{
    size_t close = 0;
    size_t elseClose = 0;
    if (!blockAt(list, index, &close) || close + 1 >= list.size()
        || QString::fromStdString(list[close + 1]->m_content)
                   .compare(QLatin1String("else"), Qt::CaseInsensitive)
               != 0
        || !blockAt(list, close + 2, &elseClose))
        return false;
    return true;
}

bool CTblParse::parseBlocks(CommandList &list)
{
    for (size_t i = 0; i < list.size(); ++i) {
        CIoCommand *command = list[i];
        if (auto *repeat = dynamic_cast<CRepeatCommand *>(command)) {
            size_t close = 0;
            if (!blockAt(list, i + 1, &close))
                return false;
            // With a repeat at 2 and its block from 3 to 6, the repeat's target is 7, behind the
            // block, and the "}" at 6 becomes a jump back to 2.
            repeat->m_target = int32_t(close + 1);
            closeWithJump(*this, list, close, int32_t(i));
        } else if (dynamic_cast<CCheckEQCommand *>(command)
                   || dynamic_cast<CCheckNEQCommand *>(command)
                   || dynamic_cast<CCheckBitCommand *>(command)) {
            if (!parseElse(list, i + 1))
                return false;
            size_t close = 0;
            size_t elseClose = 0;
            // The results need no test, since `parseElse` has just accepted both blocks.
            blockAt(list, i + 1, &close);
            blockAt(list, close + 2, &elseClose);
            // Example: a check at 0, its block from 1 to 3, "else" at 4 and the else block from 5
            // to 7. The check's target is 4, and the "}" at 3 becomes a jump to 7, past the else
            // branch.
            static_cast<CNopCommand *>(command)->m_target = int32_t(close + 1);
            closeWithJump(*this, list, close, int32_t(elseClose));
        } else if (auto *jump = dynamic_cast<CJumpCommand *>(command)) {
            if (jump->m_closesBlock)
                continue;
            size_t loop = 0;
            size_t loopEnd = 0;
            CRepeatCommand *repeat = enclosingLoop(list, i, &loop, &loopEnd);
            // A break or continue outside every loop would jump to the file's first command.
            if (repeat == nullptr)
                return false;
            // A continue goes back to the repeat command itself; a break goes behind the loop's
            // "}" and also remembers which loop it leaves.
            if (jump->isContinue()) {
                jump->m_target = int32_t(loop);
            } else {
                jump->m_target = int32_t(loopEnd + 1);
                jump->m_loop = repeat;
            }
        }
    }
    return true;
}

void CTblParse::splitStatements(const std::string &text)
{
    static const CRegex statement("\\s*([^;]*);\\s*");
    // The added ";" lets a last statement without one match too: "a;b" gives a and b. Empty
    // matches are dropped.
    const std::string subject = text + ";";
    size_t offset = 0;
    std::vector<std::string> caps;
    while (statement.consume(subject, offset, &caps)) {
        if (!caps[1].empty())
            m_statements.push_back(caps[1]);
    }
}

// Commands hold their own interface pointer, so those already parsed must be updated along with
// the one used for new commands.
void CTblParse::setIo(CIoBase *io)
{
    m_io = io;
    for (CommandList &list : m_blocks)
        for (CIoCommand *command : list)
            command->setIo(io);
}

// Runs the blocks in the order they were parsed. Return codes are indices within the current
// block, so a jump cannot reach another one.
bool CTblParse::execute(AArray &vars, AArray &results)
{
    if (m_io == nullptr)
        return false;
    m_progress = 0.0f;
    const float step = m_commandCount == 0 ? 1.0f : 1.0f / float(m_commandCount);
    size_t done = 0;
    for (CommandList &list : m_blocks) {
        size_t i = 0;
        while (i < list.size()) {
            // The maximum keeps progress from falling when a loop jumps back. With blocks of 2 and
            // 3 commands the step is 0.2, and the second command of the second block gives (2 + 1
            // + 1) * 0.2 = 0.8.
            m_progress = std::max(m_progress, float(done + i + 1) * step);
            const int32_t r = list[i]->execute(vars, results);
            if (r < -1)
                return false;
            // An index equal to the block's size ends this block, and the next one starts.
            i = r == -1 ? i + 1 : size_t(r);
        }
        done += list.size();
    }
    return true;
}

// Lists handed out by `load` hold the same pointers and must not be used after this.
// `m_statements` is left as it is.
void CTblParse::clear()
{
    for (CommandList &list : m_blocks)
        for (CIoCommand *command : list)
            delete command;
    m_blocks.clear();
    m_files.clear();
    // The count goes with the blocks, or the progress of a later run would never reach 1.
    m_commandCount = 0;
}
