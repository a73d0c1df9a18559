#pragma once
// Switches the process's number locale to one whose decimal point is a comma (as a host that calls
// setlocale may do), so tests can show that number texts do not follow it. When no such locale is
// installed, one is built once with localedef into the build folder.
#include <string>

namespace kvx::test {

class ScopedCommaLocale {
public:
    ScopedCommaLocale();
    ~ScopedCommaLocale();
    ScopedCommaLocale(const ScopedCommaLocale &) = delete;
    ScopedCommaLocale &operator=(const ScopedCommaLocale &) = delete;

    // False when no comma locale could be had; a test then skips.
    bool active() const { return m_active; }

private:
    std::string m_oldLocale;
    std::string m_oldLocPath;
    bool m_hadLocPath = false;
    bool m_active = false;
};

}  // namespace kvx::test
