// HTML export of a trace log: entries become a bold title and a coloured hex block, every other
// line a plain paragraph.
#include <charconv>
#include <vector>

#include "base/iorecorder.h"
#include "base/regex.h"
#include "base/utils.h"

namespace {

struct HtmlEntry {
    std::string name;  // empty for a plain line
    double ms = 0.0;
    std::string data;
};

const CRegex &headerPattern()
{
    static const CRegex pattern("^\\s*([A-Za-z]+)[^A-Za-z0-9\\.]+(\\d+\\.+\\d+|\\d+)\\s+ms");
    return pattern;
}

const CRegex &dumpPattern()
{
    static const CRegex pattern("^\\s*([A-Fa-f0-9]{2})");
    return pattern;
}

// A dump line as data: cut at the first tab at index 2 or later, drop the first remaining tab
// and the trailing blanks.
std::string dumpData(std::string line)
{
    const size_t cut = line.find('\t', 2);
    if (cut != std::string::npos)
        line.erase(cut);
    const size_t tab = line.find('\t');
    if (tab != std::string::npos)
        line.erase(tab, 1);
    const size_t last = line.find_last_not_of(' ');
    line.erase(last == std::string::npos ? 0 : last + 1);
    return line;
}

// Decimal number text, read independently of the process locale ("1..5" reads as 1).
double parseMs(const std::string &text)
{
    double value = 0.0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

}  // namespace

std::string CIoRecorder::htmlFileNameFor(const std::string &logFileName)
{
    const size_t sep = logFileName.find_last_of("/\\");
    if (sep == std::string::npos)
        return logFileName + ".html";
    return logFileName.substr(0, sep) + "/" + logFileName.substr(sep + 1) + ".html";
}

bool CIoRecorder::exportHtml()
{
    std::ifstream log(m_logFileName, std::ios::in | std::ios::binary);
    if (m_logFileName.empty() || !log.is_open())
        return false;

    std::vector<HtmlEntry> entries;
    std::vector<std::string> captures;
    std::string line;
    while (std::getline(log, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty())
            continue;
        if (headerPattern().partialMatch(line, &captures)) {
            const double ms = parseMs(captures[2]);
            if (!entries.empty() && entries.back().name == captures[1])
                entries.back().ms += ms;
            else
                entries.push_back(HtmlEntry{captures[1], ms, std::string()});
        } else if (dumpPattern().partialMatch(line)) {
            if (entries.empty())
                continue;
            entries.back().data += dumpData(line);
            entries.back().data += ' ';
        } else {
            entries.push_back(HtmlEntry{std::string(), 0.0, line + " "});
        }
    }
    log.close();

    writeHtmlHeader(htmlFileNameFor(m_logFileName));
    std::string block;
    for (const HtmlEntry &entry : entries) {
        if (entry.name.empty()) {
            htmlPlainLine(entry.data);
        } else {
            htmlBoldLine(entry.name + ":" + kvxFormatG(entry.ms));
            renderHexLine(block, entry.data);
            htmlDataLine(block, entry.name == "Answer");
        }
    }
    writeHtmlFooter();
    return true;
}

void CIoRecorder::writeHtmlHeader(const std::string &htmlFileName)
{
    m_htmlFileName = htmlFileName;
    if (!m_htmlStream.is_open())
        m_htmlStream.open(htmlFileName, std::ios::out | std::ios::trunc | std::ios::binary);
    if (!m_htmlStream.is_open())
        return;
    m_htmlStream << "<html>"
                 << "<head>\n"
                 << "<meta HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; CHARSET=UTF-8\">"
                 << "</head><body><!--StartFragment --><PRE><CODE>\n";
    m_htmlStream.flush();
}

void CIoRecorder::writeHtmlFooter()
{
    if (!m_htmlStream.is_open())
        return;
    m_htmlStream << "</CODE></PRE></body></html>";
    m_htmlStream.close();
    m_htmlStream.clear();
}

void CIoRecorder::writeParagraph(const char *open, const std::string &text, const char *close)
{
    if (!m_htmlStream.is_open())
        return;
    std::string escaped = text;
    htmlEscape(escaped);
    m_htmlStream << open << escaped << close;
    m_htmlStream.flush();
}

void CIoRecorder::htmlPlainLine(const std::string &text)
{
    writeParagraph("<P><FONT face=\"Courier New\" color=\"#000000\">", text, "</FONT></P>\n");
}

void CIoRecorder::htmlBoldLine(const std::string &text)
{
    writeParagraph("<P><FONT face=\"Courier New\" color=\"#000000\"><B>", text,
                   "</B></FONT></P>\n");
}

void CIoRecorder::htmlDataLine(const std::string &text, bool answer)
{
    writeParagraph(answer ? "<P><FONT face=\"Courier New\" color=\"#0000ff\">"
                          : "<P><FONT face=\"Courier New\" color=\"#ff0000\">",
                   text, "</FONT></P>\n");
}

void CIoRecorder::renderHexLine(std::string &out, const std::string &data)
{
    out.clear();
    if (data.empty())
        return;
    std::string text = data;
    if (text.back() != ' ')
        text += ' ';
    std::string chars;
    size_t count = 0;
    size_t start = 0;
    for (size_t blank = text.find(' '); blank != std::string::npos;
         start = blank + 1, blank = text.find(' ', start)) {
        const std::string token = text.substr(start, blank - start);
        out += token;
        out += ' ';
        const std::string hex = "0x" + token;
        chars += printableChar(static_cast<unsigned char>(strToUInt(hex.c_str()) & 0xFF));
        if (++count % 16 == 0) {
            out += '\t';
            out += chars;
            out += '\n';
            chars.clear();
        }
    }
    if (count % 16 != 0) {
        for (size_t missing = 16 - count % 16; missing > 0; --missing) {
            out += "   ";
            chars += ' ';
        }
        out += '\t';
        out += chars;
        out += '\n';
    }
}

void CIoRecorder::htmlEscape(std::string &text)
{
    text = replaceAll(text, "&", "&amp;");
    text = replaceAll(text, "\"", "&quot;");
    text = replaceAll(text, ">", "&gt;");
    text = replaceAll(text, "<", "&lt;");
}

std::string CIoRecorder::replaceAll(const std::string &text, const std::string &search,
                                    const std::string &replacement)
{
    // The text counts up to its first NUL byte.
    std::string result(text.c_str());
    if (search.empty())
        return result;
    for (size_t at = result.find(search); at != std::string::npos;
         at = result.find(search, at + replacement.size())) {
        result.replace(at, search.size(), replacement);
    }
    return result;
}
