#pragma once
// Byte strings written as hex text ("18 06 00 00"), for tables of expected frames.
#include <string>

namespace kvx::sim {

// Bytes of blank-separated hex pairs; blanks are optional.
inline std::string hexBytes(const std::string &text)
{
    std::string out;
    int high = -1;
    for (char c : text) {
        int v = c >= '0' && c <= '9'   ? c - '0'
                : c >= 'A' && c <= 'F' ? c - 'A' + 10
                : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                       : -1;
        if (v < 0)
            continue;
        if (high < 0) {
            high = v;
        } else {
            out += char(high * 16 + v);
            high = -1;
        }
    }
    return out;
}

// Upper-case hex pairs separated by blanks.
inline std::string hexText(const std::string &bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : bytes) {
        if (!out.empty())
            out += ' ';
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

}  // namespace kvx::sim
