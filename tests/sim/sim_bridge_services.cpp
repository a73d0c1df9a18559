// The simulated firmware's version-2 services: target commands, bus monitor, bandwidth check,
// ICM SRAM, measurement, counters, DMA status, system information and parameters, a small file
// system, and the raw mode that takes control bytes and text lines. Its answers are its own;
// tests replace a command's payload with setServicePayload where they need a given reply.
#include "sim/sim_bridge.h"

#include <algorithm>

namespace kvx::sim {

namespace {

uint32_t be32(const uint8_t *p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

void putBe32(Bytes &out, uint32_t v)
{
    out.push_back(uint8_t(v >> 24));
    out.push_back(uint8_t(v >> 16));
    out.push_back(uint8_t(v >> 8));
    out.push_back(uint8_t(v));
}

Bytes textBytes(const std::string &text)
{
    Bytes b(text.begin(), text.end());
    b.push_back(0);
    return b;
}

}  // namespace

bool SimBridge::answerService(const Bytes &f, size_t t, Bytes &out, bool execute)
{
    const size_t h = (f[1] & 0x80) ? 3 : 2;
    const uint8_t *p = f.data() + h;
    const size_t n = t - 1 - h;
    const uint8_t cmd = f[0];
    if (cmd == 0xCB)
        return answerFile(p, n, out, execute);
    auto scripted = m_servicePayloads.find(cmd);
    if (scripted != m_servicePayloads.end()) {
        out = scripted->second;
        return true;
    }
    auto need = [&](size_t k) {
        if (n >= k)
            return true;
        error("service " + std::to_string(cmd) + ": payload too short");
        return false;
    };
    switch (cmd) {
    case 0xCC: {  // target words: sub-command, target, address[, byte count][, words]
        if (!need(6))
            return true;
        const uint32_t address = be32(p + 2);
        if (p[0] == 0) {
            out = bytesLocked(address, n >= 10 ? be32(p + 6) : 4);
        } else if (execute) {
            setBytesLocked(address, Bytes(p + 6, p + n));
        }
        return true;
    }
    case 0xCD:  // target bytes: the target answers with the bytes it got
        if (need(1))
            out.assign(p + 1, p + n);
        return true;
    case 0xD6:  // bus monitor start: count, addresses
        if (need(1) && n >= 1 + 4 * size_t(p[0]) && execute) {
            m_busAddresses.clear();
            for (size_t i = 0; i < p[0]; ++i)
                m_busAddresses.push_back(be32(p + 1 + 4 * i));
        }
        return true;
    case 0xD7:  // bus monitor stop: one word per watched address
        for (uint32_t a : m_busAddresses) {
            const Bytes w = bytesLocked(a, 4);
            out.insert(out.end(), w.begin(), w.end());
        }
        return true;
    case 0xD9:  // bandwidth info: an empty layout-0 record
        out.assign(22, 0);
        return true;
    case 0xDB:  // bandwidth status: done
        out = {0x01};
        return true;
    case 0xD8:
    case 0xDA:
    case 0xF9:
    case 0xFB:
    case 0xFC:
    case 0xFE:
        return true;
    case 0xE8:  // ICM SRAM info
        out = {0x01, 0x02, 0x03, 0x04};
        return true;
    case 0xE9:  // ICM SRAM read
        if (need(2)) {
            auto it = m_icm.find({p[0], p[1]});
            if (it != m_icm.end())
                out = it->second;
        }
        return true;
    case 0xEA:  // ICM SRAM write
        if (need(2) && execute)
            m_icm[{p[0], p[1]}] = Bytes(p + 2, p + n);
        return true;
    case 0xF8:  // DMA status: nothing to report
    case 0xFA:  // measurement results: none
        return true;
    case 0xFD:  // counters: the first word only
        out.assign(4, 0);
        return true;
    case 0xC2:  // version
        out = {0x01, 0x02};
        return true;
    case 0xC8:  // system information by selector
        if (need(1))
            out = textBytes("info" + std::to_string(p[0]));
        return true;
    case 0xC9:  // PCB parameters: 01 all names, 00 name: its value
        if (need(1))
            out =
                p[0] == 1 ? textBytes("pcb_a,pcb_b") : textBytes(std::string(p + 1, p + n) + "=1");
        return true;
    case 0xCA:  // a four-byte size allocates a DDR block; else a system parameter
        if (n == 4) {
            putBe32(out, 0x80100000u);
            putBe32(out, be32(p));
        } else if (need(1) && execute) {
            m_parameters[p[0]] = Bytes(p + 1, p + n);
        }
        return true;
    default:
        return false;
    }
}

bool SimBridge::answerFile(const uint8_t *p, size_t n, Bytes &out, bool execute)
{
    if (n == 0)  // free DDR memory
        return true;
    const uint8_t sub = p[0];
    auto refuse = [&](uint8_t code, const std::string &why) {
        error("file: " + why);
        m_refuseCode = code;
        return true;
    };
    switch (sub) {
    case 0x00:
    case 0x04:
    case 0x05: {
        if (n < 2 || p[n - 1] != 0)
            return refuse(0x01, "open frame without its terminating zero");
        const std::string path(p + 1, p + (n - 1));
        if (sub != 0x05 && !m_files.count(path)) {
            m_refuseCode = 0x02;  // no such file: a refusal, not a fault of the request
            return true;
        }
        if (!execute)
            return true;
        if (sub == 0x05)
            m_files[path].clear();
        else
            putBe32(out, uint32_t(m_files[path].size()));
        m_openFile = path;
        m_fileOpen = true;
        return true;
    }
    case 0x01:
    case 0x03: {
        if (!m_fileOpen)
            return refuse(0x03, "chunk without an open file");
        if (n < (sub == 0x01 ? 9u : 5u))
            return refuse(0x01, "chunk frame too short");
        if (m_failChunks > 0) {
            --m_failChunks;
            m_refuseCode = 0x09;
            return true;
        }
        const uint32_t offset = be32(p + 1);
        Bytes &content = m_files[m_openFile];
        if (sub == 0x01) {
            const size_t count = be32(p + 5);
            const size_t from = std::min<size_t>(offset, content.size());
            const size_t to = std::min<size_t>(from + count, content.size());
            out.assign(content.begin() + from, content.begin() + to);
        } else if (execute) {
            const size_t count = n - 5;
            if (content.size() < offset + count)
                content.resize(offset + count, 0);
            std::copy(p + 5, p + n, content.begin() + offset);
        }
        return true;
    }
    case 0x02:
        if (execute)
            m_fileOpen = false;
        return true;
    default:
        return refuse(0x01, "unknown file sub-command " + std::to_string(sub));
    }
}

bool SimBridge::takeRaw(ChannelState &c)
{
    Bytes &in = c.input;
    size_t take = 0;
    if (in[0] == 0x05 || in[0] == 0x04) {
        take = 1;
    } else if (in[0] == 0x02) {
        if (in.size() < 6)
            return false;
        take = 6;
        if ((in[1] != 0x07 && in[1] != 0x08) || in[5] != 0x03)
            error("coded sequence malformed");
    } else {
        auto cr = std::find(in.begin(), in.end(), uint8_t('\r'));
        if (cr == in.end())
            return false;
        take = size_t(cr - in.begin()) + 1;
    }
    Bytes item(in.begin(), in.begin() + take);
    in.erase(in.begin(), in.begin() + take);
    m_requests.push_back({Command, item});
    if (item[0] == 0x05) {
        if (m_enquiryReply != EnquiryReply::Silence)
            queueRaw(Command, {uint8_t(m_enquiryReply == EnquiryReply::Ack ? 0x06 : 0x15)});
    } else if (item[0] != 0x04 && item[0] != 0x02) {
        const Plan plan = nextPlan();
        if (!m_textReply.empty() && plan.fault != Fault::Silence)
            queuePieces(Command, m_textReply, plan);
    }
    return true;
}

// ---------------------------------------------------------------- knobs

void SimBridge::setServicePayload(uint8_t command, const Bytes &payload)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_servicePayloads[command] = payload;
}

void SimBridge::setPayloadLimit(uint8_t command, int n)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (n < 0)
        m_payloadLimits.erase(command);
    else
        m_payloadLimits[command] = size_t(n);
}

void SimBridge::failFileChunks(int n)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_failChunks = n;
}

void SimBridge::setFile(const std::string &path, const Bytes &content)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_files[path] = content;
}

bool SimBridge::hasFile(const std::string &path) const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_files.count(path) != 0;
}

Bytes SimBridge::file(const std::string &path) const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    auto it = m_files.find(path);
    return it == m_files.end() ? Bytes() : it->second;
}

bool SimBridge::fileOpen() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_fileOpen;
}

void SimBridge::setIcmSram(uint8_t selector1, uint8_t selector2, const Bytes &bytes)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_icm[{selector1, selector2}] = bytes;
}

Bytes SimBridge::icmSram(uint8_t selector1, uint8_t selector2) const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    auto it = m_icm.find({selector1, selector2});
    return it == m_icm.end() ? Bytes() : it->second;
}

Bytes SimBridge::systemParameter(uint8_t id) const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    auto it = m_parameters.find(id);
    return it == m_parameters.end() ? Bytes() : it->second;
}

std::vector<uint32_t> SimBridge::busMonitorAddresses() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_busAddresses;
}

void SimBridge::setRawMode(bool on)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_rawMode = on;
}

void SimBridge::setEnquiryReply(EnquiryReply reply)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_enquiryReply = reply;
}

void SimBridge::setTextReply(const Bytes &reply)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_textReply = reply;
}

}  // namespace kvx::sim
