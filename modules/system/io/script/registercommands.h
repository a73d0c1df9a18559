#pragma once
// The register commands of the script language: reads, writes, masked read-modify-writes,
// increments, bit-field reads and writes of 32-, 16- and 8-bit registers, and the bit-field copy
// between two registers. Each makes one or two register accesses of the facade; none of them
// calls the trace callback.
#include <cstdint>

#include "script/iocommand.h"

// Whole word, one bit, or a field of a 32-bit register.
class CInLCommand : public CIoCommand {
public:
    int32_t execute(AArray &vars, AArray &results) override;
};

class CInHLCommand : public CIoCommand {
public:
    int32_t execute(AArray &vars, AArray &results) override;
};

class CInBCommand : public CIoCommand {
public:
    int32_t execute(AArray &vars, AArray &results) override;
};

// Whole word (written unread), one bit or a field of a 32-bit register.
class COutLCommand : public CIoCommand {
public:
    int32_t execute(AArray &vars, AArray &results) override;
};

class COutHLCommand : public CIoCommand {
public:
    int32_t execute(AArray &vars, AArray &results) override;
};

class COutBCommand : public CIoCommand {
public:
    int32_t execute(AArray &vars, AArray &results) override;
};

// new = (old AND mask) OR value.
class CMaskLCommand : public CIoCommand {
public:
    int32_t execute(AArray &vars, AArray &results) override;
};

class CMaskHLCommand : public CIoCommand {
public:
    int32_t execute(AArray &vars, AArray &results) override;
};

class CMaskBCommand : public CIoCommand {
public:
    int32_t execute(AArray &vars, AArray &results) override;
};

class CIncOutLCommand : public CIoCommand {
public:
    int32_t execute(AArray &vars, AArray &results) override;
};

class CDecOutLCommand : public CIoCommand {
public:
    int32_t execute(AArray &vars, AArray &results) override;
};

// The field between two bit numbers given in either order.
class CPartInLCommand : public CIoCommand {
public:
    int32_t execute(AArray &vars, AArray &results) override;
};

class CPartInHLCommand : public CIoCommand {
public:
    int32_t execute(AArray &vars, AArray &results) override;
};

class CPartInBCommand : public CIoCommand {
public:
    int32_t execute(AArray &vars, AArray &results) override;
};

// Writes a value into the field; the 32-bit form cuts the value to the field, the others let
// its higher bits reach the bits above the field.
class CPartOutLCommand : public CIoCommand {
public:
    int32_t execute(AArray &vars, AArray &results) override;
};

class CPartOutHLCommand : public CIoCommand {
public:
    int32_t execute(AArray &vars, AArray &results) override;
};

class CPartOutBCommand : public CIoCommand {
public:
    int32_t execute(AArray &vars, AArray &results) override;
};

// Copies a field of one 32-bit register into a field of another.
class CCopyCommand : public CIoCommand {
public:
    int32_t execute(AArray &vars, AArray &results) override;
};
