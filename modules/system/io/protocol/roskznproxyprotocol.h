#pragma once
// Register access through a proxy bridge tool behind the port: the tool does the bus work
// itself, so a request is only the address prefix and, for a write, the data.
#include "protocol/byteprotocol.h"

class CRosKznproxyProtocol : public CByteProtocol {
public:
    explicit CRosKznproxyProtocol(CPort *port);
    ~CRosKznproxyProtocol() override;

    // The prefix goes out through the port's combined write-and-read, the reply fills the
    // buffer; a port without that operation fails the read. The width plays no part.
    bool readBytes(uint32_t address, void *buffer, uint32_t length, uint8_t width) override;
    // One send of the prefix followed by the data. The width plays no part.
    bool writeBytes(uint32_t address, const void *bytes, uint32_t length, uint8_t width) override;

    // The address prefix: the address in 4 bytes big-endian, or the single byte 00 for 0.
    static std::string addressPrefix(uint32_t address);
};
