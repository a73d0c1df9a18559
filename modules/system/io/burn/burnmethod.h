#pragma once
// Base of the burn methods: the facade they work through, the caller's burn parameters, the
// host's callbacks, the progress model and the log sink; plus the process-wide registry of
// methods by name.
#include <QObject>
#include <QString>
#include <cstdint>

#include "base/aarray.h"

class CIoBase;

class CBurnMethod : public QObject {
public:
    // Host callbacks: overall progress in percent (0 to 100); a UTF-8 text and its byte count
    // (the text is also zero-terminated); "the device is ready to take the packages".
    typedef void (*ProgressCallback)(float percent);
    typedef void (*LogCallback)(const char *text, int length);
    typedef void (*BeforeBurnCallback)();

    // Room of the log buffer; a message is cut so that it stays zero-terminated.
    static constexpr int kLogBufferSize = 8192;

    CBurnMethod();
    ~CBurnMethod() override;

    // The five operations of a burn method; the base does nothing and succeeds.
    virtual bool burn(const char *data, uint32_t size);
    virtual bool getCustomerVersion(const char *data, uint32_t size, char *output);
    virtual bool buildImage(AArray &packages, QByteArray &output);
    virtual bool readRegister(uint32_t address, uint32_t *value);
    virtual bool writeRegister(uint32_t address, uint32_t value);

    void setIo(CIoBase *io, ProgressCallback progress);
    void setLogCallback(LogCallback callback);
    void setBeforeBurnCallback(BeforeBurnCallback callback);
    void setParams(const AArray &params);

    CIoBase *io() const { return m_io; }
    ProgressCallback progressCallback() const { return m_progressCallback; }
    LogCallback logCallback() const { return m_logCallback; }
    BeforeBurnCallback beforeBurnCallback() const { return m_beforeBurnCallback; }
    // A copy of the burn parameters.
    AArray params() const;

    // Hands the message to the log callback as zero-terminated UTF-8.
    void log(const QString &message);

    void setProgressRange(double start, double end);
    void setProgressSubRange(double start, double end);
    // Progress of the current step, 0 to 1, mapped through the sub-range and the range.
    void setProgress(float fraction);

    // The method registered under the name (case-sensitive); a new image method is created
    // and registered when there is none. Never null.
    static CBurnMethod *getInstance(const QString &name);
    // Deletes the method registered under the name; an empty name deletes every method.
    static void release(const QString &name);
    // The last progress value reported by any method (0 to 1).
    static float lastReportedProgress();

protected:
    char m_logBuffer[kLogBufferSize];
    AArray m_params;
    CIoBase *m_io = nullptr;
    ProgressCallback m_progressCallback = nullptr;
    LogCallback m_logCallback = nullptr;
    BeforeBurnCallback m_beforeBurnCallback = nullptr;
    double m_rangeStart = 0.0;
    double m_rangeEnd = 0.0;
    double m_subRangeStart = 0.0;
    double m_subRangeEnd = 1.0;
};
