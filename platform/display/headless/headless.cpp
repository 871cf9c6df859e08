// The headless display backend: in-memory surfaces, a virtual clock and a
// scripted user, with records that tests read.
#include <poll.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>

#include "platform/display/headless/headless.h"
#include "platform/look/look.h"

namespace tv::headless {
namespace {

// Virtual time after the last step within which a run must end.
constexpr uint64_t kHorizonMs = 24ull * 60 * 60 * 1000;

// A surface's record stays in the map after destroySurface, with live false, so its last pixels
// can still be read. A new session or Enable drops it.
struct SurfaceRec {
    SurfaceInfo info;
    bool live = true;
    // The width stays 0 until the first present, and that is how SurfacePixels and ScreenShot
    // recognise a surface that has nothing to show.
    Canvas pixels;
};

// The screen, the clock, the script and the records: what tests set up and
// read. It outlives a session, so that tests can read the records after
// WinTerminate; Enable clears it.
struct HeadlessWorld {
    bool enabled = false;
    Config config;
    // A script set while no backend exists waits here until the next HeadlessBackend is
    // constructed and takes it.
    Script pending;
    std::vector<MessageBoxRecord> boxes;
    // These are indices into boxes rather than pointers, since boxes may move its elements when it
    // grows.
    std::vector<size_t> openBoxes;  // boxes not yet answered, the latest last
    std::vector<TextRecord> texts;
    std::map<SurfaceId, SurfaceRec> surfaces;
    std::vector<SurfaceId> stacking;  // live surfaces, bottom to top
    WaitCounts waits;
    std::string clipboard;  // what a paste reads
    std::string primary;
    bool readsFail = false;
    // Kept apart from clipboard, so a copy made by the program does not change the text that a
    // test has laid out for pasting.
    std::string copied;
    uint64_t now = 0;
};

// The static is built on the first call and lives until the process exits, which lets the records
// survive the backend.
HeadlessWorld& World() {
    static HeadlessWorld h;
    return h;
}

class HeadlessBackend;
// The backend constructed last, or null when it is gone. The free functions SetScript, QuitPending
// and RecordModalLoop reach the session through it.
HeadlessBackend* g_current = nullptr;

class HeadlessBackend final : public Backend {
public:
    // A new session takes over the waiting script and starts with empty records and the clock at
    // 0. The configuration and the selection texts are left alone, because a test sets them before
    // the session starts.
    HeadlessBackend() {
        HeadlessWorld& h = World();
        steps_ = std::move(h.pending.steps);
        h.pending = Script{};
        h.boxes.clear();
        h.openBoxes.clear();
        h.texts.clear();
        h.surfaces.clear();
        h.stacking.clear();
        h.waits = {};
        h.now = 0;
        g_current = this;
    }
    ~HeadlessBackend() override {
        // If a newer backend has already put itself here, its pointer must stay.
        if (g_current == this) g_current = nullptr;
        for (auto& [id, s] : World().surfaces) {
            s.live = false;
            s.info.visible = false;
        }
        World().stacking.clear();
    }

    // Replaces the script in mid-session. The clock runs on, so steps with times already past are
    // delivered at once, and the new script gets its own closing Quit.
    void setScript(Script s) {
        steps_ = std::move(s.steps);
        next_ = 0;
        quitGiven_ = false;
    }

    const char* name() const override { return "headless"; }
    int screenWidth() const override { return World().config.screenWidth; }
    int dpi() const override { return World().config.dpi; }
    std::string themeName() const override { return World().config.themeName; }
    int screenHeight() const override { return World().config.screenHeight; }
    ScreenRect workArea() const override {
        const Config& c = World().config;
        // A configured width of 0 or less means that no work area was set, and the whole screen
        // counts.
        return c.workArea.w > 0 ? c.workArea : ScreenRect{0, 0, c.screenWidth, c.screenHeight};
    }
    std::vector<ScreenRect> workAreas() const override { return World().config.workAreas; }
    std::vector<ScreenRect> monitors() const override {
        const Config& c = World().config;
        return c.monitors.empty() ? std::vector<ScreenRect>{{0, 0, c.screenWidth, c.screenHeight}} : c.monitors;
    }
    uint64_t nowMs() override { return World().now; }
    bool desktopPlacesWindows() const override { return World().config.desktopPlacesWindows; }
    int desktopScale120() const override { return World().config.desktopScale120; }

    // The surface starts hidden, without pixels and on top of the stacking. The owner is not
    // recorded.
    SurfaceId createSurface(SurfaceKind kind, const ScreenRect& rect, SurfaceId, const std::string& title) override {
        // Ids start at 1, which leaves 0 free for "none", and they are not reused within a
        // session, so a stale id cannot reach a newer surface.
        SurfaceId id = nextId_++;
        SurfaceRec rec;
        rec.info = {id, kind, rect, false, title, Canvas()};
        World().surfaces[id] = std::move(rec);
        World().stacking.push_back(id);
        return id;
    }
    // Unknown ids are ignored. The id leaves the stacking, but the record remains in the map,
    // marked as no longer live.
    void destroySurface(SurfaceId id) override {
        auto it = World().surfaces.find(id);
        if (it == World().surfaces.end()) return;
        it->second.live = false;
        it->second.info.visible = false;
        auto& st = World().stacking;
        st.erase(std::remove(st.begin(), st.end(), id), st.end());
    }
    void setSurfaceRect(SurfaceId id, const ScreenRect& rect) override {
        if (SurfaceRec* s = Live(id)) s->info.rect = rect;
    }
    void showSurface(SurfaceId id, bool show) override {
        if (SurfaceRec* s = Live(id)) s->info.visible = show;
    }
    void raiseSurface(SurfaceId id) override {
        auto& st = World().stacking;
        auto it = std::find(st.begin(), st.end(), id);
        // A destroyed surface is no longer in the stacking; without this return, push_back would
        // bring its id back.
        if (it == st.end()) return;
        st.erase(it);
        st.push_back(id);
    }
    void present(SurfaceId id, const Canvas& pixels) override {
        if (SurfaceRec* s = Live(id)) s->pixels = pixels;
    }
    void setIcon(SurfaceId id, const Canvas& icon) override {
        if (SurfaceRec* s = Live(id)) s->info.icon = icon;
    }
    // The outline is a surface of its own kind, drawn here, so that the
    // records and screenshots show it as a user would see it.
    void showOutline(const ScreenRect& rect, uint32_t argb, int thickness) override {
        // On the first call, and after hideOutline, outline_ is 0, which is no surface's id, so a
        // new surface is made.
        if (!Live(outline_)) {
            outline_ = createSurface(SurfaceKind::Track, rect, 0, "");
            showSurface(outline_, true);
        }
        SurfaceRec* s = Live(outline_);
        s->info.rect = rect;
        Canvas& px = s->pixels;
        // A plain move changes only the rect. The frame is drawn again only when size, colour or
        // thickness differ; a new surface has an empty canvas and so differs too.
        if (px.width() != rect.w || px.height() != rect.h || argb != outlineArgb_ || thickness != outlineThickness_) {
            px.resize(rect.w, rect.h, 0);
            px.frameRect(px.bounds(), thickness, argb, px.bounds());
            outlineArgb_ = argb;
            outlineThickness_ = thickness;
        }
    }
    void hideOutline() override {
        if (outline_) destroySurface(outline_);
        outline_ = 0;
    }

    // Never sleeps: waiting means moving the virtual clock. Extra sources come first, then a
    // requested quit, the next script step, the closing Quit and last the deadline. With the clock
    // at 100, a step at 500 and a deadline of 300, the call returns false at 300; a following call
    // with deadline 600 delivers the step at 500.
    bool waitEvent(InputEvent& ev, uint64_t deadlineMs) override {
        HeadlessWorld& h = World();
        ev = InputEvent{};
        if (pollSources()) return true;  // a None event
        // Reads and clears the flag in one atomic operation, so several requests made before a
        // wait yield a single Quit.
        if (quit_.exchange(false)) {
            ev.type = InputEvent::Type::Quit;
            ++h.waits.events;
            return true;
        }
        if (next_ < steps_.size()) {
            Script::Step& step = steps_[next_];
            // A step due exactly at the deadline is still delivered; only a later one lets the
            // deadline pass first.
            if (step.time > deadlineMs) {
                // The deadline may already lie in the past, and the clock must not run backwards.
                h.now = std::max(h.now, deadlineMs);
                ++h.waits.timeouts;
                return false;
            }
            // A late step runs at the current time: if AdvanceClock has moved the clock to 900, a
            // step written for 500 happens at 900.
            h.now = std::max(h.now, step.time);
            lastStep_ = h.now;
            // The press carries the time of its delivery, not the scripted one, so that double
            // clicks are judged on the same clock as everything else.
            if (step.event.type == InputEvent::Type::ButtonDown) step.event.time = h.now;
            // Must come before fn runs: fn may call SetScript, which sets next_ to 0, and a later
            // increment would skip the new script's first step.
            ++next_;
            ++h.waits.events;
            if (step.fn) {
                // Called through a copy, since a SetScript inside fn replaces steps_ and would
                // destroy the function while it is running.
                std::function<void()> fn = step.fn;
                fn();
                return true;  // a None event: the call may have posted messages
            }
            if (step.answer)
                AnswerEvent(step.answer, ev);  // stays a None event when no box is up
            else
                ev = step.event;
            // A script is written before surface ids are known, so 0 stands for the main window
            // and is resolved here.
            if ((ev.type == InputEvent::Type::Moved || ev.type == InputEvent::Type::Expose) && ev.surface == 0) {
                // The main window's surface, wherever it is now.
                for (auto& [id, rec] : h.surfaces)
                    if (rec.live && rec.info.kind == SurfaceKind::Main) {
                        ev.surface = id;
                        if (ev.type == InputEvent::Type::Moved) {
                            // desktopMove and desktopMapPlace give no size, and the surface then
                            // keeps the one it has.
                            if (ev.w <= 0 || ev.h <= 0) {
                                ev.w = rec.info.rect.w;
                                ev.h = rec.info.rect.h;
                            }
                            // The record changes before the program sees the event, as the desktop
                            // has already made the move by then.
                            rec.info.rect = {ev.x, ev.y, ev.w, ev.h};
                        }
                        break;
                    }
            }
            // Any id other than 0 only means "one of ours". The map is ordered by id and the loop
            // does not stop early, so the newest visible surface gets the focus, whatever the
            // stacking; with none visible the event says 0.
            if (ev.type == InputEvent::Type::FocusChanged && ev.surface != 0) {
                ev.surface = 0;
                for (auto& [id, rec] : h.surfaces)
                    if (rec.live && rec.info.visible) ev.surface = id;
            }
            Track(ev);
            if (next_ == steps_.size()) lastStep_ = h.now;
            return true;
        }
        // The script is used up: ask the program to end, once, and again for
        // every modal loop (a save prompt) that starts afterwards.
        if (!quitGiven_ || quitModal_ != modalLoops_) {
            // Remembers how many modal loops had started at this Quit. If the count was 2 and a
            // save prompt makes it 3, the next wait gives another Quit to end that prompt.
            quitGiven_ = true;
            quitModal_ = modalLoops_;
            ev.type = InputEvent::Type::Quit;
            ++h.waits.events;
            return true;
        }
        // An endless wait can no longer be answered here. The horizon also catches a program that
        // keeps setting timers: with the last step at 5000 ms, a deadline beyond 86405000 ms ends
        // the run.
        if (deadlineMs == UINT64_MAX || deadlineMs > lastStep_ + kHorizonMs) {
            std::fprintf(stderr,
                         "tirvasol headless: the run did not end after its script (virtual time %llu ms); "
                         "aborting instead of hanging.\n",
                         static_cast<unsigned long long>(h.now));
            std::abort();
        }
        // Deadlines within the horizon are still met after the Quit, so timers keep working while
        // the program shuts down.
        h.now = std::max(h.now, deadlineMs);
        ++h.waits.timeouts;
        return false;
    }
    // May be called from a signal handler, so it does nothing but store the flag; waitEvent turns
    // it into an event.
    void requestQuit() override { quit_.store(true); }
    // Looks at the flag without taking it, so the Quit is still delivered.
    bool quitPending() const { return quit_.load(); }
    void addWaitSource(WaitSource* s) override {
        // Null and sources already listed are ignored, so no source is prepared twice in one wait.
        if (s && std::find(sources_.begin(), sources_.end(), s) == sources_.end()) sources_.push_back(s);
    }
    void removeWaitSource(WaitSource* s) override {
        sources_.erase(std::remove(sources_.begin(), sources_.end(), s), sources_.end());
    }

    POINTL pointerPos() override { return pointer_; }
    // Moves the pointer without producing a Motion event.
    void setPointerPos(int x, int y) override { pointer_ = {x, y}; }
    void capturePointer(bool) override {}
    bool readSelection(Selection which, size_t maxBytes, std::string* out) override {
        if (World().readsFail || !out) return false;
        *out = (which == Selection::Clipboard ? World().clipboard : World().primary).substr(0, maxBytes);
        return true;
    }
    // Goes to copied, which CopiedText returns, and not to the text that readSelection gives back.
    void setClipboardText(const std::string& text) override { World().copied = text; }
    // Selected text is the desktop's primary selection until a test sets another.
    void setPrimaryText(const std::string& text) override { World().primary = text; }

    void noteModalLoop() { ++modalLoops_; }

private:
    // The extra wait sources on the virtual clock: their fds are looked at
    // without blocking; true when one had something to do (an fd ready, or a
    // timeout of 0).
    bool pollSources() {
        if (sources_.empty()) return false;
        std::vector<struct pollfd> fds;
        int timeout = -1;
        // Works on a copy because a dispatch may add or remove sources and so change sources_
        // during the loop.
        const std::vector<WaitSource*> sources = sources_;
        for (WaitSource* s : sources) s->prepare(fds, timeout);
        // Only a timeout of 0 counts as due. A positive one is not waited for, since real time
        // plays no part here.
        bool ready = timeout == 0;
        if (!fds.empty() && poll(fds.data(), nfds_t(fds.size()), 0) > 0) ready = true;
        // Each source is dispatched even when nothing was ready, but one removed by an earlier
        // dispatch is skipped, as it may no longer exist.
        for (WaitSource* s : sources)
            if (std::find(sources_.begin(), sources_.end(), s) != sources_.end()) s->dispatch(fds);
        return ready;
    }

    // A scripted answer is typed as the initial letter of the button's
    // label, which presses that button in the topmost message box; when the
    // topmost surface is no message box, nothing is typed.
    static bool AnswerEvent(USHORT mbid, InputEvent& ev) {
        static const struct {
            USHORT id;
            char letter;
        } kLetters[] = {{MBID_OK, 'o'},     {MBID_CANCEL, 'c'}, {MBID_ABORT, 'a'}, {MBID_RETRY, 'r'},
                        {MBID_IGNORE, 'i'}, {MBID_YES, 'y'},    {MBID_NO, 'n'},    {MBID_ENTER, 'e'}};
        // The stacking runs from bottom to top, so the last visible match is the topmost. The move
        // outline is passed over because it takes no input.
        SurfaceId top = 0;
        for (SurfaceId id : World().stacking)
            if (World().surfaces[id].info.visible && World().surfaces[id].info.kind != SurfaceKind::Track) top = id;
        if (!top || World().surfaces[top].info.kind != SurfaceKind::MessageBox) return false;
        // For MBID_NO the event becomes the Text "n". An id without a letter leaves the event as
        // None.
        for (const auto& l : kLetters)
            if (l.id == mbid) {
                ev.type = InputEvent::Type::Text;
                ev.surface = top;
                ev.text = std::string(1, l.letter);
                return true;
            }
        return false;
    }

    // Gives null for unknown and for destroyed ids, which turns calls on them into no-ops. The
    // pointer stays valid while other surfaces are added, as map elements do not move.
    static SurfaceRec* Live(SurfaceId id) {
        auto it = World().surfaces.find(id);
        return it != World().surfaces.end() && it->second.live ? &it->second : nullptr;
    }
    // Keeps the pointer and held keys as a device would.
    void Track(InputEvent& ev) {
        using T = InputEvent::Type;
        // Other events use x and y for something else, such as a window's corner or a resolution,
        // and must not move the pointer.
        if (ev.type == T::ButtonDown || ev.type == T::ButtonUp || ev.type == T::Motion) pointer_ = {ev.x, ev.y};
        if (ev.type == T::Key && ev.vk) {
            if (ev.kc & KC_KEYUP) {
                held_.erase(ev.vk);
            } else {
                // A second press without a release between them is marked as a repeat, as a held
                // key would report it.
                if (held_.count(ev.vk)) ev.kc |= KC_PREVDOWN;
                held_.insert(ev.vk);
            }
        }
    }

    std::vector<Script::Step> steps_;
    size_t next_ = 0;
    uint64_t lastStep_ = 0;
    bool quitGiven_ = false;
    uint64_t quitModal_ = 0;
    uint64_t modalLoops_ = 0;
    // Atomic because requestQuit may interrupt waitEvent at any point.
    std::atomic<bool> quit_{false};
    SurfaceId nextId_ = 1;
    POINTL pointer_{0, 0};
    std::set<USHORT> held_;
    std::vector<WaitSource*> sources_;
    SurfaceId outline_ = 0;
    uint32_t outlineArgb_ = 0;
    int outlineThickness_ = 0;
};

// Appends a step at time t and returns it for its details.
Script::Step& AddStep(std::vector<Script::Step>& steps, uint64_t t, InputEvent::Type type) {
    // The reference holds only until the next step is added, since the vector may then move its
    // elements.
    Script::Step& s = steps.emplace_back();
    s.time = t;
    s.event.type = type;
    return s;
}

// A step at a position: pointer events, desktop moves, exposures.
InputEvent& AddAt(std::vector<Script::Step>& steps, uint64_t t, InputEvent::Type type, int x, int y) {
    InputEvent& e = AddStep(steps, t, type).event;
    e.x = x;
    e.y = y;
    return e;
}

}  // namespace

// Clears the records and selections of earlier tests. A script already waiting in pending is kept,
// and the clock is reset only when the backend is constructed.
void Enable(const Config& config) {
    World().enabled = true;
    World().config = config;
    World().boxes.clear();
    World().openBoxes.clear();
    World().texts.clear();
    World().surfaces.clear();
    World().stacking.clear();
    World().waits = {};
    World().clipboard.clear();
    World().primary.clear();
    World().readsFail = false;
    World().copied.clear();
}
// Only ends the automatic choice of this backend; the records stay readable.
void Disable() { World().enabled = false; }
bool Enabled() { return World().enabled; }
uint64_t Now() { return World().now; }
// Lets time pass without running steps; those that fall due are delivered by the next waits, one
// per call.
void AdvanceClock(uint64_t ms) { World().now += ms; }
void SetClipboardText(std::string text) { World().clipboard = std::move(text); }
void SetPrimaryText(std::string text) { World().primary = std::move(text); }
void SetSelectionReadsFail(bool fail) { World().readsFail = fail; }
std::string CopiedText() { return World().copied; }
std::string PrimaryText() { return World().primary; }

// Sets the time for the steps added next. Steps run in the order they were added and are not
// sorted, so going back to an earlier time does not put a step before its predecessors.
Script& Script::at(uint64_t ms) {
    cursor_ = ms;
    return *this;
}
// Counts from the cursor, which adding steps does not move: at(100), press, after(50), release
// gives steps at 100 and 150.
Script& Script::after(uint64_t ms) {
    cursor_ += ms;
    return *this;
}
Script& Script::press(int x, int y, int button) {
    AddAt(steps, cursor_, InputEvent::Type::ButtonDown, x, y).button = button;
    return *this;
}
Script& Script::release(int x, int y, int button) {
    AddAt(steps, cursor_, InputEvent::Type::ButtonUp, x, y).button = button;
    return *this;
}
Script& Script::move(int x, int y) {
    AddAt(steps, cursor_, InputEvent::Type::Motion, x, y);
    return *this;
}
Script& Script::click(int x, int y, int button) { return press(x, y, button).release(x, y, button); }
// All four steps share one time, so the two presses are normally 0 ms apart.
Script& Script::doubleClick(int x, int y) { return click(x, y).click(x, y); }
Script& Script::keyDown(USHORT vk, USHORT kcModifiers) {
    InputEvent& e = AddStep(steps, cursor_, InputEvent::Type::Key).event;
    e.vk = vk;
    e.kc = USHORT(kcModifiers | KC_VIRTUALKEY);
    return *this;
}
Script& Script::keyUp(USHORT vk, USHORT kcModifiers) {
    InputEvent& e = AddStep(steps, cursor_, InputEvent::Type::Key).event;
    e.vk = vk;
    e.kc = USHORT(kcModifiers | KC_VIRTUALKEY | KC_KEYUP);
    return *this;
}
Script& Script::key(USHORT vk, USHORT kcModifiers) { return keyDown(vk, kcModifiers).keyUp(vk, kcModifiers); }
// The whole text arrives as one Text event, with no Key events beside it.
Script& Script::type(std::string_view text) {
    AddStep(steps, cursor_, InputEvent::Type::Text).event.text = std::string(text);
    return *this;
}
// Whether a message box is up is checked when the step runs, not when the script is written.
Script& Script::answer(USHORT mbid) {
    AddStep(steps, cursor_, InputEvent::Type::None).answer = mbid;
    return *this;
}
Script& Script::closeRequest() {
    AddStep(steps, cursor_, InputEvent::Type::CloseRequest);
    return *this;
}
Script& Script::desktopFocus(bool ours) {
    // The surface is found when the step runs; 1 stands for "ours".
    AddStep(steps, cursor_, InputEvent::Type::FocusChanged).event.surface = ours ? 1 : 0;
    return *this;
}
Script& Script::desktopMove(int x, int y) {
    AddAt(steps, cursor_, InputEvent::Type::Moved, x, y);
    return *this;
}
// One event both reports the first placement and says that it is finished.
Script& Script::desktopMapPlace(int x, int y) {
    InputEvent& e = AddAt(steps, cursor_, InputEvent::Type::Moved, x, y);
    e.atMap = e.mapDone = true;
    return *this;
}
Script& Script::desktopPlace(int x, int y, int w, int h) {
    InputEvent& e = AddAt(steps, cursor_, InputEvent::Type::Moved, x, y);
    e.w = w;
    e.h = h;
    return *this;
}
Script& Script::expose(int x, int y, int w, int h) {
    InputEvent& e = AddAt(steps, cursor_, InputEvent::Type::Expose, x, y);
    e.w = w;
    e.h = h;
    return *this;
}
Script& Script::screenChange(const Config& config) {
    // The new configuration is set by a step of its own just before the event, so a program that
    // asks for the screen size on ScreenChanged gets the new values. The lambda holds its own copy
    // of config.
    call([config] { World().config = config; });
    AddStep(steps, cursor_, InputEvent::Type::ScreenChanged);
    return *this;
}
Script& Script::resolutionChange(int dpi) {
    // As in screenChange, dpi() must already tell the new value when the event arrives.
    call([dpi] { World().config.dpi = dpi; });
    AddStep(steps, cursor_, InputEvent::Type::ResolutionChanged).event.x = dpi;
    return *this;
}
// Delivered as an ordinary step, so QuitPending does not show it and the closing Quit still
// follows at the end of the script.
Script& Script::quitSignal() {
    AddStep(steps, cursor_, InputEvent::Type::Quit);
    return *this;
}
Script& Script::call(std::function<void()> fn) {
    AddStep(steps, cursor_, InputEvent::Type::None).fn = std::move(fn);
    return *this;
}

// A running session switches to the script at once; otherwise it waits for the next one, replacing
// a script that was waiting already.
void SetScript(Script script) {
    if (g_current)
        g_current->setScript(std::move(script));
    else
        World().pending = std::move(script);
}

bool QuitPending() { return g_current && g_current->quitPending(); }

void RecordText(HWND hwnd, std::string_view text, const RECTL& rcl, USHORT flags) {
    World().texts.push_back({hwnd, std::string(text), rcl, flags, World().now});
}
void RecordMessageBox(std::string text, std::string title, USHORT style, HWND owner) {
    // The result stays 0 until RecordMessageBoxAnswer fills it in.
    World().boxes.push_back({std::move(text), std::move(title), style, owner, 0, false});
    World().openBoxes.push_back(World().boxes.size() - 1);
}
// Boxes nest, so an answer belongs to the one opened last: with boxes 0 and 1 open, the first
// answer goes to 1 and the second to 0. Without an open box it is ignored.
void RecordMessageBoxAnswer(USHORT result, bool byDefault) {
    auto& open = World().openBoxes;
    if (open.empty()) return;
    MessageBoxRecord& box = World().boxes[open.back()];
    open.pop_back();
    box.result = result;
    box.answeredByDefault = byDefault;
}
void RecordModalLoop() {
    if (g_current) g_current->noteModalLoop();
}

// Refers to the live list, which a new session or Enable empties; copy what must outlast that.
const std::vector<MessageBoxRecord>& MessageBoxes() { return World().boxes; }
const std::vector<TextRecord>& DrawnTexts() { return World().texts; }
void ClearDrawnTexts() { World().texts.clear(); }

// Listed by id, thus in order of creation and not of stacking, with hidden surfaces included.
std::vector<SurfaceInfo> Surfaces() {
    std::vector<SurfaceInfo> out;
    for (auto& [id, s] : World().surfaces)
        if (s.live) out.push_back(s.info);
    return out;
}

// Also works for a destroyed surface. The pointer is good until the records are cleared by a new
// session or Enable.
const Canvas* SurfacePixels(SurfaceId id) {
    auto it = World().surfaces.find(id);
    if (it == World().surfaces.end() || it->second.pixels.width() == 0) return nullptr;
    return &it->second.pixels;
}

Canvas ScreenShot() {
    HeadlessWorld& h = World();
    Canvas screen(h.config.screenWidth, h.config.screenHeight, look::kDesktop);
    // From bottom to top, so that higher surfaces are drawn over lower ones.
    for (SurfaceId id : h.stacking) {
        const SurfaceRec& s = h.surfaces[id];
        if (!s.info.visible || s.pixels.width() == 0) continue;
        // Surface places count upwards from the bottom of the screen, canvas rows downwards from
        // the top. On a screen 768 high, a surface at y 100 with 200 rows of pixels starts at row
        // 468.
        int top = h.config.screenHeight - (s.info.rect.y + s.pixels.height());
        screen.blit(s.pixels, s.info.rect.x, top, screen.bounds());
    }
    return screen;
}

bool SaveScreenShot(const std::string& pngPath) { return ScreenShot().savePng(pngPath); }

WaitCounts Waits() { return World().waits; }

std::unique_ptr<Backend> CreateBackend() { return std::make_unique<HeadlessBackend>(); }

}  // namespace tv::headless
