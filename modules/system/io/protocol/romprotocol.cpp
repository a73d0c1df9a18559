#include "protocol/romprotocol.h"

#include <cstring>
#include <string>

#include "platform/clock.h"

CRomProtocol::CRomProtocol(CPort *port) : CByteProtocol(port) { m_name = "ROM code"; }

CRomProtocol::~CRomProtocol() = default;

void CRomProtocol::configure(const AArray &settings)
{
    CProtocol::configure(settings);
    const AArray::Value rom = settings.get("rom");
    const AArray &source = rom.isTable() && rom.m_table ? *rom.m_table : settings;
    if (source.hasKey("control-code"))
        m_controlCode = uint8_t(source.get("control-code").toInt() & 0xFF);
    // The facade reads the code back from here.
    AArray own;
    own.set("control-code", int(m_controlCode));
    m_config.set("rom", own);
}

bool CRomProtocol::catchRom(bool acceptY, double limitMs, double pauseMs)
{
    startTimer();
    for (;;) {
        if (!sendBytes(&m_controlCode, 1))
            return false;
        uint8_t answer = 0;
        if (acceptBytes(&answer, 1) == 1 && (answer == 'n' || (acceptY && answer == 'y')))
            return true;
        if (elapsedMs() > limitMs) {
            m_error.clear();
            m_error.m_code = 10;
            m_error.m_detail = "The ROM code did not answer the control code within "
                               + std::to_string(int(limitMs)) + " ms";
            m_error.setSourceCode(KVX_SOURCE_CODE());
            return false;
        }
        if (pauseMs > 0)
            kvx::platform::sleepMs(pauseMs);
    }
}

bool CRomProtocol::connect()
{
    m_stopped = false;
    if (!portIsOk())
        return false;
    if (catchRom(true, 50, 3)) {
        m_stopped = true;
        return true;
    }
    m_error.m_message = "connect with romcode failed!";
    m_stopped = false;
    return false;
}

bool CRomProtocol::isConnect(uint8_t)
{
    m_stopped = catchRom(true, 10, 0);
    return m_stopped;
}

bool CRomProtocol::exchange(uint8_t *reply, uint32_t length, const char *operation)
{
    // The byte exchange would report success without sending and leave a zeroed reply.
    if (m_tryCount == 0)
        return refuseWithoutTry(operation, KVX_SOURCE_PLACE());
    return SendAndGetResponse(reply, length, 0);
}

namespace {

// The request head: 26 38, mode, count and the address in 4 or 2 bytes. False (code 2 in the
// record) when the count does not fit its byte.
bool buildHead(CFrameBuffer &frame, CIoError &error, uint8_t mode, uint32_t count, bool wide,
               uint32_t address, const char *operation)
{
    if (count > 0xFF) {
        error.clear();
        error.m_code = 2;
        error.m_detail = "A count of " + std::to_string(count) + " does not fit the request";
        error.setSourceCode(kvxSourceText(KVX_SOURCE_PLACE(), operation));
        return false;
    }
    frame.clear();
    frame.append(uint8_t(0x26));
    frame.append(uint8_t(0x38));
    frame.append(mode);
    frame.append(uint8_t(count));
    if (wide)
        frame.append(address, 1);
    else
        frame.append(uint16_t(address & 0xFFFF), 1);
    return true;
}

bool refuseRequest(CIoError &error, uint32_t code, const char *detail, const char *operation)
{
    error.clear();
    error.m_code = code;
    error.m_detail = detail;
    error.setSourceCode(kvxSourceText(KVX_SOURCE_PLACE(), operation));
    return false;
}

}  // namespace

bool CRomProtocol::readBytes(uint32_t address, void *buffer, uint32_t length, uint8_t width)
{
    if (length == 0)
        return true;
    uint8_t *out = static_cast<uint8_t *>(buffer);
    if (out)
        std::memset(out, 0, length);
    const uint32_t words = (length + 3) / 4;
    const bool wide = width & 0x40;
    bool ok;
    if (!(width & 0x60))
        ok = refuseRequest(m_error, 11, "Not support 8 bits address read", "readBytes");
    else if (!out)
        ok = refuseNullBuffer("readBytes", KVX_SOURCE_PLACE());
    else if (wide)
        ok = buildHead(m_frame, m_error, 0x06, words, true, address, "readBytes");
    else if (width & 0x01)
        ok = buildHead(m_frame, m_error, 0x0D, length - 1, false, address, "readBytes");
    else
        ok = buildHead(m_frame, m_error, (width & 0x04) ? 0x06 : 0x00, words - 1, false, address,
                       "readBytes");
    if (ok)
        ok = exchange(out, length, "readBytes");
    if (!ok)
        m_error.m_message = "read failed";
    return ok;
}

bool CRomProtocol::writeBytes(uint32_t address, const void *bytes, uint32_t length, uint8_t width)
{
    if (length == 0)
        return true;
    const uint8_t *data = static_cast<const uint8_t *>(bytes);
    const uint32_t words = (length + 3) / 4;
    bool ok;
    // The ROM's own text, for writes as for reads.
    if (!(width & 0x60))
        ok = refuseRequest(m_error, 11, "Not support 8 bits address read", "writeBytes");
    else if (!data)
        ok = refuseNullBuffer("writeBytes", KVX_SOURCE_PLACE());
    else if (width & 0x40)
        ok = buildHead(m_frame, m_error, 0x07, words, true, address, "writeBytes");
    else if (width & 0x04)
        ok = buildHead(m_frame, m_error, 0x0E, length - 1, false, address, "writeBytes");
    else
        ok = buildHead(m_frame, m_error, 0x07, words - 1, false, address, "writeBytes");
    if (ok) {
        m_frame.append(data, length);
        uint8_t check = 0;
        for (uint32_t i = 2; i < m_frame.length(); ++i)
            check ^= m_frame.data()[i];
        uint8_t reply = 0;
        ok = exchange(&reply, 1, "writeBytes");
        if (ok && reply != check) {
            m_error.clear();
            m_error.m_code = 16;
            m_error.m_detail = "The lrc of response is 0x" + hexByte(reply)
                               + "But the calc lrc is 0x" + hexByte(check);
            m_error.setSourceCode(KVX_SOURCE_CODE());
            m_error.setSendCommands(m_frame.data(), m_frame.length());
            m_error.setIcResponse(&reply, 1);
            ok = false;
        }
    }
    if (!ok)
        m_error.m_message = "write failed";
    return ok;
}
