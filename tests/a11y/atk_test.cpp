// The accessible tree of the real program on the headless backend, read and
// driven through ATK as the bridge does: roles, names, texts, states,
// relations, actions and the events a screen reader hears.
#include <atk/atk.h>
#include <glib-unix.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <future>
#include <string>
#include <utility>
#include <vector>

#include "platform/a11y/a11y.h"
#include "platform/a11y/enabled.h"
#include "platform/api.h"
#include "platform/display/headless/headless.h"
#include "platform/window/window.h"
#include "settings/settings.h"
#include "shell/shell.h"
#include "tests/support/profile_fixture.h"
#include "tests/support/program_run.h"
#include "tests/support/prompts.h"

namespace {

using tv::headless::Script;
using tv::test::Workspace;

// The click that opens the settings dialog lands here. The point is inside the client because
// SizeToSample puts the client's corner at the screen's lower-left origin, and a record written by
// store() holds the position (0, 0), which LoadSettings applies as it stands. A test that stored
// another position would need another point.
constexpr int kOnClientX = 40, kOnClientY = 6;  // inside the client at the screen's corner

// ---------------------------------------------------------------- whether to start

TEST(AssistiveTechnology, DecidedFromTheEnvironmentTheSessionBusAndTheDisplay) {
    using tv::a11y::BusAnswer;
    // Read together, the rows give the order of precedence: no desktop means off, then the
    // variable's value 1 means off, then the session bus's answer counts, and the display is asked
    // last. In the rows for Disabled, for "1" and for headless the remaining inputs speak for
    // starting, so the input under test must be what turns it off.
    const struct {
        const char* noAtBridge;
        bool onDesktop;
        BusAnswer session;
        bool displayAnnounces;
        bool enabled;
    } cases[] = {
        {nullptr, true, BusAnswer::Enabled, false, true},
        {nullptr, true, BusAnswer::Disabled, true, false},  // the session bus's answer wins
        {nullptr, true, BusAnswer::NoAnswer, true, true},   // no answer: the display decides
        {nullptr, true, BusAnswer::NoAnswer, false, false},
        {"1", true, BusAnswer::Enabled, true, false},
        {"0", true, BusAnswer::Enabled, false, true},  // only 1 turns it off
        {"", true, BusAnswer::Enabled, false, true},
        {nullptr, false, BusAnswer::Enabled, true, false},  // headless: never
    };
    for (const auto& c : cases) {
        const auto d = tv::a11y::Decide(c.noAtBridge, c.onDesktop, c.session, c.displayAnnounces);
        // The first streamed value needs the conditional because a null const char* must not be
        // put into a stream; the unset case prints as a word instead. The failing row is then
        // identified by its four inputs and the reason Decide gave.
        EXPECT_EQ(d.enabled, c.enabled) << (c.noAtBridge ? c.noAtBridge : "(unset)") << " " << c.onDesktop << " "
                                        << int(c.session) << " " << c.displayAnnounces << ": " << d.reason;
        // A reason is expected for both outcomes, also where assistive technology is enabled.
        EXPECT_FALSE(d.reason.empty());
    }
}

TEST(AssistiveTechnology, NoSessionBusIsNoAnswer) {
    tvtest::EnvVar address("DBUS_SESSION_BUS_ADDRESS", nullptr);
    // With no address set, D-Bus clients may fall back to the socket called bus in
    // XDG_RUNTIME_DIR. Pointing that variable at a missing folder keeps the session bus of whoever
    // runs the tests from answering in place of the test's setting.
    tvtest::EnvVar runtime("XDG_RUNTIME_DIR", "/nonexistent");
    EXPECT_EQ(tv::a11y::AskSessionBus(1000), tv::a11y::BusAnswer::NoAnswer);
    // A bus address that leads nowhere is no answer either, and no wait.
    address.Set("unix:path=/nonexistent/bus");
    EXPECT_EQ(tv::a11y::AskSessionBus(1000), tv::a11y::BusAnswer::NoAnswer);
}

TEST(AssistiveTechnology, OnlyBusesThatConnectToASocketAreAllowed) {
    // A D-Bus address is a list of entries separated by semicolons, written
    // transport:key=value,key=value. The rows ask for the unix transport with a non-empty path or
    // abstract name, but not both; a guid beside it does no harm. A trailing semicolon adds no
    // entry, so "unix:path=/a;" passes, while ";" and the empty text hold no entry at all and
    // fail.
    const struct {
        const char* address;
        bool allowed;
    } cases[] = {
        {"unix:path=/run/user/1000/at-spi/bus_0", true},
        {"unix:abstract=/tmp/dbus-Xy12,guid=0123456789abcdef0123456789abcdef", true},
        {"unix:path=/a;unix:abstract=/b", true},
        {"unix:path=/a;", true},
        {"unixexec:path=/bin/sh,argv0=sh,argv1=-c,argv2=touch%20/tmp/marker", false},
        {"unix:path=/a;unixexec:path=/bin/sh", false},  // one bad entry spoils the list
        {"autolaunch:", false},
        {"autolaunch:scope=*user", false},
        {"tcp:host=localhost,port=4242", false},
        {"nonce-tcp:host=localhost,port=4242,noncefile=/tmp/n", false},
        {"launchd:env=DBUS_LAUNCHD_SESSION_BUS_SOCKET", false},
        {"systemd:", false},
        {"unix:runtime=yes", false},  // listening forms
        {"unix:tmpdir=/tmp", false},
        {"unix:path=/a,abstract=/b", false},
        {"unix:path=", false},
        {"unix:", false},
        {"", false},
        {";", false},
    };
    for (const auto& c : cases) EXPECT_EQ(tv::a11y::AccessibilityBusAllowed(c.address), c.allowed) << c.address;
}

// A bus that accepts and never answers: the question and the probe come back
// (a generous deadline only tells a hang from an answer).
TEST(AssistiveTechnology, ABusThatNeverAnswersIsNoAnswer) {
    TempDir dir;
    const std::string path = dir.Path("bus");
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un sa{};
    sa.sun_family = AF_UNIX;
    // sun_path is a fixed array inside sockaddr_un. snprintf stays within it and ends the name
    // with a NUL, so the temporary folder's path has to be short enough to fit whole: the address
    // handed to the program below is built from the full path and must name the same socket.
    std::snprintf(sa.sun_path, sizeof sa.sun_path, "%s", path.c_str());
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
    // Nobody calls accept on this socket. The kernel completes connections by itself up to the
    // backlog, so a client connects and can send its greeting, yet no byte comes back. That is a
    // different case from the missing socket above, where connecting already fails.
    ASSERT_EQ(listen(fd, 16), 0);
    tvtest::EnvVar address("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + path).c_str());
    // The environment is set before this thread starts, because AskSessionBus looks the address up
    // there. The two questions get 300 ms each and run one after the other, since a braced
    // initialiser evaluates its elements from left to right. Running them on another thread lets
    // the test put its own deadline on the pair.
    auto answered = std::async(std::launch::async, [&] {
        return std::pair{tv::a11y::AskSessionBus(300), tv::a11y::BusAnswers("unix:path=" + path, 300)};
    });
    ASSERT_EQ(answered.wait_for(std::chrono::seconds(60)), std::future_status::ready) << "the question hangs";
    EXPECT_EQ(answered.get(), std::pair(tv::a11y::BusAnswer::NoAnswer, false));
    // The socket stays open until both answers are in. Closed sooner, it would refuse or drop the
    // connection, and the test would no longer be about silence.
    close(fd);
}

// ---------------------------------------------------------------- reading

std::vector<AtkObject*> Children(AtkObject* o) {
    // The pointers handed out are borrowed. They serve within the script step that asked for them,
    // while the windows exist; a test that keeps an object beyond its window's life takes its own
    // reference, as the one with the stale OK button does.
    std::vector<AtkObject*> out;
    for (gint i = 0; i < atk_object_get_n_accessible_children(o); ++i) {
        AtkObject* c = atk_object_ref_accessible_child(o, i);
        // A child that cannot be had is left out, so an index into the result equals the ATK child
        // index as long as no gap occurred. The tests that address children by number rely on
        // that.
        if (!c) continue;
        out.push_back(c);
        g_object_unref(c);  // the tree keeps its own reference
    }
    return out;
}

// Depth first, a parent before its children and siblings in order. The dialog test depends on this
// order: filtering the walk for focusable objects must yield the controls in tab order, although
// they sit in different group panels.
void Walk(AtkObject* o, std::vector<AtkObject*>& out) {
    out.push_back(o);
    for (AtkObject* c : Children(o)) Walk(c, out);
}

// The list begins with the object itself, so a search through it can also return the object it
// started from.
std::vector<AtkObject*> All(AtkObject* o) {
    std::vector<AtkObject*> out;
    Walk(o, out);
    return out;
}

// An object without a name gives the empty string rather than a null pointer, which a std::string
// cannot be built from. The dialog's icon shows up as "icon " with nothing after the space for
// this reason.
std::string Name(AtkObject* o) {
    const char* n = atk_object_get_name(o);
    return n ? n : "";
}
std::string RoleName(AtkObject* o) { return atk_role_get_name(atk_object_get_role(o)); }

// The state set is a fresh reference that the caller must release, hence the unref before
// returning. Asking anew at each call lets two checks in the same script step see a change made
// between them, as the focus request on the OK button shows.
bool Has(AtkObject* o, AtkStateType s) {
    AtkStateSet* set = atk_object_ref_state_set(o);
    const bool r = atk_state_set_contains_state(set, s);
    g_object_unref(set);
    return r;
}

// The end offset -1 stands for the end of the text. ATK hands over an allocated copy, which is
// freed once its bytes are in the string.
std::string Text(AtkObject* o) {
    gchar* t = atk_text_get_text(ATK_TEXT(o), 0, -1);
    std::string s = t ? t : "";
    g_free(t);
    return s;
}

// Looks at the application's direct children, which are the top-level windows: the main frame, the
// settings dialog and message boxes. Null means that no such window is open, and one test uses it
// to establish that the dialog has closed.
AtkObject* TopOfRole(AtkRole role) {
    for (AtkObject* c : Children(tv::a11y::Root()))
        if (atk_object_get_role(c) == role) return c;
    return nullptr;
}

// The role is needed beside the name, because an entry field carries the name of the label in
// front of it: "File name:" is both a label and an entry. The first match in walking order wins,
// and null means there is none.
AtkObject* Find(AtkObject* in, AtkRole role, const std::string& name) {
    for (AtkObject* o : All(in))
        if (atk_object_get_role(o) == role && Name(o) == name) return o;
    return nullptr;
}

std::vector<std::string> Targets(AtkObject* o, AtkRelationType type) {
    std::vector<std::string> out;
    // The relation and its target array belong to this set. The names are copied out before the
    // set is released, and the array itself is not freed. An object without the relation yields an
    // empty list.
    AtkRelationSet* set = atk_object_ref_relation_set(o);
    if (AtkRelation* r = atk_relation_set_get_relation_by_type(set, type)) {
        GPtrArray* t = atk_relation_get_target(r);
        for (guint i = 0; i < t->len; ++i) out.push_back(Name(ATK_OBJECT(g_ptr_array_index(t, i))));
    }
    g_object_unref(set);
    return out;
}

// ---------------------------------------------------------------- events

struct Event {
    std::string type;    // signal name with detail ("state-change:focused")
    std::string source;  // the source's name
    // The saying's label is named after the text it shows, so its name changes from event to
    // event; the role is the steadier way to recognise it.
    AtkRole role;
    int arg = 0;       // first integer argument (a position, a state's value)
    std::string text;  // text of text-insert / text-remove
};
// The listener below receives no pointer to the running test, so its records go into one list for
// the whole process. SetUp empties it, otherwise a test would start with the events of the test
// before it.
std::vector<Event>& Events() {
    static std::vector<Event> e;
    return e;
}

// Called during the emission of a signal, so the source's name and role are those of that moment.
// For a state change the detail becomes part of the type, giving for instance
// "state-change:focused" with arg 1 when the focus arrives and 0 when it leaves.
gboolean Record(GSignalInvocationHint* hint, guint n, const GValue* values, gpointer) {
    Event e;
    e.type = g_signal_name(hint->signal_id);
    if (hint->detail) e.type += std::string(":") + g_quark_to_string(hint->detail);
    AtkObject* src = ATK_OBJECT(g_value_get_object(&values[0]));
    e.source = Name(src);
    e.role = atk_object_get_role(src);
    // values[0] is the emitting object and the signal's own parameters follow it. Text signals
    // carry position, length and text in that order, so restricting integers to index 1 keeps the
    // position and ignores the length: "b" inserted after "a" is recorded as arg 1, text "b". A
    // state change has a string first and its boolean second, and the boolean ends up in arg.
    for (guint i = 1; i < n; ++i) {
        if (G_VALUE_HOLDS_INT(&values[i]) && i == 1) e.arg = g_value_get_int(&values[i]);
        if (G_VALUE_HOLDS_BOOLEAN(&values[i])) e.arg = g_value_get_boolean(&values[i]);
        if (G_VALUE_HOLDS_STRING(&values[i]) && g_value_get_string(&values[i])) e.text = g_value_get_string(&values[i]);
    }
    Events().push_back(e);
    // An emission hook stays connected as long as it returns TRUE; with FALSE it would hear a
    // single event and then be dropped.
    return TRUE;
}

// Listens as the bridge does, through ATK's global event listeners.
std::vector<guint> Listen(const std::vector<const char*>& types) {
    // The ids must go back to StopListening. An id of 0 means that ATK did not accept the event
    // type, and the check reports it here because the event lists would otherwise just stay empty.
    std::vector<guint> ids;
    for (const char* t : types) {
        const guint id = atk_add_global_event_listener(Record, t);
        EXPECT_NE(id, 0u) << t;
        ids.push_back(id);
    }
    return ids;
}
// The hooks are global to the process, not tied to a window or a test. One left in place would go
// on recording during the runs that follow. Where the call stands in a script step also decides
// which events still count.
void StopListening(const std::vector<guint>& ids) {
    for (guint id : ids) atk_remove_global_event_listener(id);
}

// Compares the whole type including its detail, so "state-change:checked" does not pick up changes
// of focus. The order of emission is kept, and several tests compare it.
std::vector<Event> EventsOf(const std::string& type) {
    std::vector<Event> out;
    for (const Event& e : Events())
        if (e.type == type) out.push_back(e);
    return out;
}

class AtkTest : public ::testing::Test {
protected:
    Workspace ws;
    void SetUp() override {
        Events().clear();
        // The setting holds for the next session, so it covers the first run of a test. Tests that
        // run the program several times in a loop repeat this call before each run.
        tv::a11y::ForceNextSessionWithoutBridge();
    }
    // Writes the record that LoadSettings will find, so it has to be called before RunProgram.
    // Fields not set here stay zero: the interval is shown in seconds, the frame's position is (0,
    // 0), and the name is terminated by the zeros after it. Without this call the program runs
    // with its defaults, reversed, random and 10 seconds.
    void store(USHORT reverse, USHORT random, ULONG refresh) {
        COOKIESETTINGS s{};
        std::strcpy(s.szFileName, "TIRVASOL.DAT");
        s.fReverse = reverse;
        s.fRandom = random;
        s.ulRefresh = refresh;
        s.fChanged = 1;
        tv::test::WriteProfileValue(ws.profile(), tv::test::RecordBytes(s));
    }
    // The four texts differ from one another. Drawing the same text twice is not announced, so
    // equal neighbours in the file would make announcements disappear from a sequential run.
    std::vector<std::string> sayings_{"One saying", "Two sayings", "Three sayings", "Four sayings"};
};

// ---------------------------------------------------------------- the main window

TEST_F(AtkTest, MainWindowIsAFrameHoldingTheSayingAsAPoliteLiveLabel) {
    ws.writeCookieFile(sayings_);
    // The checks sit in a lambda that runs in the middle of the session, and a step that did not
    // run would leave the test green. This flag shows that it was reached. Tests that set the flag
    // at the end of the step also notice an ASSERT that left the lambda early, since ASSERT
    // returns from the lambda and not from the test.
    bool checked = false;
    Script s;
    // No record is stored, so the default interval of 10 seconds applies. At 15 seconds one tick
    // has passed and the next is due at about 20, which makes the text on show one drawn by the
    // timer and keeps it still during the checks.
    s.at(15000).call([&] {
        checked = true;
        AtkObject* root = tv::a11y::Root();
        ASSERT_NE(root, nullptr);
        // A bridge finds the tree through atk_get_root, the tests mostly through tv::a11y::Root.
        // Both must lead to the same object for the rest of this file to describe what a screen
        // reader meets.
        EXPECT_EQ(atk_get_root(), root);
        EXPECT_EQ(atk_object_get_role(root), ATK_ROLE_APPLICATION);
        EXPECT_EQ(Name(root), "Tirvasol");
        const std::vector<AtkObject*> tops = Children(root);
        ASSERT_EQ(tops.size(), 1u);
        AtkObject* frame = tops[0];
        EXPECT_EQ(atk_object_get_role(frame), ATK_ROLE_FRAME);
        EXPECT_EQ(Name(frame), "Tirvasol");
        EXPECT_TRUE(ATK_IS_WINDOW(frame));
        EXPECT_TRUE(Has(frame, ATK_STATE_ACTIVE));
        EXPECT_EQ(atk_object_get_parent(frame), root);
        const std::vector<AtkObject*> inside = Children(frame);
        ASSERT_EQ(inside.size(), 1u);
        AtkObject* label = inside[0];
        EXPECT_EQ(atk_object_get_role(label), ATK_ROLE_LABEL);
        EXPECT_EQ(atk_object_get_parent(label), frame);
        EXPECT_EQ(atk_object_get_index_in_parent(label), 0);
        // Reading is random by default, so the saying cannot be known beforehand. The accessible
        // text is compared with the last text drawn in the client window instead.
        const auto drawn = tv::test::TextsDrawnIn(hwndClient);
        ASSERT_FALSE(drawn.empty());
        EXPECT_EQ(Text(label), drawn.back().text);
        EXPECT_EQ(Name(label), drawn.back().text);
        // The label stands for the client window itself, which has the keyboard focus while no
        // dialog is open. That is why a label, normally not focusable, is expected to be focused.
        EXPECT_TRUE(Has(label, ATK_STATE_FOCUSED));
        EXPECT_TRUE(Has(label, ATK_STATE_SHOWING));
        AtkAttributeSet* attrs = atk_object_get_attributes(label);
        std::map<std::string, std::string> a;
        for (GSList* l = attrs; l; l = l->next) {
            auto* at = static_cast<AtkAttribute*>(l->data);
            a[at->name] = at->value;
        }
        atk_attribute_set_free(attrs);
        // A polite live region is spoken when the screen reader has finished what it is saying,
        // without interrupting it. Atomic asks for the whole text to be read, not just the part
        // that changed.
        EXPECT_EQ(a["live"], "polite");
        EXPECT_EQ(a["container-live"], "polite");
        EXPECT_EQ(a["atomic"], "true");
        // Where it is: the client at the screen's lower-left corner, in
        // top-left screen coordinates.
        gint x, y, w, h;
        atk_component_get_extents(ATK_COMPONENT(label), &x, &y, &w, &h, ATK_XY_SCREEN);
        RECTL rc{};
        WinQueryWindowRect(hwndClient, &rc);
        // The client's corner is at 0 and not the frame's, because SizeToSample moves the frame's
        // border beyond the left and bottom screen edges. ATK counts y downwards from the top, so
        // the client's lower edge equals the height of the headless screen. A window's own
        // rectangle starts at (0, 0), which makes xRight and yTop its width and height.
        EXPECT_EQ(x, 0);
        EXPECT_EQ(y + h, 768);
        EXPECT_EQ(w, rc.xRight);
        EXPECT_EQ(h, rc.yTop);
    });
    tv::test::RunProgram(s);
    EXPECT_TRUE(checked);
    EXPECT_FALSE(tv::a11y::Running());  // ended with the session
}

TEST_F(AtkTest, EachNewSayingIsInsertedAndTheOldOneRemoved) {
    ws.writeCookieFile(sayings_);
    store(1, 0, 1000);  // sequential, a tick a second
    std::vector<guint> ids;
    size_t drawnBefore = 0;
    Script s;
    s.at(1).call([&] {
        ids = Listen({"Gtk:AtkText:text-insert", "Gtk:AtkText:text-remove"});
        // The count marks where listening began in the log of drawn texts. At least one text must
        // have been drawn by now, because the comparison below starts from drawn[drawnBefore - 1],
        // the text on show when the listener came.
        drawnBefore = tv::test::TextsDrawnIn(hwndClient).size();
    });
    std::vector<std::string> drawn;
    s.at(6500).call([&] {
        for (const auto& t : tv::test::TextsDrawnIn(hwndClient)) drawn.push_back(t.text);
        StopListening(ids);
    });
    tv::test::RunProgram(s);
    // With a tick a second, six ticks fall between the listener's arrival and 6.5 seconds. Asking
    // for five leaves room for one, and it ensures that the indexing below has something to
    // compare.
    ASSERT_GE(drawn.size(), drawnBefore + 5);
    // Every saying drawn after the listener came is announced, in order; an
    // empty line (the wrap at the end of the file) only removes the old one.
    std::vector<std::string> expect, removedExpect;
    std::string last = drawn[drawnBefore - 1];
    // Derives the expected announcements from the drawing log. If the log went "Three sayings",
    // "Four sayings", "", "One saying" with the first already on show, the inserts would be "Four
    // sayings" and "One saying", and the removals "Three sayings" and "Four sayings". The empty
    // line is neither inserted nor removed, and a repaint of the same text counts for nothing.
    for (size_t i = drawnBefore; i < drawn.size(); ++i) {
        if (drawn[i] == last) continue;
        if (!last.empty()) removedExpect.push_back(last);
        if (!drawn[i].empty()) expect.push_back(drawn[i]);
        last = drawn[i];
    }
    std::vector<std::string> inserted, removed;
    for (const Event& e : EventsOf("text-insert")) {
        EXPECT_EQ(e.role, ATK_ROLE_LABEL);
        // A new saying replaces the old one whole, so its text is inserted at position 0 even
        // where the two share a beginning or an end.
        EXPECT_EQ(e.arg, 0);
        inserted.push_back(e.text);
    }
    for (const Event& e : EventsOf("text-remove")) removed.push_back(e.text);
    EXPECT_EQ(inserted, expect);
    EXPECT_EQ(removed, removedExpect);
    // Two empty lists would also be equal. Of the five or more new drawings at most a few can be
    // the empty line, so at least four announcements must have been compared.
    EXPECT_GE(expect.size(), 4u);
}

TEST_F(AtkTest, TheOutOfCookiesLineIsAnnouncedOnce) {
    store(1, 1, 500);  // no cookie file in the folder
    std::vector<guint> ids;
    Script s;
    // Without a cookie file, opening it inside WM_CREATE brings up the error box. The listener is
    // installed while that box still waits, before its answer at 20 ms lets the window appear, so
    // the first drawing of the line cannot be missed.
    s.at(10).call([&] { ids = Listen({"Gtk:AtkText:text-insert"}); });
    s.at(20).answer(MBID_OK);
    std::string label;
    s.at(4000).call([&] {
        AtkObject* frame = TopOfRole(ATK_ROLE_FRAME);
        ASSERT_NE(frame, nullptr);
        label = Text(Children(frame).at(0));
        StopListening(ids);
    });
    tv::test::RunProgram(s);
    EXPECT_NE(label.find("cookies"), std::string::npos) << label;
    // Ticks every 500 ms draw the same line: one announcement.
    const auto inserted = EventsOf("text-insert");
    ASSERT_EQ(inserted.size(), 1u);
    EXPECT_EQ(inserted[0].text, label);
}

// ---------------------------------------------------------------- the dialog

struct Stop {
    // What one control should look like just after the dialog has opened. For controls that cannot
    // be checked, the expected checked state is simply false.
    AtkRole role;
    const char* name;
    bool focused;
    bool checked;
};

TEST_F(AtkTest, DialogShowsItsTwelveTabStopsInOrderWithLabelsAndGroups) {
    ws.writeCookieFile(sayings_);
    bool checked = false;
    Script s;
    s.at(100).click(kOnClientX, kOnClientY, 2);
    s.at(300).call([&] {
        checked = true;
        AtkObject* dlg = TopOfRole(ATK_ROLE_DIALOG);
        ASSERT_NE(dlg, nullptr);
        EXPECT_EQ(Name(dlg), "Tirvasol - Fortune Cookie Thrower");
        EXPECT_TRUE(Has(dlg, ATK_STATE_MODAL));
        EXPECT_TRUE(Has(dlg, ATK_STATE_ACTIVE));
        EXPECT_FALSE(Has(TopOfRole(ATK_ROLE_FRAME), ATK_STATE_ACTIVE));
        // No record is stored, so the checked buttons mirror the defaults of SetDefaultSettings:
        // reversed, random, and an interval shown in seconds. Changing those defaults changes this
        // table.
        const Stop expect[] = {
            {ATK_ROLE_ENTRY, "File name:", true, false},
            {ATK_ROLE_CHECK_BOX, "Reverse characters", false, true},
            {ATK_ROLE_PUSH_BUTTON, "Find File", false, false},
            {ATK_ROLE_RADIO_BUTTON, "Random", false, true},
            {ATK_ROLE_RADIO_BUTTON, "Sequential", false, false},
            {ATK_ROLE_ENTRY, "Refresh rate:", false, false},
            {ATK_ROLE_RADIO_BUTTON, "seconds", false, true},
            {ATK_ROLE_RADIO_BUTTON, "minutes", false, false},
            {ATK_ROLE_PUSH_BUTTON, "OK", false, false},
            {ATK_ROLE_PUSH_BUTTON, "Cancel", false, false},
            {ATK_ROLE_PUSH_BUTTON, "Move", false, false},
            {ATK_ROLE_PUSH_BUTTON, "Close", false, false},
        };
        // The panels hold labels beside the controls, so the tab stops are picked out by the
        // focusable state, in the order of the walk. The size is asserted before the loop because
        // both lists are indexed together.
        std::vector<AtkObject*> stops;
        for (AtkObject* o : All(dlg))
            if (Has(o, ATK_STATE_FOCUSABLE)) stops.push_back(o);
        ASSERT_EQ(stops.size(), std::size(expect));
        for (size_t i = 0; i < stops.size(); ++i) {
            SCOPED_TRACE(expect[i].name);
            EXPECT_EQ(atk_object_get_role(stops[i]), expect[i].role);
            EXPECT_EQ(Name(stops[i]), expect[i].name);
            EXPECT_EQ(Has(stops[i], ATK_STATE_FOCUSED), expect[i].focused);
            EXPECT_EQ(Has(stops[i], ATK_STATE_CHECKED), expect[i].checked);
            EXPECT_TRUE(Has(stops[i], ATK_STATE_ENABLED));
            EXPECT_TRUE(Has(stops[i], ATK_STATE_SHOWING));
            const bool checkable = expect[i].role == ATK_ROLE_CHECK_BOX || expect[i].role == ATK_ROLE_RADIO_BUTTON;
            EXPECT_EQ(Has(stops[i], ATK_STATE_CHECKABLE), checkable);
            // Buttons, the check box and the radio buttons can be pressed through ATK's action
            // interface; the two entry fields do not offer it and are edited through their text.
            EXPECT_EQ(ATK_IS_ACTION(stops[i]), expect[i].role != ATK_ROLE_ENTRY);
        }
        // The dialog's children: the two title lines and the icon, the two
        // group boxes as panels holding their controls, the four buttons;
        // the background rectangles are not shown.
        std::vector<std::string> top;
        // Flattens the dialog's direct children into "role name" strings, which checks order,
        // roles and names in one comparison. The second title line is compared with its own name,
        // so its presence and role are tested but its wording is left open.
        for (AtkObject* c : Children(dlg)) top.push_back(RoleName(c) + " " + Name(c));
        EXPECT_EQ(
            top, (std::vector<std::string>{"label Tirvasol - Fortune Cookie Thrower", "label " + Name(Children(dlg)[1]),
                                           "icon ", "panel Cookie File", "panel Cookie Access", "push button OK",
                                           "push button Cancel", "push button Move", "push button Close"}));
        // Children 0 to 2 are the two title lines and the icon, so 3 and 4 are the group boxes.
        // The file name belongs to the first and the Sequential button to the second.
        EXPECT_EQ(atk_object_get_parent(stops[0]), Children(dlg)[3]);
        EXPECT_EQ(atk_object_get_parent(stops[4]), Children(dlg)[4]);
        EXPECT_EQ(atk_object_get_index_in_parent(stops[4]), 2);  // after "Access mode:" and Random
        // Entry fields are labelled by the text before them, and back.
        EXPECT_EQ(Targets(stops[0], ATK_RELATION_LABELLED_BY), std::vector<std::string>{"File name:"});
        EXPECT_EQ(Targets(stops[5], ATK_RELATION_LABELLED_BY), std::vector<std::string>{"Refresh rate:"});
        // The two ends of this relation have the same name, as the entry takes its name from the
        // label. Looking the source up by role makes sure that the label's side is read here and
        // not the entry's again.
        EXPECT_EQ(Targets(Find(dlg, ATK_ROLE_LABEL, "File name:"), ATK_RELATION_LABEL_FOR),
                  std::vector<std::string>{"File name:"});
        // A check box carries its own text, so no separate label points to it.
        EXPECT_TRUE(Targets(stops[1], ATK_RELATION_LABELLED_BY).empty());
        // Each radio button is a member of its own pair only.
        EXPECT_EQ(Targets(stops[4], ATK_RELATION_MEMBER_OF), (std::vector<std::string>{"Random", "Sequential"}));
        EXPECT_EQ(Targets(stops[7], ATK_RELATION_MEMBER_OF), (std::vector<std::string>{"seconds", "minutes"}));
        // The file name, its caret and its selection (all selected on focus).
        EXPECT_EQ(Text(stops[0]), "TIRVASOL.DAT");
        EXPECT_EQ(atk_text_get_character_count(ATK_TEXT(stops[0])), 12);
        // TIRVASOL.DAT has 12 characters. Selecting the whole name on focus leaves the caret
        // behind the last one, so the first character typed replaces the name.
        EXPECT_EQ(atk_text_get_caret_offset(ATK_TEXT(stops[0])), 12);
        gint a = -1, b = -1;
        gchar* sel = atk_text_get_selection(ATK_TEXT(stops[0]), 0, &a, &b);
        EXPECT_STREQ(sel, "TIRVASOL.DAT");
        g_free(sel);
        // The stored 10000 milliseconds divided by 1000, as the unit is seconds.
        EXPECT_EQ(Text(stops[5]), "10");
    });
    tv::test::RunProgram(s);
    EXPECT_TRUE(checked);
}

TEST_F(AtkTest, ActionsDoWhatSpaceDoesAndGoThroughTheDialog) {
    ws.writeCookieFile(sayings_);
    AtkObject* stale = nullptr;
    std::vector<guint> ids;
    Script s;
    s.at(100).click(kOnClientX, kOnClientY, 2);
    s.at(300).call([&] {
        ids = Listen({"Gtk:AtkObject:state-change"});
        AtkObject* dlg = TopOfRole(ATK_ROLE_DIALOG);
        ASSERT_NE(dlg, nullptr);
        AtkObject* reverse = Find(dlg, ATK_ROLE_CHECK_BOX, "Reverse characters");
        AtkObject* seq = Find(dlg, ATK_ROLE_RADIO_BUTTON, "Sequential");
        ASSERT_TRUE(reverse && seq);
        EXPECT_STREQ(atk_action_get_name(ATK_ACTION(reverse), 0), "click");
        EXPECT_STREQ(atk_action_get_name(ATK_ACTION(Find(dlg, ATK_ROLE_PUSH_BUTTON, "OK")), 0), "press");
        EXPECT_EQ(atk_action_get_n_actions(ATK_ACTION(reverse)), 1);
        // There is a single action, number 0. An index beyond it is refused with FALSE and changes
        // nothing, which the event list at the end confirms.
        EXPECT_FALSE(atk_action_do_action(ATK_ACTION(reverse), 1));
        // TRUE says that the request was accepted, not that it has been carried out. The check box
        // still reads as checked at the end of this step, and the effect is looked at 100 ms
        // later, after the message loop has handled both requests.
        EXPECT_TRUE(atk_action_do_action(ATK_ACTION(reverse), 0));
        EXPECT_TRUE(atk_action_do_action(ATK_ACTION(seq), 0));
        // Like keys, the actions wait in the queue.
        EXPECT_TRUE(Has(reverse, ATK_STATE_CHECKED));
    });
    s.at(400).call([&] {
        AtkObject* dlg = TopOfRole(ATK_ROLE_DIALOG);
        ASSERT_NE(dlg, nullptr);
        EXPECT_FALSE(Has(Find(dlg, ATK_ROLE_CHECK_BOX, "Reverse characters"), ATK_STATE_CHECKED));
        EXPECT_TRUE(Has(Find(dlg, ATK_ROLE_RADIO_BUTTON, "Sequential"), ATK_STATE_CHECKED));
        EXPECT_FALSE(Has(Find(dlg, ATK_ROLE_RADIO_BUTTON, "Random"), ATK_STATE_CHECKED));
        stale = Find(dlg, ATK_ROLE_PUSH_BUTTON, "OK");
        // The tree drops its own reference when the dialog closes. This extra one keeps the object
        // valid until the next step can question it, and it is given back there.
        g_object_ref(stale);
        EXPECT_TRUE(atk_action_do_action(ATK_ACTION(stale), 0));
    });
    s.at(600).call([&] {
        EXPECT_EQ(TopOfRole(ATK_ROLE_DIALOG), nullptr);
        // The object of a window that is gone answers as defunct.
        EXPECT_TRUE(Has(stale, ATK_STATE_DEFUNCT));
        // After its window has gone the object must still answer: it refuses the action, has no
        // children and no parent. An assistive technology may hold such an object for a while and
        // must be able to ask it without harm to the program.
        EXPECT_FALSE(atk_action_do_action(ATK_ACTION(stale), 0));
        EXPECT_EQ(atk_object_get_n_accessible_children(stale), 0);
        EXPECT_EQ(atk_object_get_parent(stale), nullptr);
        g_object_unref(stale);
        StopListening(ids);
    });
    tv::test::RunProgram(s);
    // setCurrent is static storage and keeps its values after the session. Both fields started as
    // nonzero defaults, so the zeros come from the two actions, taken over when OK ended the
    // dialog.
    EXPECT_EQ(setCurrent.fReverse, 0);
    EXPECT_EQ(setCurrent.fRandom, 0);
    std::vector<std::string> checks;
    for (const Event& e : EventsOf("state-change:checked")) checks.push_back(e.source + "=" + std::to_string(e.arg));
    // The order follows the queue, first the check box and then the radio button. Choosing
    // Sequential gives two events, the old choice going off before the new one comes on. The
    // refused action left no trace.
    EXPECT_EQ(checks, (std::vector<std::string>{"Reverse characters=0", "Random=0", "Sequential=1"}));
    const auto defunct = EventsOf("state-change:defunct");
    EXPECT_FALSE(defunct.empty());
}

TEST_F(AtkTest, FocusMovesAreAnnouncedAndTheEntryTellsItsTextAndCaret) {
    ws.writeCookieFile(sayings_);
    std::vector<guint> ids;
    Script s;
    s.at(100).click(kOnClientX, kOnClientY, 2);
    s.at(300).call([&] {
        // Listening starts when the dialog is already open, so the focus and selection events of
        // its opening stay out of the lists.
        ids = Listen({"Gtk:AtkObject:state-change", "Gtk:AtkText:text-insert", "Gtk:AtkText:text-remove",
                      "Gtk:AtkText:text-caret-moved"});
    });
    // The name is still fully selected, so "a" replaces it, "b" follows it, and Left puts the
    // caret between the two: text "ab", caret 1.
    s.at(400).type("a").after(10).type("b").after(10).key(VK_LEFT);
    s.at(500).key(VK_TAB);
    std::string text;
    int caret = -1;
    bool checkFocused = false;
    s.at(600).call([&] {
        AtkObject* dlg = TopOfRole(ATK_ROLE_DIALOG);
        ASSERT_NE(dlg, nullptr);
        AtkObject* field = Find(dlg, ATK_ROLE_ENTRY, "File name:");
        text = Text(field);
        caret = atk_text_get_caret_offset(ATK_TEXT(field));
        checkFocused = Has(Find(dlg, ATK_ROLE_CHECK_BOX, "Reverse characters"), ATK_STATE_FOCUSED);
        // The keyboard's focus and ATK's focus request go the same way.
        AtkObject* ok = Find(dlg, ATK_ROLE_PUSH_BUTTON, "OK");
        // Unlike the actions, a focus request takes effect at once, so the state can be checked in
        // the same step. A label cannot take the focus and the request on it is refused.
        EXPECT_TRUE(atk_component_grab_focus(ATK_COMPONENT(ok)));
        EXPECT_TRUE(Has(ok, ATK_STATE_FOCUSED));
        EXPECT_FALSE(atk_component_grab_focus(ATK_COMPONENT(Find(dlg, ATK_ROLE_LABEL, "File name:"))));
        StopListening(ids);
    });
    tv::test::RunProgram(s);
    EXPECT_EQ(text, "ab");
    EXPECT_EQ(caret, 1);
    EXPECT_TRUE(checkFocused);
    std::vector<std::string> focus;
    for (const Event& e : EventsOf("state-change:focused")) focus.push_back(e.source + "=" + std::to_string(e.arg));
    // One loss and one gain for the Tab key. The request for the OK button comes right before
    // StopListening in the same step and adds nothing to this list.
    EXPECT_EQ(focus, (std::vector<std::string>{"File name:=0", "Reverse characters=1"}));
    // Only what changed, where it changed: the selected name replaced by "a",
    // then "b" after it.
    std::vector<std::string> inserted, removed;
    for (const Event& e : EventsOf("text-insert")) inserted.push_back(e.text + "@" + std::to_string(e.arg));
    for (const Event& e : EventsOf("text-remove")) removed.push_back(e.text + "@" + std::to_string(e.arg));
    EXPECT_EQ(inserted, (std::vector<std::string>{"a@0", "b@1"}));
    EXPECT_EQ(removed, std::vector<std::string>{"TIRVASOL.DAT@0"});
    std::vector<int> carets;
    for (const Event& e : EventsOf("text-caret-moved")) carets.push_back(e.arg);
    // The caret moves from 12 to 1 behind the "a", to 2 behind the "b" and back to 1 with the Left
    // key.
    EXPECT_EQ(carets, (std::vector<int>{1, 2, 1}));
}

// The desktop's focus: the active window and the focused control are so for
// assistive technology only while the desktop gives the program the focus.
TEST_F(AtkTest, ActiveAndFocusedFollowTheDesktopsFocus) {
    ws.writeCookieFile(sayings_);
    std::vector<guint> ids;
    struct Seen {
        // Reused for the dialog and its field, where the first flag holds the dialog's active
        // state and the second the field's focus.
        bool frameActive, labelFocused;
    };
    std::vector<Seen> seen;
    // Shared by several script steps. If an ASSERT leaves it early no entry is added, and the
    // count of five after the run shows that.
    auto look = [&] {
        AtkObject* frame = TopOfRole(ATK_ROLE_FRAME);
        ASSERT_NE(frame, nullptr);
        AtkObject* label = Children(frame).at(0);
        seen.push_back({Has(frame, ATK_STATE_ACTIVE), Has(label, ATK_STATE_FOCUSED)});
    };
    Script s;
    s.at(100).call([&] {
        ids = Listen({"Gtk:AtkObject:state-change", "Gtk:AtkWindow:activate", "Gtk:AtkWindow:deactivate"});
        look();
    });
    s.at(200).desktopFocus(false);
    s.at(300).call(look);
    s.at(400).desktopFocus(false);  // told twice: nothing new
    s.at(500).desktopFocus(true);
    s.at(600).call(look);
    // The dialog opened while another program has the focus: neither it
    // nor its field is active or focused until the focus comes.
    s.at(700).desktopFocus(false);
    s.at(800).click(kOnClientX, kOnClientY, 2);
    s.at(900).call([&] {
        AtkObject* dlg = TopOfRole(ATK_ROLE_DIALOG);
        ASSERT_NE(dlg, nullptr);
        AtkObject* field = Find(dlg, ATK_ROLE_ENTRY, "File name:");
        // The dialog is open and its field has the keyboard focus inside the program, yet both
        // states must read false while the desktop's focus is elsewhere.
        seen.push_back({Has(dlg, ATK_STATE_ACTIVE), Has(field, ATK_STATE_FOCUSED)});
    });
    s.at(1000).desktopFocus(true);
    s.at(1100).call([&] {
        AtkObject* dlg = TopOfRole(ATK_ROLE_DIALOG);
        AtkObject* field = Find(dlg, ATK_ROLE_ENTRY, "File name:");
        seen.push_back({Has(dlg, ATK_STATE_ACTIVE), Has(field, ATK_STATE_FOCUSED)});
        StopListening(ids);
    });
    s.at(1200).key(VK_ESC);
    tv::test::RunProgram(s);
    ASSERT_EQ(seen.size(), 5u);
    EXPECT_TRUE(seen[0].frameActive && seen[0].labelFocused);
    EXPECT_FALSE(seen[1].frameActive || seen[1].labelFocused);
    EXPECT_TRUE(seen[2].frameActive && seen[2].labelFocused);
    EXPECT_FALSE(seen[3].frameActive || seen[3].labelFocused);
    EXPECT_TRUE(seen[4].frameActive && seen[4].labelFocused);
    // Each change once, window and control alike (the saying's label by its role).
    std::vector<std::string> got;
    for (const Event& e : Events()) {
        // The saying is picked at random, so the label's name cannot stand in a fixed expectation.
        // The word "label" takes its place; other sources keep their names.
        const std::string who = e.role == ATK_ROLE_LABEL ? "label" : e.source;
        // Window signals have no detail and are taken as they are. For state changes substr(13)
        // cuts off the 13 characters of "state-change:", so "state-change:active" becomes
        // "active". Other state changes, such as showing or defunct, are left out.
        if (e.type == "activate" || e.type == "deactivate")
            got.push_back(e.type + " " + who);
        else if (e.type == "state-change:active" || e.type == "state-change:focused")
            got.push_back(e.type.substr(13) + " " + who + "=" + std::to_string(e.arg));
    }
    const std::string dlg = "Tirvasol - Fortune Cookie Thrower";
    // A listener of activations that comes (the bridge, once a screen reader
    // is known) hears at once which window is active and what is focused.
    EXPECT_EQ(got, (std::vector<std::string>{
                       "active Tirvasol=1",
                       "activate Tirvasol",
                       "focused label=1",
                       "active Tirvasol=0",
                       "deactivate Tirvasol",
                       "focused label=0",
                       "active Tirvasol=1",
                       "activate Tirvasol",
                       "focused label=1",
                       "active Tirvasol=0",
                       "deactivate Tirvasol",
                       "focused label=0",
                       "active " + dlg + "=1",
                       "activate " + dlg,
                       "focused File name:=1",
                   }));
}

// Voice control types through EditableText: the same edit model as the
// keyboard, so the field's limit holds and control characters stay out.
TEST_F(AtkTest, EntryFieldsAreEditableThroughTheirEditModel) {
    ws.writeCookieFile(sayings_);
    struct Case {
        const char* what;
        std::function<void(AtkEditableText*)> edit;
        std::string text;    // the refresh field's text after it
        gint position = -1;  // the position insert_text gave back, -1: not an insert
    };
    // insert_text uses the position both ways: it inserts there and writes back the place after
    // the inserted text. The lambdas set it to the starting point and the loop reads it
    // afterwards, so it has to be one variable shared by reference.
    gint pos = 0;
    // The cases form one chain on a single field, each working on the text the one before it left.
    // From "1234", "ab" at 2 gives "12ab34", one character of "xyz" at 0 gives "x12ab34", and
    // deleting from 1 up to but not including 3 gives "xab34". Later, "xab" has room for 7 more of
    // 10 bytes, hence "xab9876543". Moving or removing a case changes what the following ones must
    // expect.
    const std::vector<Case> cases = {
        {"set", [](AtkEditableText* e) { atk_editable_text_set_text_contents(e, "1234"); }, "1234"},
        {"insert",
         [&](AtkEditableText* e) {
             pos = 2;
             atk_editable_text_insert_text(e, "ab", -1, &pos);
         },
         "12ab34", 4},
        {"insert with length",
         [&](AtkEditableText* e) {
             pos = 0;
             atk_editable_text_insert_text(e, "xyz", 1, &pos);
         },
         "x12ab34", 1},
        {"delete", [](AtkEditableText* e) { atk_editable_text_delete_text(e, 1, 3); }, "xab34"},
        {"delete to the end", [](AtkEditableText* e) { atk_editable_text_delete_text(e, 3, -1); }, "xab"},
        // The field holds 10 bytes: an insert is cut to the room left.
        {"insert past the limit",
         [&](AtkEditableText* e) {
             pos = 3;
             atk_editable_text_insert_text(e, "9876543210", -1, &pos);
         },
         "xab9876543", 10},
        {"set past the limit", [](AtkEditableText* e) { atk_editable_text_set_text_contents(e, "abcdefghijklmno"); },
         "abcdefghij"},
        // A line break ends what is taken, tabs are dropped, as in a paste.
        {"control characters", [](AtkEditableText* e) { atk_editable_text_set_text_contents(e, "1\t2\n3"); }, "12"},
        {"cut", [](AtkEditableText* e) { atk_editable_text_cut_text(e, 0, 1); }, "2"},
        {"paste", [](AtkEditableText* e) { atk_editable_text_paste_text(e, 1); }, "21"},
        {"copy changes nothing", [](AtkEditableText* e) { atk_editable_text_copy_text(e, 0, 2); }, "21"},
        {"set empty", [](AtkEditableText* e) { atk_editable_text_set_text_contents(e, ""); }, ""},
    };
    std::vector<std::string> got;
    std::vector<gint> positions;
    std::string clipboard;
    Script s;
    s.at(100).click(kOnClientX, kOnClientY, 2);
    s.at(300).call([&] {
        AtkObject* dlg = TopOfRole(ATK_ROLE_DIALOG);
        ASSERT_NE(dlg, nullptr);
        AtkObject* field = Find(dlg, ATK_ROLE_ENTRY, "Refresh rate:");
        ASSERT_TRUE(ATK_IS_EDITABLE_TEXT(field));
        tv::headless::SetClipboardText("1");  // what the paste reads
        for (const Case& c : cases) {
            // Edits through this interface take effect during the call, so the text and the
            // position can be read right after it. The comparison waits until the session has
            // ended, using the copies made here.
            c.edit(ATK_EDITABLE_TEXT(field));
            got.push_back(Text(field));
            // pos keeps the value of the last insert, so for other kinds of edit a -1 is stored in
            // its place.
            positions.push_back(c.position < 0 ? -1 : pos);
            // Read immediately after the cut, because the copy two cases later replaces what was
            // copied. The copy's own text is appended after the loop.
            if (std::string(c.what) == "cut") clipboard = tv::headless::CopiedText();
        }
        // Labels are read, not edited.
        EXPECT_FALSE(ATK_IS_EDITABLE_TEXT(Find(dlg, ATK_ROLE_LABEL, "File name:")));
        clipboard += "," + tv::headless::CopiedText();
    });
    // Leaves the dialog by neither OK nor Close, so the odd texts typed into the refresh field are
    // not applied to the settings.
    s.at(400).key(VK_ESC);
    tv::test::RunProgram(s);
    ASSERT_EQ(got.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(got[i], cases[i].text) << cases[i].what;
        if (cases[i].position >= 0) {
            EXPECT_EQ(positions[i], cases[i].position) << cases[i].what;
        }
    }
    EXPECT_EQ(clipboard, "1,21");  // what the cut took, then what the copy did
}

// ---------------------------------------------------------------- where the characters are

bool Inked(uint32_t argb) { return ((argb >> 16) & 0xFF) + ((argb >> 8) & 0xFF) + (argb & 0xFF) < 3 * 160; }

// Magnifiers follow the caret and mouse review reads the character under
// the pointer: every character's rectangle is where its ink is, in every
// script and at every resolution, and the point in it finds it again.
TEST_F(AtkTest, CharacterExtentsAreWhereTheGlyphsAreDrawn) {
    const struct {
        const char* what;
        std::string saying;
        bool rightToLeft;
    } scripts[] = {
        {"Latin", "Look twice, cross once.", false},
        {"Hebrew", "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D \xD7\xA2\xD7\x95\xD7\x9C\xD7\x9D", true},
        {"Japanese", "\xE4\xB8\x83\xE8\xBB\xA2\xE3\x81\xB3\xE5\x85\xAB\xE8\xB5\xB7\xE3\x81\x8D", false},
    };
    // Nine separate runs of the program, three resolutions times three scripts. A failure names
    // its pair through the trace.
    for (int dpi : {96, 144, 192}) {
        for (const auto& sc : scripts) {
            SCOPED_TRACE(std::string(sc.what) + " at " + std::to_string(dpi) + " dpi");
            store(0, 1, 1000);
            // The file holds the saying twice, so random access shows the same text whichever
            // entry it picks. The false here has to agree with the fReverse 0 stored in the line
            // above, or the text on show would not match the expected one.
            ws.writeCookieFile({sc.saying, sc.saying}, false);
            Script s;
            bool checked = false;
            // One function serves all the scheduled steps. It returns without checking until a
            // step finds the saying on show, runs its checks then, and does nothing afterwards.
            const std::function<void()> check = [&] {
                AtkObject* frame = TopOfRole(ATK_ROLE_FRAME);
                ASSERT_NE(frame, nullptr);
                AtkObject* label = Children(frame).at(0);
                if (checked || Text(label) != sc.saying) return;  // a tick that drew the saying
                AtkText* text = ATK_TEXT(label);
                // Counts characters, not bytes. In UTF-8 the Hebrew and Japanese texts take more
                // than one byte a letter, so this number is smaller than the length of the
                // std::string.
                const gint n = atk_text_get_character_count(text);
                gint lx, ly, lw, lh;
                atk_component_get_extents(ATK_COMPONENT(label), &lx, &ly, &lw, &lh, ATK_XY_SCREEN);
                gint fx, fy;
                atk_component_get_extents(ATK_COMPONENT(frame), &fx, &fy, nullptr, nullptr, ATK_XY_SCREEN);
                const tv::Canvas shot = tv::headless::ScreenShot();
                std::vector<int> centres;
                for (gint i = 0; i < n; ++i) {
                    gint x, y, w, h;
                    atk_text_get_character_extents(text, i, &x, &y, &w, &h, ATK_XY_SCREEN);
                    EXPECT_GT(h, 0) << i;
                    EXPECT_GE(x, lx) << i;
                    EXPECT_LE(x + w, lx + lw) << i;
                    EXPECT_GE(y, ly) << i;
                    EXPECT_LE(y + h, ly + lh) << i;
                    // In the window's coordinates: the same, less the window's corner.
                    gint wx, wy, ww, wh;
                    atk_text_get_character_extents(text, i, &wx, &wy, &ww, &wh, ATK_XY_WINDOW);
                    EXPECT_EQ(std::vector<gint>({wx + fx, wy + fy, ww, wh}), std::vector<gint>({x, y, w, h})) << i;
                    // i is a character offset, so it is converted into a byte pointer before the
                    // character is read; indexing the string with i would land inside a letter of
                    // the non-Latin texts. Spaces leave no ink and are skipped from here on, also
                    // in the list of centres.
                    const bool space = sc.saying.find(' ') != std::string::npos &&
                                       g_utf8_get_char(g_utf8_offset_to_pointer(sc.saying.c_str(), i)) == ' ';
                    if (space) continue;
                    EXPECT_GT(w, 0) << i;
                    // Inked() counts a pixel when its three channels add up to less than 480. A
                    // grey of 150 on each channel gives 450 and counts, a grey of 170 gives 510
                    // and does not, so the pale fringe of a smoothed glyph is not taken for ink.
                    int ink = 0;
                    for (int py = y; py < y + h; ++py)
                        for (int px = x; px < x + w; ++px) ink += Inked(shot.at(px, py));
                    EXPECT_GT(ink, 0) << "no ink in the rectangle of character " << i;
                    // Kept in the order of the text, not of the screen. From one character to the
                    // next the centres must grow for left-to-right text and shrink for
                    // right-to-left text, which the comparison after the loop tests.
                    centres.push_back(x + w / 2);
                    // The way back: the middle of the rectangle must yield the same character
                    // again. Done in screen and in window coordinates, since the query takes
                    // either.
                    EXPECT_EQ(atk_text_get_offset_at_point(text, x + w / 2, y + h / 2, ATK_XY_SCREEN), i);
                    EXPECT_EQ(atk_text_get_offset_at_point(text, wx + ww / 2, wy + wh / 2, ATK_XY_WINDOW), i);
                }
                // Reading order: left to right, or right to left.
                for (size_t i = 1; i < centres.size(); ++i) EXPECT_EQ(centres[i] < centres[i - 1], sc.rightToLeft) << i;
                // The whole line: all of its ink, centred in the window as drawn.
                AtkTextRectangle r{};
                atk_text_get_range_extents(text, 0, n, ATK_XY_SCREEN, &r);
                // Goes over the whole label and sorts its inked pixels by the line's rectangle.
                // One pixel of overhang is tolerated on the left and on the right, none above or
                // below. Ink outside would mean that the reported rectangle is too small or in the
                // wrong place.
                int outside = 0, inside = 0;
                for (int py = ly; py < ly + lh; ++py)
                    for (int px = lx; px < lx + lw; ++px) {
                        if (!Inked(shot.at(px, py))) continue;
                        const bool in = px >= r.x - 1 && px <= r.x + r.width && py >= r.y && py < r.y + r.height;
                        (in ? inside : outside)++;
                    }
                EXPECT_GT(inside, 0);
                EXPECT_EQ(outside, 0);
                // Compares the middle of the text with the middle of the label. Two pixels are
                // allowed for rounding and for the uneven space around the outer glyphs.
                EXPECT_NEAR(r.x + r.width / 2.0, lx + lw / 2.0, 2.0);
                // Nothing there: outside the text, and past its end.
                EXPECT_EQ(atk_text_get_offset_at_point(text, lx + 1, ly + 1, ATK_XY_SCREEN), -1);
                gint x, y, w, h;
                atk_text_get_character_extents(text, n + 1, &x, &y, &w, &h, ATK_XY_SCREEN);
                EXPECT_EQ(std::vector<gint>({x, y, w, h}), std::vector<gint>({0, 0, 0, 0}));
                checked = true;
            };
            // Nine attempts, from 1.1 to 9.1 seconds, each about 100 ms after a tick of the
            // one-second timer. One attempt that finds the saying is enough; if none does, checked
            // stays false and the run fails.
            for (int t = 1100; t < 10000; t += 1000) s.at(uint64_t(t)).call(check);
            tv::headless::Config config(2400, 1600);  // the window whole on the screen at 192 dpi too
            config.dpi = dpi;
            tv::a11y::ForceNextSessionWithoutBridge();
            tv::test::RunProgram(s, config);
            EXPECT_TRUE(checked);
        }
    }
}

// The dialog's labels and fields: their characters where they are drawn,
// also in a field scrolled to its caret.
TEST_F(AtkTest, LabelAndEntryCharactersAreWhereTheyAreDrawn) {
    ws.writeCookieFile(sayings_);
    Script s;
    bool checked = false;
    s.at(100).click(kOnClientX, kOnClientY, 2);
    s.at(200).key(VK_TAB);  // the field unfocused: its text drawn plain
    s.at(300).call([&] {
        AtkObject* dlg = TopOfRole(ATK_ROLE_DIALOG);
        ASSERT_NE(dlg, nullptr);
        const tv::Canvas shot = tv::headless::ScreenShot();
        // Label and entry have the same name and differ by role. Both must report their characters
        // by the same rules, though one is plain text and the other an editable field.
        for (AtkObject* o : {Find(dlg, ATK_ROLE_LABEL, "File name:"), Find(dlg, ATK_ROLE_ENTRY, "File name:")}) {
            ASSERT_NE(o, nullptr);
            SCOPED_TRACE(RoleName(o));
            gint cx, cy, cw, ch;
            atk_component_get_extents(ATK_COMPONENT(o), &cx, &cy, &cw, &ch, ATK_XY_SCREEN);
            const gint n = atk_text_get_character_count(ATK_TEXT(o));
            ASSERT_GT(n, 3);
            int lastRight = -1;
            for (gint i = 0; i < n; ++i) {
                gint x, y, w, h;
                atk_text_get_character_extents(ATK_TEXT(o), i, &x, &y, &w, &h, ATK_XY_SCREEN);
                EXPECT_GE(x, cx) << i;
                EXPECT_LE(y + h, cy + ch) << i;
                // Neighbouring characters may overlap by one pixel, which covers rounding, but
                // must otherwise go from left to right. Starting lastRight at -1 lets the first
                // character pass.
                EXPECT_GE(x, lastRight - 1) << i;
                lastRight = x + w;
                int ink = 0;
                for (int py = y; py < y + h; ++py)
                    for (int px = x; px < x + w; ++px) ink += Inked(shot.at(px, py));
                if (atk_text_get_character_at_offset(ATK_TEXT(o), i) != ' ') {
                    EXPECT_GT(ink, 0) << i;
                }
                // Spaces take part here: the one in "File name:" has no ink, but the point in the
                // middle of its rectangle must still find it.
                EXPECT_EQ(atk_text_get_offset_at_point(ATK_TEXT(o), x + w / 2, y + h / 2, ATK_XY_SCREEN), i);
            }
        }
        checked = true;
    });
    s.at(400).key(VK_ESC);
    tv::test::RunProgram(s);
    EXPECT_TRUE(checked);
}

// Where the desktop alone places the windows (Wayland's xdg toplevels) the
// program does not know where they are: screen coordinates are then those of
// each top-level window, as toolkits report them there. Elsewhere they are
// the window's coordinates moved by the top-level window's corner.
TEST_F(AtkTest, ScreenPositionsAreWindowPositionsWhereTheDesktopPlacesWindows) {
    using Rect = std::vector<gint>;
    using tv::SurfaceKind;
    // Moves a rectangle's origin by the corner and keeps its width and height, which is the whole
    // difference expected between window and screen coordinates.
    auto screenRect = [](const Rect& window, const Rect& corner) {
        return Rect{window[0] + corner[0], window[1] + corner[1], window[2], window[3]};
    };
    for (const bool desktopPlaces : {false, true}) {
        SCOPED_TRACE(desktopPlaces ? "the desktop places the windows" : "the program places them");
        ws.writeCookieFile(sayings_);
        Script s;
        bool checked = false;
        s.at(100).click(kOnClientX, kOnClientY, 2);
        s.at(300).call([&] {
            for (const AtkRole role : {ATK_ROLE_FRAME, ATK_ROLE_DIALOG}) {
                AtkObject* top = TopOfRole(role);
                ASSERT_NE(top, nullptr);
                SCOPED_TRACE(RoleName(top));
                Rect atScreen(4), inWindow(4), inParent(4);
                atk_component_get_extents(ATK_COMPONENT(top), &atScreen[0], &atScreen[1], &atScreen[2], &atScreen[3],
                                          ATK_XY_SCREEN);
                atk_component_get_extents(ATK_COMPONENT(top), &inWindow[0], &inWindow[1], &inWindow[2], &inWindow[3],
                                          ATK_XY_WINDOW);
                atk_component_get_extents(ATK_COMPONENT(top), &inParent[0], &inParent[1], &inParent[2], &inParent[3],
                                          ATK_XY_PARENT);
                // In its own coordinates a top-level window starts at (0, 0) with the size it also
                // has on the screen.
                EXPECT_EQ(inWindow, Rect({0, 0, atScreen[2], atScreen[3]}));
                EXPECT_EQ(inParent, atScreen);  // a top-level window's parent is the screen
                // Where the window layer put it (its surface, lower-left
                // origin), off the screen's top-left corner so that the two
                // cases differ.
                const SurfaceKind kind = role == ATK_ROLE_FRAME ? SurfaceKind::Main : SurfaceKind::Dialog;
                // Surfaces are measured from the lower left, ATK from the top left, so y turns
                // into the screen height less the surface's upper edge: a surface 30 high at y 0
                // gets 768 - 30 = 738. The list stays empty when no visible surface of that kind
                // exists, and the size check after the loop catches this before the elements are
                // used.
                Rect placed;
                for (const tv::headless::SurfaceInfo& i : tv::headless::Surfaces())
                    if (i.kind == kind && i.visible)
                        placed = {i.rect.x, 768 - (i.rect.y + i.rect.h), i.rect.w, i.rect.h};
                ASSERT_EQ(placed.size(), 4u);
                EXPECT_GT(placed[1], 0);
                // The corner added to window coordinates. It is zero where the desktop places the
                // windows, as the program does not know their position then, and the surface's
                // corner otherwise.
                const Rect corner = desktopPlaces ? Rect{0, 0} : Rect{placed[0], placed[1]};
                EXPECT_EQ(atScreen, Rect({corner[0], corner[1], placed[2], placed[3]}));
                int texts = 0;
                for (AtkObject* o : All(top)) {
                    if (!ATK_IS_COMPONENT(o)) continue;
                    SCOPED_TRACE(RoleName(o) + " " + Name(o));
                    Rect cs(4), cw(4);
                    atk_component_get_extents(ATK_COMPONENT(o), &cs[0], &cs[1], &cs[2], &cs[3], ATK_XY_SCREEN);
                    atk_component_get_extents(ATK_COMPONENT(o), &cw[0], &cw[1], &cw[2], &cw[3], ATK_XY_WINDOW);
                    EXPECT_EQ(cs, screenRect(cw, corner));
                    if (!ATK_IS_TEXT(o)) continue;
                    AtkText* text = ATK_TEXT(o);
                    const gint n = atk_text_get_character_count(text);
                    // An empty text has no characters to measure. The count of texts checked,
                    // asserted after the loop, keeps the test from passing with nothing measured
                    // in a window.
                    if (n == 0) continue;
                    ++texts;
                    for (gint i = 0; i < n; ++i) {
                        Rect xs(4), xw(4);
                        atk_text_get_character_extents(text, i, &xs[0], &xs[1], &xs[2], &xs[3], ATK_XY_SCREEN);
                        atk_text_get_character_extents(text, i, &xw[0], &xw[1], &xw[2], &xw[3], ATK_XY_WINDOW);
                        EXPECT_EQ(xs, screenRect(xw, corner)) << i;
                        // A character without width or height has no middle that a point could
                        // hit, so its rectangle is compared but not looked up.
                        if (xw[2] <= 0 || xw[3] <= 0) continue;
                        const gint cx = xw[0] + xw[2] / 2 + corner[0], cy = xw[1] + xw[3] / 2 + corner[1];
                        EXPECT_EQ(atk_text_get_offset_at_point(text, cx, cy, ATK_XY_SCREEN), i);
                    }
                    AtkTextRectangle rs{}, rw{};
                    atk_text_get_range_extents(text, 0, n, ATK_XY_SCREEN, &rs);
                    atk_text_get_range_extents(text, 0, n, ATK_XY_WINDOW, &rw);
                    EXPECT_GT(rw.width, 0);
                    EXPECT_EQ(Rect({rs.x, rs.y, rs.width, rs.height}),
                              screenRect({rw.x, rw.y, rw.width, rw.height}, corner));
                }
                EXPECT_GT(texts, 0);
            }
            checked = true;
        });
        s.at(400).key(VK_ESC);
        tv::headless::Config config;
        config.desktopPlacesWindows = desktopPlaces;
        tv::a11y::ForceNextSessionWithoutBridge();
        tv::test::RunProgram(s, config);
        EXPECT_TRUE(checked);
    }
}

// Where the desktop counts in logical pixels (Wayland at a scale), places
// and sizes are told in them: each edge of what the desktop scale 1 reports
// (our pixels) over the scale, in every coordinate type, the program placing
// its windows or not; and a point in them finds the character drawn there.
TEST_F(AtkTest, PlacesAreInTheDesktopsLogicalPixelsAtItsScale) {
    using Rect = std::vector<gint>;
    struct Seen {
        // A key reads like "label File name: 0 3": role and name, the number of the coordinate
        // type, and for a character its offset. The runs at different scales are compared key by
        // key, so the keys must not contain anything that depends on the scale.
        std::map<std::string, Rect> rects;  // by object, coordinate type and character
        int characters = 0;
    };
    const auto types = {ATK_XY_SCREEN, ATK_XY_WINDOW, ATK_XY_PARENT};
    for (const bool desktopPlaces : {false, true}) {
        SCOPED_TRACE(desktopPlaces ? "the desktop places the windows" : "the program places them");
        std::map<int, Seen> seen;
        // The scale is counted in 120ths: 120 is 1, 180 is 1.5 and 240 is 2. The run at 120
        // supplies the rectangles from which the other two are calculated.
        for (const int scale120 : {120, 180, 240}) {
            SCOPED_TRACE(scale120);
            ws.writeCookieFile(sayings_);
            Script s;
            // Stays valid when further scales are added, since inserting into a std::map does not
            // move its elements.
            Seen& at = seen[scale120];
            s.at(100).click(kOnClientX, kOnClientY, 2);
            s.at(300).call([&] {
                for (const AtkRole role : {ATK_ROLE_FRAME, ATK_ROLE_DIALOG}) {
                    AtkObject* top = TopOfRole(role);
                    ASSERT_NE(top, nullptr);
                    for (AtkObject* o : All(top)) {
                        if (!ATK_IS_COMPONENT(o)) continue;
                        const std::string name = RoleName(o) + " " + Name(o);
                        for (const AtkCoordType t : types) {
                            const std::string key = name + " " + std::to_string(int(t));
                            Rect r(4);
                            atk_component_get_extents(ATK_COMPONENT(o), &r[0], &r[1], &r[2], &r[3], t);
                            at.rects[key] = r;
                            if (!ATK_IS_TEXT(o)) continue;
                            AtkText* text = ATK_TEXT(o);
                            for (gint i = 0; i < atk_text_get_character_count(text); ++i) {
                                Rect c(4);
                                atk_text_get_character_extents(text, i, &c[0], &c[1], &c[2], &c[3], t);
                                at.rects[key + " " + std::to_string(i)] = c;
                                // With a single pixel of width the middle falls on the left edge,
                                // and after rounding a neighbour may share that edge. Such
                                // characters are compared by rectangle but not looked up by point.
                                if (c[2] < 2 || c[3] < 2) continue;
                                EXPECT_EQ(atk_text_get_offset_at_point(text, c[0] + c[2] / 2, c[1] + c[3] / 2, t), i)
                                    << key << " " << i;
                                ++at.characters;
                            }
                        }
                    }
                }
            });
            s.at(400).key(VK_ESC);
            tv::headless::Config config(2400, 1600);
            // At double resolution the glyphs are large enough that dividing by 2 still leaves
            // most of them measurable. The counts above 20 depend on that.
            config.dpi = 192;
            config.desktopPlacesWindows = desktopPlaces;
            config.desktopScale120 = scale120;
            tv::a11y::ForceNextSessionWithoutBridge();
            tv::test::RunProgram(s, config);
        }
        const Seen& one = seen[120];
        ASSERT_GT(one.characters, 20);
        for (const int scale120 : {180, 240}) {
            SCOPED_TRACE(scale120);
            // Scales an edge, not a size. At 180, a character at x 5 with width 4 has its edges at
            // 3.33 and 6, so it runs from 3 to 6 and is 3 wide; scaling the width alone would give
            // 2 and leave a gap to its neighbour. floor also rounds negative edges downwards, -1
            // to -1 and not to 0, which matters for the frame's border left of the screen.
            auto edge = [&](gint v) { return gint(std::floor(v * 120.0 / scale120)); };
            // Equal counts come first because the loop looks up each key of the unscaled run with
            // at(), which throws when a key is missing.
            ASSERT_EQ(seen[scale120].rects.size(), one.rects.size());
            EXPECT_GT(seen[scale120].characters, 20);
            for (const auto& [key, r] : one.rects) {
                const Rect want = {edge(r[0]), edge(r[1]), edge(r[0] + r[2]) - edge(r[0]),
                                   edge(r[1] + r[3]) - edge(r[1])};
                EXPECT_EQ(seen[scale120].rects.at(key), want) << key;
            }
        }
    }
}

// Takes ownership of the set: it is freed here once names and values have been copied, and the
// caller must not touch it again.
std::map<std::string, std::string> Attributes(AtkAttributeSet* set) {
    std::map<std::string, std::string> a;
    for (GSList* l = set; l; l = l->next) {
        auto* at = static_cast<AtkAttribute*>(l->data);
        a[at->name] = at->value;
    }
    atk_attribute_set_free(set);
    return a;
}

// The text's font and colours, as drawn: the saying in the main window's
// colours (white on black in the inverse high-contrast look), a field's text
// one run over its whole length.
TEST_F(AtkTest, TextAttributesTellTheFontAndTheColoursAsDrawn) {
    ws.writeCookieFile(sayings_);
    for (const char* theme : {"", "HighContrastInverse"}) {
        SCOPED_TRACE(theme);
        std::map<std::string, std::string> saying, field;
        // Start values outside the range of offsets, so a call that leaves them unfilled cannot be
        // taken for one that answered.
        gint start = -2, end = -2, n = 0;
        Script s;
        s.at(100).call([&] {
            AtkObject* label = Children(TopOfRole(ATK_ROLE_FRAME)).at(0);
            saying = Attributes(atk_text_get_default_attributes(ATK_TEXT(label)));
        });
        s.at(200).click(kOnClientX, kOnClientY, 2);
        s.at(400).call([&] {
            AtkObject* f = Find(TopOfRole(ATK_ROLE_DIALOG), ATK_ROLE_ENTRY, "File name:");
            n = atk_text_get_character_count(ATK_TEXT(f));
            // Asks at offset 3, in the middle of the name. The run reported around it must still
            // reach from 0 to the end, because the whole field is drawn in one font and colour.
            field = Attributes(atk_text_get_run_attributes(ATK_TEXT(f), 3, &start, &end));
        });
        s.at(500).key(VK_ESC);
        tv::headless::Config config;
        config.themeName = theme;
        tv::a11y::ForceNextSessionWithoutBridge();
        tv::test::RunProgram(s, config);
        const bool inverse = *theme != 0;
        // ATK gives colours as three 16-bit numbers, so full white is 65535 in each channel and
        // not 255.
        EXPECT_EQ(saying["fg-color"], inverse ? "65535,65535,65535" : "0,0,0");
        EXPECT_EQ(saying["bg-color"], inverse ? "0,0,0" : "65535,65535,65535");
        EXPECT_FALSE(saying["family-name"].empty());
        EXPECT_EQ(saying["size"], "10");
        EXPECT_EQ(std::vector<gint>({start, end}), std::vector<gint>({0, n}));
        EXPECT_EQ(field["bg-color"], inverse ? "0,0,0" : "65535,65535,65535");
        EXPECT_EQ(field["family-name"], saying["family-name"]);
    }
}

// ---------------------------------------------------------------- contrast

double Luminance(uint32_t argb) {
    // Turns an sRGB channel from 0 to 255 into linear light from 0 to 1, as the WCAG definition of
    // relative luminance asks: a straight line for very dark values, a power curve above them.
    auto lin = [](uint32_t c) {
        const double v = c / 255.0;
        return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    // The weights add up to 1, so black comes out as 0 and white as 1. Green counts most and blue
    // least, in line with how bright they look. The alpha byte is ignored.
    return 0.2126 * lin((argb >> 16) & 0xFF) + 0.7152 * lin((argb >> 8) & 0xFF) + 0.0722 * lin(argb & 0xFF);
}
// The WCAG contrast ratio. The lighter colour goes on top whichever argument it was, so the order
// does not matter: black and white give 1.05 / 0.05 = 21, two equal colours give 1.
double Contrast(uint32_t a, uint32_t b) {
    const double la = Luminance(a), lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The edges of a control's box against the face around it, as a person
// sees them: walking in from the face on each side, the strongest of the
// first two pixels that are not the face.
struct Edges {
    double left = 0, right = 0, top = 0, bottom = 0;
    // One faint side is enough to make a box hard to see, so the limit is applied to the lowest of
    // the four.
    double weakest() const { return std::min({left, right, top, bottom}); }
};
Edges EdgesOf(const tv::Canvas& shot, int x, int y, int w, int h, uint32_t face) {
    auto strongest = [&](int px, int py, int dx, int dy) {
        while (shot.at(px, py) == face) px += dx, py += dy;
        // The first pixel may be a smoothed, paler one with the real line behind it, so the better
        // of the two counts. The walk stops at the first pixel unlike the face and has no other
        // limit: it relies on something being drawn along its path.
        return std::max(Contrast(shot.at(px, py), face), Contrast(shot.at(px + dx, py + dy), face));
    };
    Edges e;
    const int my = y + h / 2;
    int l = x - 2;
    while (shot.at(l, my) == face) ++l;
    // A check box or radio button has its text to the right within the same rectangle. The right
    // edge is therefore searched from the left, up to the gap of face between box and text; for an
    // entry field the search ends with the control itself.
    int r = l;
    while (shot.at(r + 1, my) != face && r < x + w) ++r;  // the box ends where the face shows again
    // The middle column of the box found above, not of the whole control. For a check box the
    // middle of the control would lie in its text, and the walks from above and below would miss
    // the box.
    const int cx = (l + r) / 2;
    // The walks start in the face a little outside the box and go inwards: two pixels out on the
    // left, above and below, three on the right, where r is the last pixel of the box.
    e.left = strongest(x - 2, my, 1, 0);
    e.right = strongest(r + 3, my, -1, 0);
    e.top = strongest(cx, y - 2, 0, 1);
    e.bottom = strongest(cx, y + h + 1, 0, -1);
    return e;
}

// Entry fields, check boxes and radio buttons stand out from the dialog:
// 3:1 in the normal look, 7:1 in the high-contrast looks, at 1x and 2x.
TEST_F(AtkTest, ControlEdgesStandOutFromTheFace) {
    ws.writeCookieFile(sayings_);
    const struct {
        const char* theme;
        double least;
        uint32_t face;  // 0: the normal face, not pinned
    } looks[] = {
        {"Adwaita", 3.0, 0},
        {"HighContrast", 7.0, tv::Argb(255, 255, 255)},
        {"HighContrastInverse", 7.0, tv::Argb(0, 0, 0)},
    };
    for (int dpi : {96, 192}) {
        for (const auto& lk : looks) {
            SCOPED_TRACE(std::string(lk.theme) + " at " + std::to_string(dpi) + " dpi");
            bool checked = false;
            Script s;
            s.at(100).click(kOnClientX, kOnClientY, 2);
            s.at(200).key(VK_TAB);  // no field focused: all drawn alike
            s.at(300).call([&] {
                AtkObject* dlg = TopOfRole(ATK_ROLE_DIALOG);
                ASSERT_NE(dlg, nullptr);
                const tv::Canvas shot = tv::headless::ScreenShot();
                const std::pair<AtkRole, const char*> controls[] = {
                    {ATK_ROLE_ENTRY, "File name:"},
                    {ATK_ROLE_ENTRY, "Refresh rate:"},
                    {ATK_ROLE_CHECK_BOX, "Reverse characters"},
                    {ATK_ROLE_RADIO_BUTTON, "Random"},      // checked
                    {ATK_ROLE_RADIO_BUTTON, "Sequential"},  // not
                };
                for (const auto& [role, name] : controls) {
                    AtkObject* o = Find(dlg, role, name);
                    ASSERT_NE(o, nullptr) << name;
                    gint x, y, w, h;
                    atk_component_get_extents(ATK_COMPONENT(o), &x, &y, &w, &h, ATK_XY_SCREEN);
                    // The face: the colour most of a ring 3 pixels around the control has.
                    std::map<uint32_t, int> ring;
                    // The rows y - 3 and y + h + 2 are the third pixels beyond the upper and lower
                    // edge, and the columns below do the same at the sides. A neighbouring control
                    // or text may cross the ring, so the most frequent colour is taken and not
                    // that of one pixel.
                    for (int px = x - 3; px < x + w + 3; ++px)
                        ++ring[shot.at(px, y - 3)], ++ring[shot.at(px, y + h + 2)];
                    for (int py = y - 3; py < y + h + 3; ++py)
                        ++ring[shot.at(x - 3, py)], ++ring[shot.at(x + w + 2, py)];
                    const uint32_t face = std::max_element(ring.begin(), ring.end(), [](auto& a, auto& b) {
                                              return a.second < b.second;
                                          })->first;
                    // The two high-contrast looks have a fixed face, pure white or pure black, and
                    // the measured one must equal it. The normal look is measured without being
                    // tied to a colour.
                    if (lk.face) {
                        EXPECT_EQ(face, lk.face) << name;
                    }
                    const Edges e = EdgesOf(shot, x, y, w, h, face);
                    EXPECT_GE(e.weakest(), lk.least) << name << ": left " << e.left << ", right " << e.right << ", top "
                                                     << e.top << ", bottom " << e.bottom;
                }
                checked = true;
            });
            s.at(400).key(VK_ESC);
            tv::headless::Config config(2400, 1600);
            config.dpi = dpi;
            config.themeName = lk.theme;
            tv::a11y::ForceNextSessionWithoutBridge();
            tv::test::RunProgram(s, config);
            EXPECT_TRUE(checked);
        }
    }
}

// The width of a control's box (check box, radio button) as drawn: from the
// first pixel that is not the face to the last before the face shows again.
int BoxWidth(const tv::Canvas& shot, int x, int y, int w, int h, uint32_t face) {
    // The middle row crosses the box and then its text. The first stretch that differs from the
    // face is the box, and the gap before the text ends it.
    const int my = y + h / 2;
    int l = x;
    while (shot.at(l, my) == face && l < x + w) ++l;
    int r = l;
    while (shot.at(r + 1, my) != face && r < x + w) ++r;
    // Both ends belong to the box: with l at 5 and r at 17 it is 13 wide.
    return r - l + 1;
}

// Every part of the dialog grows with its text, by a factor that need not be
// whole: the check box, the radio buttons and the icon are 1.5 times as
// large at 144 dpi, twice at 192.
TEST_F(AtkTest, BoxesAndTheIconGrowWithTheText) {
    ws.writeCookieFile(sayings_);
    std::map<int, std::vector<int>> sizes;  // dpi: check box, radio button, icon, text line height
    for (int dpi : {96, 144, 192}) {
        Script s;
        s.at(100).click(kOnClientX, kOnClientY, 2);
        s.at(300).call([&] {
            AtkObject* dlg = TopOfRole(ATK_ROLE_DIALOG);
            ASSERT_NE(dlg, nullptr);
            const tv::Canvas shot = tv::headless::ScreenShot();
            std::vector<int>& got = sizes[dpi];
            for (const auto& [role, name] : {std::pair{ATK_ROLE_CHECK_BOX, "Reverse characters"},
                                             std::pair{ATK_ROLE_RADIO_BUTTON, "Sequential"}}) {
                AtkObject* o = Find(dlg, role, name);
                ASSERT_NE(o, nullptr);
                gint x, y, w, h;
                atk_component_get_extents(ATK_COMPONENT(o), &x, &y, &w, &h, ATK_XY_SCREEN);
                // The control's own corner pixel serves as the face, since the box is narrower
                // than the control and is measured in its middle row.
                got.push_back(BoxWidth(shot, x, y, w, h, shot.at(x, y)));
            }
            AtkObject* icon = nullptr;
            for (AtkObject* o : All(dlg))
                if (atk_object_get_role(o) == ATK_ROLE_ICON) icon = o;
            ASSERT_NE(icon, nullptr);
            // The icon's picture, not its window: the columns it paints.
            gint ix, iy, iw, ih;
            atk_component_get_extents(ATK_COMPONENT(icon), &ix, &iy, &iw, &ih, ATK_XY_SCREEN);
            const uint32_t face = shot.at(ix, iy);
            // Both start on the wrong side, left beyond the right edge and right before the left
            // one, so the first painted pixel sets both. If nothing is painted the width comes out
            // negative, as -iw, and cannot pass for a real size.
            int left = ix + iw, right = ix - 1;
            for (int py = iy; py < iy + ih; ++py)
                for (int px = ix; px < ix + iw; ++px)
                    if (shot.at(px, py) != face) left = std::min(left, px), right = std::max(right, px);
            got.push_back(right - left + 1);
            gint ch = 0;
            atk_text_get_character_extents(ATK_TEXT(Find(dlg, ATK_ROLE_LABEL, "File name:")), 0, nullptr, nullptr,
                                           nullptr, &ch, ATK_XY_SCREEN);
            got.push_back(ch);
        });
        s.at(400).key(VK_ESC);
        tv::headless::Config config(2400, 1600);
        config.dpi = dpi;
        tv::a11y::ForceNextSessionWithoutBridge();
        tv::test::RunProgram(s, config);
    }
    // A step left early by an ASSERT would have stored fewer than four sizes, and the loops below
    // index all four.
    ASSERT_EQ(sizes[96].size(), 4u);
    for (int dpi : {144, 192}) {
        ASSERT_EQ(sizes[dpi].size(), 4u);
        const double f = dpi / 96.0;
        const char* what[] = {"check box", "radio button", "icon", "text"};
        // Sizes are rounded to whole pixels, so 15 percent either way is allowed. A box 13 wide at
        // 96 dpi should be 19.5 at 144 dpi, and 17 to 22 are accepted; one that did not grow, or
        // was doubled to 26, fails.
        for (size_t i = 0; i < 4; ++i)
            EXPECT_NEAR(sizes[dpi][i], f * sizes[96][i], 0.15 * f * sizes[96][i])
                << what[i] << " at " << dpi << " dpi: " << sizes[dpi][i] << " against " << sizes[96][i];
    }
}

// ---------------------------------------------------------------- GLib in the wait

gboolean CountIdle(gpointer data) {
    // Removing itself makes the idle callback run once, so the count tells whether it ran and not
    // how often the loop turned.
    ++*static_cast<int*>(data);
    return G_SOURCE_REMOVE;
}
gboolean ReadPipe(gint fd, GIOCondition, gpointer data) {
    char c;
    // Takes the one byte out of the pipe, after which the descriptor is no longer readable and the
    // callback rests. The watch stays installed until the test removes it.
    if (read(fd, &c, 1) == 1) static_cast<std::string*>(data)->push_back(c);
    return G_SOURCE_CONTINUE;
}

TEST_F(AtkTest, GlibSourcesRunInTheProgramsWait) {
    ws.writeCookieFile(sayings_);
    int idles = 0;
    std::string got;
    int fds[2] = {-1, -1};
    ASSERT_EQ(pipe(fds), 0);
    guint watch = 0;
    Script s;
    // The program spends the time between the script's steps waiting for messages. What is
    // installed in one step has to be served during that wait to be visible in the next: the idle
    // callback by 20 ms, the byte written then by 30 ms.
    s.at(10).call([&] {
        g_idle_add(CountIdle, &idles);
        watch = g_unix_fd_add(fds[0], G_IO_IN, ReadPipe, &got);
    });
    int idlesSeen = -1;
    s.at(20).call([&] {
        // Copied at this moment, because the value after the run could also come from GLib turning
        // during the program's end.
        idlesSeen = idles;
        ASSERT_EQ(write(fds[1], "x", 1), 1);
    });
    std::string gotSeen;
    s.at(30).call([&] {
        gotSeen = got;
        // The watch goes before the pipe is closed after the run, so GLib is not left polling a
        // closed descriptor.
        g_source_remove(watch);
    });
    tv::test::RunProgram(s);
    close(fds[0]);
    close(fds[1]);
    EXPECT_EQ(idlesSeen, 1);
    EXPECT_EQ(gotSeen, "x");
}

// ---------------------------------------------------------------- keys

struct Snooped {
    std::vector<std::string> keys;  // "press Tab ff09 4" (type, string, keyval, state)
    guint takeKeyval = 0;           // taken when pressed
};

gint Snoop(AtkKeyEventStruct* e, gpointer data) {
    auto* s = static_cast<Snooped*>(data);
    char buf[96];
    // The key value is printed in hexadecimal and the modifier state in decimal, giving "press
    // Left ff51 1" for Left with Shift. A key without a string prints as nothing between two
    // spaces.
    std::snprintf(buf, sizeof buf, "%s %s %x %u", e->type == ATK_KEY_EVENT_PRESS ? "press" : "release",
                  e->string ? e->string : "", e->keyval, e->state);
    s->keys.push_back(buf);
    // A nonzero result takes the key away from the program. This applies to the press alone: the
    // release is let through and still recorded, so the expected list has four entries although
    // Tab was taken.
    return e->type == ATK_KEY_EVENT_PRESS && e->keyval == s->takeKeyval;
}

TEST_F(AtkTest, KeysReachAssistiveTechnologyFirstWhichMayTakeThem) {
    ws.writeCookieFile(sayings_);
    Snooped snooped;
    snooped.takeKeyval = 0xFF09;  // Tab
    guint id = 0;
    Script s;
    s.at(100).click(kOnClientX, kOnClientY, 2);
    s.at(300).call([&] { id = atk_add_key_event_listener(Snoop, &snooped); });
    s.at(400).key(VK_TAB);
    s.at(500).key(VK_LEFT, KC_SHIFT);
    std::string focused;
    int caret = -1;
    s.at(600).call([&] {
        // The listener holds a pointer to a local variable of this test and therefore has to be
        // removed before the test returns.
        atk_remove_key_event_listener(id);
        AtkObject* dlg = TopOfRole(ATK_ROLE_DIALOG);
        ASSERT_NE(dlg, nullptr);
        for (AtkObject* o : All(dlg))
            if (Has(o, ATK_STATE_FOCUSED)) focused = Name(o);
        caret = atk_text_get_caret_offset(ATK_TEXT(Find(dlg, ATK_ROLE_ENTRY, "File name:")));
    });
    tv::test::RunProgram(s);
    ASSERT_NE(id, 0u);
    EXPECT_EQ(snooped.keys, (std::vector<std::string>{"press Tab ff09 0", "release Tab ff09 0", "press Left ff51 1",
                                                      "release Left ff51 1"}));
    // Tab was taken: the focus stayed; Shift+Left reached the field.
    EXPECT_EQ(focused, "File name:");
    // The caret stood behind the 12 characters of TIRVASOL.DAT; Shift+Left moved it back by one.
    EXPECT_EQ(caret, 11);
}

// ---------------------------------------------------------------- message boxes

TEST_F(AtkTest, TheOpenErrorIsAnAlertWithItsTextAndAPressableButton) {
    std::string name;
    std::vector<std::string> texts;
    std::vector<std::string> buttons;
    bool pressed = false;
    Script s;
    s.at(10).call([&] {
        // No cookie file was written, so the box comes up from inside WM_CREATE while the main
        // window is still being made. The step runs in the box's own wait, and pressing OK below
        // is what lets the start-up go on.
        AtkObject* box = TopOfRole(ATK_ROLE_ALERT);
        ASSERT_NE(box, nullptr);
        name = Name(box);
        for (AtkObject* c : Children(box))
            if (atk_object_get_role(c) == ATK_ROLE_LABEL) texts.push_back(Name(c));
        for (AtkObject* o : All(box))
            if (atk_object_get_role(o) == ATK_ROLE_PUSH_BUTTON) buttons.push_back(Name(o));
        AtkObject* ok = Find(box, ATK_ROLE_PUSH_BUTTON, "OK");
        ASSERT_NE(ok, nullptr);
        pressed = atk_action_do_action(ATK_ACTION(ok), 0);
    });
    tv::test::RunProgram(s);
    EXPECT_EQ(name, "Tirvasol");
    // The title line, then the message.
    EXPECT_EQ(texts, (std::vector<std::string>{"Tirvasol", "Sorry, Error opening Cookie file."}));
    EXPECT_EQ(buttons, std::vector<std::string>{"OK"});
    EXPECT_TRUE(pressed);
    // A single box also means that no save prompt followed at the end: nothing was changed, so the
    // settings equal those at the start. The flag after it shows that the press answered the box,
    // not the script's default answer.
    ASSERT_EQ(tv::headless::MessageBoxes().size(), 1u);
    EXPECT_FALSE(tv::headless::MessageBoxes()[0].answeredByDefault);
}

TEST_F(AtkTest, SavePromptIsAnAlertAnsweredThroughItsButtons) {
    ws.writeCookieFile(sayings_);
    std::string name;
    std::vector<std::string> texts;
    Script s;
    s.at(100).click(kOnClientX, kOnClientY, 2);
    s.at(300).call([&] {
        AtkObject* dlg = TopOfRole(ATK_ROLE_DIALOG);
        ASSERT_NE(dlg, nullptr);
        // Both requests are queued and handled in this order, so the check box has changed before
        // Close ends the dialog and with it the program. The difference from the settings at start
        // then brings up the save prompt, which the next step finds waiting.
        atk_action_do_action(ATK_ACTION(Find(dlg, ATK_ROLE_CHECK_BOX, "Reverse characters")), 0);
        atk_action_do_action(ATK_ACTION(Find(dlg, ATK_ROLE_PUSH_BUTTON, "Close")), 0);
    });
    s.at(500).call([&] {
        AtkObject* box = TopOfRole(ATK_ROLE_ALERT);
        ASSERT_NE(box, nullptr);
        name = Name(box);
        for (AtkObject* c : Children(box))
            if (atk_object_get_role(c) == ATK_ROLE_LABEL) texts.push_back(Name(c));
        EXPECT_TRUE(Has(box, ATK_STATE_ACTIVE));
        AtkObject* yes = Find(box, ATK_ROLE_PUSH_BUTTON, "Yes");
        ASSERT_NE(yes, nullptr);
        ASSERT_NE(Find(box, ATK_ROLE_PUSH_BUTTON, "No"), nullptr);
        EXPECT_TRUE(Has(yes, ATK_STATE_FOCUSED));
        EXPECT_TRUE(atk_action_do_action(ATK_ACTION(yes), 0));
    });
    EXPECT_EQ(tv::test::RunProgram(s), 0);
    EXPECT_EQ(name, "TIRVASOL");
    EXPECT_EQ(texts, (std::vector<std::string>{tv::test::kSavePromptTitle, tv::test::kSavePrompt}));
    // The test stored no record beforehand, so a value found now was written on the answer Yes.
    // Its fReverse is 0 where the default is nonzero, which shows that the changed record was
    // saved.
    const auto stored = tv::test::ReadProfileValue(ws.profile());
    ASSERT_TRUE(stored);
    EXPECT_EQ(tv::test::RecordFromBytes(*stored).fReverse, 0);
    ASSERT_EQ(tv::headless::MessageBoxes().size(), 1u);
    EXPECT_EQ(tv::headless::MessageBoxes()[0].result, MBID_YES);
    EXPECT_FALSE(tv::headless::MessageBoxes()[0].answeredByDefault);
}

}  // namespace
