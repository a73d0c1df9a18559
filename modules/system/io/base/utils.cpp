#include "base/utils.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace {

constexpr size_t kBufferSize = 256;

char *resultBuffer()
{
    static thread_local char buffer[kBufferSize];
    return buffer;
}

// Copies length bytes of text (cut to 255) into the result buffer. The text may be an earlier
// result that lies in the buffer itself.
const char *storeResult(const char *text, size_t length)
{
    char *buffer = resultBuffer();
    if (length > kBufferSize - 1)
        length = kBufferSize - 1;
    std::memmove(buffer, text, length);
    buffer[length] = '\0';
    return buffer;
}

const char *lastSeparator(const char *path)
{
    const char *slash = std::strrchr(path, '/');
    const char *backslash = std::strrchr(path, '\\');
    return slash > backslash ? slash : backslash;
}

char foldLower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

char foldUpper(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }

bool hasHexPrefix(const char *text) { return text[0] == '0' && (text[1] == 'x' || text[1] == 'X'); }

template <char (*Fold)(char)>
const char *foldCase(const char *text)
{
    char *buffer = resultBuffer();
    size_t i = 0;
    for (; text[i] != '\0' && i < kBufferSize - 1; ++i)
        buffer[i] = Fold(text[i]);
    buffer[i] = '\0';
    return buffer;
}

// Mask of the bits low to high after clamping; 0 when the range is empty.
unsigned int fieldMask(int &low, int high)
{
    if (low < 0)
        low = 0;
    if (low > 31)
        low = 31;
    if (high < 0)
        high = 0;
    if (high > 31)
        high = 31;
    if (high < low)
        return 0;
    const unsigned int upTo = high == 31 ? ~0u : (1u << (high + 1)) - 1u;
    return upTo & ~((1u << low) - 1u);
}

}  // namespace

bool fileExists(const char *path)
{
    std::error_code ec;
    return std::filesystem::exists(std::filesystem::path(path), ec);
}

bool fileReadable(const char *path)
{
    // fopen succeeds on a folder here, so test for one first.
    std::error_code ec;
    if (std::filesystem::is_directory(std::filesystem::path(path), ec))
        return false;
    FILE *file = std::fopen(path, "r");
    if (!file)
        return false;
    std::fclose(file);
    return true;
}

bool fileExistsUnreadable(const char *path) { return fileExists(path) && !fileReadable(path); }

const char *fileExtension(const char *path)
{
    const char *dot = std::strrchr(path, '.');
    const char *start = dot ? dot + 1 : path;
    return storeResult(start, std::strlen(start));
}

const char *fileDirName(const char *path)
{
    const char *separator = lastSeparator(path);
    if (!separator)
        return storeResult(path, 0);
    return storeResult(path, size_t(separator - path));
}

const char *fileBaseName(const char *path)
{
    const char *separator = lastSeparator(path);
    const char *start = separator ? separator + 1 : path;
    return storeResult(start, std::strlen(start));
}

unsigned int strToUInt(const char *text)
{
    unsigned int base = 10;
    if (hasHexPrefix(text)) {
        base = 16;
        text += 2;
    }
    unsigned int value = 0;
    for (; *text != '\0'; ++text) {
        const char c = foldLower(*text);
        unsigned int digit;
        if (c >= '0' && c <= '9')
            digit = unsigned(c - '0');
        else if (base == 16 && c >= 'a' && c <= 'f')
            digit = unsigned(c - 'a' + 10);
        else
            break;
        value = value * base + digit;
    }
    return value;
}

const char *uintToStr(unsigned int value, bool hex)
{
    static const char digits[] = "0123456789abcdef";
    const unsigned int base = hex ? 16 : 10;
    char text[16];
    char *end = text + sizeof text;
    char *p = end;
    do {
        *--p = digits[value % base];
        value /= base;
    } while (value != 0);
    if (hex) {
        *--p = 'x';
        *--p = '0';
    }
    return storeResult(p, size_t(end - p));
}

const char *strToUpper(const char *text) { return foldCase<foldUpper>(text); }

const char *strToLower(const char *text) { return foldCase<foldLower>(text); }

bool isNumberText(const char *text)
{
    if (hasHexPrefix(text)) {
        for (const char *p = text + 2; *p != '\0'; ++p) {
            const char c = foldLower(*p);
            if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
                return false;
        }
        return true;
    }
    for (const char *p = text; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9')
            return false;
    }
    return true;
}

unsigned int bitField(unsigned int value, int low, int high)
{
    const unsigned int mask = fieldMask(low, high);
    return (value & mask) >> low;
}

unsigned int setBitField(unsigned int *word, unsigned int field, int low, int high)
{
    const unsigned int mask = fieldMask(low, high);
    if (mask == 0)
        return 0;
    *word = (*word & ~mask) | (field << low);
    return *word;
}
