// The simulated bridge's AP tables: the version-2 short and long transfers (header, numbered
// pieces, finish) and the carrier's self-contained pieces.
#include "sim/sim_bridge.h"

#include <algorithm>

namespace kvx::sim {

namespace {

uint32_t be(const uint8_t *p, int bytes)
{
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i)
        v = v << 8 | p[i];
    return v;
}

constexpr size_t kShortPiece = 256;
constexpr size_t kLongPiece = 2046;

// count bytes of table from offset, 0 beyond its end.
Bytes slice(const Bytes &table, uint64_t offset, uint64_t count)
{
    Bytes out(count, 0);
    for (uint64_t i = 0; i < count && offset + i < table.size(); ++i)
        out[i] = table[offset + i];
    return out;
}

void store(Bytes &table, uint64_t offset, const uint8_t *data, size_t count)
{
    if (table.size() < offset + count)
        table.resize(offset + count, 0);
    std::copy(data, data + count, table.begin() + long(offset));
}

}  // namespace

void SimBridge::setApTable(uint32_t id, const Bytes &bytes)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_apTables[id] = bytes;
}

Bytes SimBridge::apTable(uint32_t id) const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    auto it = m_apTables.find(id);
    return it == m_apTables.end() ? Bytes() : it->second;
}

bool SimBridge::answerApTable(const Bytes &f, size_t t, Bytes &out, bool execute)
{
    const size_t h = (f[1] & 0x80) ? 3 : 2;
    const uint8_t *p = f.data() + h;
    const size_t n = t - 1 - h;
    switch (f[0]) {
    case 0xF0: {  // read header (short: id 4, size 2; long: id 2, start, end, size, options)
        if (n != 6 && n != 16) {
            error("F0 with payload length " + std::to_string(n));
            return true;
        }
        ApTransfer tr;
        tr.open = true;
        tr.longForm = n == 16;
        tr.id = tr.longForm ? be(p, 2) : be(p, 4);
        tr.size = tr.longForm ? uint64_t(be(p + 10, 4)) + 1 : be(p + 4, 2);
        if (!tr.longForm) {
            if (execute)
                m_apRead = tr;
            return true;
        }
        if (execute)
            m_apRead = tr;
        // The same frame is also a carrier piece: its reply carries the piece.
        const uint32_t start = be(p + 2, 4);
        const uint32_t end = be(p + 6, 4);
        const uint32_t len = be(p + 10, 4);
        if (len == 0 || len > kShortPiece + 1)
            return true;
        const Bytes &table = m_apTables[tr.id];
        out.push_back(table.empty() ? 0 : table[0]);
        if (len == 1)
            return true;
        const uint64_t addresses = end >= start ? uint64_t(end) - start + 1 : 0;
        const uint64_t unit = addresses ? (len - 1) / addresses : 0;
        const Bytes d = slice(table, 1 + uint64_t(start) * unit, len - 1);
        out.insert(out.end(), d.begin(), d.end());
        return true;
    }
    case 0xF1: {  // read piece i
        if (n != 1) {
            error("F1 with payload length " + std::to_string(n));
            return true;
        }
        if (!m_apRead.open) {
            error("F1 without a read header");
            return true;
        }
        const size_t piece = m_apRead.longForm ? kLongPiece : kShortPiece;
        const uint64_t at = uint64_t(piece) * (p[0] ? p[0] - 1 : 0);
        if (p[0] == 0 || at >= m_apRead.size) {
            error("F1 piece " + std::to_string(p[0]) + " beyond the table");
            return true;
        }
        out.push_back(p[0]);
        const Bytes d =
            slice(m_apTables[m_apRead.id], at, std::min<uint64_t>(piece, m_apRead.size - at));
        out.insert(out.end(), d.begin(), d.end());
        return true;
    }
    case 0xF2:  // read finish
        if (!m_apRead.open)
            error("F2 without a read header");
        if (execute)
            m_apRead = ApTransfer();
        return true;
    case 0xF3: {  // write header (short or long), or a carrier piece
        if (n == 6 || n == 16) {
            ApTransfer tr;
            tr.open = true;
            tr.longForm = n == 16;
            tr.id = tr.longForm ? be(p, 2) : be(p, 4);
            tr.size = tr.longForm ? be(p + 10, 4) : be(p + 4, 2);
            if (execute)
                m_apWrite = tr;
            return true;
        }
        // The carrier's piece: the data block starts at offset 4 after zero bytes.
        const bool twoByte = f[1] & 0x80;
        if ((!twoByte && (f[2] || f[3])) || (twoByte && f[3]))
            error("F3 piece: the bytes before the data block are not zero");
        if (t < 4 + 16 + 1) {
            error("F3 piece shorter than its header");
            return true;
        }
        carrierApWrite(f.data() + 4, t - 5, execute);
        return true;
    }
    case 0xF4: {  // write piece i
        if (n < 1) {
            error("F4 without a piece index");
            return true;
        }
        if (!m_apWrite.open) {
            error("F4 without a write header");
            return true;
        }
        const size_t piece = m_apWrite.longForm ? kLongPiece : kShortPiece;
        const size_t k = n - 1;
        const uint64_t at = uint64_t(piece) * (p[0] ? p[0] - 1 : 0);
        if (p[0] == 0 || k > piece || at + k > m_apWrite.size) {
            error("F4 piece " + std::to_string(p[0]) + " of " + std::to_string(k)
                  + " bytes beyond the table");
            return true;
        }
        if (execute)
            store(m_apWrite.data, at, p + 1, k);
        return true;
    }
    case 0xF5:  // write finish: the table takes the transfer's bytes
        if (!m_apWrite.open) {
            error("F5 without a write header");
            return true;
        }
        if (execute) {
            Bytes data = m_apWrite.data;
            data.resize(m_apWrite.size, 0);
            Bytes &table = m_apTables[m_apWrite.id];
            store(table, 0, data.data(), data.size());
            m_apWrite = ApTransfer();
        }
        return true;
    default:
        return false;
    }
}

void SimBridge::carrierApWrite(const uint8_t *block, size_t blockLen, bool execute)
{
    const uint32_t id = be(block, 2);
    const uint32_t start = be(block + 2, 4);
    const uint32_t end = be(block + 6, 4);
    const uint32_t k = be(block + 10, 4);
    if (k != blockLen - 16) {
        error("F3 piece: count " + std::to_string(k) + " for " + std::to_string(blockLen - 16)
              + " data bytes");
        return;
    }
    if (end < start || k % (uint64_t(end) - start + 1) != 0) {
        error("F3 piece: " + std::to_string(k) + " bytes for addresses " + std::to_string(start)
              + " to " + std::to_string(end));
        return;
    }
    const uint64_t unit = k / (uint64_t(end) - start + 1);
    if (execute)
        store(m_apTables[id], 1 + uint64_t(start) * unit, block + 16, k);
}

}  // namespace kvx::sim
