#pragma once
// The commands that steer a script run: braces and else, break and continue, the repeat loop,
// the three checks, the delay and the chip-status pair; and the base of the I2C commands.
#include <cstdint>

#include "script/iocommand.h"

// Braces and else; base of the commands that carry a target index of their command list.
class CNopCommand : public CIoCommand {
public:
    int32_t execute(AArray &vars, AArray &results) override;

    int32_t m_target = 0;
};

class CRepeatCommand;

// Break (flag 1) and continue (flag 0), and the jumps that replace closing braces.
class CJumpCommand : public CNopCommand {
public:
    explicit CJumpCommand(uint8_t breakFlag);
    int32_t execute(AArray &vars, AArray &results) override;
    bool isContinue() const { return m_breakFlag == 0; }

    uint8_t m_breakFlag;
    // Set on the jump that replaced a closing brace: it is resolved once, by the block building.
    bool m_closesBlock = false;
    // The loop a break statement leaves: its counter is set back, so the loop starts afresh when
    // it is reached again.
    CRepeatCommand *m_loop = nullptr;
};

// Runs its block `count` times; the target is the index after the block.
class CRepeatCommand : public CNopCommand {
public:
    int32_t execute(AArray &vars, AArray &results) override;

    int32_t m_counter = -1;  // -1: not started
};

// Reads a word and enters the block (-1) or jumps to the else (the target).
class CCheckEQCommand : public CNopCommand {
public:
    int32_t execute(AArray &vars, AArray &results) override;
};

class CCheckNEQCommand : public CNopCommand {
public:
    int32_t execute(AArray &vars, AArray &results) override;
};

class CCheckBitCommand : public CNopCommand {
public:
    int32_t execute(AArray &vars, AArray &results) override;
};

class CDelayCommand : public CIoCommand {
public:
    int32_t execute(AArray &vars, AArray &results) override;
};

// Saves the facade's chip status in the parser and sets the one named by its quoted item.
class COpenSetStatusCommand : public CIoCommand {
public:
    int32_t execute(AArray &vars, AArray &results) override;
};

// Sets the chip status saved by Open_SetStatus back.
class CCloseSetStatusCommand : public CIoCommand {
public:
    int32_t execute(AArray &vars, AArray &results) override;
};

// Base of the I2C commands, each of which has its own execute.
class CI2cBaseCommand : public CIoCommand {
public:
    int32_t execute(AArray &vars, AArray &results) override;
};
