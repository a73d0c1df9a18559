#pragma once
// Simulated capture devices for tests and the demo. A simulated device is listed next to the
// system's devices and answers extension-unit requests with the semantics the code above the
// platform layer expects: a SET carries the bytes given, a GET returns what the device has, up
// to the buffer. What it answers comes from a byte-level peer (a simulated chip) or from bytes
// queued by the test.
#include "platform/uvc.h"

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace kvx::platform {

class SimUvcDevice;

// What sits behind a simulated device (a simulated chip): it takes the bytes of every SET and
// delivers the bytes of GETs. Called without any lock of the device held.
class SimUvcPeer {
public:
    virtual ~SimUvcPeer() = default;
    // The host SET these bytes on selector 1 (main data), 3 or 4. `announced` is the length the
    // host last SET on selector 2 (for selector 1), else 0.
    virtual void received(unsigned selector, const std::string &bytes, unsigned announced) = 0;
    // Bytes for a GET of selector 1, 3 or 4, at most `max`; empty when nothing is due.
    virtual std::string deliver(unsigned selector, size_t max) = 0;
    // Bytes due on a selector (selector 1's count is the pending-length word).
    virtual size_t waiting(unsigned selector) = 0;
};

// Identity of a simulated device. An empty text leaves the matching lookup without a result,
// so incomplete devices can be built (an empty serial: no parent instance id; an empty
// location: no location text). vid/pid 0 write "0000" into the link.
struct SimUvcIdentity {
    int vid = 0x1234;
    int pid = 0x5678;
    std::string serial = "SIM0001";
    std::string name = "Simulated Capture";
    std::string location = "0000.0001.0000.001.000.000.000.000.000";
    int interfaceNumber = 0;
    // When set, replaces the synthesised symbolic link (e.g. an empty or malformed one); the
    // node lookups then answer for whatever instance id is asked.
    bool overrideLink = false;
    std::string link;
};

// One request as the device saw it.
struct SimUvcRequest {
    bool set = false;
    unsigned selector = 0;
    std::string bytes;    // SET: the bytes sent; GET: the bytes returned
    size_t capacity = 0;  // GET: the buffer size
};

class SimUvcDevice : public UvcSource, public std::enable_shared_from_this<SimUvcDevice> {
public:
    explicit SimUvcDevice(SimUvcIdentity identity = SimUvcIdentity());
    ~SimUvcDevice() override;

    // ---- UvcSource ----
    std::string symbolicLink() const override;
    std::string friendlyName() const override;
    bool nodeLocation(const std::string &instanceId, std::string *location) const override;
    bool parentInstanceId(const std::string &instanceId, std::string *parentId) const override;
    std::unique_ptr<UvcDevice> activate(UvcFailure *failure) override;

    // ---- test knobs (thread-safe) ----
    SimUvcIdentity identity() const;
    void setIdentity(const SimUvcIdentity &identity);
    void setPeer(std::shared_ptr<SimUvcPeer> peer);
    // Bytes the device delivers on selector 1, 3 or 4 before anything of the peer.
    void queue(unsigned selector, const std::string &bytes);
    // Bytes waiting on a selector.
    size_t queued(unsigned selector) const;
    void clearQueues();
    // The pending-length word a GET of selector 2 reads. By default it is the number of bytes
    // waiting on selector 1, queued and the peer's (at most 0xFFFF); set a value to override,
    // -1 to return to that.
    void setPendingWord(int value);
    // Makes the given step fail with the code, `times` times (-1: until cleared). A selector of
    // 0 matches every request; a non-zero one only requests on that selector (request steps).
    void injectFault(UvcStep step, uint32_t code, int times = -1, unsigned selector = 0);
    void clearFaults();
    // A GET of selector 1 returns at most this many bytes per request (default 512); 3 and 4
    // at most `extraBlock` (default 1024).
    void setBlockSizes(size_t mainBlock, size_t extraBlock);
    // A misbehaving driver: every GET reports this many bytes more than it placed.
    void setOverReport(size_t extra);
    // Requests seen so far, oldest first.
    std::vector<SimUvcRequest> requests() const;
    void clearRequests();
    bool isOpen() const;
    int openCount() const;
    // Leaves the device list until the clock reaches `clockMs` (a device that restarts); an
    // attached device is listed only while present.
    void setAbsentUntil(double clockMs);
    bool present() const;

private:
    class Handle;
    friend class Handle;
    bool takeFault(UvcStep step, unsigned selector, UvcFailure *failure);
    bool refuseRequest(unsigned selector, UvcFailure *failure);
    bool doSet(unsigned selector, const unsigned char *data, size_t length, UvcFailure *failure);
    bool doGet(unsigned selector, unsigned char *data, size_t capacity, size_t *returned,
               UvcFailure *failure);
    bool doShutdown(UvcFailure *failure);

    struct Fault {
        UvcStep step;
        uint32_t code;
        int times;
        unsigned selector;
    };
    mutable std::recursive_mutex m_mutex;
    SimUvcIdentity m_identity;
    std::shared_ptr<SimUvcPeer> m_peer;
    std::map<unsigned, std::deque<char>> m_queues;
    int m_pendingWord = -1;
    unsigned m_announced = 0;
    std::vector<Fault> m_faults;
    size_t m_mainBlock = 512;
    size_t m_extraBlock = 1024;
    size_t m_overReport = 0;
    std::vector<SimUvcRequest> m_requests;
    bool m_open = false;
    int m_openCount = 0;
    double m_absentUntil = 0;
    int m_serialNumber;  // tells devices apart in the synthesised instance id
};

// The registry of attached simulated devices, reached through the one C++ entry point the
// shared library exposes. Virtual, so that a program that loads the shared library drives the
// library's own registry.
class SimUvcRegistry {
public:
    virtual ~SimUvcRegistry() = default;
    // Appends a device to the device list (after the system's devices).
    virtual void attach(const std::shared_ptr<SimUvcDevice> &device) = 0;
    // Removes it from the list (an unplugged device); an open handle keeps working until closed.
    virtual void detach(const std::shared_ptr<SimUvcDevice> &device) = 0;
    virtual void detachAll() = 0;
    // Switches the system's capture devices in or out of the list.
    virtual void setSystemDevices(bool on) = 0;
    // Installs a virtual clock in the library for good (a demo runs on simulated time).
    virtual void useVirtualClock() = 0;
    // Makes every later start-up of the capture-device layer fail at this step (None: none
    // fails); one that already holds is not affected.
    virtual void failStartup(UvcStartupStep step) = 0;
};

// The entry point: the process's registry of simulated capture devices.
KVX_PLATFORM_API SimUvcRegistry &simUvcRegistry();

}  // namespace kvx::platform
