#pragma once
// Base of the chip's text consoles: a command line goes out as text, the answer is read until
// the console's prompt or a pattern shows up, and the numbers are taken out of it with regular
// expressions. Subclasses set the prompt and speak their console's commands on top.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "base/regex.h"
#include "protocol/protocol.h"

class CStreamProtocol : public CProtocol {
public:
    explicit CStreamProtocol(CPort *port);
    ~CStreamProtocol() override;

    // Up to try_count attempts of purge, send and getResponse with timeout x 80 ms each. An
    // empty prompt pattern waits for m_prompt. openEnded: the pattern ends in a number of open
    // length, so a match at the very end of what was read counts only once a further short
    // read brings nothing (or at the time-out).
    virtual bool SendAndAcceptBytes(const std::string &command, std::string &answer,
                                    const std::string &prompt, bool openEnded = false);
    // The same with a pattern compiled by the caller (fixed patterns are compiled once).
    bool SendAndAcceptBytes(const std::string &command, std::string &answer, const CRegex &prompt,
                            bool openEnded = false);

    // Reads into answer until the prompt pattern (caseless, dot-all) matches, or m_prompt shows
    // up (caseless) when the pattern is empty. At least one read, also with a time-out of 0.
    bool getResponse(std::string &answer, int32_t timeoutMs, const std::string &prompt,
                     bool openEnded = false);
    bool getResponse(std::string &answer, int32_t timeoutMs, const CRegex &prompt,
                     bool openEnded = false);

    // Reads until the pattern (caseless) matches; captures 0, 1 or 2 are read into words (may
    // be null) with strToUInt. Any other count throws "not implement".
    bool waitForMatch(const std::string &pattern, uint32_t *words, uint32_t captures,
                      int32_t timeoutMs, bool openEnded = false);
    bool waitForMatch(const CRegex &pattern, uint32_t *words, uint32_t captures, int32_t timeoutMs,
                      bool openEnded = false);

    // Searches the line pattern (two groups: words 0 and 1), then the item pattern again and
    // again from the end of the last match (words 2 on); every capture is read as hexadecimal.
    // capacity is the number of words the array holds.
    bool parseResponse(const std::string &answer, const std::string &linePattern,
                       const std::string &itemPattern, uint32_t *words, size_t capacity);
    bool parseResponse(const std::string &answer, const std::string &linePattern, uint32_t *words,
                       size_t capacity);
    bool parseResponse(const std::string &answer, const CRegex &linePattern,
                       const CRegex *itemPattern, uint32_t *words, size_t capacity);

    // The answer of the most recent exchange of any console of the process.
    static std::string lastResponse();
    static void setLastResponse(const std::string &text);

    // The console's own prompt; the subclass constructors set it.
    std::string m_prompt;

protected:
    // m_prompt compiled as a pattern (caseless), compiled again only when m_prompt changed.
    const CRegex &promptRegex();
    // try_count read as a signed number: 0 or less makes no attempt.
    int32_t tryCount() const { return static_cast<int32_t>(m_tryCount); }
    // The port's wait for data before each read.
    void waitForInput();

private:
    bool readUntil(std::string &answer, int32_t timeoutMs, const CRegex *prompt, bool openEnded);

    std::unique_ptr<CRegex> m_promptRegex;
};

// Big-endian words in a caller's buffer of `length` bytes: a word the buffer ends inside is
// read with zeros for the missing bytes and stored only up to the buffer's end.
uint32_t consoleWordAt(const void *buffer, uint32_t length, uint32_t index);
void consolePutWord(void *buffer, uint32_t length, uint32_t index, uint32_t value);
// Lower-case hexadecimal, zero-filled to `digits`.
std::string consoleHex(uint32_t value, int digits = 0);
// Prints "<operation><line><text>" and a line end to the standard output stream.
void consolePrint(const char *operation, int line, const std::string &text);
