#include "platform/serial.h"

#include <algorithm>
#include <cerrno>
#include <mutex>

#include "platform/comports.h"

namespace kvx::platform {

namespace {
thread_local uint32_t t_lastError = 0;

struct ProviderList {
    std::mutex mutex;
    std::vector<std::shared_ptr<SerialProvider>> providers;
};
ProviderList &providerList()
{
    static ProviderList *list = new ProviderList;
    return *list;
}
std::vector<std::shared_ptr<SerialProvider>> providersNow()
{
    ProviderList &list = providerList();
    std::lock_guard<std::mutex> guard(list.mutex);
    return list.providers;
}
}  // namespace

uint32_t serialLastError() { return t_lastError; }
void setSerialLastError(uint32_t code) { t_lastError = code; }

void addSerialProvider(const std::shared_ptr<SerialProvider> &provider)
{
    if (!provider)
        return;
    ProviderList &list = providerList();
    std::lock_guard<std::mutex> guard(list.mutex);
    if (std::find(list.providers.begin(), list.providers.end(), provider) == list.providers.end())
        list.providers.push_back(provider);
}

void removeSerialProvider(const std::shared_ptr<SerialProvider> &provider)
{
    ProviderList &list = providerList();
    std::lock_guard<std::mutex> guard(list.mutex);
    list.providers.erase(std::remove(list.providers.begin(), list.providers.end(), provider),
                         list.providers.end());
}

std::vector<unsigned> providedComPorts()
{
    std::vector<unsigned> numbers;
    for (const auto &p : providersNow())
        for (unsigned n : p->comNumbers())
            numbers.push_back(n);
    std::sort(numbers.begin(), numbers.end());
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
    return numbers;
}

std::unique_ptr<SerialDevice> openSerialDevice(unsigned number)
{
    for (const auto &p : providersNow()) {
        const auto numbers = p->comNumbers();
        if (std::find(numbers.begin(), numbers.end(), number) != numbers.end())
            return p->open(number);
    }
    const std::string path = comPortPath(number);
    if (path.empty()) {
        setSerialLastError(ENOENT);
        return nullptr;
    }
    return openSerialPath(path);
}

}  // namespace kvx::platform
