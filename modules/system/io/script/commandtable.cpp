// The keyword table of the register-script language.
#include "script/controlcommands.h"
#include "script/filecommands.h"
#include "script/iocommand.h"
#include "script/portcommands.h"
#include "script/registercommands.h"

namespace {

template <class T>
CIoCommand *makeOf()
{
    return new T;
}

CIoCommand *makeBreak() { return new CJumpCommand(1); }
CIoCommand *makeContinue() { return new CJumpCommand(0); }

}  // namespace

const std::vector<IoCommandRow> &ioCommandTable()
{
    static const std::vector<IoCommandRow> table = {
        {"ScalerTimer_DelayXms", "CDelayCommand", 0x0F, &makeOf<CDelayCommand>},
        {"wait", "CDelayCommand", 0x0F, &makeOf<CDelayCommand>},
        {"n", "CDelayCommand", 0x0F, &makeOf<CDelayCommand>},
        {"frc_deleay", "CDelayCommand", 0x0F, &makeOf<CDelayCommand>},
        {"Wait_ms", "CDelayCommand", 0x0F, &makeOf<CDelayCommand>},
        {"Open_SetStatus", "COpenSetStatusCommand", 0x410, &makeOf<COpenSetStatusCommand>},
        {"Close_SetStatus", "CCloseSetStatusCommand", 0x510, &makeOf<CCloseSetStatusCommand>},
        {"kvq_repeat", "CRepeatCommand", 0x0D, &makeOf<CRepeatCommand>},
        {"while", "CRepeatCommand", 0x0D, &makeOf<CRepeatCommand>},
        {"kvq_check_eq", "CCheckEQCommand", 0x60E, &makeOf<CCheckEQCommand>},
        {"kvq_check_neq", "CCheckNEQCommand", 0x70E, &makeOf<CCheckNEQCommand>},
        {"kvq_checkbit", "CCheckBitCommand", 0x80E, &makeOf<CCheckBitCommand>},
        {"{", "CNopCommand", 0x0B, &makeOf<CNopCommand>},
        {"}", "CNopCommand", 0x0B, &makeOf<CNopCommand>},
        {"else", "CNopCommand", 0x0B, &makeOf<CNopCommand>},
        {"kvq_break", "CJumpCommand", 0x0C, &makeBreak},
        {"break", "CJumpCommand", 0x0C, &makeBreak},
        {"kvq_continue", "CJumpCommand", 0x0C, &makeContinue},
        {"continue", "CJumpCommand", 0x0C, &makeContinue},
        {"kvq_inl", "CInLCommand", 0x102, &makeOf<CInLCommand>},
        {"dw", "CInLCommand", 0x102, &makeOf<CInLCommand>},
        {"kvq_inhl", "CInHLCommand", 0x202, &makeOf<CInHLCommand>},
        {"kvq_inb", "CInBCommand", 0x302, &makeOf<CInBCommand>},
        {"kvq_outl", "COutLCommand", 0x101, &makeOf<COutLCommand>},
        {"ew", "COutLCommand", 0x101, &makeOf<COutLCommand>},
        {"w", "COutLCommand", 0x101, &makeOf<COutLCommand>},
        {"kvq_outhl", "COutHLCommand", 0x201, &makeOf<COutHLCommand>},
        {"kvq_outb", "COutBCommand", 0x301, &makeOf<COutBCommand>},
        {"kvq_maskl", "CMaskLCommand", 0x103, &makeOf<CMaskLCommand>},
        {"m", "CMaskLCommand", 0x103, &makeOf<CMaskLCommand>},
        {"kvq_maskhl", "CMaskHLCommand", 0x203, &makeOf<CMaskHLCommand>},
        {"kvq_maskb", "CMaskBCommand", 0x303, &makeOf<CMaskBCommand>},
        {"kvq_inc_outl", "CIncOutLCommand", 0x106, &makeOf<CIncOutLCommand>},
        {"kvq_dec_outl", "CDecOutLCommand", 0x107, &makeOf<CDecOutLCommand>},
        {"kvq_part_inl", "CPartInLCommand", 0x105, &makeOf<CPartInLCommand>},
        {"kvq_part_inhl", "CPartInHLCommand", 0x205, &makeOf<CPartInHLCommand>},
        {"kvq_part_inb", "CPartInBCommand", 0x305, &makeOf<CPartInBCommand>},
        {"kvq_part_outl", "CPartOutLCommand", 0x104, &makeOf<CPartOutLCommand>},
        {"kvq_part_outhl", "CPartOutHLCommand", 0x204, &makeOf<CPartOutHLCommand>},
        {"kvq_part_outb", "CPartOutBCommand", 0x304, &makeOf<CPartOutBCommand>},
        {"kvq_copy", "CCopyCommand", 0x900, &makeOf<CCopyCommand>},
        {"OpenFile", "COpenFileCommand", 0x408, &makeOf<COpenFileCommand>},
        {"CloseFile", "CCloseFileCommand", 0x508, &makeOf<CCloseFileCommand>},
        {"WriteFile", "CWriteFileCommand", 0, &makeOf<CWriteFileCommand>},
        {"ReadMemory_ToFile", "CReadToFileCommand", 0, &makeOf<CReadToFileCommand>},
        {"WriteMemory_FromFile", "CWriteFromFileCommand", 0, &makeOf<CWriteFromFileCommand>},
        {"OpenUart", "COpenUartCommand", 0, &makeOf<COpenUartCommand>},
        {"CloseUart", "CCloseUartCommand", 0, &makeOf<CCloseUartCommand>},
        {"SendUartCommand", "CSendUartCmdCommand", 0, &makeOf<CSendUartCmdCommand>},
        {"SendBytes", "CSendBytesCommand", 0, &makeOf<CSendBytesCommand>},
        {"AcceptBytes", "CAcceptBytesCommand", 0, &makeOf<CAcceptBytesCommand>},
        {"I2C_Bus", "CI2cBusCommand", 0, &makeOf<CI2cBusCommand>},
        {"I2C_read_bitsW", "CI2cReadBitWCommand", 0x109, &makeOf<CI2cReadBitWCommand>},
        {"I2C_read_bitsHW", "CI2cReadBitHWCommand", 0x209, &makeOf<CI2cReadBitHWCommand>},
        {"I2C_read_bitsB", "CI2cReadBitBCommand", 0x309, &makeOf<CI2cReadBitBCommand>},
        {"I2C_write_bitsW", "CI2cWriteBitWCommand", 0x10A, &makeOf<CI2cWriteBitWCommand>},
        {"I2C_write_bitsHW", "CI2cWriteBitHWCommand", 0x20A, &makeOf<CI2cWriteBitHWCommand>},
        {"I2C_write_bitsB", "CI2cWriteBitBCommand", 0x30A, &makeOf<CI2cWriteBitBCommand>},
    };
    return table;
}
