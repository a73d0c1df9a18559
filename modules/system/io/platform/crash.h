#pragma once
// Process crash handler: on a fatal signal, prints the crash report to stderr and hands the
// signal on to whatever handler was installed before ours (or the default action).

namespace kvx::platform {

// Installs the handler for SIGSEGV, SIGBUS, SIGILL, SIGFPE and SIGABRT. Safe to call again: a
// handler installed by someone else in between becomes the one we hand over to; our own is never
// kept as the previous one.
void installCrashHandler();

// The exception code printed for a signal: the matching Windows exception code where one exists
// (0xC0000005 for SIGSEGV, ...), as a signed 32-bit value; else the signal number.
int crashCodeForSignal(int signal);

}  // namespace kvx::platform
