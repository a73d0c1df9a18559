#include "burn/burnmethod.h"

#include <QMap>
#include <cstring>

#include "burn/kvq5116burnimagemethod.h"

namespace {

// The registry outlives every static destructor: the library's exit-time release still
// reaches it, so it is a heap object that is never destroyed.
QMap<QString, CBurnMethod *> &registry()
{
    static auto *methods = new QMap<QString, CBurnMethod *>();
    return *methods;
}

// Shared by all burn methods, so a new method does not report a step backwards.
float g_lastReportedProgress = 0.0f;

}  // namespace

CBurnMethod::CBurnMethod() : QObject(nullptr) { std::memset(m_logBuffer, 0, sizeof(m_logBuffer)); }

CBurnMethod::~CBurnMethod() = default;

bool CBurnMethod::burn(const char *, uint32_t) { return true; }
bool CBurnMethod::getCustomerVersion(const char *, uint32_t, char *) { return true; }
bool CBurnMethod::buildImage(AArray &, QByteArray &) { return true; }
bool CBurnMethod::readRegister(uint32_t, uint32_t *) { return true; }
bool CBurnMethod::writeRegister(uint32_t, uint32_t) { return true; }

void CBurnMethod::setIo(CIoBase *io, ProgressCallback progress)
{
    m_io = io;
    m_progressCallback = progress;
}

void CBurnMethod::setLogCallback(LogCallback callback) { m_logCallback = callback; }

void CBurnMethod::setBeforeBurnCallback(BeforeBurnCallback callback)
{
    m_beforeBurnCallback = callback;
}

void CBurnMethod::setParams(const AArray &params) { m_params = params; }

AArray CBurnMethod::params() const { return m_params; }

void CBurnMethod::log(const QString &message)
{
    std::memset(m_logBuffer, 0, sizeof(m_logBuffer));
    const QByteArray utf8 = message.toUtf8();
    int count = utf8.size();
    if (count > kLogBufferSize - 1) {
        // Keep whole characters only: step back while the first byte left out continues a
        // character that started before it.
        count = kLogBufferSize - 1;
        while (count > 0 && (static_cast<unsigned char>(utf8[count]) & 0xC0) == 0x80)
            --count;
    }
    std::memcpy(m_logBuffer, utf8.constData(), static_cast<size_t>(count));
    if (m_logCallback)
        m_logCallback(m_logBuffer, count);
}

void CBurnMethod::setProgressRange(double start, double end)
{
    m_rangeStart = start;
    m_rangeEnd = end;
}

void CBurnMethod::setProgressSubRange(double start, double end)
{
    m_subRangeStart = start;
    m_subRangeEnd = end;
}

void CBurnMethod::setProgress(float fraction)
{
    const double step = m_subRangeStart + (m_subRangeEnd - m_subRangeStart) * fraction;
    const float value = static_cast<float>(m_rangeStart + (m_rangeEnd - m_rangeStart) * step);
    const double wide = value;
    const bool atEnd = wide < 0.00001 || wide > 0.99999;
    if (!atEnd) {
        const float growth = value - g_lastReportedProgress;
        if (static_cast<double>(growth) < 0.0009)
            return;
    }
    g_lastReportedProgress = value;
    if (m_progressCallback)
        m_progressCallback(value * 100.0f);
}

CBurnMethod *CBurnMethod::getInstance(const QString &name)
{
    auto &methods = registry();
    auto it = methods.find(name);
    if (it != methods.end())
        return it.value();
    CBurnMethod *method = new CKVQ5116BurnImageMethod();
    methods.insert(name, method);
    return method;
}

void CBurnMethod::release(const QString &name)
{
    auto &methods = registry();
    if (name.isEmpty()) {
        const QMap<QString, CBurnMethod *> all = methods;
        methods.clear();
        for (CBurnMethod *method : all)
            delete method;
        return;
    }
    auto it = methods.find(name);
    if (it == methods.end())
        return;
    CBurnMethod *method = it.value();
    methods.erase(it);
    delete method;
}

float CBurnMethod::lastReportedProgress() { return g_lastReportedProgress; }
