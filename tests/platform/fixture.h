// A small program of the tests' own on the headless backend: one framed
// client window whose procedure logs every message and may be given a
// handler per test.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <vector>

#include "platform/api.h"
#include "platform/display/headless/headless.h"

namespace tvtest {

struct Logged {
    HWND hwnd;
    USHORT msg;
    MPARAM mp1;
    MPARAM mp2;
    uint64_t time;
};

using Handler = std::function<std::optional<MRESULT>(HWND, USHORT, MPARAM, MPARAM)>;

inline std::vector<Logged>& Log() {
    static std::vector<Logged> log;
    return log;
}
inline Handler& CurrentHandler() {
    static Handler h;
    return h;
}

inline MRESULT TestProc(HWND hwnd, USHORT msg, MPARAM mp1, MPARAM mp2) {
    Log().push_back({hwnd, msg, mp1, mp2, tv::headless::Now()});
    if (CurrentHandler())
        if (auto r = CurrentHandler()(hwnd, msg, mp1, mp2)) return *r;
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

class HeadlessTest : public ::testing::Test {
protected:
    void SetUp() override {
        tv::headless::Enable();
        Log().clear();
        CurrentHandler() = {};
    }
    void TearDown() override {
        if (hab) WinTerminate(hab);
        CurrentHandler() = {};
        tv::headless::Disable();
    }

    // Starts a session with a visible framed client whose client area is
    // cx by cy with its lower-left corner at (x, y) on the screen.
    void Start(tv::headless::Script script = {}, int x = 100, int y = 100, int cx = 200, int cy = 60) {
        tv::headless::SetScript(std::move(script));
        hab = WinInitialize(0);
        WinCreateMsgQueue(hab, 0);
        ASSERT_TRUE(WinRegisterClass(hab, "TestClient", TestProc, 0, 0));
        ULONG flags = FCF_BORDER | FCF_TASKLIST;
        frame = WinCreateStdWindow(HWND_DESKTOP, WS_VISIBLE, &flags, "TestClient", nullptr, 0, 0, 0, &client);
        ASSERT_NE(frame, 0u);
        ASSERT_NE(client, 0u);
        WinSetWindowPos(frame, 0, SHORT(x - 1), SHORT(y - 1), SHORT(cx + 2), SHORT(cy + 2), SWP_MOVE | SWP_SIZE);
    }

    // The program's loop: until WM_QUIT.
    void Run() {
        QMSG q;
        while (WinGetMsg(hab, &q, 0, 0, 0)) WinDispatchMsg(hab, &q);
    }

    std::vector<Logged> Messages(USHORT msg) const {
        std::vector<Logged> out;
        for (const Logged& l : Log())
            if (l.msg == msg) out.push_back(l);
        return out;
    }

    tv::SurfaceId MainSurface() const {
        for (const auto& s : tv::headless::Surfaces())
            if (s.kind == tv::SurfaceKind::Main) return s.id;
        return 0;
    }

    HAB hab = 0;
    HWND frame = 0;
    HWND client = 0;
};

}  // namespace tvtest
