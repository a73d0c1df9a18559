// Device list of capture devices: the system backend and the added providers (no OS calls).
#include "platform/uvc.h"

#include <algorithm>
#include <atomic>
#include <mutex>

namespace kvx::platform {

namespace {

// Never destroyed: the exit-time release of the library still reaches it.
struct ProviderRegistry {
    std::mutex mutex;
    std::vector<std::shared_ptr<UvcProvider>> providers;
    std::atomic<bool> system{true};
};

ProviderRegistry &providerRegistry()
{
    static ProviderRegistry *registry = new ProviderRegistry;
    return *registry;
}

}  // namespace

UvcSourceList uvcSources()
{
    ProviderRegistry &r = providerRegistry();
    std::vector<std::shared_ptr<UvcProvider>> providers;
    {
        std::lock_guard<std::mutex> guard(r.mutex);
        providers = r.providers;
    }
    UvcSourceList list;
    if (r.system.load()) {
        if (auto system = systemUvcProvider())
            list = system->sources();
    }
    for (const auto &provider : providers) {
        UvcSourceList more = provider->sources();
        list.insert(list.end(), more.begin(), more.end());
    }
    return list;
}

void addUvcProvider(const std::shared_ptr<UvcProvider> &provider)
{
    if (!provider)
        return;
    ProviderRegistry &r = providerRegistry();
    std::lock_guard<std::mutex> guard(r.mutex);
    if (std::find(r.providers.begin(), r.providers.end(), provider) == r.providers.end())
        r.providers.push_back(provider);
}

void removeUvcProvider(const std::shared_ptr<UvcProvider> &provider)
{
    ProviderRegistry &r = providerRegistry();
    std::lock_guard<std::mutex> guard(r.mutex);
    r.providers.erase(std::remove(r.providers.begin(), r.providers.end(), provider),
                      r.providers.end());
}

void setSystemUvcDevices(bool on) { providerRegistry().system.store(on); }

bool systemUvcDevices() { return providerRegistry().system.load(); }

}  // namespace kvx::platform
