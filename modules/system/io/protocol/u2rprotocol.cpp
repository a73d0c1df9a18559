#include "protocol/u2rprotocol.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <string>

#include "platform/clock.h"

namespace {

// Payload bytes of the patterns, in Pattern order.
constexpr uint8_t kPatterns[4][8] = {
    {0xFF, 0x00, 0xFE, 0x01, 0xFC, 0x02, 0xFB, 0x03},
    {0x00, 0xFF, 0x01, 0xFE, 0x02, 0xFC, 0x03, 0xFB},
    {0x03, 0xFB, 0x02, 0xFC, 0x01, 0xFE, 0x00, 0xFF},
    {0xFB, 0x03, 0xFC, 0x02, 0xFE, 0x01, 0xFF, 0x00},
};

// The connect write: 0xA0500000 into register 0x18060214.
constexpr uint32_t kConnectRegister = 0x18060214;
constexpr uint32_t kConnectValue = 0xA0500000;

// The word count of a read travels in one byte.
constexpr uint32_t kMaxRead = 255 * 4;
// The payload length (data + address) must fit the 15 bits of the length field.
constexpr uint32_t kMaxWrite = 0x7FFF - 4;

}  // namespace

CU2RProtocol::CU2RProtocol(CPort *port) : CByteProtocol(port) { m_name = "U2R"; }

CU2RProtocol::~CU2RProtocol() = default;

// ---------------------------------------------------------------- exchange

bool CU2RProtocol::sendAndAcceptBytesCmdV2(uint8_t cmd, CFrameBuffer &reply, uint32_t extraMs,
                                           bool whole)
{
    return exchangeFrame(cmd, reply, extraMs, whole,
                         {KVX_SOURCE_PLACE(), "sendAndAcceptBytesCmdV2", true, true});
}

// ---------------------------------------------------------------- register access

bool CU2RProtocol::readBytes(uint32_t address, void *buffer, uint32_t length, uint8_t width)
{
    if (!canReadWrite())
        return false;
    if (length == 0)
        return true;
    if (!(width & 0x60)) {
        // Without an address width the frame would lose its length byte and address.
        m_error.clear();
        m_error.m_code = 11;
        m_error.m_detail = "Only support read of 32 bits or 16 bits address";
        m_error.setSourceCode(KVX_SOURCE_CODE());
        return false;
    }
    if (length > kMaxRead || !buffer) {
        m_error.clear();
        m_error.m_code = 2;
        m_error.m_detail = buffer ? "Read of " + std::to_string(length) + " bytes exceeds "
                                        + std::to_string(kMaxRead) + " bytes"
                                  : std::string("Invalid Param");
        m_error.setSourceCode(KVX_SOURCE_CODE());
        return false;
    }
    const uint32_t mapped = mapAddress(address);
    m_frame.clear();
    m_frame.append(uint8_t(0xD0));
    if (width & 0x40) {
        m_frame.append(uint8_t(5));
        m_frame.append(mapped, 1);
    } else {
        m_frame.append(uint8_t(3));
        m_frame.append(uint16_t(mapped & 0xFFFF), 1);
    }
    m_frame.append(uint8_t((length + 3) / 4));
    appendLRC();

    CFrameBuffer reply;
    if (!sendAndAcceptBytesCmdV2(0xD0, reply, 0, false)) {
        m_error.m_message = "Read failed!";
        return false;
    }
    // A shorter payload fills what it can; an empty one has no storage at all.
    if (reply.length())
        std::memcpy(buffer, reply.data(), std::min(reply.length(), length));
    return true;
}

bool CU2RProtocol::canWrite(const void *bytes, uint32_t length, uint8_t width, uint32_t most,
                            const Site &site)
{
    if (!canReadWrite())
        return false;
    const auto refuse = [&](int code, const std::string &detail) {
        m_error.clear();
        m_error.m_code = code;
        m_error.m_detail = detail;
        m_error.setSourceCode(kvxSourceText(site.place, site.operation));
        return false;
    };
    if ((width & 0x44) != 0x44)
        return refuse(11, "Only support write 32 bits data of 32 bits address");
    if (length && !bytes)
        return refuse(2, "Invalid Param");
    if (length > most)
        return refuse(2, "Write of " + std::to_string(length) + " bytes exceeds "
                             + std::to_string(most) + " bytes");
    return true;
}

bool CU2RProtocol::writeBytes(uint32_t address, const void *bytes, uint32_t length,
                              uint8_t width)
{
    if (!canWrite(bytes, length, width, kMaxWrite, {KVX_SOURCE_PLACE(), "writeBytes"}))
        return false;
    m_frame.clear();
    m_frame.append(uint8_t(0xD1));
    appendLength(length + 4);
    m_frame.append(mapAddress(address), 1);
    if (length)
        m_frame.append(bytes, length);
    appendLRC();
    CFrameBuffer reply;
    const bool ok = sendAndAcceptBytesCmdV2(0xD1, reply, 0, false);
    if (!ok)
        m_error.m_message = "Write failed!";
    return ok;
}

bool CU2RProtocol::writeBytesCmdV2(uint32_t address, const void *bytes, uint32_t length,
                                   uint8_t width)
{
    // One frame per word: any length fits.
    if (!canWrite(bytes, length, width, UINT32_MAX, {KVX_SOURCE_PLACE(), "writeBytesCmdV2"}))
        return false;
    const uint8_t *data = static_cast<const uint8_t *>(bytes);
    const uint32_t mapped = mapAddress(address);
    const uint32_t words = length / 4 + (length % 4 ? 1 : 0);
    bool all = true;
    CFrameBuffer reply;
    for (uint32_t i = 0; i < words; ++i) {
        // A last partial word is padded with zeros; nothing is read past the caller's bytes.
        uint8_t word[4] = {0, 0, 0, 0};
        std::memcpy(word, data + 4 * i, std::min<uint32_t>(4, length - 4 * i));
        m_frame.clear();
        m_frame.append(uint8_t(0xD1));
        m_frame.append(uint8_t(8));
        m_frame.append(mapped + 4 * i, 1);
        m_frame.append(word, 4);
        appendLRC();
        if (!sendAndAcceptBytesCmdV2(0xD1, reply, 0, false)) {
            m_error.m_message = "Write failed!";
            all = false;
            if (m_error.m_code == 10)
                break;
        }
    }
    return all;
}

// ---------------------------------------------------------------- halt and resume

void CU2RProtocol::buildPattern(Pattern pattern)
{
    m_frame.clear();
    m_frame.append(uint8_t(0xD3));
    m_frame.append(uint8_t(8));
    m_frame.append(kPatterns[int(pattern)], 8);
    appendLRC();
}

bool CU2RProtocol::sendPattern(Pattern pattern)
{
    buildPattern(pattern);
    return sendBytes(m_frame.data(), m_frame.length());
}

bool CU2RProtocol::acknowledgePattern(Pattern pattern, uint32_t extraMs, const Site &site)
{
    buildPattern(pattern);
    // Without an attempt the reply would stay zeroed and still count as received.
    if (m_tryCount == 0)
        return refuseWithoutTry(site.operation, site.place);
    uint8_t reply[3];
    if (!SendAndGetResponse(reply, 3, extraMs))
        return false;
    if (reply[0] != 0xD1) {
        m_error.clear();
        m_error.m_code = 15;
        m_error.m_detail = "Kernel error.";
        m_error.setSourceCode(kvxSourceText(site.place, site.operation));
        return false;
    }
    const uint8_t lrc = calcLRC(reply, 2);
    if (reply[1] != 0 || reply[2] != lrc) {
        m_error.clear();
        m_error.m_code = 16;
        m_error.m_detail = "LRC wrong. The response lrc is 0x" + hexByte(reply[2])
                           + ". But calculate lrc is 0x" + hexByte(lrc);
        m_error.setSourceCode(kvxSourceText(site.place, site.operation));
        return false;
    }
    return true;
}

bool CU2RProtocol::acknowledgedStop(Pattern pattern, uint32_t extraMs, const Site &site)
{
    m_stopped = false;
    m_stopped = acknowledgePattern(pattern, extraMs, site);
    return m_stopped;
}

bool CU2RProtocol::acknowledgedRun(Pattern pattern, uint32_t extraMs, const Site &site)
{
    const bool ok = acknowledgePattern(pattern, extraMs, site);
    // After a failure the firmware is taken to be still halted.
    m_stopped = !ok;
    return ok;
}

bool CU2RProtocol::stopObeyingSwitch(const Site &site)
{
    if (!m_stopRunEnabled) {
        m_stopped = true;
        return true;
    }
    return acknowledgedStop(Pattern::Stop, 10, site);
}

bool CU2RProtocol::runObeyingSwitch(uint32_t extraMs, const Site &site)
{
    if (!m_stopRunEnabled) {
        m_stopped = false;
        return true;
    }
    return acknowledgedRun(Pattern::Run, extraMs, site);
}

bool CU2RProtocol::stop(uint32_t) { return stopObeyingSwitch({KVX_SOURCE_PLACE(), "stop"}); }

bool CU2RProtocol::run()
{
    if (!m_stopRunEnabled) {
        m_stopped = false;
        return true;
    }
    const bool ok = sendPattern(Pattern::Run);
    kvx::platform::sleepMs(5);
    std::cout << "run" << 147 << "bval = " << (ok ? 1 : 0) << std::endl;
    m_stopped = !ok;
    return ok;
}

bool CU2RProtocol::connect()
{
    sendPattern(Pattern::Stop);
    kvx::platform::sleepMs(1100);
    m_frame.clear();
    m_frame.append(uint8_t(0xD1));
    m_frame.append(uint8_t(8));
    m_frame.append(kConnectRegister, 1);
    m_frame.append(kConnectValue, 1);
    appendLRC();
    sendBytes(m_frame.data(), m_frame.length());
    kvx::platform::sleepMs(200);

    uint8_t reply[3] = {0, 0, 0};
    if (!_GetResponse(reply, 3, 0))
        return false;
    if (reply[0] != 0xD1 || reply[1] != 0) {
        m_error.m_code = 12;
        m_error.m_detail = "connect response wrong";
        m_error.setSourceCode(KVX_SOURCE_CODE());
        return false;
    }
    if (reply[2] != calcLRC(reply, 2)) {
        m_error.m_code = 16;
        m_error.m_detail = "connnect CRC wrong";
        m_error.setSourceCode(KVX_SOURCE_CODE());
        return false;
    }
    return true;
}
