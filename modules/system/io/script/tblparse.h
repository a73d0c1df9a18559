#pragma once
// Parser of register scripts: reads a script file, expands its includes, strips comments, cuts
// the text into statements, has the factory make a command of each, pairs the braces and
// resolves the jumps of loops, checks, break and continue. It owns every command it makes and
// keeps what the commands share while they run (progress, saved chip status, output file).
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "base/aarray.h"
#include "facade/iobase.h"

class CIoCommand;

class CTblParse {
public:
    typedef std::vector<CIoCommand *> CommandList;

    // Reads a whole file; false when it cannot be opened. Replaceable, so that a test or a fuzz
    // target can serve script files from memory.
    typedef bool (*ReadFunction)(const std::string &path, std::string &text);
    // Installs a reader; null restores the file system's. Returns the previous one.
    static ReadFunction setReadFunction(ReadFunction function);

    // The diagnostic dump of each stripped text to "d:\test.txt"; process-wide, off by default.
    static void setDumpEnabled(bool on);
    static bool dumpEnabled();

    // The deepest include nesting; the parsed file is depth 0.
    static constexpr int kMaxIncludeDepth = 64;

    explicit CTblParse(const std::string &text = std::string());
    virtual ~CTblParse();
    CTblParse(const CTblParse &) = delete;
    CTblParse &operator=(const CTblParse &) = delete;

    // Parses one file and appends its commands as a new block; a failure adds nothing.
    bool parse(const char *file);
    bool preProcess(const char *file, CommandList &list);
    bool tokenize(const char *file, const std::string &text, CommandList &list);
    bool readFile(const std::string &path, std::string &text);
    bool stripComments(std::string &text);
    static std::string newlinesOf(const std::string &removed);
    static std::string expandInclude(const std::string &text, size_t &position);
    bool matchBraces(CommandList &list);
    bool parseBlocks(CommandList &list);
    bool parseElse(CommandList &list, size_t index);
    void splitStatements(const std::string &text);
    void setIo(CIoBase *io);
    // Runs every block in order; false without a facade or when a command fails.
    bool execute(AArray &vars, AArray &results);
    void clear();

    FILE *m_outFile = nullptr;
    float m_progress = 0.0f;
    int32_t m_savedChipStatus = 0;
    std::string m_errorText;
    std::vector<CommandList> m_blocks;
    std::vector<std::string> m_files;
    int32_t m_commandCount = 0;
    TblReportCallback m_reportCallback = nullptr;
    std::vector<std::string> m_statements;
    CIoBase *m_io = nullptr;

private:
    bool makeCommand(const std::string &statement, const char *file, uint32_t line,
                     CommandList &list);

    int m_includeDepth = 0;
};
