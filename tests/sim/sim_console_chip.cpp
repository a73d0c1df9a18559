/*
 * Plays the chip's text consoles one byte at a time. Each byte typed passes the restart check
 * first, then the handler of the current personality, which collects a line or frame, runs it on
 * the bridge's memory and sends the answer to the port, the sender or the chip's own timed queue.
 * Register writes come back from the bridge through a hook and may start a restart; no timer
 * drives it, its phase is worked out when the next byte arrives. A recursive mutex guards lines,
 * logs and queue, while the restart state is atomic because the hook runs without that mutex.
 */
#include "sim/sim_console_chip.h"

#include <algorithm>
#include <cstdio>
#include <cctype>
#include <cstdlib>
#include <sstream>

#include "platform/clock.h"
#include "sim/pty_port.h"

namespace kvx::sim {

namespace {

// Standby lines carry only offsets from here: 2204 means 0x18062204.
constexpr uint32_t kStandbyBase = 0x18060000u;

char upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }

// Gives eight digits with leading zeros; callers rely on that width when they cut digits out by
// position.
std::string hex8(uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "%08x", value);
    return text;
}

// A hexadecimal number, "0x" in front or not; false when the text holds anything else.
bool parseHex(const std::string &text, uint32_t *value)
{
    std::string digits = text;
    // A bare "0x" is not stripped, so its 'x' fails the digit check below.
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X'))
        digits = digits.substr(2);
    // More than eight digits would not fit in 32 bits. On a refusal *value stays as it was.
    if (digits.empty() || digits.size() > 8)
        return false;
    for (char c : digits) {
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return false;
    }
    *value = uint32_t(std::strtoul(digits.c_str(), nullptr, 16));
    return true;
}

}  // namespace

SimConsoleChip::SimConsoleChip(SimBridge &memory, Personality personality)
    : m_memory(memory), m_personality(personality)
{
    m_memory.setRegisterWriteHook(
        [this](uint32_t address, const Bytes &bytes) { onRegisterWrite(address, bytes); });
}

SimConsoleChip::~SimConsoleChip()
{
    // The hook captures this, so it has to go before the chip does; the bridge is held by
    // reference and must outlive the chip.
    m_memory.setRegisterWriteHook(nullptr);
    detach();
}

// Runs under the bridge's lock (a recursive one): reads the watchdog registers and notes the time
// of the restart.
void SimConsoleChip::onRegisterWrite(uint32_t address, const Bytes &bytes)
{
    // Only whole-word writes can restart the chip; a byte or halfword write to the same register
    // does not.
    if (!restartable || bytes.size() != 4)
        return;
    // The bytes come most significant first: 80 00 00 A5 reads as 0x800000A5.
    const uint32_t value =
        uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | bytes[3];
    // Drops the top three address bits, so 0xB8062204 and 0x18062204 name the same register.
    const uint32_t reg = address & 0x1FFFFFFFu;
    if (watchdog && porRegister != 0 && reg == (porRegister & 0x1FFFFFFFu) && value == porValue) {
        restartIn(0);
        return;
    }
    if (reg != 0x18062204u || (value != 0x000000FFu && value != 0x800000A5u))
        return;
    // Without the watchdog model both values restart the chip after the same fixed delay.
    if (!watchdog) {
        restartIn(restartDelayMs);
    } else if (value == 0x800000A5u) {
        restartIn(0);
    } else if (m_memory.word(0x18062208) == 1) {
        // A count of 50000 gives 5 ms. If 0x18062208 holds anything but 1, the write starts
        // nothing.
        restartIn(m_memory.word(0x18062210) / 10000.0);
    }
}

void SimConsoleChip::restartIn(double delayMs)
{
    m_memory.setWord(0x1806220C, markerPowerOn);
    // Only atomics are set here. The hook arrives with the bridge's lock held, while input() takes
    // m_mutex first and the bridge's lock second, so locking m_mutex on this path could deadlock.
    // A further trigger during a pending restart moves its time and counts as another restart.
    m_restartAt = kvx::platform::monotonicMs() + delayMs;
    ++m_restarts;
}

void SimConsoleChip::setRts(bool held)
{
    std::lock_guard<std::recursive_mutex> guard(m_mutex);
    // The exchange finds the edge: only going from held to released restarts the chip, and a
    // repeated release does nothing.
    const bool was = m_held.exchange(held);
    if (was && !held)
        restartIn(0);
}

bool SimConsoleChip::firmwareRunning() const
{
    std::lock_guard<std::recursive_mutex> guard(m_mutex);
    return m_firmwareRunning;
}

// True means the byte is used up here and input() skips the personality's handler. With a restart
// due at 100 ms and both windows at 30 ms, a byte at 90 is dropped, one from 100 to just below 130
// is compared with the ROM control byte, one from 130 to just below 160 with the boot control
// byte, and the first from 160 on finds the firmware.
bool SimConsoleChip::restartTakes(char c)
{
    const double at = m_restartAt;
    // Held in reset, the chip swallows input whatever the restart time says.
    if (m_held)
        return true;
    if (at < 0)
        return false;
    const double now = kvx::platform::monotonicMs();
    if (now < at)
        return true;
    const double phase = now - at;
    if (phase < romWindowMs) {
        if (uint8_t(c) == romControlCode) {
            // Cleared before the prompt is sent, as emit() stays quiet while a restart is pending.
            m_restartAt = -1.0;
            setPersonality(Personality::Rom);
            emit("\r\n" + promptText());
        }
        return true;
    }
    if (phase < romWindowMs + bootWindowMs) {
        if (uint8_t(c) == controlCode) {
            m_restartAt = -1.0;
            setPersonality(Personality::Boot);
            // The byte that caught the console counts as all the control bytes needed, so the next
            // one is answered at once.
            m_controlSeen = controlNeeded;
            emit("\r\n" + promptText());
        }
        return true;
    }
    // Neither console was caught: the firmware runs.
    m_restartAt = -1.0;
    // The restart ends here, and the false returned lets this same byte go on to the firmware's
    // handler.
    setPersonality(Personality::Bridge);
    m_debug = false;
    return false;
}

void SimConsoleChip::attach(FakePort &port)
{
    std::lock_guard<std::recursive_mutex> guard(m_mutex);
    m_port = &port;
    // Both callbacks capture this; detach() must clear them before the chip goes away, which the
    // destructor sees to.
    port.onWrite = [this](int channel, const std::string &bytes) {
        if (channel == FakePort::Main)
            input(bytes);
    };
    port.onSettings = [this](const AArray &table) {
        bool on = false;
        if (FakePort::rtsSetting(table, &on))
            setRts(on);
    };
}

void SimConsoleChip::attach(Sender send)
{
    std::lock_guard<std::recursive_mutex> guard(m_mutex);
    m_send = std::move(send);
}

void SimConsoleChip::detach()
{
    std::lock_guard<std::recursive_mutex> guard(m_mutex);
    if (m_port) {
        // The port is still written to here, so it must not be destroyed before the chip is
        // detached from it.
        m_port->onWrite = nullptr;
        m_port->onSettings = nullptr;
    }
    m_port = nullptr;
    m_send = nullptr;
}

void SimConsoleChip::setPersonality(Personality personality)
{
    // Half-typed input belongs to the old console and is dropped: the line, a command waiting for
    // its value and a partial frame. Debug mode, the control byte count and output already queued
    // are left alone.
    std::lock_guard<std::recursive_mutex> guard(m_mutex);
    m_personality = personality;
    m_line.clear();
    m_pending = 0;
    m_frame.clear();
}

std::string SimConsoleChip::prompt() const
{
    switch (m_personality) {
    case Personality::Bridge:
        return "p/s/c>";
    case Personality::Standby:
        return "emcu>";
    case Personality::Rom:
        return "d/g/c>";
    case Personality::Shell:
        return "/ # ";
    case Personality::Boot:
        break;
    }
    // The boot console's prompt is a knob, so a test can change it at run time.
    return ack;
}

bool SimConsoleChip::debugMode() const
{
    std::lock_guard<std::recursive_mutex> guard(m_mutex);
    return m_debug;
}

std::vector<std::string> SimConsoleChip::lines() const
{
    std::lock_guard<std::recursive_mutex> guard(m_mutex);
    return m_lines;
}

std::string SimConsoleChip::received() const
{
    std::lock_guard<std::recursive_mutex> guard(m_mutex);
    return m_received;
}

void SimConsoleChip::clearLog()
{
    std::lock_guard<std::recursive_mutex> guard(m_mutex);
    m_lines.clear();
    m_received.clear();
}

void SimConsoleChip::input(const std::string &bytes)
{
    std::lock_guard<std::recursive_mutex> guard(m_mutex);
    // Logged before the restart check, so received() also shows bytes the chip ignored.
    m_received += bytes;
    for (char c : bytes) {
        // Asked for every byte, not once per call: a command in the middle of the string can start
        // a restart that must swallow the rest.
        if (restartTakes(c))
            continue;
        switch (m_personality) {
        case Personality::Bridge:
            handleBridge(c);
            break;
        case Personality::Standby:
            handleStandby(c);
            break;
        case Personality::Boot:
            handleBoot(c);
            break;
        case Personality::Rom:
            handleRom(c);
            break;
        case Personality::Shell:
            handleShell(c);
            break;
        }
    }
}

std::string SimConsoleChip::take(size_t max)
{
    std::lock_guard<std::recursive_mutex> guard(m_mutex);
    if (bytePerRead)
        max = std::min<size_t>(max, 1);
    const double now = kvx::platform::monotonicMs();
    std::string out;
    // The queue is sorted by due time, so the first piece not yet due ends the read. A piece
    // larger than the room left is split: with "abc" and "de" due and max 4, "abcd" goes out and
    // "e" stays at the front.
    while (!m_output.empty() && m_output.front().dueMs <= now && out.size() < max) {
        Piece &piece = m_output.front();
        const size_t n = std::min(max - out.size(), piece.bytes.size());
        out += piece.bytes.substr(0, n);
        piece.bytes.erase(0, n);
        if (piece.bytes.empty())
            m_output.pop_front();
    }
    return out;
}

size_t SimConsoleChip::waiting()
{
    std::lock_guard<std::recursive_mutex> guard(m_mutex);
    const double now = kvx::platform::monotonicMs();
    size_t n = 0;
    for (const Piece &piece : m_output) {
        if (piece.dueMs <= now)
            n += piece.bytes.size();
    }
    // Reports no more than take() would hand out in one read.
    return bytePerRead ? std::min<size_t>(n, 1) : n;
}

std::string SimConsoleChip::styled(const std::string &text) const
{
    if (!capitals)
        return text;
    std::string out = text;
    std::transform(out.begin(), out.end(), out.begin(), upper);
    return out;
}

std::string SimConsoleChip::number(uint32_t value) const
{
    return (hexPrefix ? "0x" : "") + hex8(value);
}

std::string SimConsoleChip::promptText() const
{
    std::string text = prompt();
    // The bridge's debug prompt and the boot ack keep their case; the standby's follows the
    // capitals knob.
    if (m_personality == Personality::Standby)
        text = styled(text);
    // "p/s/c>" becomes "p/s/c)". This needs a prompt of at least one character, so ack must not be
    // empty with this knob.
    if (garbledPrompt)
        text.back() = ')';
    return (nulBytes ? std::string(2, '\0') : std::string()) + text;
}

void SimConsoleChip::schedule(const std::string &bytes, double delayMs)
{
    if (bytes.empty())
        return;
    // An attached port comes first, then a sender; only with neither does output wait in the
    // chip's own queue for take().
    if (m_port) {
        if (bytePerRead)
            m_port->channel(FakePort::Main).maxRead = 1;
        m_port->deliver(bytes, delayMs);
        return;
    }
    if (m_send) {
        if (!bytePerRead) {
            m_send(bytes, delayMs);
            return;
        }
        // Each byte is a piece of its own but all carry the same delay, so the sender has to keep
        // their order.
        for (char c : bytes)
            m_send(std::string(1, c), delayMs);
        return;
    }
    const double due = kvx::platform::monotonicMs() + delayMs;
    // Inserts behind pieces with the same due time, which keeps answers in the order they were
    // made. With pieces due at 10 and 20, one due at 15 goes between them and another due at 20
    // goes last.
    auto at = std::upper_bound(m_output.begin(), m_output.end(), due,
                               [](double d, const Piece &p) { return d < p.dueMs; });
    m_output.insert(at, Piece{bytes, due});
}

void SimConsoleChip::echo(char c)
{
    // Bytes above 0x7F (a version-2 frame sent to a console) are not echoed: an echoed stop
    // frame would read as the firmware's answer.
    if (silent || noEcho || uint8_t(c) > 0x7F)
        return;
    // The echo is the next character code: 'r' comes back as 's'. Blanks and CR are spared.
    if (m_personality == Personality::Standby && wrongEcho && std::isalnum(uint8_t(c)))
        c = char(c + 1);
    // Echoes go straight to schedule(), so the banner, lateness and split knobs do not touch them,
    // and an echo can arrive before an earlier answer that is late.
    if (c == '\r')
        schedule("\r\n", 0);
    else
        schedule(styled(std::string(1, c)), 0);
}

void SimConsoleChip::emit(const std::string &text)
{
    // A chip that is restarting or held in reset answers nothing.
    if (silent || m_restartAt >= 0 || m_held)
        return;
    // Noise replaces the whole answer; a banner not yet written waits for the next real one.
    if (floodBytesPerMs > 0) {
        flood();
        return;
    }
    const std::string all = banner + text;
    banner.clear();
    // The end of the text is added as the last cut, so the rest always goes out. For 10 bytes with
    // splitAt {4, 20}, the cut at 20 is clipped to 10 and the final one adds nothing: 4 bytes at
    // lateMs, then 6 at lateMs + gapMs. Offsets count from the start of the banner, and a cut not
    // beyond the last one is skipped.
    std::vector<size_t> cuts = splitAt;
    cuts.push_back(all.size());
    size_t from = 0;
    double at = lateMs;
    for (size_t cut : cuts) {
        cut = std::min(cut, all.size());
        if (cut <= from)
            continue;
        schedule(all.substr(from, cut - from), at);
        from = cut;
        at += gapMs;
    }
}

// Noise without a prompt at the line rate, in pieces of one millisecond.
void SimConsoleChip::flood()
{
    static const char noise[] = "0123456789abcdefghijklmnopqrstuvwxyz \r\n";
    size_t sent = 0;
    for (double t = 0; t < floodMs; t += 1.0) {
        // Works from the running total, so fractions are not lost: 11.5 bytes per ms gives totals
        // of 11, 23 and 34, hence pieces of 11, 12 and 11 bytes.
        const size_t due = size_t(floodBytesPerMs * (t + 1.0));
        std::string piece;
        // The size less one keeps the array's closing NUL out of the noise.
        for (; sent < due; ++sent)
            piece += noise[sent % (sizeof noise - 1)];
        schedule(piece, lateMs + t);
    }
}

void SimConsoleChip::handleBridge(char c)
{
    const uint8_t byte = uint8_t(c);
    // Version-2 command bytes (the stop and run frames, register reads and writes, ...) start
    // a frame; the debug burst, the escape and typed text lie below them.
    if (!m_debug && (!m_frame.empty() || byte >= 0xC0)) {
        handleFirmwareFrame(c);
        return;
    }
    if (byte == 0x11) {
        m_escapeRun = 0;
        // Equality, not "at least": with 10 needed, the tenth byte brings the prompt and the
        // eleventh of the same run brings nothing. Any other byte starts the count again.
        if (++m_xonRun == burstNeeded) {
            m_debug = true;
            m_line.clear();
            m_pending = 0;
            emit("\r\n" + promptText());
        }
        return;
    }
    m_xonRun = 0;
    if (byte == 0x1A) {
        // The four must be in a row, since any other byte resets the run. Outside debug mode the
        // run is counted but has no effect.
        if (++m_escapeRun == 4) {
            m_escapeRun = 0;
            if (m_debug) {
                m_debug = false;
                emit("\r\nEscape from debug mode\r\n");
            }
        }
        return;
    }
    m_escapeRun = 0;
    // The running firmware does not listen to its console.
    if (!m_debug)
        return;
    echo(c);
    // A host sending CR LF ends two lines here; runWordLine() ignores the empty second one, even
    // while an "s" waits for its value.
    if (c == '\r' || c == '\n') {
        const std::string line = m_line;
        m_line.clear();
        runWordLine(line, false);
    } else {
        m_line += c;
    }
}

// The firmware's command channel: a whole frame goes to the bridge, its reply comes back out.
void SimConsoleChip::handleFirmwareFrame(char c)
{
    m_frame += c;
    const size_t length =
        SimBridge::frameLength(reinterpret_cast<const uint8_t *>(m_frame.data()), m_frame.size());
    // Zero or a length not reached yet means more bytes are needed, so the frame keeps growing.
    if (length == 0 || m_frame.size() < length)
        return;
    const std::string frame = m_frame;
    m_frame.clear();
    m_memory.write(SimBridge::Command, frame.data(), frame.size());
    char reply[512];
    std::string out;
    // Reads until the bridge has nothing more, as the reply may be longer than the buffer.
    for (size_t got; (got = m_memory.read(SimBridge::Command, reply, sizeof reply)) > 0;)
        out.append(reply, got);
    // Tested after the write, because the frame itself may have restarted the chip through the
    // hook. The reply has been drained by then, so a suppressed one cannot turn up behind the next
    // frame.
    if (!silent && m_restartAt < 0 && !m_held)
        schedule(out, lateMs);
}

// Echoes c and adds it to the line being typed; a CR ends the line, handed back in *line.
bool SimConsoleChip::collectLine(char c, std::string *line)
{
    echo(c);
    if (c != '\r') {
        m_line += c;
        return false;
    }
    *line = m_line;
    m_line.clear();
    return true;
}

// The prompt, listing or error comes only after CR; until then each character is just echoed and
// stored.
void SimConsoleChip::handleStandby(char c)
{
    std::string line;
    if (collectLine(c, &line))
        runStandbyLine(line);
}

void SimConsoleChip::runStandbyLine(const std::string &line)
{
    if (!line.empty())
        m_lines.push_back(line);
    std::istringstream in(line);
    std::string command, offsetText, third;
    in >> command >> offsetText >> third;
    if (command.empty()) {
        emit(promptText());
        return;
    }
    uint32_t offset = 0;
    // A missing offset is an empty string and fails to parse, so "r" or "w" alone ends as an
    // unknown command.
    const bool offsetOk = parseHex(offsetText, &offset);
    // The offset is hexadecimal but the count is decimal: "r 10 2" lists 0x18060010 and
    // 0x18060014.
    if (command == "r" && offsetOk && !third.empty()
        && third.find_first_not_of("0123456789") == std::string::npos) {
        const uint32_t count = uint32_t(std::strtoul(third.c_str(), nullptr, 10));
        std::string text;
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t address = kStandbyBase + offset + 4 * i;
            text += "0x" + hex8(address) + ":0x" + hex8(m_memory.word(address)) + "\r\n";
        }
        emit(styled(text) + promptText());
        return;
    }
    uint32_t value = 0;
    if (command == "w" && offsetOk && parseHex(third, &value)) {
        m_memory.setWord(kStandbyBase + offset, value);
        emit(promptText());
        return;
    }
    emit(styled("unknown command\r\n") + promptText());
}

void SimConsoleChip::handleBoot(char c)
{
    // The control byte works in the middle of a line too; once enough have come, it throws the
    // typed text away.
    if (uint8_t(c) == controlCode) {
        if (echoControl && !silent)
            schedule(std::string(1, c), 0);
        if (++m_controlSeen >= controlNeeded) {
            m_line.clear();
            emit("\r\n" + promptText());
        }
        return;
    }
    // LF is dropped so that CR LF runs the line once and brings one prompt.
    if (c == '\n')
        return;
    std::string line;
    if (collectLine(c, &line))
        runBootLine(line);
}

void SimConsoleChip::runBootLine(const std::string &line)
{
    if (!line.empty())
        m_lines.push_back(line);
    std::istringstream in(line);
    std::vector<std::string> w;
    for (std::string word; in >> word;)
        w.push_back(word);
    if (w.empty()) {
        emit(promptText());
        return;
    }
    const std::string &command = w[0];
    uint32_t address = 0, value = 0;
    // The address is the third word for dump, port and the i2c commands; the md and mw branches
    // parse it from the second word themselves.
    const bool haveAddress = w.size() > 2 && parseHex(w[2], &address);
    // These two lambdas are inverses, most significant byte first: bytes 12 34 give 0x1234, and
    // 0x1234 in two bytes gives 12 34.
    auto bytesValue = [](const Bytes &bytes) {
        uint32_t v = 0;
        for (uint8_t b : bytes)
            v = (v << 8) | b;
        return v;
    };
    auto valueBytes = [](uint32_t v, size_t size) {
        Bytes bytes(size);
        for (size_t i = 0; i < size; ++i)
            bytes[i] = uint8_t(v >> (8 * (size - 1 - i)));
        return bytes;
    };
    // Keeps the low digits: 0xAB with two digits gives "ab".
    auto hexDigits = [](uint32_t v, size_t digits) { return hex8(v).substr(8 - digits); };
    std::string out;
    if (command == "dump" && haveAddress && w.size() > 3 && (w[1] == "-8" || w[1] == "-32")
        && parseHex(w[3], &value)) {
        out = hex8(address) + ":";
        if (w[1] == "-32") {
            // The length is in bytes and hexadecimal, rounded up to whole words: 6 lists two
            // words, 10 means 16 bytes and lists four.
            for (uint32_t i = 0; i < (value + 3) / 4; ++i)
                out += " " + hex8(m_memory.word(address + 4 * i));
        } else {
            for (uint8_t b : m_memory.bytes(address, value))
                out += " " + hexDigits(b, 2);
        }
        out += "\r\n";
    } else if (command == "port" && haveAddress && w.size() > 3 && parseHex(w[3], &value)
               && (w[1] == "-8" || w[1] == "-32")) {
        // With -8 only the low byte is stored, though the answer shows the value as it was typed.
        m_memory.setBytes(address, valueBytes(value, w[1] == "-8" ? 1 : 4));
        out = "address (0x" + hex8(address) + ") set to 0x" + hex8(wrongEcho ? value + 1 : value)
              + "\r\n";
    } else if ((command == "md.l" || command == "md.w" || command == "md.b") && w.size() > 1
               && parseHex(w[1], &address)) {
        // The letter after the dot sets the width: l is 4 bytes, w is 2, b is 1. One unit is
        // handled per command; the count word is not read.
        const size_t size = command[3] == 'l' ? 4 : command[3] == 'w' ? 2 : 1;
        value = bytesValue(m_memory.bytes(address, size));
        // The bits change only the address shown, not the one read: 0x80000000 turns 18062204 into
        // 98062204.
        const uint32_t shown = (wrongEcho ? address + uint32_t(size) : address) | echoAddressBits;
        out = hex8(shown) + ": " + hexDigits(value, size * 2) + " :\r\n";
    } else if ((command == "mw.l" || command == "mw.w" || command == "mw.b") && w.size() > 2
               && parseHex(w[1], &address) && parseHex(w[2], &value)) {
        const size_t size = command[3] == 'l' ? 4 : command[3] == 'w' ? 2 : 1;
        m_memory.setBytes(address, valueBytes(value, size));
        out = hex8(wrongEcho ? address + 4 : address) + " " + hexDigits(value, size * 2) + "\r\n";
    } else if (command == "i2c_md" && haveAddress && parseHex(w[1], &value)) {
        // value holds the slave address going in and the data read coming out.
        value = bytesValue(m_memory.i2cBytes(uint8_t(value), address, 4));
        // Clamped to 1 to 8 so that the cut stays inside the eight digits: 4 shows 0x12345678 as
        // 5678.
        const size_t digits = size_t(std::max(1, std::min(8, valueDigits)));
        out =
            "i2c_md ok: " + std::string(hexPrefix ? "0x" : "") + hexDigits(value, digits) + "\r\n";
    } else if (command == "i2c_mw" && haveAddress && w.size() > 3 && parseHex(w[1], &value)) {
        uint32_t word = 0;
        if (parseHex(w[3], &word)) {
            m_memory.setI2CBytes(uint8_t(value), address, valueBytes(word, 4));
            out = "i2c_mw ok\r\n";
        }
    }
    // An empty answer marks a line no branch accepted, including an i2c_mw whose data is not a
    // number.
    if (out.empty())
        out = "unknown command\r\n";
    emit(styled(out) + promptText());
}

void SimConsoleChip::handleRom(char c)
{
    if (uint8_t(c) == romControlCode) {
        // Catching the console again also abandons an "s" or "w" that waits for its value.
        m_line.clear();
        m_pending = 0;
        emit("\r\n" + promptText());
        return;
    }
    // Without this, the LF of a CR LF would count as an empty line and spoil a value still
    // awaited.
    if (c == '\n')
        return;
    echo(c);
    if (c == '\r') {
        const std::string line = m_line;
        m_line.clear();
        runWordLine(line, true);
    } else {
        m_line += c;
    }
}

// The word console of the bridge's debug mode and of the ROM code: "p" reads, "s" writes (its value
// on the next line); the ROM code adds "r" and "w" and answers an empty line with its prompt.
void SimConsoleChip::runWordLine(const std::string &line, bool rom)
{
    // In the ROM console an empty line while a value is awaited goes on and is answered "bad
    // value"; in debug mode it is ignored and the wait goes on.
    if (line.empty() && !(rom && m_pending)) {
        if (rom)
            emit(promptText());
        return;
    }
    if (!line.empty())
        m_lines.push_back(line);
    uint32_t value = 0;
    if (m_pending) {
        const char command = m_pending;
        // Cleared before the value is checked, so a bad value ends the command and the next line
        // is read as a new one.
        m_pending = 0;
        if (!parseHex(line, &value)) {
            emit(styled("bad value\r\n") + promptText());
            return;
        }
        if (command == 'w') {
            m_memory.setBytes(m_writeAddress, {uint8_t(value)});
            emit(promptText());
            return;
        }
        m_memory.setWord(m_writeAddress, value);
        const uint32_t shown = wrongEcho ? value + 1 : value;
        emit(styled("s " + number(m_writeAddress) + " " + number(shown) + "\r\n") + promptText());
        return;
    }
    const char command = char(std::tolower(uint8_t(line[0])));
    const std::string commands = rom ? "psrw" : "ps";
    uint32_t address = 0;
    // The address follows the letter without a blank, as in "p18062204". The ROM code insists on
    // nine characters in all, while debug mode also takes fewer digits or a "0x".
    if (commands.find(command) != std::string::npos && (!rom || line.size() == 9)
        && parseHex(line.substr(1), &address)) {
        if (command == 's' || command == 'w') {
            m_pending = command;
            m_writeAddress = address;
            // No prompt yet: the answer comes after the value line.
            return;
        }
        if (command == 'r') {
            // A byte of 0xA5 is "000000a5" in eight digits; its last two are put behind six zeros.
            emit(styled("000000" + hex8(m_memory.bytes(address, 1)[0]).substr(6) + "\r\n")
                 + promptText());
            return;
        }
        uint32_t shown = wrongEcho ? address + 4 : address;
        // Only the address in the answer is wrong; the value still comes from the register asked
        // for. The counter lets a host's retry succeed after that many bad answers.
        if (wrongAddressTimes > 0) {
            --wrongAddressTimes;
            shown = address + 4;
        }
        emit(styled("p " + number(shown) + " " + number(m_memory.word(address)) + "\r\n")
             + promptText());
        return;
    }
    emit(styled("unknown command\r\n") + promptText());
}

void SimConsoleChip::handleShell(char c)
{
    // LF ends a line as CR does and gets the same CR LF echo.
    echo(c == '\n' ? '\r' : c);
    if (c == '\r' || c == '\n') {
        const std::string line = m_line;
        m_line.clear();
        runShellLine(line);
    } else {
        m_line += c;
    }
}

void SimConsoleChip::runShellLine(const std::string &line)
{
    if (line.empty()) {
        ++m_emptyLines;
        // With promptFrom 3 and promptTimes 2, the third and fourth empty lines are answered and
        // later ones get nothing. Lines with a command do not count.
        if (m_emptyLines >= promptFrom && (promptTimes == 0 || m_promptsGiven < promptTimes)) {
            ++m_promptsGiven;
            emit(promptText());
        }
        return;
    }
    m_lines.push_back(line);
    std::istringstream in(line);
    std::vector<std::string> w;
    for (std::string word; in >> word;)
        w.push_back(word);
    const std::string node = "/sys/crt/register";
    uint32_t first = 0, second = 0;
    std::string out;
    // Words are split at blanks, so ">" must stand alone. The stop and run values only switch the
    // firmware flag and leave the selected register as it was.
    if (w.size() == 4 && w[0] == "echo" && w[2] == ">" && w[3] == node && parseHex(w[1], &first)) {
        if (first == 0x8382dfeeu)
            m_firmwareRunning = false;
        else if (first == 0xceaa2565u)
            m_firmwareRunning = true;
        else
            m_selected = first;
    } else if (w.size() == 5 && w[0] == "echo" && w[3] == ">" && w[4] == node
               && parseHex(w[1], &first) && parseHex(w[2], &second)) {
        // Writes directly, without changing which register "cat" shows.
        m_memory.setWord(first, second);
    } else if (w.size() == 2 && w[0] == "cat" && w[1] == node) {
        uint32_t shown = m_selected;
        if (wrongAddressTimes > 0) {
            --wrongAddressTimes;
            shown += 4;
        }
        // Loses the first digit: 18062204 prints as 8062204.
        const std::string address = garbledRegisterLine ? hex8(shown).substr(1) : hex8(shown);
        out = "reg addr = 0x" + address + ", val = 0x" + hex8(m_memory.word(m_selected)) + "\r\n";
    } else if (!(w.size() == 3 && w[0] == "chmod" && w[2] == node)) {
        out = "sh: " + w[0] + ": not found\r\n";
    }
    // A select, a write or a chmod on the node leaves the answer empty, so the prompt alone
    // confirms it.
    emit(styled(out) + promptText());
}

// ---- behind a simulated capture device ----

SimConsoleUvcPeer::SimConsoleUvcPeer(std::shared_ptr<SimConsoleChip> chip) : m_chip(std::move(chip))
{
}

void SimConsoleUvcPeer::received(unsigned selector, const std::string &bytes, unsigned)
{
    // Only selector 1 reaches the console; bytes for others are dropped, and reads from them come
    // back empty.
    if (selector == 1)
        m_chip->input(bytes);
}

std::string SimConsoleUvcPeer::deliver(unsigned selector, size_t max)
{
    return selector == 1 ? m_chip->take(max) : std::string();
}

size_t SimConsoleUvcPeer::waiting(unsigned selector)
{
    return selector == 1 ? m_chip->waiting() : 0;
}

// ---- on the far end of a pty ----

SimConsolePtyPeer::SimConsolePtyPeer(SimConsoleChip &chip, PtyPort &port)
    : m_chip(chip), m_port(port), m_thread([this] { serve(); })
{
}

SimConsolePtyPeer::~SimConsolePtyPeer()
{
    // The thread uses the chip and the port by reference, so both must live until this join
    // returns.
    m_stop = true;
    m_thread.join();
}

void SimConsolePtyPeer::serve()
{
    char buffer[512];
    while (!m_stop) {
        const int got = m_port.peerRead(buffer, sizeof buffer, 5);
        if (got > 0)
            m_chip.input(std::string(buffer, size_t(got)));
        // Asked in every round, even when nothing was typed, because delayed pieces fall due
        // without any input.
        const std::string out = m_chip.take(4096);
        if (!out.empty())
            m_port.peerWrite(out.data(), uint32_t(out.size()));
    }
}

}  // namespace kvx::sim
