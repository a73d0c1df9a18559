#include "script/controlcommands.h"

#include "base/iodefs.h"
#include "base/utils.h"
#include "platform/clock.h"
#include "script/tblparse.h"

namespace {

// Reads the word a check tests; the code to go on with, or an error code.
int32_t readCheckedWord(CIoCommand &command, uint32_t address, uint32_t *word)
{
    if (command.m_io == nullptr)
        return IOCMD_NO_PROTOCOL;
    if (!command.m_io->_BurstReadWord(address, word, 1, ACCESS_WIDTH_DEFAULT))
        return IOCMD_ACCESS_FAILED;
    command.m_result = uintToStr(*word, true);
    return -1;
}

// A check of the word at its first number: goes on (-1) where pass holds, else to its else
// block (target); an error code when its numbers or the read fail.
template <int N, class Pass>
int32_t checkWord(CIoCommand &command, const AArray &vars, int32_t target, Pass pass)
{
    uint32_t v[N];
    if (!CIoCommand::numberItems(command.evalArguments(vars), N, v))
        return IOCMD_BAD_PARAMETERS;
    uint32_t word = 0;
    const int32_t code = readCheckedWord(command, v[0], &word);
    if (code != -1)
        return code;
    return pass(v, word) ? -1 : target;
}

}  // namespace

int32_t CNopCommand::execute(AArray &, AArray &) { return -1; }

CJumpCommand::CJumpCommand(uint8_t breakFlag) : m_breakFlag(breakFlag) {}

int32_t CJumpCommand::execute(AArray &, AArray &)
{
    if (m_loop)
        m_loop->m_counter = -1;
    if (m_trace)
        m_trace(resultText().c_str());
    return m_target;
}

int32_t CRepeatCommand::execute(AArray &vars, AArray &)
{
    if (m_counter == -1) {
        uint32_t count = 0;
        if (!numberItems(evalArguments(vars), 1, &count))
            return finish(IOCMD_BAD_PARAMETERS);
        m_counter = int32_t(count);
    }
    int32_t code;
    if (m_counter < 1) {
        m_counter = -1;
        code = m_target;
    } else {
        code = -1;
        --m_counter;
    }
    m_result = uintToStr(uint32_t(m_counter), false);
    return finish(code);
}

int32_t CCheckEQCommand::execute(AArray &vars, AArray &)
{
    return finish(checkWord<3>(*this, vars, m_target, [](const uint32_t *v, uint32_t word) {
        return (v[1] & word) == v[2];
    }));
}

int32_t CCheckNEQCommand::execute(AArray &vars, AArray &)
{
    return finish(checkWord<3>(*this, vars, m_target, [](const uint32_t *v, uint32_t word) {
        return (v[1] & word) != v[2];
    }));
}

int32_t CCheckBitCommand::execute(AArray &vars, AArray &)
{
    return finish(checkWord<2>(*this, vars, m_target, [](const uint32_t *v, uint32_t word) {
        return ((word >> (v[1] & 31)) & 1u) != 0;
    }));
}

int32_t CDelayCommand::execute(AArray &vars, AArray &)
{
    uint32_t ms = 0;
    if (!numberItems(evalArguments(vars), 1, &ms))
        return finish(IOCMD_BAD_PARAMETERS);
    kvx::platform::sleepMs(double(ms));
    return finish(-1);
}

int32_t COpenSetStatusCommand::execute(AArray &vars, AArray &)
{
    const AArray items = evalArguments(vars);
    if (items.arraySize() != 1)
        return finish(IOCMD_BAD_PARAMETERS);
    if (m_io == nullptr)
        return finish(IOCMD_NO_PROTOCOL);
    if (m_owner)
        m_owner->m_savedChipStatus = int32_t(m_io->getChipStatus());
    // The item must be a name in double quotes (the whole of "(.*)" between two quotes).
    const std::string item = items.m_array[0].toStdString();
    uint32_t status = 0;
    if (item.size() < 2 || item.front() != '"' || item.back() != '"'
        || !chipStatusFromText(item.substr(1, item.size() - 2), &status))
        return finish(IOCMD_NO_SET_STATUS);
    m_io->setChipStatus(EChipStatus(status));
    return finish(-1);
}

int32_t CCloseSetStatusCommand::execute(AArray &, AArray &)
{
    if (m_io == nullptr)
        return finish(IOCMD_NO_PROTOCOL);
    m_io->setChipStatus(EChipStatus(m_owner ? uint32_t(m_owner->m_savedChipStatus) : 0u));
    return finish(-1);
}

int32_t CI2cBaseCommand::execute(AArray &, AArray &) { return 0; }
