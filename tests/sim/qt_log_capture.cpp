/*
 * Routes Qt's log messages into one file-wide list while a capture object lives, then puts the
 * previous handler back. A mutex guards the list, since Qt calls the handler on whichever thread
 * logs.
 */
#include "sim/qt_log_capture.h"

#include <mutex>

#include <QString>

namespace {
std::mutex g_mutex;
std::vector<QtLogCapture::Message> g_messages;
QtMessageHandler g_previous = nullptr;

void handler(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_messages.push_back({type, context.category ? context.category : "", text.toStdString()});
}
}  // namespace

QtLogCapture::QtLogCapture()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_messages.clear();
    g_previous = qInstallMessageHandler(handler);
}

QtLogCapture::~QtLogCapture() { qInstallMessageHandler(g_previous); }

std::vector<QtLogCapture::Message> QtLogCapture::messages() const
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_messages;
}

std::vector<std::string> QtLogCapture::texts(QtMsgType type) const
{
    std::vector<std::string> out;
    // messages() returns a copy, so the filtering runs without the lock.
    for (const Message &m : messages())
        if (m.type == type)
            out.push_back(m.text);
    return out;
}
