#include "facade/iobase.h"

#include <cstring>

CIoBase::CIoBase(const char *name) : m_name(name ? name : "") {}

CIoBase::~CIoBase() = default;

void CIoBase::copyText(const std::string &text, char *buffer, size_t size)
{
    if (!buffer || size == 0)
        return;
    const size_t n = text.size() < size - 1 ? text.size() : size - 1;
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
}

void CIoBase::copyLastError(char *buffer, size_t size, bool verbose)
{
    if (!buffer || size == 0)
        return;
    copyText(getLastError(verbose), buffer, size);
}
