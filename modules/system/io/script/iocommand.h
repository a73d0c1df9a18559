#pragma once
// Register-script commands. Every statement of a script becomes one object of a class derived
// from CIoCommand; its parser (CTblParse) owns it and runs it against the IO facade. A command's
// execute answers -1 (go on), an index of its file's command list (jump) or an error code below
// -1 (stop). The factory createCommand is the language's keyword table.
#include <cstdint>
#include <string>
#include <vector>

#include "base/aarray.h"
#include "facade/iobase.h"

class CTblParse;

// Error codes of the commands (errorText gives their messages).
enum EIoCommandError : int32_t {
    IOCMD_NO_PROTOCOL = -2048,
    IOCMD_BAD_PARAMETERS = -2047,
    IOCMD_NO_CONFIG = -2046,
    IOCMD_NO_ADDRESS_BITS = -2045,
    IOCMD_NO_DATA_BITS = -2044,
    IOCMD_ACCESS_FAILED = -2043,
    IOCMD_OPEN_FILE_FAILED = -2042,
    IOCMD_NO_OPEN_FILE = -2041,
    IOCMD_CHILD_FAILED = -2040,
    IOCMD_NO_UART = -2039,
    IOCMD_NO_ACK = -2038,
    IOCMD_NO_SET_STATUS = -2037,
};

// Width codes of the commands' register accesses: 'D' 32-bit address and data, 'A' 32-bit
// address and 8-bit data, '#' which the facade's burst operations read as 'D'.
constexpr EAccessWidth kWidthD = ACCESS_WIDTH_DEFAULT;
constexpr EAccessWidth kWidthA = EAccessWidth(0x41);
constexpr EAccessWidth kWidthHash = EAccessWidth(0x23);

class CIoCommand {
public:
    CIoCommand() = default;
    virtual ~CIoCommand();
    CIoCommand(const CIoCommand &) = delete;
    CIoCommand &operator=(const CIoCommand &) = delete;

    // The command's work; vars and results are the run variables shared by every command.
    virtual int32_t execute(AArray &vars, AArray &results) = 0;
    // Reserved; nothing depends on it.
    virtual int reserved() { return 0; }

    void setIo(CIoBase *io) { m_io = io; }
    uint32_t type() const { return m_type; }

    // Sets the argument items and remembers, once, which of them are argv["KEY"] references, so
    // that a run looks nothing up by pattern.
    void setArgs(const AArray &items);

    // The argument items of the text inside a statement's parentheses: cut at commas outside
    // double quotes; a quoted piece, an argv reference or a one-character piece is one item as
    // it stands, any other piece gives the numbers found in it.
    static AArray parseArguments(const std::string &text);
    // The items with argv references replaced by the text of vars["argv"][KEY]; an empty list
    // when a referenced key is missing or holds a table.
    AArray evalArguments(const AArray &vars) const;
    // The items, evaluated as evalArguments does, as numbers: their count when there are at
    // most maxCount and each is a number text, else -1. Items without argv references are
    // read once, when they are set.
    int numberArgs(const AArray &vars, uint32_t *values, int maxCount) const;
    // KEY of name["KEY"] anywhere in text; empty when there is none.
    static std::string matchSubscript(const std::string &text, const std::string &name);
    static std::string errorText(int32_t code);

    AArray resultMap() const;
    std::string resultText() const;
    std::string traceText() const;

    // Bits lo to hi set, the two bit numbers in either order, each at most 31.
    static uint32_t bitMask(uint32_t a, uint32_t b);
    // a becomes the larger bit number, b the smaller, each at most 31.
    static void orderBits(uint32_t &a, uint32_t &b);

    // Makes the command of one statement, or null when the statement has no command's shape or
    // its keyword is not in the table (or its class is not built).
    static CIoCommand *createCommand(const std::string &statement, CIoBase *io,
                                     const std::string &file, uint32_t line,
                                     TblReportCallback report, CTblParse *owner);

    std::string m_file;
    uint32_t m_line = 0;
    std::string m_content;
    AArray m_args;
    std::string m_returnName;
    CTblParse *m_owner = nullptr;
    CIoBase *m_io = nullptr;
    TblReportCallback m_trace = nullptr;
    std::string m_traceSuffix;
    std::string m_result;
    int32_t m_code = -1;
    uint32_t m_type = 0;

    // The text between the first and the last double quote of an item that is, blanks around
    // it aside, one quoted text (the pattern \s*"(.*)"\s*, matched whole, '.' crossing lines).
    static bool quotedText(const std::string &item, std::string *text);
    // The numeric items: true when there are exactly `count` and each is a number text.
    static bool numberItems(const AArray &items, int count, uint32_t *values);

protected:
    // Ends an execute: keeps the code, reports the result when a trace callback is set.
    int32_t finish(int32_t code);

private:
    std::vector<std::string> m_argvKeys;  // per item: the KEY of its argv reference, or empty
    bool m_hasArgv = false;               // some item is an argv reference
    bool m_allNumbers = false;            // every item is a number text
    std::vector<uint32_t> m_numbers;      // the items' values, when they are all numbers
};

// One row of the keyword table: the keyword (compared without regard to case), the class that
// serves it, the type code (width << 8 OR operation) and the maker. A row without a maker names a
// keyword whose class is not built: it makes no command.
struct IoCommandRow {
    const char *keyword;
    const char *className;
    uint32_t type;
    CIoCommand *(*make)();
};
// The keyword table, in the order the factory compares.
const std::vector<IoCommandRow> &ioCommandTable();
