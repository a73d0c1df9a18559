// The registry of attached simulated capture devices: a provider of the device list, and the
// entry point through which tests and the demo reach the library's copy of it.
#include "platform/sim/simuvc.h"

#include "platform/clock.h"

#include <algorithm>
#include <atomic>
#include <mutex>

namespace kvx::platform {

namespace {

class SimProvider : public UvcProvider {
public:
    UvcSourceList sources() override
    {
        std::lock_guard<std::mutex> guard(mutex);
        UvcSourceList list;
        for (const auto &device : devices)
            if (device->present())
                list.push_back(device);
        return list;
    }
    UvcStartupStep startupFailure() override { return failure.load(); }
    std::mutex mutex;
    std::atomic<UvcStartupStep> failure{UvcStartupStep::None};
    std::vector<std::shared_ptr<SimUvcDevice>> devices;
};

class Registry : public SimUvcRegistry {
public:
    Registry() : m_provider(std::make_shared<SimProvider>()) { addUvcProvider(m_provider); }

    void attach(const std::shared_ptr<SimUvcDevice> &device) override
    {
        if (!device)
            return;
        std::lock_guard<std::mutex> guard(m_provider->mutex);
        auto &list = m_provider->devices;
        if (std::find(list.begin(), list.end(), device) == list.end())
            list.push_back(device);
    }
    void detach(const std::shared_ptr<SimUvcDevice> &device) override
    {
        std::lock_guard<std::mutex> guard(m_provider->mutex);
        auto &list = m_provider->devices;
        list.erase(std::remove(list.begin(), list.end(), device), list.end());
    }
    void detachAll() override
    {
        std::lock_guard<std::mutex> guard(m_provider->mutex);
        m_provider->devices.clear();
    }
    void setSystemDevices(bool on) override { setSystemUvcDevices(on); }
    void failStartup(UvcStartupStep step) override { m_provider->failure.store(step); }
    void useVirtualClock() override
    {
        static VirtualClock *clock = [] {
            auto *c = new VirtualClock;
            setClock(c);
            return c;
        }();
        (void)clock;
    }

private:
    std::shared_ptr<SimProvider> m_provider;
};

}  // namespace

SimUvcRegistry &simUvcRegistry()
{
    static Registry *registry = new Registry;
    return *registry;
}

}  // namespace kvx::platform
