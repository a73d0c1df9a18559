// The keyword table of the register-script language. Rows whose class is not built yet have no
// maker; the commands that serve them fill it in.
#include "script/controlcommands.h"
#include "script/iocommand.h"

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
        {"kvq_inl", "CInLCommand", 0x102, nullptr},
        {"dw", "CInLCommand", 0x102, nullptr},
        {"kvq_inhl", "CInHLCommand", 0x202, nullptr},
        {"kvq_inb", "CInBCommand", 0x302, nullptr},
        {"kvq_outl", "COutLCommand", 0x101, nullptr},
        {"ew", "COutLCommand", 0x101, nullptr},
        {"w", "COutLCommand", 0x101, nullptr},
        {"kvq_outhl", "COutHLCommand", 0x201, nullptr},
        {"kvq_outb", "COutBCommand", 0x301, nullptr},
        {"kvq_maskl", "CMaskLCommand", 0x103, nullptr},
        {"m", "CMaskLCommand", 0x103, nullptr},
        {"kvq_maskhl", "CMaskHLCommand", 0x203, nullptr},
        {"kvq_maskb", "CMaskBCommand", 0x303, nullptr},
        {"kvq_inc_outl", "CIncOutLCommand", 0x106, nullptr},
        {"kvq_dec_outl", "CDecOutLCommand", 0x107, nullptr},
        {"kvq_part_inl", "CPartInLCommand", 0x105, nullptr},
        {"kvq_part_inhl", "CPartInHLCommand", 0x205, nullptr},
        {"kvq_part_inb", "CPartInBCommand", 0x305, nullptr},
        {"kvq_part_outl", "CPartOutLCommand", 0x104, nullptr},
        {"kvq_part_outhl", "CPartOutHLCommand", 0x204, nullptr},
        {"kvq_part_outb", "CPartOutBCommand", 0x304, nullptr},
        {"kvq_copy", "CCopyCommand", 0x900, nullptr},
        {"OpenFile", "COpenFileCommand", 0x408, nullptr},
        {"CloseFile", "CCloseFileCommand", 0x508, nullptr},
        {"WriteFile", "CWriteFileCommand", 0, nullptr},
        {"ReadMemory_ToFile", "CReadToFileCommand", 0, nullptr},
        {"WriteMemory_FromFile", "CWriteFromFileCommand", 0, nullptr},
        {"OpenUart", "COpenUartCommand", 0, nullptr},
        {"CloseUart", "CCloseUartCommand", 0, nullptr},
        {"SendUartCommand", "CSendUartCmdCommand", 0, nullptr},
        {"SendBytes", "CSendBytesCommand", 0, nullptr},
        {"AcceptBytes", "CAcceptBytesCommand", 0, nullptr},
        {"I2C_Bus", "CI2cBusCommand", 0, nullptr},
        {"I2C_read_bitsW", "CI2cReadBitWCommand", 0x109, nullptr},
        {"I2C_read_bitsHW", "CI2cReadBitHWCommand", 0x209, nullptr},
        {"I2C_read_bitsB", "CI2cReadBitBCommand", 0x309, nullptr},
        {"I2C_write_bitsW", "CI2cWriteBitWCommand", 0x10A, nullptr},
        {"I2C_write_bitsHW", "CI2cWriteBitHWCommand", 0x20A, nullptr},
        {"I2C_write_bitsB", "CI2cWriteBitBCommand", 0x30A, nullptr},
    };
    return table;
}
