#pragma once
// What both versions of the ROS debug-command protocol share: the display name "ROS", the
// I2C-bridge parameters and the settings.
#include "protocol/byteprotocol.h"

class CBaseROSProtocol : public CByteProtocol {
public:
    explicit CBaseROSProtocol(CPort *port);
    ~CBaseROSProtocol() override;

    void configure(const AArray &settings) override;

    uint8_t m_masterId = 0;
    uint8_t m_deviceId = 0x40;
    uint32_t m_subAddressLen = 0;
    bool m_i2cEnable = false;
    uint32_t m_i2cBaseAddr = 0xB8062610u;
    uint32_t m_i2cSum = 3;
    uint32_t m_i2cStartNum = 0;
    // Mode byte of the last stop frame.
    uint8_t m_stopMode = 1;
};
