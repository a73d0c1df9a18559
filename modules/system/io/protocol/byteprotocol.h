#pragma once
// Protocols that talk in byte frames: the request frame and the fixed-length exchange.
#include "protocol/framebuffer.h"
#include "protocol/protocol.h"

class CByteProtocol : public CProtocol {
public:
    explicit CByteProtocol(CPort *port);
    ~CByteProtocol() override;

    // Appends the LRC of the whole current frame as one byte.
    void appendLRC();

    // Sends the frame and reads a reply of exactly `length` bytes, with retries. A reply
    // length of 0 means the request has no reply.
    virtual bool SendAndGetResponse(uint8_t *reply, uint32_t length, uint32_t extraMs);
    // Reads exactly `length` bytes within m_timeout x length + extraMs milliseconds.
    virtual bool _GetResponse(uint8_t *reply, uint32_t length, uint32_t extraMs);
    // An exchange with try_count 0 sends nothing: it fails with code 2 and says why; the source
    // text names the operation.
    bool refuseWithoutTry(const char *operation);

    CFrameBuffer m_frame;
};
