#include "protocol/u2rfalcor2protocol.h"

namespace {

constexpr uint32_t kWindowFirst = 0x18000000;
constexpr uint32_t kWindowLast = 0x181FFFFF;
constexpr uint32_t kGuardRegister = 0x1801A138;

}  // namespace

CU2RFalcor2Protocol::CU2RFalcor2Protocol(CPort *port) : CU2RProtocol(port) {}

CU2RFalcor2Protocol::~CU2RFalcor2Protocol() = default;

bool CU2RFalcor2Protocol::stop(uint32_t)
{
    if (!m_stopRunEnabled) {
        m_stopped = true;
        return true;
    }
    if (m_connected) {
        // Nothing to send; the flag is set again since the facade may have cleared it.
        m_stopped = true;
        return true;
    }
    m_stopped = false;
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (connect()) {
            m_connected = true;
            m_stopped = true;
            return true;
        }
    }
    return false;
}

bool CU2RFalcor2Protocol::run() { return true; }

bool CU2RFalcor2Protocol::readBytes(uint32_t address, void *buffer, uint32_t length,
                                    uint8_t width)
{
    const uint32_t mapped = mapAddress(address);
    if (mapped >= kWindowFirst && mapped <= kWindowLast)
        return CU2RProtocol::readBytes(mapped, buffer, length, width);
    static const uint8_t open[4] = {0x00, 0x00, 0x00, 0x1F};
    static const uint8_t close[4] = {0x00, 0x00, 0x00, 0x00};
    if (!writeBytes(kGuardRegister, open, 4, width))
        return false;
    const bool ok = CU2RProtocol::readBytes(mapped, buffer, length, width);
    // Closed also after a failed read.
    if (!writeBytes(kGuardRegister, close, 4, width))
        return false;
    return ok;
}
