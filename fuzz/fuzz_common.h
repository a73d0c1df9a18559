#pragma once
// Shared pieces of the fuzz targets. The library reports broken input on the standard streams
// and through Qt's message logger; the targets feed it broken input on purpose, so those texts
// are dropped and only sanitizer reports and the targets' own checks remain.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <streambuf>

#include <QtGlobal>

namespace kvx::fuzz {

class NullBuffer : public std::streambuf {
protected:
    int overflow(int c) override { return c; }
    std::streamsize xsputn(const char *, std::streamsize n) override { return n; }
};

// Drops the library's diagnostics (KVXIO_FUZZ_VERBOSE=1 keeps them, to look at one input).
inline void quiet()
{
    if (const char *verbose = std::getenv("KVXIO_FUZZ_VERBOSE"); verbose && *verbose == '1')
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

}  // namespace kvx::fuzz
