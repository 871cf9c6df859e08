// Window-layer costs on the headless backend: a posted message through the
// queue, a repaint of a window tree the size of the settings dialog, and one
// refresh tick's drawing of a saying (the same one, and a new one each tick,
// in Latin and in other scripts).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "platform/api.h"
#include "platform/display/headless/headless.h"
#include "platform/graphics/textcodec.h"
#include "platform/window/window.h"

namespace {

constexpr USHORT WM_BENCH = 0x1100;
const char kSaying[] = "Xxxxxxxxx1xxxxxxxxx2xxxxxxxxx3xxxxxxxxx4xxxxxxxxx5xxxxxxxxx6xxxxxxxxx7xxxxx";
const char* saying = kSaying;  // what the next tick draws

MRESULT DrawProc(HWND hwnd, USHORT msg, MPARAM mp1, MPARAM mp2) {
    if (msg == WM_BENCH || msg == WM_PAINT) {
        HPS hps = msg == WM_PAINT ? WinBeginPaint(hwnd, 0, nullptr) : WinGetPS(hwnd);
        RECTL rcl;
        WinQueryWindowRect(hwnd, &rcl);
        WinFillRect(hps, &rcl, CLR_BACKGROUND);
        GpiSetBackMix(hps, BM_OVERPAINT);
        WinDrawText(hps, -1, saying, &rcl, CLR_NEUTRAL, CLR_BACKGROUND, DT_CENTER | DT_VCENTER);
        msg == WM_PAINT ? WinEndPaint(hps) : WinReleasePS(hps);
        return 0;
    }
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

MRESULT QuietProc(HWND hwnd, USHORT msg, MPARAM mp1, MPARAM mp2) { return WinDefWindowProc(hwnd, msg, mp1, mp2); }

struct Session {
    HAB hab = 0;
    HWND frame = 0, client = 0;
    explicit Session(PFNWP proc, int children = 0) {
        tv::headless::Enable();
        hab = WinInitialize(0);
        WinCreateMsgQueue(hab, 0);
        WinRegisterClass(hab, "Bench", proc, 0, 0);
        ULONG flags = FCF_BORDER;
        frame = WinCreateStdWindow(HWND_DESKTOP, WS_VISIBLE, &flags, "Bench", nullptr, 0, 0, 0, &client);
        WinSetWindowPos(frame, 0, 0, 0, 520, 260, SWP_SIZE | SWP_MOVE);
        for (int i = 0; i < children; ++i)
            WinCreateWindow(client, "Bench", "", WS_VISIBLE, SHORT(10 + (i % 6) * 80), SHORT(10 + (i / 6) * 50), 70, 40,
                            client, HWND_TOP, USHORT(i + 1), nullptr, nullptr);
        Pump();
    }
    ~Session() {
        WinTerminate(hab);
        tv::headless::Disable();
    }
    // Handles every queued message and paint (the next wait would end the run).
    void Pump() {
        QMSG q;
        while (tv::win::WorkPending()) {
            if (!WinGetMsg(hab, &q, 0, 0, 0)) break;
            WinDispatchMsg(hab, &q);
        }
    }
};

void BM_PostedMessage(benchmark::State& state) {
    Session s(QuietProc, int(state.range(0)));
    QMSG q;
    for (auto _ : state) {
        WinPostMsg(s.client, WM_BENCH, 1, 2);
        WinGetMsg(s.hab, &q, 0, 0, 0);
        WinDispatchMsg(s.hab, &q);
    }
}
BENCHMARK(BM_PostedMessage)->Arg(0)->Arg(23);

void BM_RepaintDialogSizedTree(benchmark::State& state) {
    Session s(DrawProc, 23);
    for (auto _ : state) {
        WinInvalidateRect(s.client, nullptr, TRUE);
        s.Pump();
    }
}
BENCHMARK(BM_RepaintDialogSizedTree);

void BM_RefreshTickDrawing(benchmark::State& state) {
    Session s(DrawProc);
    for (auto _ : state) WinSendMsg(s.client, WM_BENCH, 0, 0);
    tv::headless::ClearDrawnTexts();
}
BENCHMARK(BM_RefreshTickDrawing);

// 256 different sayings, more than the text code keeps laid out, so every
// tick lays out, shapes and draws its line anew.
std::vector<std::string> Sayings(bool scripts) {
    const char* bases[] = {
        "Rather fail with honor than succeed by fraud.  Sophocles, 5th century B.C.",
        "A kind word is a small cookie that never crumbles.",
        "\xE4\xB8\x83\xE8\xBB\xA2\xE3\x81\xB3\xE5\x85\xAB\xE8\xB5\xB7\xE3\x81\x8D "
        "\xF0\x9F\x8D\xAA\xF0\x9F\xA5\xA0\xE2\x9C\xA8",
        "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D \xD7\xA2\xD7\x95\xD7\x9C\xD7\x9D \xD8\xA7\xD9\x84\xD8\xB5\xD8\xA8\xD8\xB1 "
        "\xD9\x85\xD9\x81\xD8\xAA\xD8\xA7\xD8\xAD \xD8\xA7\xD9\x84\xD9\x81\xD8\xB1\xD8\xAC",
    };
    std::vector<std::string> out;
    for (int i = 0; i < 256; ++i)
        out.push_back(std::string(bases[scripts ? 2 + i % 2 : i % 2]) + " " + std::to_string(i));
    return out;
}

// Sayings of random characters, so that every tick draws glyphs that the
// glyph caches have long dropped (the worst case): 26 ideographs from 8,192;
// or, with `mixed`, characters from about 20,000 of many scripts and emoji
// (as in the long-run memory test).
std::vector<std::string> RandomCharacters(bool mixed) {
    const std::pair<char32_t, char32_t> ideographs[] = {{0x4E00, 0x6FFF}};
    const std::pair<char32_t, char32_t> many[] = {
        {0x4E00, 0x7FFF}, {0xAC00, 0xC7FF}, {0x00C0, 0x024F}, {0x0391, 0x03C9}, {0x0410, 0x044F},
        {0x0621, 0x064A}, {0x05D0, 0x05EA}, {0x0905, 0x0939}, {0x0E01, 0x0E2E}, {0x1F300, 0x1F64F},
    };
    std::vector<char32_t> pool;
    for (const auto& r : mixed ? std::vector(std::begin(many), std::end(many))
                               : std::vector(std::begin(ideographs), std::end(ideographs)))
        for (char32_t c = r.first; c <= r.second; ++c) pool.push_back(c);
    std::vector<std::string> out;
    uint32_t state = 1;
    for (int i = 0; i < 4096; ++i) {
        std::string s;
        for (;;) {
            state = state * 214013u + 2531011u;
            std::string ch;
            tv::AppendUtf8(ch, pool[(state >> 8) % pool.size()]);
            if (s.size() + ch.size() > 78) break;
            s += ch;
        }
        out.push_back(s);
    }
    return out;
}

void BM_RefreshTickDrawingNewSaying(benchmark::State& state) {
    Session s(DrawProc);
    const std::vector<std::string> sayings =
        state.range(0) >= 2 ? RandomCharacters(state.range(0) == 3) : Sayings(state.range(0) != 0);
    size_t i = 0;
    for (auto _ : state) {
        saying = sayings[i++ % sayings.size()].c_str();
        WinSendMsg(s.client, WM_BENCH, 0, 0);
    }
    saying = kSaying;
    tv::headless::ClearDrawnTexts();
}
// 0: Latin, 1: other scripts, 2: random ideographs, 3: random characters of many scripts.
BENCHMARK(BM_RefreshTickDrawingNewSaying)->ArgName("kind")->Arg(0)->Arg(1)->Arg(2)->Arg(3);

}  // namespace

BENCHMARK_MAIN();
