#pragma once
// Free functions on C strings and file paths.
//
// The functions that return text write it into one 256-byte buffer per thread and return a
// pointer into it: the next text function called on the same thread overwrites the result, so
// callers copy it first. A result holds at most 255 characters. Paths must not be null.

bool fileExists(const char *path);
// True when the file opens for reading; a folder is not readable.
bool fileReadable(const char *path);
bool fileExistsUnreadable(const char *path);

// Text after the last '.' of the whole path; the whole path when it holds no '.'.
const char *fileExtension(const char *path);
// Text before the last '/' or '\\'; empty without a separator or when it is the first character.
const char *fileDirName(const char *path);
// Text after the last '/' or '\\'; the whole path when it holds no separator.
const char *fileBaseName(const char *path);

// Decimal, or hexadecimal after "0x"/"0X"; stops at the first non-digit, wraps on overflow.
unsigned int strToUInt(const char *text);
// Decimal digits, or "0x" and lower-case hexadecimal digits.
const char *uintToStr(unsigned int value, bool hex);
const char *strToUpper(const char *text);
const char *strToLower(const char *text);
// True for a decimal or "0x" hexadecimal text; the empty text and "0x" alone count as numbers.
bool isNumberText(const char *text);

// Bits low to high (inclusive) of value, shifted down to bit 0.
unsigned int bitField(unsigned int value, int low, int high);
// Writes field into bits low to high of *word and returns the new word. The field is not cut to
// the width of the range.
unsigned int setBitField(unsigned int *word, unsigned int field, int low, int high);
