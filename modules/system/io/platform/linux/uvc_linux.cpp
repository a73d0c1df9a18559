// Capture devices on Linux: video4linux nodes listed from sysfs, identity from the USB device,
// extension-unit requests through uvcvideo's UVCIOC_CTRL_QUERY.
#include "platform/uvc.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

#include <fcntl.h>
#include <linux/usb/video.h>
#include <linux/uvcvideo.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace kvx::platform {

// ioctlQuery passes the query code on without translation, so the values must agree.
static_assert(UvcSetCur == UVC_SET_CUR && UvcGetCur == UVC_GET_CUR && UvcGetLen == UVC_GET_LEN,
              "query codes of the layer are uvcvideo's");

namespace {

// Sends one request and returns 0 or the errno. A request broken off by a signal is repeated. For
// the GET queries the driver fills the caller's buffer through query.data.
int ioctlQuery(UvcControlQuery &query)
{
    uvc_xu_control_query q{};
    q.unit = query.unit;
    q.selector = query.selector;
    q.query = query.query;
    q.size = query.size;
    q.data = query.data;
    int rc;
    do {
        rc = ::ioctl(query.fd, UVCIOC_CTRL_QUERY, &q);
    } while (rc != 0 && errno == EINTR);
    return rc == 0 ? 0 : errno;
}

// Every extension-unit request goes through this pointer; setUvcQueryFunction swaps it.
std::atomic<UvcQueryFunction> g_queryFunction{&ioctlQuery};

// Reads a sysfs text attribute without its line end. An empty result can mean an empty or a
// missing file; present tells the two apart.
std::string readAttribute(const fs::path &path, bool *present = nullptr)
{
    std::ifstream in(path, std::ios::binary);
    if (present)
        *present = static_cast<bool>(in);
    if (!in)
        return std::string();
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}

// Unlike readAttribute, keeps trailing bytes, since a 0x0A at the end of binary data is not a line
// end.
std::string readBinary(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::string();
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Accepts only text that is a number to its end and lies within 0 to 0xFFFF. In base 16 \"1a2b\"
// gives 6699; \"12x\", an empty text and a negative number give the fallback.
int parseNumber(const std::string &text, int base, int fallback)
{
    if (text.empty())
        return fallback;
    char *end = nullptr;
    errno = 0;
    const long value = std::strtol(text.c_str(), &end, base);
    if (errno != 0 || end == text.c_str() || *end != '\0' || value < 0 || value > 0xFFFF)
        return fallback;
    return static_cast<int>(value);
}

// Folds ASCII letters only, whatever the locale. The sizes are compared first because std::equal
// takes its length from a alone.
bool equalNoCase(const std::string &a, const std::string &b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               auto lower = [](char c) {
                   return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
               };
               return lower(x) == lower(y);
           });
}

// "1-3.2" -> bus 1, ports 3 and 2. False for anything else (a root hub, a malformed name).
bool parseUsbPath(const std::string &name, int *bus, std::vector<int> *ports)
{
    // A root hub such as \"usb1\" has no dash and stops here. \"1-\" passes but yields no ports,
    // which the last line turns into false.
    const size_t dash = name.find('-');
    if (dash == std::string::npos || dash == 0)
        return false;
    *bus = parseNumber(name.substr(0, dash), 10, -1);
    if (*bus < 0)
        return false;
    ports->clear();
    std::stringstream rest(name.substr(dash + 1));
    std::string part;
    while (std::getline(rest, part, '.')) {
        const int port = parseNumber(part, 10, -1);
        if (port < 0)
            return false;
        ports->push_back(port);
    }
    return !ports->empty();
}

// Owns the open video node. Both set and get first call prepare for the control's length and then
// send a buffer of exactly that size through query.
class LinuxUvcDevice : public UvcDevice {
public:
    LinuxUvcDevice(int fd, int unit) : m_fd(fd), m_unit(unit) {}
    ~LinuxUvcDevice() override
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }

    bool set(unsigned selector, const unsigned char *data, size_t length,
             UvcFailure *failure) override
    {
        uint16_t controlLength = 0;
        if (!prepare(selector, &controlLength, failure))
            return false;
        // Data that is too long is refused, not cut. Shorter data is padded: 3 bytes for an 8-byte
        // control go out followed by 5 zeros.
        if (length > controlLength) {
            fail(failure, UvcStep::Property, EMSGSIZE,
                 "the data (" + std::to_string(length) + " bytes) is longer than control "
                     + std::to_string(selector) + " of the extension unit ("
                     + std::to_string(controlLength) + " bytes)");
            return false;
        }
        // uvcvideo takes only the control's exact length: pad a shorter SET with zeros.
        std::vector<uint8_t> buffer(controlLength, 0);
        if (length)
            std::copy(data, data + length, buffer.begin());
        return query(selector, UvcSetCur, buffer, failure);
    }

    // Always reads the whole control and copies what fits. With a 60-byte control and room for 16,
    // the caller gets 16 bytes and no sign that more existed.
    bool get(unsigned selector, unsigned char *data, size_t capacity, size_t *returned,
             UvcFailure *failure) override
    {
        *returned = 0;
        uint16_t controlLength = 0;
        if (!prepare(selector, &controlLength, failure))
            return false;
        std::vector<uint8_t> buffer(controlLength, 0);
        if (!query(selector, UvcGetCur, buffer, failure))
            return false;
        const size_t n = std::min(capacity, buffer.size());
        std::copy(buffer.begin(), buffer.begin() + n, data);
        *returned = n;
        return true;
    }

    bool shutdown(UvcFailure *failure) override
    {
        (void)failure;
        if (m_fd >= 0) {
            // After close() the descriptor is gone whatever it returns.
            ::close(m_fd);
            // Keeps the destructor from closing the number again, which could by then belong to
            // another file. Later set and get calls fail with EBADF in prepare.
            m_fd = -1;
        }
        return true;
    }

private:
    // Callers may pass a null failure. Without a detail argument, text from an earlier failure is
    // cleared.
    static void fail(UvcFailure *failure, UvcStep step, uint32_t code, std::string detail = {})
    {
        if (!failure)
            return;
        failure->step = step;
        failure->code = code;
        failure->detail = std::move(detail);
    }

    // The buffer's size is sent as the request's size, so the caller must size it to the control,
    // or to 2 for UvcGetLen. GET results replace its contents.
    bool query(unsigned selector, uint8_t code, std::vector<uint8_t> &buffer, UvcFailure *failure)
    {
        UvcControlQuery q;
        q.fd = m_fd;
        q.unit = static_cast<uint8_t>(m_unit);
        q.selector = static_cast<uint8_t>(selector);
        q.query = code;
        q.size = static_cast<uint16_t>(buffer.size());
        q.data = buffer.data();
        const int err = g_queryFunction.load()(q);
        if (err != 0) {
            fail(failure, UvcStep::Property, static_cast<uint32_t>(err));
            return false;
        }
        return true;
    }

    // The control's length, asked once per selector.
    bool prepare(unsigned selector, uint16_t *controlLength, UvcFailure *failure)
    {
        if (m_fd < 0) {
            fail(failure, UvcStep::Topology, EBADF);
            return false;
        }
        // A device without the extension unit can be opened, but its requests end here before
        // reaching the driver.
        if (m_unit < 0) {
            fail(failure, UvcStep::NodeInstance, ENOENT);
            return false;
        }
        auto it = m_lengths.find(selector);
        if (it != m_lengths.end()) {
            *controlLength = it->second;
            return true;
        }
        // The length comes as two bytes, low byte first: 0x00 0x02 means 512.
        std::vector<uint8_t> word(2, 0);
        if (!query(selector, UvcGetLen, word, failure))
            return false;
        *controlLength = static_cast<uint16_t>(word[0] | (word[1] << 8));
        // Stored only after a successful query, so a failed one is tried again next time.
        m_lengths[selector] = *controlLength;
        return true;
    }

    int m_fd;
    int m_unit;
    std::map<unsigned, uint16_t> m_lengths;
};

// A snapshot of one capture node, filled in by LinuxUvcProvider::sources. The node itself is
// opened only in activate, so a source may outlive its device; activate then fails with the errno
// of open.
class LinuxUvcSource : public UvcSource {
public:
    std::string link;
    std::string name;
    std::string instanceId;
    std::string location;
    std::string parentId;
    std::string devNode;
    int unit = -1;

    std::string symbolicLink() const override { return link; }
    std::string friendlyName() const override { return name; }
    // False when the id is another device's or when no location could be formed; out is then left
    // untouched. parentInstanceId follows the same pattern.
    bool nodeLocation(const std::string &id, std::string *out) const override
    {
        if (location.empty() || !equalNoCase(id, instanceId))
            return false;
        *out = location;
        return true;
    }
    bool parentInstanceId(const std::string &id, std::string *out) const override
    {
        if (parentId.empty() || !equalNoCase(id, instanceId))
            return false;
        *out = parentId;
        return true;
    }
    std::unique_ptr<UvcDevice> activate(UvcFailure *failure) override
    {
        const int fd = ::open(devNode.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY);
        if (fd < 0) {
            if (failure) {
                failure->step = UvcStep::Activate;
                failure->code = static_cast<uint32_t>(errno);
            }
            return nullptr;
        }
        // The device takes over the descriptor. The unit is passed on even when negative; prepare
        // then refuses requests.
        return std::make_unique<LinuxUvcDevice>(fd, unit);
    }
};

// The number of a "videoN" entry, or -1.
int videoNumber(const std::string &entry)
{
    // \"video10\" gives 10; \"video\" and \"videoX\" give -1.
    if (entry.compare(0, 5, "video") != 0 || entry.size() == 5)
        return -1;
    return parseNumber(entry.substr(5), 10, -1);
}

}  // namespace

// Returns the previous function so that it can be restored; null selects the ioctl version. Open
// devices are affected too, as they load the pointer for each request.
UvcQueryFunction setUvcQueryFunction(UvcQueryFunction function)
{
    return g_queryFunction.exchange(function ? function : &ioctlQuery);
}

LinuxUvcProvider::LinuxUvcProvider(std::string sysfsRoot, std::string devRoot)
    : m_sysfsRoot(std::move(sysfsRoot)), m_devRoot(std::move(devRoot))
{
}

// Builds the list anew from sysfs on each call without opening a video node. A node that lacks the
// expected USB data is left out, and the others are still listed.
UvcSourceList LinuxUvcProvider::sources()
{
    UvcSourceList list;
    std::error_code ec;
    const fs::path classDir = fs::path(m_sysfsRoot) / "class" / "video4linux";
    std::vector<std::pair<int, std::string>> nodes;
    // The error_code forms keep a missing directory from throwing; the list is then simply empty.
    for (fs::directory_iterator it(classDir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string entry = it->path().filename().string();
        const int number = videoNumber(entry);
        if (number >= 0)
            nodes.emplace_back(number, entry);
    }
    // Sorting by number puts video2 before video10, which sorting by name would not.
    std::sort(nodes.begin(), nodes.end());

    for (const auto &node : nodes) {
        const fs::path nodeDir = classDir / node.second;
        // uvcvideo registers a metadata node next to each capture node; it comes second (index
        // 1) and refuses extension-unit requests.
        bool hasIndex = false;
        const std::string index = readAttribute(nodeDir / "index", &hasIndex);
        // A node without an index attribute is kept; one whose index is unreadable as a number is
        // skipped.
        if (hasIndex && parseNumber(index, 10, -1) != 0)
            continue;
        // \"device\" is a symbolic link to the USB interface's directory. It must be resolved
        // first, as the parent of the unresolved path would be the video node's directory, not the
        // USB device.
        const fs::path interfaceDir = fs::canonical(nodeDir / "device", ec);
        if (ec)
            continue;
        const fs::path usbDir = interfaceDir.parent_path();
        bool hasVendor = false, hasProduct = false;
        const std::string vendorText = readAttribute(usbDir / "idVendor", &hasVendor);
        const std::string productText = readAttribute(usbDir / "idProduct", &hasProduct);
        if (!hasVendor || !hasProduct)
            continue;  // not a USB device
        const int vid = parseNumber(vendorText, 16, 0);
        const int pid = parseNumber(productText, 16, 0);
        int interfaceNumber = parseNumber(readAttribute(interfaceDir / "bInterfaceNumber"), 16, -1);
        // Falls back to the directory name: \"1-3.2:1.0\" ends in interface 0. The search runs
        // from the end because the port path may contain dots as well.
        if (interfaceNumber < 0) {
            const std::string dirName = interfaceDir.filename().string();
            const size_t dot = dirName.rfind('.');
            interfaceNumber =
                dot == std::string::npos ? 0 : parseNumber(dirName.substr(dot + 1), 10, 0);
        }
        const std::string usbName = usbDir.filename().string();

        auto source = std::make_shared<LinuxUvcSource>();
        // Built from port path and interface, for example \"kvx&1-3.2&0&0\". It stays the same
        // while the device stays in its port, and tells two equal cameras apart.
        const std::string instance = "kvx&" + usbName + "&0&" + std::to_string(interfaceNumber);
        source->link = uvcSymbolicLink(vid, pid, interfaceNumber, instance, node.second);
        source->instanceId = uvcInterfaceInstanceId(vid, pid, interfaceNumber, instance);
        source->name = readAttribute(usbDir / "product");
        int bus = 0;
        std::vector<int> ports;
        // If the name cannot be parsed, the location stays empty and nodeLocation answers false.
        if (parseUsbPath(usbName, &bus, &ports))
            source->location = uvcLocationText(bus, ports);
        const std::string serial = readAttribute(usbDir / "serial");
        // Without a serial number there is no parent id, and parentInstanceId answers false.
        if (!serial.empty())
            source->parentId = uvcParentInstanceId(vid, pid, serial);
        const std::string descriptors = readBinary(usbDir / "descriptors");
        // Found in the raw descriptors that sysfs keeps, so no request goes to the device here.
        source->unit =
            uvcFindExtensionUnit(reinterpret_cast<const unsigned char *>(descriptors.data()),
                                 descriptors.size(), kUvcExtensionUnitGuid, interfaceNumber);
        source->devNode = (fs::path(m_devRoot) / node.second).string();
        list.push_back(std::move(source));
    }
    return list;
}

// A missing class directory is not a failure, only a system with no video nodes. Other errors,
// such as denied access, are reported.
UvcStartupStep LinuxUvcProvider::startupFailure()
{
    std::error_code ec;
    const fs::directory_iterator it(fs::path(m_sysfsRoot) / "class" / "video4linux", ec);
    (void)it;
    return ec && ec != std::errc::no_such_file_or_directory ? UvcStartupStep::CreateStore
                                                            : UvcStartupStep::None;
}

std::shared_ptr<UvcProvider> systemUvcProvider()
{
    // Allocated once and not deleted, so the provider remains usable while other static objects
    // are destroyed at exit. The static's initialisation is thread-safe.
    static auto *provider = new std::shared_ptr<UvcProvider>(std::make_shared<LinuxUvcProvider>());
    return *provider;
}

}  // namespace kvx::platform
