#include "platform/comports.h"

#include <cstdlib>
#include <map>
#include <mutex>
#include <set>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSerialPortInfo>

#include "platform/serial.h"

namespace kvx::platform {

namespace {

struct ComPortMap {
    std::mutex lock;
    std::map<unsigned, std::string> explicitPaths;
    bool defaults = true;
    std::function<bool(const std::string &)> probe;
    std::function<std::vector<std::string>()> listing;
};

std::vector<std::string> systemListing()
{
    std::vector<std::string> paths;
    for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts())
        paths.push_back(info.systemLocation().toStdString());
    return paths;
}

ComPortMap &portMap()
{
    static ComPortMap *map = new ComPortMap;
    return *map;
}

// Entries of KVXIO_COMPORTS; malformed ones are skipped.
std::map<unsigned, std::string> environmentPaths()
{
    std::map<unsigned, std::string> paths;
    const char *text = std::getenv("KVXIO_COMPORTS");
    if (!text)
        return paths;
    const std::string all = text;
    size_t start = 0;
    while (start <= all.size()) {
        size_t end = all.find(';', start);
        if (end == std::string::npos)
            end = all.size();
        const std::string entry = all.substr(start, end - start);
        const size_t eq = entry.find('=');
        if (eq != std::string::npos && eq > 0 && eq + 1 < entry.size()) {
            unsigned number = 0;
            bool digits = true;
            for (size_t i = 0; i < eq; ++i) {
                if (entry[i] < '0' || entry[i] > '9' || number > 100000) {
                    digits = false;
                    break;
                }
                number = number * 10 + unsigned(entry[i] - '0');
            }
            if (digits && number > 0)
                paths[number] = entry.substr(eq + 1);
        }
        start = end + 1;
    }
    return paths;
}

std::string defaultPath(unsigned number)
{
    if (number >= 1 && number <= 32)
        return "/dev/ttyS" + std::to_string(number - 1);
    if (number >= 33 && number <= 64)
        return "/dev/ttyUSB" + std::to_string(number - 33);
    if (number >= 65 && number <= 96)
        return "/dev/ttyACM" + std::to_string(number - 65);
    return std::string();
}

std::string resolveLocked(ComPortMap &map, const std::map<unsigned, std::string> &env,
                          unsigned number)
{
    auto it = map.explicitPaths.find(number);
    if (it != map.explicitPaths.end())
        return it->second;
    auto e = env.find(number);
    if (e != env.end())
        return e->second;
    return map.defaults ? defaultPath(number) : std::string();
}

}  // namespace

std::string comPortPath(unsigned number)
{
    ComPortMap &map = portMap();
    const auto env = environmentPaths();
    std::lock_guard<std::mutex> guard(map.lock);
    return resolveLocked(map, env, number);
}

void setComPortPath(unsigned number, const std::string &path)
{
    ComPortMap &map = portMap();
    std::lock_guard<std::mutex> guard(map.lock);
    if (path.empty())
        map.explicitPaths.erase(number);
    else
        map.explicitPaths[number] = path;
}

void clearComPortPaths()
{
    ComPortMap &map = portMap();
    std::lock_guard<std::mutex> guard(map.lock);
    map.explicitPaths.clear();
}

void setDefaultComPorts(bool on)
{
    ComPortMap &map = portMap();
    std::lock_guard<std::mutex> guard(map.lock);
    map.defaults = on;
}

void setSerialPortListing(std::function<std::vector<std::string>()> listing)
{
    ComPortMap &map = portMap();
    std::lock_guard<std::mutex> guard(map.lock);
    map.listing = std::move(listing);
}

void setComPortProbe(std::function<bool(const std::string &)> probe)
{
    ComPortMap &map = portMap();
    std::lock_guard<std::mutex> guard(map.lock);
    map.probe = std::move(probe);
}

std::vector<unsigned> presentComPorts()
{
    ComPortMap &map = portMap();
    const auto env = environmentPaths();
    const std::vector<unsigned> provided = providedComPorts();
    std::vector<std::pair<unsigned, std::string>> mapped;  // explicit and environment entries
    std::vector<std::pair<unsigned, std::string>> defaults;
    std::function<bool(const std::string &)> probe;
    std::function<std::vector<std::string>()> listing;
    {
        std::lock_guard<std::mutex> guard(map.lock);
        std::set<unsigned> numbers;
        for (const auto &e : map.explicitPaths)
            numbers.insert(e.first);
        for (const auto &e : env)
            numbers.insert(e.first);
        for (unsigned n : numbers)
            mapped.emplace_back(n, resolveLocked(map, env, n));
        if (map.defaults) {
            for (unsigned n = 1; n <= 96; ++n)
                if (!numbers.count(n))
                    defaults.emplace_back(n, defaultPath(n));
        }
        probe = map.probe;
        listing = map.listing;
    }
    std::set<unsigned> present(provided.begin(), provided.end());
    for (const auto &c : mapped) {
        if (!c.second.empty() && (probe ? probe(c.second) : isCharacterDevice(c.second)))
            present.insert(c.first);
    }
    if (!defaults.empty()) {
        const std::vector<std::string> listed = listing ? listing() : systemListing();
        const std::set<std::string> names(listed.begin(), listed.end());
        for (const auto &c : defaults)
            if (names.count(c.second))
                present.insert(c.first);
    }
    return std::vector<unsigned>(present.begin(), present.end());
}

namespace {

// The first line of a sysfs attribute, without its line end; empty when it cannot be read.
std::string attribute(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::string();
    QByteArray line = file.readLine(4096);
    while (!line.isEmpty() && (line.endsWith('\n') || line.endsWith('\r')))
        line.chop(1);
    return line.toStdString();
}

}  // namespace

TtyDriverInfo ttyDriverInfo(const std::string &devicePath, const std::string &sysfsRoot)
{
    TtyDriverInfo info;
    const QFileInfo node(QString::fromStdString(devicePath));
    const QString real = node.exists() ? node.canonicalFilePath() : node.absoluteFilePath();
    const QString name = QFileInfo(real).fileName();
    if (name.isEmpty())
        return info;
    const QString root = QString::fromStdString(sysfsRoot);
    const QString device =
        QFileInfo(root + QStringLiteral("/class/tty/") + name + QStringLiteral("/device"))
            .canonicalFilePath();
    if (device.isEmpty())
        return info;
    info.found = true;
    const QString driver = QFileInfo(device + QStringLiteral("/driver")).canonicalFilePath();
    if (!driver.isEmpty()) {
        info.driver = QFileInfo(driver).fileName().toStdString();
        const QString module = QFileInfo(driver + QStringLiteral("/module")).canonicalFilePath();
        if (!module.isEmpty())
            info.version = attribute(module + QStringLiteral("/version"));
    }
    // The USB device is the nearest ancestor with a vendor id; the walk stays inside the root.
    const QString top = QFileInfo(root).canonicalFilePath();
    for (QDir dir(device); !top.isEmpty() && dir.absolutePath().startsWith(top + '/');) {
        if (QFileInfo::exists(dir.absoluteFilePath(QStringLiteral("idVendor")))) {
            info.usb = true;
            info.product = attribute(dir.absoluteFilePath(QStringLiteral("product")));
            info.manufacturer = attribute(dir.absoluteFilePath(QStringLiteral("manufacturer")));
            break;
        }
        if (!dir.cdUp())
            break;
    }
    return info;
}

}  // namespace kvx::platform
