#pragma once
// A forked child process with a pipe each way, for tests of interprocess behaviour (two
// processes on one device lock): parent and child step each other through a scenario without
// sleeping. Waits here run on real time, as real concurrency needs.
#include <functional>

namespace kvx::platform {

class ChildProcess {
public:
    // Forks; the child runs the body and exits with its result (without running the parent's
    // exit handlers or test framework).
    explicit ChildProcess(const std::function<int(ChildProcess &child)> &body);
    ~ChildProcess();
    ChildProcess(const ChildProcess &) = delete;
    ChildProcess &operator=(const ChildProcess &) = delete;

    // Child side.
    void tellParent(char c);
    char waitForParent();

    // Parent side. waitForChild gives false when nothing came within the real-time limit.
    void tellChild(char c);
    bool waitForChild(char *c, int timeoutMs);
    // Waits for the child to end; its exit code, or -1 when it did not exit normally.
    int join();
    int pid() const { return m_pid; }

private:
    int m_pid = -1;
    int m_toChild[2] = {-1, -1};
    int m_toParent[2] = {-1, -1};
    bool m_joined = false;
};

// Sends the process's standard output (the stream and its descriptor) to another file while it
// lives, then puts it back: test and benchmark programs silence or divert the trace with it.
class StdoutRedirect {
public:
    explicit StdoutRedirect(const char *path);
    ~StdoutRedirect();
    StdoutRedirect(const StdoutRedirect &) = delete;
    StdoutRedirect &operator=(const StdoutRedirect &) = delete;
    bool ok() const { return m_saved >= 0; }

private:
    int m_saved = -1;
};

// Sets the process's file-creation mask while it lives, then puts the old one back: tests show
// that files the library creates get their mode whatever the mask.
class ScopedFileCreationMask {
public:
    explicit ScopedFileCreationMask(unsigned mask);
    ~ScopedFileCreationMask();
    ScopedFileCreationMask(const ScopedFileCreationMask &) = delete;
    ScopedFileCreationMask &operator=(const ScopedFileCreationMask &) = delete;

private:
    unsigned m_saved;
};

}  // namespace kvx::platform
