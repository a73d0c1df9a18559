#pragma once
// Shared pieces of the fuzz targets. The library reports broken input on the standard streams
// and through Qt's message logger; the targets feed it broken input on purpose, so those texts
// are dropped and only sanitizer reports and the targets' own checks remain.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <streambuf>

#include <QtGlobal>

#include "sim/fake_port.h"

namespace kvx::fuzz {

class NullBuffer : public std::streambuf {
protected:
    int overflow(int c) override { return c; }
    std::streamsize xsputn(const char *, std::streamsize n) override { return n; }
};

// KVXIO_FUZZ_VERBOSE=1: keep the library's diagnostics and show results, to look at one input.
inline bool verbose()
{
    static const bool on = [] {
        const char *value = std::getenv("KVXIO_FUZZ_VERBOSE");
        return value && *value == '1';
    }();
    return on;
}

// Drops the library's diagnostics unless verbose.
inline void quiet()
{
    if (verbose())
        return;
    static NullBuffer null;
    std::cout.rdbuf(&null);
    std::cerr.rdbuf(&null);
    std::clog.rdbuf(&null);
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
}

// A property of the code under test did not hold: report it and stop, so libFuzzer keeps the input.
[[noreturn]] inline void fail(const char *what)
{
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
}

// A fuzzed reply for the fake port: `n` bytes from `bytes`, split in two at `split` when that
// falls inside the reply (0xFF: never split), the second piece 1 ms after the first.
inline FakePort::Reply splitReply(const char *bytes, size_t n, uint8_t split)
{
    FakePort::Reply reply;
    reply.bytes.assign(bytes, n);
    if (split != 0xFF && split < n)
        reply.splitAt.push_back(split);
    reply.gapMs = 1.0;
    return reply;
}

}  // namespace kvx::fuzz
