/*
 * Hooks both callbacks of a FakePort and serves them from one byte map, which setBytes() and
 * bytes() reach from the test side. Each callback first has decodePrefix() turn the leading bytes
 * into an address; a request that fails there touches neither the memory nor the request list. The
 * map outlives the single request, so a read returns what an earlier write stored.
 */
#include "sim/sim_proxy_peer.h"

namespace kvx::sim {

SimProxyPeer::SimProxyPeer(FakePort &port) : m_port(port)
{
    m_port.onWrite = [this](int channel, const std::string &bytes) {
        if (channel != FakePort::Main)
            return;
        // 5 bytes are the short prefix and one word for address 0; 8 bytes are a 4-byte address
        // and one word.
        const size_t prefixLength = bytes.size() % 4 == 1 ? 1 : 4;
        Request r;
        if (!decodePrefix(bytes, prefixLength, r.address))
            return;
        r.data = bytes.substr(prefixLength);
        for (size_t i = 0; i < r.data.size(); ++i)
            m_memory[r.address + uint32_t(i)] = uint8_t(r.data[i]);
        requests.push_back(r);
    };
    m_port.onWriteAndRead = [this](const std::string &request, char *reply, uint32_t length) {
        Request r;
        r.read = true;
        r.replyLength = length;
        if ((request.size() != 1 && request.size() != 4)
            || !decodePrefix(request, request.size(), r.address))
            return -1;
        requests.push_back(r);
        for (uint32_t i = 0; i < length; ++i) {
            auto it = m_memory.find(r.address + i);
            reply[i] = char(it == m_memory.end() ? 0 : it->second);
        }
        // The override changes the returned count alone; the reply buffer has already been filled
        // for the full length.
        return readResult ? *readResult : int(length);
    };
}

SimProxyPeer::~SimProxyPeer()
{
    // Both callbacks hold this, so they must be gone before the peer is; the port has to outlive
    // the peer.
    m_port.onWrite = nullptr;
    m_port.onWriteAndRead = nullptr;
}

bool SimProxyPeer::decodePrefix(const std::string &request, size_t prefixLength, uint32_t &address)
{
    if (request.size() < prefixLength || (prefixLength == 1 && request[0] != 0)) {
        ++badRequests;
        return false;
    }
    address = 0;
    // Big-endian: 10 20 00 04 gives 0x10200004. The cast to uint8_t keeps bytes from 0x80 up from
    // being sign-extended.
    if (prefixLength == 4)
        for (size_t i = 0; i < 4; ++i)
            address = (address << 8) | uint8_t(request[i]);
    return true;
}

void SimProxyPeer::setBytes(uint32_t address, const std::string &bytes)
{
    for (size_t i = 0; i < bytes.size(); ++i)
        m_memory[address + uint32_t(i)] = uint8_t(bytes[i]);
}

std::string SimProxyPeer::bytes(uint32_t address, uint32_t count) const
{
    std::string out;
    for (uint32_t i = 0; i < count; ++i) {
        auto it = m_memory.find(address + i);
        out += char(it == m_memory.end() ? 0 : it->second);
    }
    return out;
}

}  // namespace kvx::sim
