// Cost of one show (random position, seek, one read of at most 512 bytes,
// extraction) on a small file and on sparse files of several GiB, next to a
// bare 512-byte pread at random offsets of the same files. The show is its
// pure step (PickCookie): the drawing does not depend on the file.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cookie/cookie.h"

namespace {

struct BenchFile {
    const char* label;
    long long size;
    std::string path;
};

std::string g_dir;
std::vector<BenchFile> g_files = {
    {"4KiB", 4096, ""},
    {"3GiB", 3LL << 30, ""},
    {"6GiB", 6LL << 30, ""},
};

// Sayings of 30 to 70 characters with CR LF; a sparse file gets them at its
// start and at every 64 MiB, the rest is a hole.
std::string Sayings(size_t bytes) {
    std::string out = "Tirvasol benchmark sayings\r\n";
    unsigned n = 0;
    while (out.size() < bytes) {
        std::string line = "saying number " + std::to_string(n++) + " ";
        line.append(30 + n % 40 - line.size() % 30, 'a' + n % 26);
        out += line + "\r\n";
    }
    out.resize(bytes);
    return out;
}

bool MakeFiles() {
    char tmpl[] = "/tmp/tirvasol-bench-XXXXXX";
    if (::mkdtemp(tmpl) == nullptr) return false;
    g_dir = tmpl;
    for (BenchFile& f : g_files) {
        f.path = g_dir + "/" + f.label + ".dat";
        int fd = ::open(f.path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
        if (fd < 0) return false;
        bool ok = ::ftruncate(fd, f.size) == 0;
        std::string chunk = Sayings(4096);
        for (long long at = 0; ok && at < f.size; at += 64LL << 20)
            ok = ::pwrite(fd, chunk.data(), chunk.size(), at) == ssize_t(chunk.size());
        ::close(fd);
        if (!ok) return false;
    }
    return true;
}

void RemoveFiles() {
    for (const BenchFile& f : g_files) ::unlink(f.path.c_str());
    if (!g_dir.empty()) ::rmdir(g_dir.c_str());
}

void BM_ShowCookie(benchmark::State& state) {
    const BenchFile& f = g_files[size_t(state.range(0))];
    HFILE hf = 0xFFFF;
    ULONG size = 0;
    if (OpenCookie(f.path.c_str(), &hf, &size) != NO_ERROR) {
        state.SkipWithError("cannot open the file");
        return;
    }
    SeedRandom(1);
    CHAR saying[82];
    for (auto _ : state) {
        PickCookie(hf, size, 0, 1, 0, saying);
        benchmark::DoNotOptimize(saying[1]);
    }
    state.SetLabel(f.label);
    DosClose(hf);
}

void BM_Pread512(benchmark::State& state) {
    const BenchFile& f = g_files[size_t(state.range(0))];
    int fd = ::open(f.path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        state.SkipWithError("cannot open the file");
        return;
    }
    unsigned long long limit = f.size > 0xFFFFFFFFLL ? 0xFFFFFFFFULL : (unsigned long long)f.size;
    uint32_t x = 1;
    char buf[512];
    for (auto _ : state) {
        x = x * 214013u + 2531011u;
        off_t at = off_t((unsigned long long)((x >> 16) & 0x7FFF) * (limit + 1) / 32768);
        benchmark::DoNotOptimize(::pread(fd, buf, sizeof buf, at));
    }
    state.SetLabel(f.label);
    ::close(fd);
}

// The extraction alone, on a window of sayings and on 512 bytes of a hole
// (no line feed: every byte is looked at).
void BM_Extract(benchmark::State& state) {
    std::string window = state.range(0) ? std::string(512, '\0') : Sayings(512);
    CHAR out[82];
    for (auto _ : state) {
        benchmark::DoNotOptimize(ExtractCookie(reinterpret_cast<const BYTE*>(window.data()), 512, 0, out));
        benchmark::ClobberMemory();
    }
    state.SetLabel(state.range(0) ? "hole" : "sayings");
}

BENCHMARK(BM_ShowCookie)->DenseRange(0, 2);
BENCHMARK(BM_Extract)->DenseRange(0, 1);
BENCHMARK(BM_Pread512)->DenseRange(0, 2);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (!MakeFiles()) {
        std::fprintf(stderr, "tirvasol_bench: cannot create the sparse test files in /tmp\n");
        RemoveFiles();
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    RemoveFiles();
    return 0;
}
