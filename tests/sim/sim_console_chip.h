#pragma once
// Simulated text console of the chip: it takes the bytes a host types, parses them with its own
// small line parser (nothing of the library's command builders or patterns), answers as the
// console of one chip state (a personality) and keeps its registers in the simulated bridge's
// memory. It sits behind a FakePort (onWrite and deliver), behind a SimUvcDevice as its peer, on
// any other byte peer (the simulated serial device) through a sender, or on a PtyPort's far end
// on a thread.
//
// Personalities:
// - Bridge (running firmware, prompt "p/s/c>"): a burst of 0x11 enters debug mode and is
//   answered with the prompt; "p" address CR is answered "p address value"; "s" address CR
//   value CR writes and is answered "s address value"; four 0x1A leave debug mode with
//   "Escape from debug mode". Typed characters are echoed.
// - Standby (standby MCU, prompt "emcu>"): every character is echoed; CR runs the line: empty
//   gives the prompt, "r offset count" lists "0x<address>:0x<value>" lines, "w offset value"
//   writes; the offsets count from 0x18060000.
// - Boot (boot code, prompt the ack, "kavonix>" by default): the control byte (ESC by default)
//   and CR are answered with the prompt, the control byte only from the controlNeeded-th on;
//   typed characters are echoed (the control byte only with echoControl). CR runs the line:
//   "dump -8|-32 address length" lists "address:" and blank-separated items, "port -8|-32
//   address value" writes and answers "address (0x...) set to 0x...", "md.l|w|b 0xaddress 0x1"
//   answers "address: value :", "mw.l|w|b 0xaddress 0xvalue 1" writes and answers "address
//   value", "i2c_md slave address" answers "i2c_md ok: value" from the bridge's I2C bytes and
//   "i2c_mw slave address value" writes them and answers "i2c_mw ok".
// - Rom (ROM code, prompt "d/g/c>"): the ROM control byte and an empty line are answered with
//   the prompt; "p" address CR answers "p address value", "s" address CR value CR writes and
//   answers "s address value", "r" address CR answers the byte as "000000xx", "w" address CR
//   value CR writes the value's low byte; each answer ends with the prompt.
// - Shell (embedded Linux, prompt "/ # "): a line ends with CR or LF; "echo 0xaddress >
//   /sys/crt/register" selects a register (the stop and run values instead stop and resume the
//   firmware), "cat /sys/crt/register" prints "reg addr = 0x..., val = 0x...", "echo 0xaddress
//   0xvalue > /sys/crt/register" writes; every line is answered with the prompt.
// In the firmware (Bridge outside debug mode) version-2 frames (from C0 up) go to the bridge's own
// codec and its replies come back out.
// Restart (restartable): a write of 0x000000FF or 0x800000A5 into 0x18062204 (in any of the
// languages above, the bridge deciding the address bits) restarts the chip restartDelayMs later;
// input is ignored until then. For romWindowMs the ROM control byte catches the ROM console,
// for bootWindowMs after that the boot control byte catches the boot console; anything else
// afterwards finds the firmware running. Every restart puts the marker register 0x1806220C back
// to markerPowerOn. In watchdog mode 0x000000FF restarts the chip only while the watchdog is
// armed (0x18062208 holds 1), after the count in 0x18062210 / 10000 ms; 0x800000A5, or porValue
// written to porRegister, restarts it at once. RTS held through the fake port's settings keeps
// the chip in reset (it answers nothing), its release restarts it at once.
// A further console adds its personality to the enum and its line handling to the chip.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <atomic>
#include <vector>

#include "platform/sim/simuvc.h"
#include "sim/fake_port.h"
#include "sim/sim_bridge.h"

class PtyPort;

namespace kvx::sim {

class SimConsoleChip {
public:
    enum class Personality { Bridge, Standby, Boot, Rom, Shell };

    SimConsoleChip(SimBridge &memory, Personality personality);
    ~SimConsoleChip();
    SimConsoleChip(const SimConsoleChip &) = delete;
    SimConsoleChip &operator=(const SimConsoleChip &) = delete;

    // Answers the writes of a fake port through its deliver (until detached or destroyed).
    void attach(FakePort &port);
    void detach();
    // Over another byte peer, as the ROS v1 chip: the peer hands what the line carries to
    // input(), and the chip answers through send (each piece with the delay asked; the peer
    // decides how to wait; with bytePerRead one byte a piece). Detach ends it.
    using Sender = std::function<void(const std::string &bytes, double delayMs)>;
    void attach(Sender send);

    // ---- byte interface (the UVC peer and the pty thread) ----
    // Bytes the host wrote.
    void input(const std::string &bytes);
    // Output due by now, at most max bytes (one byte with bytePerRead).
    std::string take(size_t max);
    size_t waiting();

    Personality personality() const { return m_personality; }
    void setPersonality(Personality personality);
    // The prompt of the personality.
    std::string prompt() const;
    bool debugMode() const;
    // Complete command lines the chip ran, in order (CR not included).
    std::vector<std::string> lines() const;
    // Every byte the host wrote, in order.
    std::string received() const;
    // Forgets the lines and the bytes received.
    void clearLog();

    // ---- knobs (set them before the exchange they should change) ----
    bool silent = false;          // answers nothing
    bool noEcho = false;          // typed characters are not echoed
    bool garbledPrompt = false;   // the prompt's last character comes out as ')'
    bool capitals = false;        // letters of the answers in upper case (the bridge's debug
                                  // prompt excepted)
    bool hexPrefix = false;       // the bridge writes its numbers with "0x"
    bool bytePerRead = false;     // a read hands out one byte at a time
    std::vector<size_t> splitAt;  // every answer is cut at these offsets ...
    double gapMs = 0.0;           // ... with this pause between its pieces
    bool nulBytes = false;        // two NUL bytes go in front of every prompt
    std::string banner;           // written once, in front of the next answer
    bool wrongEcho = false;       // bridge: the answer line names the next address; standby: the
                                  // echo of a character is the next character
    double lateMs = 0.0;          // every answer arrives this late
    double floodBytesPerMs = 0;   // > 0: every command is answered by noise at this rate ...
    double floodMs = 0.0;         // ... for this long, and nothing else
    uint32_t burstNeeded = 10;    // bridge: 0x11 bytes in a row that enter debug mode
    // Boot console:
    std::string ack = "kavonix>";  // its prompt, written as it stands
    uint8_t controlCode = 0x1B;    // the byte that catches the console
    uint32_t controlNeeded = 1;    // the first control byte that is answered (counted from 1)
    bool echoControl = false;      // the control byte is echoed in front of the prompt
    uint32_t echoAddressBits = 0;  // ORed into the address an "md" answer shows
    int valueDigits = 8;           // digits of an "i2c_md" value (its low digits)
    // (wrongEcho: "port" shows value + 1, "md" and "mw" the next unit's address)
    // ROM console:
    uint8_t romControlCode = 0x81;   // the byte that catches it
    uint32_t wrongAddressTimes = 0;  // the next "p" answers (bridge, ROM) and "cat" lines name the
                                     // next register
    // Shell:
    bool garbledRegisterLine = false;  // "cat" prints a seven-digit address
    uint32_t promptFrom = 1;           // empty lines get the prompt from the n-th on (from 1) ...
    uint32_t promptTimes = 0;          // ... this many times (0: always)
    // Restart:
    bool restartable = false;
    double restartDelayMs = 5.0;
    double romWindowMs = 30.0;
    double bootWindowMs = 30.0;
    bool watchdog = false;
    uint32_t porRegister = 0;  // 0: none
    uint32_t porValue = 1;
    uint32_t markerPowerOn = 0;
    // The RTS line (attach() wires it to the fake port's settings).
    void setRts(bool held);
    bool inReset() const { return m_held; }
    // The shell's firmware state: false after the stop value, true after the run value.
    bool firmwareRunning() const;
    // Restarts so far.
    int restarts() const { return m_restarts; }

private:
    void handleBridge(char c);
    void handleStandby(char c);
    void runStandbyLine(const std::string &line);
    void handleBoot(char c);
    void runBootLine(const std::string &line);
    void handleRom(char c);
    void runWordLine(const std::string &line, bool rom);
    void handleShell(char c);
    void runShellLine(const std::string &line);
    void handleFirmwareFrame(char c);
    // While a restart is under way: false when the byte is taken by it.
    bool restartTakes(char c);
    void onRegisterWrite(uint32_t address, const Bytes &bytes);
    // Notes a restart due delayMs from now and resets the marker (the chip answers nothing
    // before the restart, so nobody sees it earlier).
    void restartIn(double delayMs);
    std::string number(uint32_t value) const;
    std::string promptText() const;
    std::string styled(const std::string &text) const;
    void echo(char c);
    bool collectLine(char c, std::string *line);
    // Queues an answer with the answer knobs applied.
    void emit(const std::string &text);
    void schedule(const std::string &bytes, double delayMs);
    void flood();

    SimBridge &m_memory;
    Personality m_personality;
    mutable std::recursive_mutex m_mutex;
    FakePort *m_port = nullptr;
    Sender m_send;
    struct Piece {
        std::string bytes;
        double dueMs;
    };
    std::deque<Piece> m_output;
    std::string m_line;
    std::vector<std::string> m_lines;
    std::string m_received;
    bool m_debug = false;
    uint32_t m_xonRun = 0;
    uint32_t m_escapeRun = 0;
    uint32_t m_controlSeen = 0;
    // Bridge and ROM "s", ROM "w": the address line is done, the value line is being typed.
    char m_pending = 0;
    uint32_t m_writeAddress = 0;
    // Shell: the selected register and the firmware state.
    uint32_t m_selected = 0;
    bool m_firmwareRunning = true;
    uint32_t m_emptyLines = 0;
    uint32_t m_promptsGiven = 0;
    // Firmware: the frame being received.
    std::string m_frame;
    // The time the chip restarts; below 0: no restart under way.
    std::atomic<double> m_restartAt{-1.0};
    std::atomic<int> m_restarts{0};
    std::atomic<bool> m_held{false};
};

// The chip behind a simulated capture device: SETs on the data selector are typed, GETs read
// its output.
class SimConsoleUvcPeer : public kvx::platform::SimUvcPeer {
public:
    explicit SimConsoleUvcPeer(std::shared_ptr<SimConsoleChip> chip);
    void received(unsigned selector, const std::string &bytes, unsigned announced) override;
    std::string deliver(unsigned selector, size_t max) override;
    size_t waiting(unsigned selector) override;

private:
    std::shared_ptr<SimConsoleChip> m_chip;
};

// The chip on the far end of a PtyPort, served by a thread on the real clock until destroyed.
class SimConsolePtyPeer {
public:
    SimConsolePtyPeer(SimConsoleChip &chip, PtyPort &port);
    ~SimConsolePtyPeer();
    SimConsolePtyPeer(const SimConsolePtyPeer &) = delete;
    SimConsolePtyPeer &operator=(const SimConsolePtyPeer &) = delete;

private:
    void serve();

    SimConsoleChip &m_chip;
    PtyPort &m_port;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

}  // namespace kvx::sim
