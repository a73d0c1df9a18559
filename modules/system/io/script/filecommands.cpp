#include "script/filecommands.h"

#include <cstdio>
#include <memory>
#include <new>
#include <vector>

#include "base/regex.h"
#include "base/utils.h"
#include "script/tblparse.h"

namespace {

// The most bytes one memory transfer moves: its buffer is allocated whole.
constexpr uint64_t kMaxTransferBytes = uint64_t(256) << 20;
// WriteFile children that are WriteFile commands again (through argv) nest at most this deep.
constexpr int kMaxChildDepth = 16;

FILE *dataFile(const CIoCommand &command)
{
    return command.m_owner ? command.m_owner->m_outFile : nullptr;
}

// Appends bytes to the data file (which is open for appending).
void appendBytes(FILE *file, const void *bytes, size_t length)
{
    // A write may follow a read of the same stream only after a positioning call.
    std::fseek(file, 0, SEEK_END);
    if (length != 0)
        std::fwrite(bytes, 1, length, file);
}

// The checks of the two memory transfers (address, word count, piece size in words, file
// offset), in the order items, data file, facade; then their zeroed buffer of 4 x count + 1
// bytes. A piece size of 0 or a transfer above kMaxTransferBytes are wrong items.
int32_t prepareTransfer(const CIoCommand &command, const AArray &vars, uint32_t *v,
                        std::vector<uint8_t> &buffer)
{
    if (command.numberArgs(vars, v, 4) != 4 || v[2] == 0
        || uint64_t(v[1]) * 4 > kMaxTransferBytes)
        return IOCMD_BAD_PARAMETERS;
    if (!dataFile(command))
        return IOCMD_NO_OPEN_FILE;
    if (!command.m_io)
        return IOCMD_NO_PROTOCOL;
    try {
        buffer.assign(size_t(v[1]) * 4 + 1, 0);
    } catch (const std::bad_alloc &) {
        return IOCMD_BAD_PARAMETERS;
    }
    return -1;
}

// Runs `piece` over the count words in pieces of at most `size` words: (address, bytes,
// length); false at the first failing piece.
template <typename Piece>
bool inPieces(uint32_t address, uint32_t count, uint32_t size, uint8_t *buffer, Piece piece)
{
    for (uint32_t done = 0; done < count;) {
        const uint32_t n = count - done < size ? count - done : size;
        if (!piece(address + 4 * done, buffer + size_t(done) * 4, 4 * n))
            return false;
        done += n;
    }
    return true;
}

}  // namespace

int32_t COpenFileCommand::execute(AArray &vars, AArray &)
{
    const AArray items = evalArguments(vars);
    if (items.arraySize() != 1)
        return finish(IOCMD_BAD_PARAMETERS);
    // A name without blanks that starts with a letter (a drive letter too), '_' or '/' (an
    // absolute path), in double quotes; anything else leaves the name empty.
    static const CRegex pattern("\\s*\"\\s*([a-zA-Z_/]\\S*)\\s*\"\\s*");
    std::vector<std::string> caps;
    const std::string name =
        pattern.fullMatch(items.m_array[0].toStdString(), &caps) ? caps[1] : std::string();
    if (!m_owner)
        return finish(IOCMD_OPEN_FILE_FAILED);
    // The parser holds one data file: the one it holds is closed, not leaked.
    if (m_owner->m_outFile) {
        std::fclose(m_owner->m_outFile);
        m_owner->m_outFile = nullptr;
    }
    if (!name.empty())
        m_owner->m_outFile = std::fopen(name.c_str(), "a+");
    return finish(m_owner->m_outFile ? -1 : IOCMD_OPEN_FILE_FAILED);
}

int32_t CCloseFileCommand::execute(AArray &, AArray &)
{
    if (m_owner && m_owner->m_outFile) {
        std::fclose(m_owner->m_outFile);
        m_owner->m_outFile = nullptr;
    }
    return finish(-1);
}

int32_t CWriteFileCommand::execute(AArray &vars, AArray &results)
{
    static thread_local int depth = 0;
    const AArray items = evalArguments(vars);
    if (items.arraySize() != 1)
        return finish(IOCMD_BAD_PARAMETERS);
    FILE *file = dataFile(*this);
    if (!file)
        return finish(IOCMD_NO_OPEN_FILE);
    const std::string item = items.m_array[0].toStdString();
    std::string text;
    if (!quotedText(item, &text)) {
        // The item is a statement of its own: its command's value is written in hexadecimal.
        if (depth >= kMaxChildDepth)
            return finish(IOCMD_CHILD_FAILED);
        std::unique_ptr<CIoCommand> child(
            createCommand(item, m_io, m_file, m_line, m_trace, m_owner));
        if (!child)
            return finish(IOCMD_CHILD_FAILED);
        ++depth;
        const int32_t code = child->execute(vars, results);
        --depth;
        // A child that failed has no value: nothing is written, and its code is this one's.
        if (code < -1)
            return finish(code);
        text = uintToStr(strToUInt(child->m_result.c_str()), true);
    }
    appendBytes(file, text.data(), text.size());
    return finish(-1);
}

int32_t CReadToFileCommand::execute(AArray &vars, AArray &)
{
    uint32_t v[4];
    std::vector<uint8_t> buffer;
    const int32_t code = prepareTransfer(*this, vars, v, buffer);
    if (code != -1)
        return finish(code);
    const bool ok = inPieces(v[0], v[1], v[2], buffer.data(),
                             [this](uint32_t address, uint8_t *bytes, uint32_t length) {
                                 return m_io->_BurstReadByte(address, bytes, length, kWidthHash);
                             });
    if (!ok)
        return finish(IOCMD_ACCESS_FAILED);
    // The stream appends whatever the position: the offset does not move the bytes.
    FILE *file = dataFile(*this);
    std::fseek(file, long(v[3]), SEEK_SET);
    if (v[1] != 0)
        std::fwrite(buffer.data(), 1, size_t(v[1]) * 4, file);
    m_result = reinterpret_cast<const char *>(buffer.data());
    return finish(-1);
}

int32_t CWriteFromFileCommand::execute(AArray &vars, AArray &)
{
    uint32_t v[4];
    std::vector<uint8_t> buffer;
    const int32_t code = prepareTransfer(*this, vars, v, buffer);
    if (code != -1)
        return finish(code);
    // A short file leaves the rest of the buffer zero.
    FILE *file = dataFile(*this);
    std::fseek(file, long(v[3]), SEEK_SET);
    if (v[1] != 0) {
        const size_t got = std::fread(buffer.data(), 1, size_t(v[1]) * 4, file);
        (void)got;
    }
    const bool ok = inPieces(v[0], v[1], v[2], buffer.data(),
                             [this](uint32_t address, uint8_t *bytes, uint32_t length) {
                                 return m_io->_BurstWriteByte(address, bytes, length, kWidthD);
                             });
    return finish(ok ? -1 : IOCMD_ACCESS_FAILED);
}
