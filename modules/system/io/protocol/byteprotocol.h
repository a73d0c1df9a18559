#pragma once
// Protocols that talk in byte frames: the request frame, the fixed-length exchange and the
// exchange of self-describing frames ([command][length][payload][LRC]) that the version-2 and
// U2R protocols share.
#include <cstdint>
#include <string>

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
    // text names the operation and the caller's place (KVX_SOURCE_PLACE()).
    bool refuseWithoutTry(const char *operation, const KvxSourcePlace &place);
    // A null buffer for a transfer of one or more bytes: code 2, "Invalid Param"; the source
    // text as above.
    bool refuseNullBuffer(const char *operation, const KvxSourcePlace &place);

    CFrameBuffer m_frame;

protected:
    // What differs between the users of the frame exchange: where its failures are recorded
    // (the caller's place and operation) and how it reports its waits on the standard output.
    struct FrameExchangeStyle {
        KvxSourcePlace place;
        const char *operation;
        // "*[used]:" gives the elapsed time in whole milliseconds rather than fractional ones.
        bool wholeMs;
        // Each time-out adds the line "fReSend: " with 1 when the request is sent again, else 0.
        bool reportResend;
    };

    // Sends the frame buffer and collects a reply frame whose first byte is cmd (or ~cmd, the
    // kernel's refusal) and whose length field gives its size; resends after a time-out or a
    // wrong first byte, draining the line before a reply of a later attempt is judged. On
    // success reply holds the payload, or with whole the complete frame; it is emptied on every
    // failure.
    bool exchangeFrame(uint8_t cmd, CFrameBuffer &reply, uint32_t extraMs, bool whole,
                       const FrameExchangeStyle &style);
    // Judges a complete reply frame of total bytes: a kernel error (byte 0 the complement of
    // cmd, code 15) or a wrong LRC (code 16) clears the record and fills it; prefix goes before
    // the detail, operation names the source.
    bool judgeReply(const uint8_t *frame, uint32_t total, uint8_t cmd, const std::string &prefix,
                    const char *operation, const KvxSourcePlace &place);
    // Total frame length and header length from the first three bytes of a frame.
    static void frameShape(const uint8_t *frame, uint32_t &total, uint32_t &header);
    // Appends the length field of a self-describing frame: one byte up to 127, else two bytes,
    // big-endian, with the top bit set.
    void appendLength(uint32_t length);
    // Two lower-case hexadecimal digits.
    static std::string hexByte(uint8_t value);

private:
    // Code 2 with the detail; the source text names the operation and the place.
    bool refuse(const char *detail, const char *operation, const KvxSourcePlace &place);
};
