// Xft.dpi out of a large RESOURCE_MANAGER text (a desktop's whole
// configuration, or a hostile client's 4 MB): the backend's reader, which
// scans at most its bound, beside building an Xrm database of the same text
// and asking it, what the backend did before.
#include <X11/Xlib.h>
#include <X11/Xresource.h>
#include <benchmark/benchmark.h>

#include <string>

#include "platform/display/x11/resources.h"

namespace {

std::string Resources(size_t bytes) {
    std::string s;
    for (size_t i = 0; s.size() < bytes; ++i)
        s += "app" + std::to_string(i) + ".widget" + std::to_string(i % 13) + ".foreground: #" +
             std::to_string(100000 + i % 900000) + "\n";
    s.resize(bytes);
    s += "\nXft.dpi: 144\n";
    return s;
}

void BM_DpiFromResources(benchmark::State& state) {
    const std::string text = Resources(size_t(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(tv::x11::DpiFromResources(text));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_DpiFromResources)->Arg(4 << 10)->Arg(256 << 10)->Arg(4 << 20)->Unit(benchmark::kMicrosecond);

void BM_XrmDatabase(benchmark::State& state) {
    const std::string text = Resources(size_t(state.range(0)));
    XrmInitialize();
    for (auto _ : state) {
        XrmDatabase db = XrmGetStringDatabase(text.c_str());
        char* kind = nullptr;
        XrmValue value{};
        benchmark::DoNotOptimize(XrmGetResource(db, "Xft.dpi", "Xft.Dpi", &kind, &value));
        XrmDestroyDatabase(db);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_XrmDatabase)->Arg(4 << 10)->Arg(256 << 10)->Arg(4 << 20)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
