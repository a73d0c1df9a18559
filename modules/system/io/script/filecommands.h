#pragma once
// The data-file commands of the script language: open and close the data file that the parser
// holds, write text or a command's value to it, and move chip memory to and from it. Each
// reports its result through the trace callback at the end of every execute.
#include <cstdint>

#include "script/iocommand.h"

// Opens the quoted file name for reading and appending; a file held before is closed first.
class COpenFileCommand : public CIoCommand {
public:
    int32_t execute(AArray &vars, AArray &results) override;
};

class CCloseFileCommand : public CIoCommand {
public:
    int32_t execute(AArray &vars, AArray &results) override;
};

// Writes a quoted text, or the value of a command made from its item, to the data file.
class CWriteFileCommand : public CIoCommand {
public:
    int32_t execute(AArray &vars, AArray &results) override;
};

// Reads words of chip memory, piece by piece, and appends their bytes to the data file.
class CReadToFileCommand : public CIoCommand {
public:
    int32_t execute(AArray &vars, AArray &results) override;
};

// Writes bytes of the data file, from an offset, into chip memory, piece by piece.
class CWriteFromFileCommand : public CIoCommand {
public:
    int32_t execute(AArray &vars, AArray &results) override;
};
