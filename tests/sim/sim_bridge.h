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
    size_t read(Channel ch, char *out, size_t max)
    {
        return read(ch, reinterpret_cast<uint8_t *>(out), max);
    }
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

    // --- U2R mode ---
    // In U2R mode the command channel speaks as a chip's U2R bridge: D0 reads as in version 2,
    // D1 stores every byte it carries after the address (an address alone stores nothing), and
    // D3 takes the four halt/resume patterns, recorded by name ("stop", "run", "standby stop",
    // "standby run"), each acknowledged with D1 00 2F unless acknowledgements are off. The
    // reply plans apply to the acknowledgement as to any reply.
    void setU2RMode(bool on);
    void setPatternAcknowledged(bool on);
    std::vector<std::string> patterns() const;

    // --- register memory (byte addressed, words stored big-endian) ---
    void setWord(uint32_t address, uint32_t value);
    uint32_t word(uint32_t address) const;
    void setBytes(uint32_t address, const Bytes &bytes);
    Bytes bytes(uint32_t address, size_t count) const;
    // Address bits the memory decodes (all by default); 0x1FFFFFFF makes 0x18xxxxxx and
    // 0xB8xxxxxx one register, as on the chip.
    void setAddressMask(uint32_t mask);
    // Called after every register write (frames, consoles and the setters alike) with the
    // decoded address and the bytes, under the bridge's lock: it must not call back into it.
    void setRegisterWriteHook(std::function<void(uint32_t address, const Bytes &bytes)> hook);
    // Bytes behind the chip's I2C master, by device id and register address.
    void setI2CBytes(uint8_t deviceId, uint32_t address, const Bytes &bytes);
    Bytes i2cBytes(uint8_t deviceId, uint32_t address, size_t count) const;

    // --- AP tables, by id ---
    // The version-2 forms move a table from its byte 0 on; the leading byte of each piece's
    // reply is the piece index. The carrier's long form reads byte 0 as the leading byte of
    // every piece and keeps the data from byte 1 on, unit bytes per address from address 0.
    // Writes land when their finish frame comes (the carrier's pieces at once); bytes beyond a
    // table read as 0.
    void setApTable(uint32_t id, const Bytes &bytes);
    Bytes apTable(uint32_t id) const;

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
    // flash area (state of 84, kEdidFlashSize bytes, until an "EDID_Flash" package is burned)
    // and the DDC tables (87 writes the table that 88 reads, 89 reads the transmitter table)
    // move in chunks. A test's setHandler or setReply replaces a command's behaviour.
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

    // --- the device's upgrade handler (raw frames on the command channel) ---
    // 138-byte control frames (0x05 0x80 ...) naming "enter_rescue", "regrd", "regwr" or
    // "upgrade" with a sub-command, and 4106-byte data frames (0x03 ...), each with its CRC-16.
    // Packages land in a flash keyed by package name (the firmware package under "firmware");
    // the finish (0xEE06) leaves rescue mode and runs the finish handler.
    enum class UpgradeReply { Ack, Silence, Nak };
    struct UpgradeFrame {
        bool data = false;  // a data frame
        std::string word;   // control frames: the command word
        uint16_t sub = 0;   // "upgrade": the sub-command
        Bytes bytes;        // the whole frame
    };
    // Key of a frame kind for the fault knob: the command word, "data", or upgradeKey(sub).
    static std::string upgradeKey(uint16_t sub);
    // The next `times` frames of that kind (-1: all of them) get this reply instead of their
    // own; a NAK carries the error number.
    void setUpgradeFault(const std::string &key, UpgradeReply reply, int times = -1,
                         uint16_t errorNumber = 0x0001);
    void clearUpgradeFaults();
    // SHA-256 of the key block the device accepts; empty (the default): any key passes.
    void setKeyHash(const Bytes &sha256);
    // Whether the device allows a force upgrade (0xEE0B); on by default.
    void setForceUpgradeAllowed(bool allowed);
    // Identity the firmware reports: command 64 gives the connection index as its first 32-bit
    // word, commands 23 and 25 a length at offset 0 and the vendor / product id from offset 4.
    void setUsbConnection(uint32_t index, uint16_t vid, uint16_t pid);
    // Runs after the finish frame (the device restarts), outside the bridge's lock.
    void setFinishHandler(std::function<void()> handler);
    bool inRescue() const;
    std::map<std::string, Bytes> flash() const;
    // Flash offsets of the impdata packages.
    std::map<std::string, uint32_t> flashOffsets() const;
    std::vector<UpgradeFrame> upgradeFrames() const;
    int finishCount() const;
    // The CRC-16 of the upgrade frames (XMODEM), computed by the bridge itself.
    static uint16_t upgradeCrc(const uint8_t *data, size_t n);

    // --- version-2 services (sim_bridge_services.cpp) ---
    // The bridge answers the target commands (CC, CD), the bus monitor and bandwidth check
    // (D6-DB), the ICM SRAM (E8-EA), the measurement, counters and DMA status (F8-FE), the
    // system information and parameters (C2, C8, C9, CA) and a small file system (CB).
    // The exact reply payload of one of these commands (not CB), instead of its own answer.
    void setServicePayload(uint8_t command, const Bytes &payload);
    // Cuts every reply payload of a version-2 command to at most n bytes; -1 lifts the cut.
    void setPayloadLimit(uint8_t command, int n);
    // The next n file read or write chunks are refused (kernel error 0x09) and not carried out.
    void failFileChunks(int n);
    void setFile(const std::string &path, const Bytes &content);
    bool hasFile(const std::string &path) const;
    Bytes file(const std::string &path) const;
    // Whether a device file is still open.
    bool fileOpen() const;
    void setIcmSram(uint8_t selector1, uint8_t selector2, const Bytes &bytes);
    Bytes icmSram(uint8_t selector1, uint8_t selector2) const;
    Bytes systemParameter(uint8_t id) const;
    std::vector<uint32_t> busMonitorAddresses() const;

    // --- raw mode: control bytes and text lines on the command channel ---
    // With raw mode on, the command channel takes a lone 05 (enquiry), 04 (end of
    // transmission), 02 07/08 c c c 03 (a coded sequence) and text up to a carriage return, in
    // place of frames; each is recorded as a request.
    void setRawMode(bool on);
    enum class EnquiryReply { Ack, Nak, Silence };
    void setEnquiryReply(EnquiryReply reply);
    // The bytes each text line is answered with (the plan in force may split them); empty: the
    // line is never answered.
    void setTextReply(const Bytes &reply);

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

    // The bytes of one write, under the lock; true when a finish frame came in.
    bool take(Channel ch, const uint8_t *data, size_t length);
    void processFrame(Channel ch, const Bytes &frame, size_t frameLen);
    // Carries out one upgrade frame; true when the finish handler must run.
    bool processUpgradeFrame(Channel ch, const Bytes &frame);
    // Reply bytes due at once.
    void queueRaw(Channel ch, const Bytes &bytes);
    struct UpgradeFault {
        UpgradeReply reply = UpgradeReply::Ack;
        int times = -1;
        uint16_t errorNumber = 1;
    };
    struct PackageInProgress {
        std::string name;
        uint32_t size = 0;
        Bytes sha;
        uint32_t spiOffset = 0;
        bool impData = false;
        Bytes data;
        bool open = false;
        // Announced by the last control infos.
        uint32_t chunkLength = 0;
        uint16_t chunkCrc = 0;
        uint32_t chunkOffset = 0;
        bool chunkAnnounced = false;
    };
    // Reply payload for a version-2 command; false when the bridge does not know the command.
    // execute false: the request is refused, so nothing changes.
    bool answer(const Bytes &frame, size_t frameLen, Bytes &payload, bool execute);
    // The name of a halt/resume pattern frame; empty for any other.
    static std::string patternName(const Bytes &frame, size_t frameLen);
    Bytes answerDeviceCommand(Channel ch, const Bytes &frame, size_t frameLen, bool execute);
    // AP-table frames (F0 to F5); false when the command is none of them.
    bool answerApTable(const Bytes &frame, size_t frameLen, Bytes &payload, bool execute);
    void carrierApWrite(const uint8_t *block, size_t blockLen, bool execute);
    void queueReplyWith(Channel ch, uint8_t command, const Bytes &payload, const Plan &plan);
    // Queues reply bytes in the plan's pieces and delays.
    void queuePieces(Channel ch, const Bytes &bytes, const Plan &plan);
    // Answers of the service commands; false for a command the bridge does not know.
    bool answerService(const Bytes &frame, size_t frameLen, Bytes &payload, bool execute);
    bool answerFile(const uint8_t *p, size_t n, Bytes &payload, bool execute);
    // Raw mode: takes one control item or text line from the input; false when more bytes are
    // needed.
    bool takeRaw(ChannelState &c);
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
    uint32_t m_addressMask = 0xFFFFFFFFu;
    std::function<void(uint32_t, const Bytes &)> m_writeHook;
    std::map<std::pair<uint8_t, uint32_t>, uint8_t> m_i2c;
    std::map<Key, Handler> m_handlers;
    std::map<Key, Bytes> m_rawPayloads;
    std::map<Key, Bytes> m_state;
    // An AP-table transfer between its header and finish frames.
    struct ApTransfer {
        bool open = false;
        bool longForm = false;
        uint32_t id = 0;
        uint64_t size = 0;  // the bytes the transfer moves (a long read: size + 1)
        Bytes data;         // a write's pieces
    };
    std::map<uint32_t, Bytes> m_apTables;
    ApTransfer m_apRead;
    ApTransfer m_apWrite;
    std::vector<Request> m_requests;
    std::vector<DeviceCommand> m_deviceCommands;
    std::vector<std::string> m_errors;
    bool m_stopped = false;
    uint8_t m_stopMode = 0;
    bool m_u2r = false;
    bool m_patternAck = true;
    std::vector<std::string> m_patterns;
    // Upgrade handler.
    std::map<std::string, UpgradeFault> m_upgradeFaults;
    Bytes m_keyHash;
    bool m_forceAllowed = true;
    bool m_rescue = false;
    PackageInProgress m_package;
    std::map<std::string, Bytes> m_flash;
    std::map<std::string, uint32_t> m_flashOffsets;
    std::vector<UpgradeFrame> m_upgradeFrames;
    int m_finishCount = 0;
    std::function<void()> m_finishHandler;
    // Services.
    std::map<uint8_t, Bytes> m_servicePayloads;
    std::map<uint8_t, size_t> m_payloadLimits;
    int m_failChunks = 0;
    // Set by a service answer that must be refused: the kernel error code.
    uint8_t m_refuseCode = 0;
    std::map<std::string, Bytes> m_files;
    std::string m_openFile;
    bool m_fileOpen = false;
    std::map<std::pair<uint8_t, uint8_t>, Bytes> m_icm;
    std::map<uint8_t, Bytes> m_parameters;
    std::vector<uint32_t> m_busAddresses;
    // Raw mode.
    bool m_rawMode = false;
    EnquiryReply m_enquiryReply = EnquiryReply::Ack;
    Bytes m_textReply;
};

}  // namespace kvx::sim
