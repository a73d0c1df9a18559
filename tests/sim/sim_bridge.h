#pragma once
// Simulated capture bridge: the chip at the far end of the command channel and the two extra
// channels. It takes the bytes a host writes on a channel, reassembles frames with its own small
// codec (never the library's frame code, so the library is not its own oracle), carries them out
// against a register memory and a table of numbered device commands, and queues the reply bytes
// that the host then reads. A fake port and the simulated UVC device both drive it through
// write / read / purge.
//
// Frames (every multi-byte number big-endian): command byte, length (one byte up to 127, else
// two bytes with the top bit set), payload, LRC (two's complement of the 8-bit sum before it).
// The command channel takes frames as they come; the extra channels take fixed blocks of 150 and
// 525 bytes whose frame is followed by zero fill.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace kvx::sim {

using Bytes = std::vector<uint8_t>;

class SimBridge {
public:
    enum Channel { Command = 0, Extra = 1, ExtraI2C = 2, ChannelCount = 3 };

    // How one reply goes wrong (or not).
    enum class Fault {
        None,            // the proper reply
        Silence,         // no reply at all
        WrongFirstByte,  // byte 0 is neither the command nor its complement
        Kernel,          // complement of the command, payload = the kernel error code
        BadLrc,          // LRC byte off by one
    };

    // What happens to the next reply. Pieces split it: each read hands out at most the next
    // piece (the rest follows as one more piece); trailing bytes follow the frame in its last
    // piece; delayMs holds the whole reply back for that long (clock time) after the request,
    // and each later piece comes gapMs after the one before.
    struct Plan {
        Fault fault = Fault::None;
        uint8_t kernelCode = 0x07;
        std::vector<size_t> pieces;
        Bytes trailing;
        double delayMs = 0;
        double gapMs = 0;
    };

    // One frame the bridge received, as it arrived (the extra channels' block with its fill).
    struct Request {
        Channel channel = Command;
        Bytes bytes;
        uint8_t command() const { return bytes.empty() ? 0 : bytes[0]; }
        // The payload between the length field and the LRC.
        Bytes payload() const;
    };

    // A numbered device command (class, number) as the data block carries it.
    struct DeviceCommand {
        Channel channel = Command;
        uint32_t commandClass = 0;
        uint32_t number = 0;
        Bytes request;  // the request bytes after the command number
    };

    // Device-command handler: gets the request bytes, returns the reply data.
    using Handler = std::function<Bytes(SimBridge &bridge, const DeviceCommand &cmd)>;

    SimBridge();

    // --- byte-level interface (what the port or the simulated UVC device calls) ---
    // Bytes written by the host on a channel; a completed frame is carried out at once.
    void write(Channel ch, const uint8_t *data, size_t length);
    void write(Channel ch, const char *data, size_t length)
    {
        write(ch, reinterpret_cast<const uint8_t *>(data), length);
    }
    // Reply bytes for the host: at most one piece, at most max bytes; 0 when none is due yet.
    size_t read(Channel ch, uint8_t *out, size_t max);
    size_t read(Channel ch, char *out, size_t max) { return read(ch, reinterpret_cast<uint8_t *>(out), max); }
    // Drops what the host has not read yet (replies due by now) and any half-received frame.
    // Replies still held back by a delay are in flight and survive.
    void purge(Channel ch);
    void purgeAll();
    // Reply bytes due now on the channel.
    size_t pending(Channel ch) const;

    // --- fault knobs ---
    // Plans for the next replies, taken in order, one per reply on any channel.
    void queuePlan(const Plan &plan, int times = 1);
    void queueFault(Fault fault, int times = 1);
    // The plan used when the queue is empty.
    void setDefaultPlan(const Plan &plan);
    void clearPlans();

    // --- register memory (byte addressed, words stored big-endian) ---
    void setWord(uint32_t address, uint32_t value);
    uint32_t word(uint32_t address) const;
    void setBytes(uint32_t address, const Bytes &bytes);
    Bytes bytes(uint32_t address, size_t count) const;
    // Bytes behind the chip's I2C master, by device id and register address.
    void setI2CBytes(uint8_t deviceId, uint32_t address, const Bytes &bytes);
    Bytes i2cBytes(uint8_t deviceId, uint32_t address, size_t count) const;

    // --- device commands ---
    void setHandler(uint32_t commandClass, uint32_t number, Handler handler);
    // Fixed reply data for a command.
    void setReply(uint32_t commandClass, uint32_t number, const Bytes &data);
    // The exact reply payload (fill bytes included), for replies the fill rule cannot give.
    void setRawPayload(uint32_t commandClass, uint32_t number, const Bytes &payload);
    // Stored state of a command; without a handler a command replies with its state. The
    // reference stays valid; use it from the test's thread or from a handler.
    Bytes &state(uint32_t commandClass, uint32_t number);
    // The firmware's command behaviour (the constructor installs it): every command answers
    // with its state; setters store their value where the matching getter reads it back
    // (gain 10 -> 11, serial number 79 -> 80 ...); status-byte commands answer 1; the EDID
    // flash area (state of 84, kEdidFlashSize bytes) and the DDC tables (87 writes the table
    // that 88 reads, 89 reads the transmitter table) move in chunks. A test's setHandler or
    // setReply replaces a command's behaviour.
    void installCommandState();
    static constexpr size_t kEdidFlashSize = 3584;

    // --- what happened ---
    std::vector<Request> requests() const;
    std::vector<DeviceCommand> deviceCommands() const;
    // Sizes of the host's writes, per channel, in order.
    std::vector<size_t> writeSizes(Channel ch) const;
    // Frames that failed the bridge's own checks (bad LRC, bad fill, unknown command...).
    std::vector<std::string> requestErrors() const;
    bool stopped() const;
    uint8_t lastStopMode() const;
    int purgeCount(Channel ch) const;
    void clearLog();

    // Fixed block sizes of the extra channels.
    static constexpr size_t kExtraBlock = 150;
    static constexpr size_t kExtraI2CBlock = 525;

    // --- the bridge's own codec (public so tests can build expected bytes independently) ---
    static uint8_t lrc(const uint8_t *data, size_t n);
    // Frame of command byte, length field, payload and LRC.
    static Bytes frame(uint8_t command, const Bytes &payload);
    // Total frame length from its first 2-3 bytes; 0 when more bytes are needed.
    static size_t frameLength(const uint8_t *data, size_t available);
    // Payload of a device-command reply carrying the given reply data: two fill bytes while the
    // payload stays within 127 bytes, else one.
    static Bytes deviceReplyPayload(const Bytes &data);
    // A device-command request frame, as the carrier should build it.
    static Bytes deviceRequest(uint32_t commandClass, uint32_t number, const Bytes &request);

private:
    struct Piece {
        Bytes bytes;
        double dueMs = 0;
    };
    struct ChannelState {
        Bytes input;
        std::deque<Piece> output;
        std::vector<size_t> writes;
        int purges = 0;
    };
    using Key = std::pair<uint32_t, uint32_t>;

    void processFrame(Channel ch, const Bytes &frame, size_t frameLen);
    // Reply payload for a version-2 command; false when the bridge does not know the command.
    // execute false: the request is refused, so nothing changes.
    bool answer(const Bytes &frame, size_t frameLen, Bytes &payload, bool execute);
    Bytes answerDeviceCommand(Channel ch, const Bytes &frame, size_t frameLen, bool execute);
    void queueReplyWith(Channel ch, uint8_t command, const Bytes &payload, const Plan &plan);
    Plan nextPlan();
    void error(const std::string &text);
    void setBytesLocked(uint32_t address, const Bytes &bytes);
    Bytes bytesLocked(uint32_t address, size_t count) const;

    // Recursive: a device-command handler may call back into the bridge.
    mutable std::recursive_mutex m_mutex;
    ChannelState m_channels[ChannelCount];
    std::deque<Plan> m_plans;
    Plan m_defaultPlan;
    std::map<uint32_t, uint8_t> m_memory;
    std::map<std::pair<uint8_t, uint32_t>, uint8_t> m_i2c;
    std::map<Key, Handler> m_handlers;
    std::map<Key, Bytes> m_rawPayloads;
    std::map<Key, Bytes> m_state;
    std::vector<Request> m_requests;
    std::vector<DeviceCommand> m_deviceCommands;
    std::vector<std::string> m_errors;
    bool m_stopped = false;
    uint8_t m_stopMode = 0;
};

}  // namespace kvx::sim
