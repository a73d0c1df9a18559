#pragma once
// IO trace: request and answer entries with timing and hex dumps, and tagged text lines, printed
// to the standard output stream one flushed line at a time. One recorder serves the process.
#include <cstdint>
#include <fstream>
#include <string>

class CIoRecorder {
public:
    explicit CIoRecorder(const char *logFileName = nullptr);
    ~CIoRecorder();
    CIoRecorder(const CIoRecorder &) = delete;
    CIoRecorder &operator=(const CIoRecorder &) = delete;

    // Takes the log file name (when not null), resets both times and prints the start banner.
    void startRecording(const char *logFileName, bool flag);
    void stopRecording();
    // One entry: header line with the times, then the dump. direction 0 = request.
    void recordData(const char *data, uint32_t length, unsigned char direction);
    // One text line; a leading 'X'/'x' is tagged "Error:", '!' "Warning:", '-' is dropped.
    void logText(const std::string &text, bool flag = false);
    // One text line with the signed decimal value (no tags apply).
    void logNumber(int32_t value);
    // Reads the log file back and writes it as an HTML page next to it.
    bool exportHtml();

    const std::string &logFileName() const { return m_logFileName; }

    // Milliseconds from the high-resolution counter (arbitrary origin).
    static double nowMs();
    double elapsedMs() const;
    static char printableChar(unsigned char c);

    // Helpers of the HTML export.
    void writeHtmlHeader(const std::string &htmlFileName);
    void writeHtmlFooter();
    void htmlPlainLine(const std::string &text);
    void htmlBoldLine(const std::string &text);
    void htmlDataLine(const std::string &text, bool answer);
    static void renderHexLine(std::string &out, const std::string &data);
    static void htmlEscape(std::string &text);
    static std::string replaceAll(const std::string &text, const std::string &search,
                                  const std::string &replacement);
    // The page written for a log file: "<dir>/<base>.html", or "<name>.html" for a bare name.
    static std::string htmlFileNameFor(const std::string &logFileName);

private:
    void printLine(const std::string &payload);
    void writeParagraph(const char *open, const std::string &text, const char *close);

    std::string m_htmlFileName;
    std::ofstream m_htmlStream;
    std::string m_logFileName;
    double m_lastMs = 0.0;
    double m_startMs = 0.0;
};

// The process's one recorder; never destroyed, so ports may log until the process ends.
extern CIoRecorder &g_ioRecorder;

// Number text like a standard stream prints a double by default ("%g"), independent of locale.
std::string kvxFormatG(double value);
