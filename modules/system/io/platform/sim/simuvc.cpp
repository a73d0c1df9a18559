// Simulated capture devices. Needs nothing of the library but the identity texts, so programs
// that attach devices to the shared library compile it in (the registry lives in the library).
#include "platform/sim/simuvc.h"

#include "platform/clock.h"

#include <algorithm>
#include <atomic>
#include <cerrno>

namespace kvx::platform {

namespace {

std::atomic<int> g_nextSerialNumber{1};

bool equalNoCase(const std::string &a, const std::string &b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) {
            return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        };
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

}  // namespace

// The opened form of a simulated device; it forwards to the device, which keeps all state.
class SimUvcDevice::Handle : public UvcDevice {
public:
    explicit Handle(std::shared_ptr<SimUvcDevice> device) : m_device(std::move(device)) {}
    bool set(unsigned selector, const unsigned char *data, size_t length,
             UvcFailure *failure) override
    {
        return m_device->doSet(selector, data, length, failure);
    }
    bool get(unsigned selector, unsigned char *data, size_t capacity, size_t *returned,
             UvcFailure *failure) override
    {
        return m_device->doGet(selector, data, capacity, returned, failure);
    }
    bool shutdown(UvcFailure *failure) override { return m_device->doShutdown(failure); }

private:
    std::shared_ptr<SimUvcDevice> m_device;
};

SimUvcDevice::SimUvcDevice(SimUvcIdentity identity)
    : m_identity(std::move(identity)), m_serialNumber(g_nextSerialNumber++)
{
}

SimUvcDevice::~SimUvcDevice() = default;

static std::string simInstance(int serialNumber)
{
    return "sim&" + std::to_string(serialNumber) + "&0&0000";
}

std::string SimUvcDevice::symbolicLink() const
{
    std::lock_guard<std::recursive_mutex> guard(m_mutex);
    if (m_identity.overrideLink)
        return m_identity.link;
    return uvcSymbolicLink(m_identity.vid, m_identity.pid, m_identity.interfaceNumber,
                           simInstance(m_serialNumber), "global");
}

std::string SimUvcDevice::friendlyName() const
{
    std::lock_guard<std::recursive_mutex> guard(m_mutex);
    return m_identity.name;
}

bool SimUvcDevice::nodeLocation(const std::string &instanceId, std::string *location) const
{
    std::lock_guard<std::recursive_mutex> guard(m_mutex);
    const std::string own = uvcInterfaceInstanceId(
        m_identity.vid, m_identity.pid, m_identity.interfaceNumber, simInstance(m_serialNumber));
    if (m_identity.location.empty() || (!m_identity.overrideLink && !equalNoCase(instanceId, own)))
        return false;
    *location = m_identity.location;
    return true;
}

bool SimUvcDevice::parentInstanceId(const std::string &instanceId, std::string *parentId) const
{
    std::lock_guard<std::recursive_mutex> guard(m_mutex);
    const std::string own = uvcInterfaceInstanceId(
        m_identity.vid, m_identity.pid, m_identity.interfaceNumber, simInstance(m_serialNumber));
    if (m_identity.serial.empty() || (!m_identity.overrideLink && !equalNoCase(instanceId, own)))
        return false;
    *parentId = uvcParentInstanceId(m_identity.vid, m_identity.pid, m_identity.serial);
    return true;
}

std::unique_ptr<UvcDevice> SimUvcDevice::activate(UvcFailure *failure)
{
    std::lock_guard<std::recursive_mutex> guard(m_mutex);
    if (takeFault(UvcStep::Activate, 0, failure) || takeFault(UvcStep::CreateReader, 0, failure))
        return nullptr;
    m_open = true;
    ++m_openCount;
    return std::make_unique<Handle>(shared_from_this());
}

SimUvcIdentity SimUvcDevice::identity() const
{
    std::lock_guard<std::recursive_mutex> guard(m_mutex);
    return m_identity;
}

void SimUvcDevice::setIdentity(const SimUvcIdentity &identity)
{
    std::lock_guard<std::recursive_mutex> guard(m_mutex);
    m_identity = identity;
}

void SimUvcDevice::setPeer(std::shared_ptr<SimUvcPeer> peer)
{
    std::lock_guard<std::recursive_mutex> guard(m_mutex);
    m_peer = std::move(peer);
}

void SimUvcDevice::queue(unsigned selector, const std::string &bytes)
{
    std::lock_guard<std::recursive_mutex> guard(m_mutex);
    auto &q = m_queues[selector];
    q.insert(q.end(), bytes.begin(), bytes.end());
}

size_t SimUvcDevice::queued(unsigned selector) const
{
    std::lock_guard<std::recursive_mutex> guard(m_mutex);
    auto it = m_queues.find(selector);
    return it == m_queues.end() ? 0 : it->second.size();
}

void SimUvcDevice::clearQueues()
{
    std::lock_guard<std::recursive_mutex> guard(m_mutex);
    m_queues.clear();
}

void SimUvcDevice::setPendingWord(int value)
{
    std::lock_guard<std::recursive_mutex> guard(m_mutex);
    m_pendingWord = value < 0 ? -1 : std::min(value, 0xFFFF);
}

void SimUvcDevice::injectFault(UvcStep step, uint32_t code, int times, unsigned selector)
{
    std::lock_guard<std::recursive_mutex> guard(m_mutex);
    if (times != 0)
        m_faults.push_back(Fault{step, code, times, selector});
}

void SimUvcDevice::clearFaults()
{
    std::lock_guard<std::recursive_mutex> guard(m_mutex);
    m_faults.clear();
}

void SimUvcDevice::setBlockSizes(size_t mainBlock, size_t extraBlock)
{
    std::lock_guard<std::recursive_mutex> guard(m_mutex);
    m_mainBlock = mainBlock;
    m_extraBlock = extraBlock;
}

void SimUvcDevice::setOverReport(size_t extra)
{
    std::lock_guard<std::recursive_mutex> guard(m_mutex);
    m_overReport = extra;
}

std::vector<SimUvcRequest> SimUvcDevice::requests() const
{
    std::lock_guard<std::recursive_mutex> guard(m_mutex);
    return m_requests;
}

void SimUvcDevice::clearRequests()
{
    std::lock_guard<std::recursive_mutex> guard(m_mutex);
    m_requests.clear();
}

bool SimUvcDevice::isOpen() const
{
    std::lock_guard<std::recursive_mutex> guard(m_mutex);
    return m_open;
}

void SimUvcDevice::setAbsentUntil(double clockMs)
{
    std::lock_guard<std::recursive_mutex> guard(m_mutex);
    m_absentUntil = clockMs;
}

bool SimUvcDevice::present() const
{
    std::lock_guard<std::recursive_mutex> guard(m_mutex);
    return m_absentUntil <= 0 || monotonicMs() >= m_absentUntil;
}

int SimUvcDevice::openCount() const
{
    std::lock_guard<std::recursive_mutex> guard(m_mutex);
    return m_openCount;
}

bool SimUvcDevice::takeFault(UvcStep step, unsigned selector, UvcFailure *failure)
{
    for (auto it = m_faults.begin(); it != m_faults.end(); ++it) {
        if (it->step != step || (it->selector != 0 && it->selector != selector))
            continue;
        if (failure) {
            failure->step = step;
            failure->code = it->code;
            failure->detail.clear();
        }
        if (it->times > 0 && --it->times == 0)
            m_faults.erase(it);
        return true;
    }
    return false;
}

// A request fails at an injected step of the request path, or for a selector the extension
// unit does not have. Called with the device lock held.
bool SimUvcDevice::refuseRequest(unsigned selector, UvcFailure *failure)
{
    if (takeFault(UvcStep::Topology, selector, failure)
        || takeFault(UvcStep::NodeInstance, selector, failure)
        || takeFault(UvcStep::Property, selector, failure))
        return true;
    if (selector < UvcSelectorData || selector > UvcSelectorExtraI2C) {
        if (failure) {
            failure->step = UvcStep::Property;
            failure->code = EINVAL;
        }
        return true;
    }
    return false;
}

bool SimUvcDevice::doSet(unsigned selector, const unsigned char *data, size_t length,
                         UvcFailure *failure)
{
    std::shared_ptr<SimUvcPeer> peer;
    std::string bytes(reinterpret_cast<const char *>(data), length);
    unsigned announced = 0;
    {
        std::lock_guard<std::recursive_mutex> guard(m_mutex);
        if (refuseRequest(selector, failure))
            return false;
        m_requests.push_back(SimUvcRequest{true, selector, bytes, 0});
        if (selector == UvcSelectorLength) {
            m_announced = bytes.size() >= 2 ? static_cast<unsigned char>(bytes[0])
                                                  | (static_cast<unsigned char>(bytes[1]) << 8)
                                            : 0;
            return true;
        }
        if (selector == UvcSelectorData)
            announced = m_announced;
        peer = m_peer;
    }
    // The peer runs without the device lock so that it may queue replies from any thread.
    if (peer)
        peer->received(selector, bytes, announced);
    return true;
}

bool SimUvcDevice::doGet(unsigned selector, unsigned char *data, size_t capacity, size_t *returned,
                         UvcFailure *failure)
{
    *returned = 0;
    std::shared_ptr<SimUvcPeer> peer;
    std::string out;
    size_t room = 0;
    {
        std::lock_guard<std::recursive_mutex> guard(m_mutex);
        if (refuseRequest(selector, failure))
            return false;
        peer = m_peer;
        if (selector != UvcSelectorLength) {
            auto &q = m_queues[selector];
            const size_t block = selector == UvcSelectorData ? m_mainBlock : m_extraBlock;
            room = std::min(capacity, block);
            const size_t n = std::min(q.size(), room);
            out.assign(q.begin(), q.begin() + static_cast<std::ptrdiff_t>(n));
            q.erase(q.begin(), q.begin() + static_cast<std::ptrdiff_t>(n));
            room -= n;
        }
    }
    if (selector == UvcSelectorLength) {
        const size_t fromPeer = peer ? peer->waiting(UvcSelectorData) : 0;
        std::lock_guard<std::recursive_mutex> guard(m_mutex);
        const size_t waiting = m_queues[UvcSelectorData].size() + fromPeer;
        const unsigned word = m_pendingWord >= 0
                                  ? static_cast<unsigned>(m_pendingWord)
                                  : static_cast<unsigned>(std::min<size_t>(waiting, 0xFFFF));
        out = std::string{static_cast<char>(word & 0xFF), static_cast<char>(word >> 8)};
        out.resize(std::min(out.size(), capacity));
    } else if (peer && room > 0) {
        std::string more = peer->deliver(selector, room);
        more.resize(std::min(more.size(), room));
        out += more;
    }
    std::copy(out.begin(), out.end(), data);
    std::lock_guard<std::recursive_mutex> guard(m_mutex);
    *returned = out.size() + m_overReport;
    m_requests.push_back(SimUvcRequest{false, selector, out, capacity});
    return true;
}

bool SimUvcDevice::doShutdown(UvcFailure *failure)
{
    std::lock_guard<std::recursive_mutex> guard(m_mutex);
    if (takeFault(UvcStep::Shutdown, 0, failure))
        return false;
    m_open = false;
    return true;
}

}  // namespace kvx::platform
