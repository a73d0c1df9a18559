#pragma once
// DMA status tree that a protocol fills from the chip's reply: a root maps IP ids to IP
// records, an IP record maps channel ids to channel records, and a channel maps data ids to
// data records. Every record owns its children and deletes them through the virtual destructor.
#include <cstdint>
#include <map>

class CIoBasicDMAStatus {
public:
    explicit CIoBasicDMAStatus(uint64_t id = 0) : m_id(id) {}
    virtual ~CIoBasicDMAStatus();
    CIoBasicDMAStatus(const CIoBasicDMAStatus &) = delete;
    CIoBasicDMAStatus &operator=(const CIoBasicDMAStatus &) = delete;

    uint64_t m_id;
};

// A leaf: one data item and its value (the 32-bit reply value, sign-extended).
class CIoDMAData : public CIoBasicDMAStatus {
public:
    CIoDMAData(uint64_t id, int64_t value) : CIoBasicDMAStatus(id), m_value(value) {}
    ~CIoDMAData() override;

    int64_t m_value;
};

// An IP or a channel: its children by id.
class CIoIPStatus : public CIoBasicDMAStatus {
public:
    explicit CIoIPStatus(uint64_t id) : CIoBasicDMAStatus(id) {}
    ~CIoIPStatus() override;
    // Deletes every child and empties the map.
    void clear();

    std::map<uint64_t, CIoBasicDMAStatus *> m_children;
};

class CIoDMAStatus {
public:
    CIoDMAStatus() = default;
    ~CIoDMAStatus();
    CIoDMAStatus(const CIoDMAStatus &) = delete;
    CIoDMAStatus &operator=(const CIoDMAStatus &) = delete;
    // Deletes every IP record (and so the whole tree) and empties the map; the root stays.
    void clear();

    std::map<uint64_t, CIoIPStatus *> m_ips;
};
