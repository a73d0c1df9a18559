#pragma once
// Platform layer for USB video-class capture devices: the list of attached devices, the node
// lookups the identity logic above needs (location text, parent instance id), and GET/SET
// requests on the device's extension unit. Providers contribute devices to the list: the system
// backend (Linux: sysfs and uvcvideo) and the simulated devices that tests and the demo attach.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Marks the few C++ symbols the shared library exposes next to its C functions.
#ifndef KVX_PLATFORM_API
#define KVX_PLATFORM_API __attribute__((visibility("default")))
#endif

namespace kvx::platform {

// Controls of the extension unit.
enum UvcSelector : unsigned {
    UvcSelectorData = 1,      // main-channel data
    UvcSelectorLength = 2,    // length of the next write / pending-length word
    UvcSelectorExtra = 3,     // extra channel
    UvcSelectorExtraI2C = 4,  // extra I2C channel
};

// The step at which opening, closing or a request failed. The code above the layer turns each
// step into its own failure text.
enum class UvcStep {
    None,
    Activate,      // opening the device
    CreateReader,  // preparing the opened device for use
    Topology,      // reaching the device's control interface
    NodeInstance,  // finding the extension unit
    Property,      // the request itself
    Shutdown,      // releasing the device
};

struct UvcFailure {
    UvcStep step = UvcStep::None;
    uint32_t code = 0;   // errno on Linux; the injected code of a simulated device
    std::string detail;  // an explanation where the step and code alone are not clear, else empty
};

// An opened capture device.
class UvcDevice {
public:
    virtual ~UvcDevice() = default;
    // SET on a selector with the bytes given.
    virtual bool set(unsigned selector, const unsigned char *data, size_t length,
                     UvcFailure *failure) = 0;
    // GET on a selector into a buffer of `capacity` bytes; `*returned` receives the number of
    // bytes placed in it, never more than `capacity`.
    virtual bool get(unsigned selector, unsigned char *data, size_t capacity, size_t *returned,
                     UvcFailure *failure) = 0;
    // Releases the device. On failure the device stays usable and must be shut down again.
    virtual bool shutdown(UvcFailure *failure) = 0;
};

// One listed capture device, not yet opened. Texts are UTF-8.
class UvcSource {
public:
    virtual ~UvcSource() = default;
    // The device interface's symbolic link in the Windows shape
    // ("\\?\usb#vid_XXXX&pid_XXXX&mi_NN#<instance>#{<class guid>}\<suffix>"); empty when unknown.
    virtual std::string symbolicLink() const = 0;
    // Friendly name; empty when the device has none.
    virtual std::string friendlyName() const = 0;
    // Location text of the device node with this instance id; false when there is none.
    virtual bool nodeLocation(const std::string &instanceId, std::string *location) const = 0;
    // Instance id of the parent of the device node with this instance id; false when unknown.
    virtual bool parentInstanceId(const std::string &instanceId, std::string *parentId) const = 0;
    // Opens the device; null with the failure filled in when that fails.
    virtual std::unique_ptr<UvcDevice> activate(UvcFailure *failure) = 0;
};

using UvcSourceList = std::vector<std::shared_ptr<UvcSource>>;

// Steps of the process-wide start-up of the layer; the code above reports each in its own words.
enum class UvcStartupStep {
    None,
    CreateStore,         // making the listing context
    SelectVideoCapture,  // restricting the listing to video capture devices
};

// A contributor to the device list.
class UvcProvider {
public:
    virtual ~UvcProvider() = default;
    // The provider's devices in a stable order.
    virtual UvcSourceList sources() = 0;
    // The start-up step at which this provider cannot take part in the listing; None when it can.
    virtual UvcStartupStep startupFailure() { return UvcStartupStep::None; }
};

// The process-wide listing context that the start-up makes (on Windows the attribute store
// that device enumeration takes). The layer above owns it and counts its users.
class UvcAttributes {
public:
    virtual ~UvcAttributes() = default;
    // Restricts the listing to video capture devices; false when that fails.
    virtual bool selectVideoCapture() = 0;
};
// Makes the listing context; null when a provider of the list (the system backend only while
// it takes part) fails at CreateStore. A provider that fails at SelectVideoCapture makes that
// step of the context fail.
std::unique_ptr<UvcAttributes> createUvcAttributes();

// Every listed device: the system's devices first (unless switched off), then those of the
// added providers in the order they were added. Thread-safe.
UvcSourceList uvcSources();
void addUvcProvider(const std::shared_ptr<UvcProvider> &provider);
void removeUvcProvider(const std::shared_ptr<UvcProvider> &provider);
// Whether the system backend takes part in the list (on by default; test programs switch it
// off so that a capture device of the machine never shows up in a test).
void setSystemUvcDevices(bool on);
bool systemUvcDevices();

// Shapes of the identity texts the backends synthesise, so that the identity logic above the
// layer parses the same texts on every platform. '\' and '#' in a serial number become '_'.
std::string uvcSanitizedSerial(const std::string &serial);
// "\\?\usb#vid_xxxx&pid_xxxx&mi_NN#<instance>#{e5323777-f976-4f5b-9b55-b94699c46e44}\<suffix>"
std::string uvcSymbolicLink(int vid, int pid, int interfaceNumber, const std::string &instance,
                            const std::string &suffix);
// The instance id the link stands for: "usb\vid_xxxx&pid_xxxx&mi_NN\<instance>".
std::string uvcInterfaceInstanceId(int vid, int pid, int interfaceNumber,
                                   const std::string &instance);
// The parent (USB device) instance id: "USB\VID_XXXX&PID_XXXX\<sanitized serial>".
std::string uvcParentInstanceId(int vid, int pid, const std::string &serial);
// Location text with the bus and the chain of port numbers from the root:
// "0000.BBBB.0000.PPP.PPP.PPP.PPP.PPP.PPP" (decimal; the first port is the root port).
std::string uvcLocationText(int bus, const std::vector<int> &ports);

// The GUID of the extension unit in the byte order of a USB descriptor.
extern const unsigned char kUvcExtensionUnitGuid[16];

// Finds the extension unit with the given GUID among the VideoControl interface descriptors of
// a raw descriptor blob (device descriptor followed by configuration descriptors, as sysfs
// "descriptors" holds it). With interfaceNumber >= 0 only that VideoControl interface counts.
// Returns bUnitID, or -1 when there is none. Safe on any input.
int uvcFindExtensionUnit(const unsigned char *data, size_t size, const unsigned char guid[16],
                         int interfaceNumber = -1);

// The system backend's provider (defined by the platform's backend).
std::shared_ptr<UvcProvider> systemUvcProvider();

// ---- Linux backend ----

// One uvcvideo extension-unit query (UVCIOC_CTRL_QUERY).
struct UvcControlQuery {
    int fd = -1;
    uint8_t unit = 0;
    uint8_t selector = 0;
    uint8_t query = 0;  // one of the UvcQuery codes
    uint16_t size = 0;
    uint8_t *data = nullptr;
};
enum UvcQuery : uint8_t { UvcSetCur = 0x01, UvcGetCur = 0x81, UvcGetLen = 0x85 };
// Performs a query: 0 on success, else the errno. Replaceable so that tests can drive the
// backend's length handling without a device.
using UvcQueryFunction = int (*)(UvcControlQuery &query);
// Installs a query function; null restores the ioctl. Returns the previous one.
UvcQueryFunction setUvcQueryFunction(UvcQueryFunction function);

// The Linux devices under a sysfs root ("/sys") with their nodes under a device root ("/dev").
class LinuxUvcProvider : public UvcProvider {
public:
    explicit LinuxUvcProvider(std::string sysfsRoot = "/sys", std::string devRoot = "/dev");
    UvcSourceList sources() override;
    // CreateStore when the listing root (class/video4linux) exists but cannot be read; a
    // missing root only lists nothing.
    UvcStartupStep startupFailure() override;

private:
    std::string m_sysfsRoot;
    std::string m_devRoot;
};

}  // namespace kvx::platform
