#pragma once
// Captures what goes through Qt's message logger for the lifetime of the object (one at a time).
#include <QtGlobal>
#include <string>
#include <vector>

class QtLogCapture {
public:
    struct Message {
        QtMsgType type;
        std::string category;
        std::string text;
    };

    QtLogCapture();
    ~QtLogCapture();
    QtLogCapture(const QtLogCapture &) = delete;
    QtLogCapture &operator=(const QtLogCapture &) = delete;

    std::vector<Message> messages() const;
    // Texts of the messages of one type, in order.
    std::vector<std::string> texts(QtMsgType type) const;
};
