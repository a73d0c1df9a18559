#include "script/registercommands.h"

#include "base/utils.h"

namespace {

// Keeps the code of an execute (the register commands report nothing).
int32_t keep(CIoCommand &command, int32_t code)
{
    command.m_code = code;
    return code;
}

// -1 when the items are `low` to `high` numbers and the command has a facade; else its code.
// The count of items goes to *count.
int32_t takeNumbers(const CIoCommand &command, const AArray &vars, int low, int high,
                    uint32_t *values, int *count = nullptr)
{
    const int n = command.numberArgs(vars, values, high);
    if (n < low)
        return IOCMD_BAD_PARAMETERS;
    if (count)
        *count = n;
    return command.m_io ? -1 : IOCMD_NO_PROTOCOL;
}

uint32_t cut(int size, uint32_t value)
{
    return size == 4 ? value : size == 2 ? value & 0xFFFFu : value & 0xFFu;
}

// One register of `size` bytes (4, 2 or 1).
bool readRegister(CIoBase *io, int size, uint32_t address, EAccessWidth width, uint32_t *value)
{
    if (size == 4)
        return io->_BurstReadWord(address, value, 1, width);
    if (size == 2) {
        uint16_t half = 0;
        const bool ok = io->_BurstReadHalfWord(address, &half, 1, width);
        *value = half;
        return ok;
    }
    uint8_t byte = 0;
    const bool ok = io->_BurstReadByte(address, &byte, 1, width);
    *value = byte;
    return ok;
}

bool writeRegister(CIoBase *io, int size, uint32_t address, uint32_t value, EAccessWidth width)
{
    if (size == 4)
        return io->_BurstWriteWord(address, &value, 1, width);
    if (size == 2) {
        const uint16_t half = uint16_t(value);
        return io->_BurstWriteHalfWord(address, &half, 1, width);
    }
    const uint8_t byte = uint8_t(value);
    return io->_BurstWriteByte(address, &byte, 1, width);
}

// A value read goes under the return name into the "argv" table of the results, as an Int.
void storeValue(const CIoCommand &command, AArray &results, uint32_t value)
{
    if (!command.m_returnName.empty())
        results["argv"][command.m_returnName] = AArray::Value(int(int32_t(value)));
}

// Reads a register and keeps the field lo..hi of it, shifted down, as the result.
int32_t readField(CIoCommand &command, AArray &results, int size, EAccessWidth width,
                  uint32_t address, uint32_t hi, uint32_t lo)
{
    uint32_t data = 0;
    if (!readRegister(command.m_io, size, address, width, &data))
        return IOCMD_ACCESS_FAILED;
    const uint32_t value = (data & CIoCommand::bitMask(hi, lo)) >> lo;
    command.m_result = uintToStr(value, true);
    storeValue(command, results, value);
    return -1;
}

// Read, compute, write: the new value is cut to the register's size; the result text is the new
// value or the old one. A failed write leaves the result text computed for it.
template <typename NewValue>
int32_t modify(CIoCommand &command, int size, EAccessWidth readWidth, EAccessWidth writeWidth,
               uint32_t address, bool showNew, NewValue newValue)
{
    uint32_t old = 0;
    if (!readRegister(command.m_io, size, address, readWidth, &old))
        return IOCMD_ACCESS_FAILED;
    const uint32_t value = cut(size, newValue(old));
    command.m_result = uintToStr(showNew ? value : old, true);
    if (!writeRegister(command.m_io, size, address, value, writeWidth))
        return IOCMD_ACCESS_FAILED;
    return -1;
}

// In: address, the register read whole.
int32_t readWhole(CIoCommand &command, const AArray &vars, AArray &results, int size,
                  EAccessWidth width)
{
    uint32_t v[1];
    const int32_t code = takeNumbers(command, vars, 1, 1, v);
    if (code != -1)
        return keep(command, code);
    return keep(command, readField(command, results, size, width, v[0], size * 8 - 1, 0));
}

// Out: address, value; the value's low bits written without a read.
int32_t writeWhole(CIoCommand &command, const AArray &vars, int size, EAccessWidth width)
{
    uint32_t v[2];
    const int32_t code = takeNumbers(command, vars, 2, 2, v);
    if (code != -1)
        return keep(command, code);
    const bool ok = writeRegister(command.m_io, size, v[0], cut(size, v[1]), width);
    return keep(command, ok ? -1 : IOCMD_ACCESS_FAILED);
}

// Mask: address, AND mask, OR value.
int32_t mask(CIoCommand &command, const AArray &vars, int size, EAccessWidth readWidth,
             EAccessWidth writeWidth)
{
    uint32_t v[3];
    const int32_t code = takeNumbers(command, vars, 3, 3, v);
    if (code != -1)
        return keep(command, code);
    return keep(command, modify(command, size, readWidth, writeWidth, v[0], size == 4,
                                [&](uint32_t old) { return (old & v[1]) | v[2]; }));
}

// Increment or decrement: address, amount; modulo 2^32.
int32_t step(CIoCommand &command, const AArray &vars, bool up)
{
    uint32_t v[2];
    const int32_t code = takeNumbers(command, vars, 2, 2, v);
    if (code != -1)
        return keep(command, code);
    return keep(command, modify(command, 4, kWidthD, kWidthD, v[0], false, [&](uint32_t old) {
                    return up ? old + v[1] : old - v[1];
                }));
}

// Part in: address, two bit numbers in either order.
int32_t partIn(CIoCommand &command, const AArray &vars, AArray &results, int size,
               EAccessWidth width)
{
    uint32_t v[3];
    const int32_t code = takeNumbers(command, vars, 3, 3, v);
    if (code != -1)
        return keep(command, code);
    CIoCommand::orderBits(v[1], v[2]);
    return keep(command, readField(command, results, size, width, v[0], v[1], v[2]));
}

// Part out: address, two bit numbers in either order, value. The 32-bit form cuts the value to
// the field; the 16- and 8-bit forms only to the register.
int32_t partOut(CIoCommand &command, const AArray &vars, int size, EAccessWidth readWidth,
                EAccessWidth writeWidth)
{
    uint32_t v[4];
    const int32_t code = takeNumbers(command, vars, 4, 4, v);
    if (code != -1)
        return keep(command, code);
    CIoCommand::orderBits(v[1], v[2]);
    const uint32_t m = CIoCommand::bitMask(v[1], v[2]);
    const uint32_t shifted = v[3] << v[2];
    return keep(command,
                modify(command, size, readWidth, writeWidth, v[0], true, [&](uint32_t old) {
                    return (old & ~m) | (size == 4 ? shifted & m : shifted);
                }));
}

}  // namespace

int32_t CInLCommand::execute(AArray &vars, AArray &results)
{
    int n = 0;
    uint32_t v[3] = {0, 0, 0};
    const int32_t code = takeNumbers(*this, vars, 1, 3, v, &n);
    if (code != -1)
        return keep(*this, code);
    // One item: the whole word; two: one bit; three: a field, its bit numbers in either order.
    uint32_t hi = n == 1 ? 31 : v[1];
    uint32_t lo = n == 1 ? 0 : n == 2 ? v[1] : v[2];
    orderBits(hi, lo);
    uint32_t word = 0;
    if (!m_io->_BurstReadWord(v[0], &word, 1, kWidthD))
        return keep(*this, IOCMD_ACCESS_FAILED);
    const uint32_t value = (word & bitMask(hi, lo)) >> lo;
    char text[11] = {'0', 'x'};
    for (int i = 0; i < 8; ++i)
        text[2 + i] = "0123456789abcdef"[(value >> (28 - 4 * i)) & 0xF];
    m_result.assign(text, sizeof text - 1);
    storeValue(*this, results, value);
    return keep(*this, -1);
}

int32_t CInHLCommand::execute(AArray &vars, AArray &results)
{
    return readWhole(*this, vars, results, 2, kWidthD);
}

int32_t CInBCommand::execute(AArray &vars, AArray &results)
{
    return readWhole(*this, vars, results, 1, kWidthA);
}

int32_t COutLCommand::execute(AArray &vars, AArray &)
{
    int n = 0;
    uint32_t v[4] = {0, 0, 0, 0};
    const int32_t code = takeNumbers(*this, vars, 2, 4, v, &n);
    if (code != -1)
        return keep(*this, code);
    // Two items: the whole word; three: one bit; four: a field, its bit numbers in either order.
    uint32_t hi = n == 2 ? 31 : v[2];
    uint32_t lo = n == 2 ? 0 : n == 3 ? v[2] : v[3];
    orderBits(hi, lo);
    if (hi == 31 && lo == 0) {
        const bool ok = m_io->_BurstWriteWord(v[0], &v[1], 1, kWidthD);
        return keep(*this, ok ? -1 : IOCMD_ACCESS_FAILED);
    }
    // The value is not cut to the field: its higher bits reach the bits above it.
    const uint32_t m = bitMask(hi, lo);
    uint32_t word = 0;
    if (!m_io->_BurstReadWord(v[0], &word, 1, kWidthD))
        return keep(*this, IOCMD_ACCESS_FAILED);
    word = (word & ~m) | (v[1] << lo);
    return keep(*this, m_io->_BurstWriteWord(v[0], &word, 1, kWidthD) ? -1 : IOCMD_ACCESS_FAILED);
}

int32_t COutHLCommand::execute(AArray &vars, AArray &) { return writeWhole(*this, vars, 2, kWidthD); }

int32_t COutBCommand::execute(AArray &vars, AArray &) { return writeWhole(*this, vars, 1, kWidthA); }

int32_t CMaskLCommand::execute(AArray &vars, AArray &)
{
    return mask(*this, vars, 4, kWidthD, kWidthD);
}

int32_t CMaskHLCommand::execute(AArray &vars, AArray &)
{
    return mask(*this, vars, 2, kWidthD, kWidthD);
}

int32_t CMaskBCommand::execute(AArray &vars, AArray &)
{
    return mask(*this, vars, 1, kWidthHash, kWidthD);
}

int32_t CIncOutLCommand::execute(AArray &vars, AArray &) { return step(*this, vars, true); }

int32_t CDecOutLCommand::execute(AArray &vars, AArray &) { return step(*this, vars, false); }

int32_t CPartInLCommand::execute(AArray &vars, AArray &results)
{
    return partIn(*this, vars, results, 4, kWidthD);
}

int32_t CPartInHLCommand::execute(AArray &vars, AArray &results)
{
    return partIn(*this, vars, results, 2, kWidthD);
}

int32_t CPartInBCommand::execute(AArray &vars, AArray &results)
{
    return partIn(*this, vars, results, 1, kWidthA);
}

int32_t CPartOutLCommand::execute(AArray &vars, AArray &)
{
    return partOut(*this, vars, 4, kWidthD, kWidthD);
}

int32_t CPartOutHLCommand::execute(AArray &vars, AArray &)
{
    return partOut(*this, vars, 2, kWidthD, kWidthD);
}

int32_t CPartOutBCommand::execute(AArray &vars, AArray &)
{
    return partOut(*this, vars, 1, kWidthA, kWidthD);
}

int32_t CCopyCommand::execute(AArray &vars, AArray &results)
{
    uint32_t v[6];
    const int32_t code = takeNumbers(*this, vars, 6, 6, v);
    if (code != -1)
        return keep(*this, code);
    orderBits(v[1], v[2]);
    orderBits(v[4], v[5]);
    uint32_t source = 0;
    if (!m_io->_BurstReadWord(v[0], &source, 1, kWidthD))
        return keep(*this, IOCMD_ACCESS_FAILED);
    const uint32_t field = (source & bitMask(v[1], v[2])) >> v[2];
    storeValue(*this, results, field);
    const uint32_t m = bitMask(v[4], v[5]);
    return keep(*this, modify(*this, 4, kWidthD, kWidthD, v[3], true, [&](uint32_t target) {
                    return (target & ~m) | ((field << v[5]) & m);
                }));
}
