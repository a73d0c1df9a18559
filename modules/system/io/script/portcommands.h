#pragma once
// The serial-port, raw-byte and I2C commands of the script language. Each reports its result
// through the trace callback at the end of every execute.
#include <cstdint>

#include "script/controlcommands.h"
#include "script/iocommand.h"

// Closes the port, sets its six serial settings and opens it again.
class COpenUartCommand : public CIoCommand {
public:
    int32_t execute(AArray &vars, AArray &results) override;
};

class CCloseUartCommand : public CIoCommand {
public:
    int32_t execute(AArray &vars, AArray &results) override;
};

// Sends the bytes between the quotes of its item.
class CSendUartCmdCommand : public CIoCommand {
public:
    int32_t execute(AArray &vars, AArray &results) override;
};

// Sends n one-character items as n bytes.
class CSendBytesCommand : public CIoCommand {
public:
    int32_t execute(AArray &vars, AArray &results) override;
};

// Takes n bytes that have arrived, appends them to the result and stores false under the
// return name when they are not the n expected ones.
class CAcceptBytesCommand : public CIoCommand {
public:
    int32_t execute(AArray &vars, AArray &results) override;
};

// Selects an I2C bus: sends 0xEA and the bus number, then waits for a ':'.
class CI2cBusCommand : public CI2cBaseCommand {
public:
    int32_t execute(AArray &vars, AArray &results) override;
};

// Bit-field reads and writes: the 32- and 16-bit forms through the facade's I2C access, the
// 8-bit forms on the register bus.
class CI2cReadBitWCommand : public CI2cBaseCommand {
public:
    int32_t execute(AArray &vars, AArray &results) override;
};

class CI2cReadBitHWCommand : public CI2cBaseCommand {
public:
    int32_t execute(AArray &vars, AArray &results) override;
};

class CI2cReadBitBCommand : public CI2cBaseCommand {
public:
    int32_t execute(AArray &vars, AArray &results) override;
};

class CI2cWriteBitWCommand : public CI2cBaseCommand {
public:
    int32_t execute(AArray &vars, AArray &results) override;
};

class CI2cWriteBitHWCommand : public CI2cBaseCommand {
public:
    int32_t execute(AArray &vars, AArray &results) override;
};

class CI2cWriteBitBCommand : public CI2cBaseCommand {
public:
    int32_t execute(AArray &vars, AArray &results) override;
};
