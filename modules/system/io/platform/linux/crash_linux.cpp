// Crash handler on Linux. Only async-signal-safe calls are made inside the handler: the report
// is formatted by hand into a stack buffer and written with write(2).
#include "platform/crash.h"

#include <csignal>
#include <cstdint>
#include <cstring>
#include <ucontext.h>
#include <unistd.h>

namespace kvx::platform {

namespace {

const int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr int kSignalCount = sizeof(kSignals) / sizeof(kSignals[0]);

// The handlers that were in place before ours, per signal; filled at install time only.
struct sigaction g_previous[kSignalCount];
volatile sig_atomic_t g_havePrevious[kSignalCount];

int indexOf(int sig)
{
    for (int i = 0; i < kSignalCount; ++i)
        if (kSignals[i] == sig)
            return i;
    return -1;
}

void writeAll(const char *text, size_t len)
{
    while (len > 0) {
        ssize_t n = ::write(STDERR_FILENO, text, len);
        if (n <= 0)
            return;
        text += n;
        len -= size_t(n);
    }
}

// Appends a signed decimal to buf at pos.
size_t appendSigned(char *buf, size_t pos, int64_t value)
{
    char digits[24];
    int count = 0;
    uint64_t magnitude = value < 0 ? uint64_t(0) - uint64_t(value) : uint64_t(value);
    do {
        digits[count++] = char('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude > 0);
    if (value < 0)
        buf[pos++] = '-';
    while (count > 0)
        buf[pos++] = digits[--count];
    return pos;
}

size_t appendText(char *buf, size_t pos, const char *text)
{
    size_t len = std::strlen(text);
    std::memcpy(buf + pos, text, len);
    return pos + len;
}

int64_t faultAddress(void *context)
{
#if defined(__x86_64__)
    if (context)
        return int64_t(static_cast<ucontext_t *>(context)->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
    if (context)
        return int64_t(static_cast<ucontext_t *>(context)->uc_mcontext.pc);
#else
    (void)context;
#endif
    return 0;
}

void crashHandler(int sig, siginfo_t *info, void *context)
{
    char buf[160];
    size_t pos = appendText(buf, 0, "xxxxxxxxxxxxxxxxExceptionxxxxxxxxxxxxxx\n");
    pos = appendText(buf, pos, "Error Code   :");
    pos = appendSigned(buf, pos, crashCodeForSignal(sig));
    buf[pos++] = '\n';
    pos = appendText(buf, pos, "Error Address:");
    pos = appendSigned(buf, pos, faultAddress(context));
    buf[pos++] = '\n';
    writeAll(buf, pos);

    // Hand over by putting the earlier action back (the host's handler, or the default) and
    // letting the signal reach it: a genuine fault re-executes the faulting instruction and
    // arrives there with its own details; a sent signal is raised again. Our handler is out of
    // the way, so a host handler that returns cannot make the report loop.
    struct sigaction next;
    std::memset(&next, 0, sizeof next);
    next.sa_handler = SIG_DFL;
    sigemptyset(&next.sa_mask);
    int i = indexOf(sig);
    if (i >= 0 && g_havePrevious[i]) {
        const struct sigaction &prev = g_previous[i];
        bool ignored = !(prev.sa_flags & SA_SIGINFO) && prev.sa_handler == SIG_IGN;
        if (!ignored)
            next = prev;
    }
    sigaction(sig, &next, nullptr);
    if (info && info->si_code > 0 && sig != SIGABRT)
        return;
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    raise(sig);
}

}  // namespace

int crashCodeForSignal(int sig)
{
    switch (sig) {
    case SIGSEGV:
        return int(int32_t(0xC0000005u));  // access violation
    case SIGBUS:
        return int(int32_t(0xC0000006u));  // in-page error
    case SIGILL:
        return int(int32_t(0xC000001Du));  // illegal instruction
    case SIGFPE:
        return int(int32_t(0xC0000094u));  // integer divide by zero
    default:
        return sig;
    }
}

void installCrashHandler()
{
    for (int i = 0; i < kSignalCount; ++i) {
        struct sigaction current;
        if (sigaction(kSignals[i], nullptr, &current) != 0)
            continue;
        bool ours = (current.sa_flags & SA_SIGINFO) && current.sa_sigaction == crashHandler;
        if (!ours) {
            g_previous[i] = current;
            g_havePrevious[i] = 1;
        }
        struct sigaction action;
        std::memset(&action, 0, sizeof action);
        action.sa_sigaction = crashHandler;
        action.sa_flags = SA_SIGINFO | SA_NODEFER;
        sigemptyset(&action.sa_mask);
        sigaction(kSignals[i], &action, nullptr);
    }
}

}  // namespace kvx::platform
