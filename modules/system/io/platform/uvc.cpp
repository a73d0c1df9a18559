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

// The providers that make up the list, the system backend first while it takes part.
std::vector<std::shared_ptr<UvcProvider>> listProviders()
{
    ProviderRegistry &r = providerRegistry();
    std::vector<std::shared_ptr<UvcProvider>> providers;
    if (r.system.load()) {
        if (auto system = systemUvcProvider())
            providers.push_back(system);
    }
    std::lock_guard<std::mutex> guard(r.mutex);
    providers.insert(providers.end(), r.providers.begin(), r.providers.end());
    return providers;
}

class Attributes : public UvcAttributes {
public:
    explicit Attributes(bool selectable) : m_selectable(selectable) {}
    bool selectVideoCapture() override { return m_selectable; }

private:
    bool m_selectable;
};

}  // namespace

UvcSourceList uvcSources()
{
    UvcSourceList list;
    for (const auto &provider : listProviders()) {
        UvcSourceList more = provider->sources();
        list.insert(list.end(), more.begin(), more.end());
    }
    return list;
}

std::unique_ptr<UvcAttributes> createUvcAttributes()
{
    bool selectable = true;
    for (const auto &provider : listProviders()) {
        const UvcStartupStep failed = provider->startupFailure();
        if (failed == UvcStartupStep::CreateStore)
            return nullptr;
        if (failed == UvcStartupStep::SelectVideoCapture)
            selectable = false;
    }
    return std::make_unique<Attributes>(selectable);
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
