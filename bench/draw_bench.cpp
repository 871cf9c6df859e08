// Cost of the drawing pieces: measuring and drawing one line with the system
// font (the same line again, kept laid out; and a new line each time, laid
// out and shaped anew), writing a screen-sized PNG, and decoding the program
// icon.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/graphics/font.h"
#include "platform/graphics/pointer.h"
#include "platform/look/system_font.h"
#include "platform/resources.h"

namespace {

const char kLine[] = "Rather fail with honor than succeed by fraud.  Sophocles, 5th century B.C.";

// A null return has already marked the benchmark as skipped, with the font's error text as the
// reason, so a caller only has to leave or do without the font. Callers use the pointer without
// freeing it.
tv::Font* SystemFont(benchmark::State& state) {
    std::string error;
    tv::Font* f = tv::look::SystemFont(&error);
    if (!f) state.SkipWithError(error.c_str());
    return f;
}

void BM_MeasureLine(benchmark::State& state) {
    tv::Font* f = SystemFont(state);
    if (!f) return;
    for (auto _ : state) benchmark::DoNotOptimize(f->measure(kLine));
}
BENCHMARK(BM_MeasureLine);

void BM_DrawLine(benchmark::State& state) {
    tv::Font* f = SystemFont(state);
    if (!f) return;
    // Sized from the measured line: 4 pixels spare left and right and 2 above and below, matching
    // the draw position 4, 2 used in the loop.
    tv::Canvas c(f->measure(kLine) + 8, f->height() + 4);
    for (auto _ : state) {
        // Nothing clears the canvas between iterations, so each draw lands on the pixels of the
        // one before and the loop times drawing alone.
        f->draw(c, 4, 2, kLine, tv::Argb(0, 0, 0), c.bounds());
        // Makes the compiler treat the pixels as read, so the drawing cannot be dropped as unused
        // work.
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_DrawLine);

// 256 variants of the line, more than the font keeps laid out.
std::vector<std::string> Variants() {
    std::vector<std::string> v;
    // sizeof counts the final NUL, so minus 5 cuts the last four characters, "B.C.", and a
    // four-digit number from 1000 to 1255 takes their place. Every variant therefore has the same
    // byte length as kLine and differs only at its end.
    for (int i = 0; i < 256; ++i) v.push_back(std::string(kLine, sizeof kLine - 5) + std::to_string(1000 + i));
    return v;
}

void BM_MeasureNewLine(benchmark::State& state) {
    tv::Font* f = SystemFont(state);
    if (!f) return;
    const std::vector<std::string> lines = Variants();
    size_t i = 0;
    // The index wraps at 256, so a line comes back only after the 255 others have been measured.
    for (auto _ : state) benchmark::DoNotOptimize(f->measure(lines[i++ % lines.size()]));
}
BENCHMARK(BM_MeasureNewLine);

void BM_MeasureAndDrawNewLine(benchmark::State& state) {
    tv::Font* f = SystemFont(state);
    if (!f) return;
    const std::vector<std::string> lines = Variants();
    // The canvas is sized once from kLine; the 40 spare pixels leave room for variants whose
    // digits come out wider than "B.C.".
    tv::Canvas c(f->measure(kLine) + 40, f->height() + 4);
    size_t i = 0;
    for (auto _ : state) {
        const std::string& line = lines[i++ % lines.size()];
        // Each line is measured to centre it and then drawn, so one iteration covers both uses of
        // the same new text.
        f->draw(c, (c.width() - f->measure(line)) / 2, 2, line, tv::Argb(0, 0, 0), c.bounds());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_MeasureAndDrawNewLine);

void BM_SaveScreenPng(benchmark::State& state) {
    tv::Canvas c(1024, 768, tv::Argb(0, 128, 128));
    c.fillRect({100, 100, 560, 20}, tv::Argb(255, 255, 255), c.bounds());
    // Without a font the benchmark is already marked as skipped, and the timed loop below then
    // runs no iterations.
    if (tv::Font* f = SystemFont(state)) f->draw(c, 104, 102, kLine, tv::Argb(0, 0, 0), c.bounds());
    // The process id keeps two runs at the same time from writing to one file. Every iteration
    // overwrites this path, and the file is removed after the loop.
    const std::string path = "/tmp/tv-bench-" + std::to_string(::getpid()) + ".png";
    for (auto _ : state) {
        std::string error;
        if (!c.savePng(path, &error)) state.SkipWithError(error.c_str());
    }
    std::remove(path.c_str());
}
BENCHMARK(BM_SaveScreenPng)->Unit(benchmark::kMillisecond);

void BM_DecodeIcon(benchmark::State& state) {
    const tv::ResourceEntry* icon = nullptr;
    // The search does not stop at a match, so with several RT_POINTER entries the last one in the
    // table is decoded.
    for (size_t i = 0; i < tvResourceCount; ++i)
        if (tvResourceTable[i].type == RT_POINTER) icon = &tvResourceTable[i];
    if (!icon) return state.SkipWithError("no icon resource");
    for (auto _ : state) {
        // A fresh canvas for each pass, so no decode starts from the previous result; creating it
        // is part of the measured time.
        tv::Canvas c;
        std::string error;
        benchmark::DoNotOptimize(tv::DecodePointer(icon->data, icon->size, &c, &error));
    }
}
BENCHMARK(BM_DecodeIcon);

}  // namespace

BENCHMARK_MAIN();
