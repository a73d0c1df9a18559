#include "protocol/u2rzdwprotocol.h"

namespace {

constexpr uint32_t kControlRegister = 0x18062010;

}  // namespace

CU2RZDWProtocol::CU2RZDWProtocol(CPort *port) : CU2RProtocol(port) {}

CU2RZDWProtocol::~CU2RZDWProtocol() = default;

bool CU2RZDWProtocol::stbStop()
{
    return acknowledgedStop(Pattern::StandbyStop, 0, {KVX_SOURCE_PLACE(), "stbStop"});
}

bool CU2RZDWProtocol::stbRun()
{
    return acknowledgedRun(Pattern::StandbyRun, 10, {KVX_SOURCE_PLACE(), "stbRun"});
}

bool CU2RZDWProtocol::stbSequence()
{
    if (!stbStop())
        return false;
    uint8_t value[4];
    if (!CU2RProtocol::readBytes(kControlRegister, value, 4, 0x44))
        return false;
    // Bits 1-0 (in the last byte) must read 01; the other bits keep their value.
    if ((value[3] & 3) != 1) {
        value[3] = uint8_t((value[3] & 0xFC) | 1);
        if (!CU2RProtocol::writeBytes(kControlRegister, value, 4, 0x44))
            return false;
    }
    return stbRun();
}

bool CU2RZDWProtocol::stop(uint32_t)
{
    if (!m_stopRunEnabled) {
        m_stopped = true;
        return true;
    }
    m_stopped = false;
    // A failed sequence leaves the flag as its failing step left it.
    if (!stbSequence())
        return false;
    return acknowledgedStop(Pattern::Stop, 10, {KVX_SOURCE_PLACE(), "stop"});
}

bool CU2RZDWProtocol::run()
{
    return runObeyingSwitch(100, {KVX_SOURCE_PLACE(), "run"});
}
