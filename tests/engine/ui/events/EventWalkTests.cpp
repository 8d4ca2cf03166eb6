// Walk of the UI events as a game's handlers meet them: handlers that destroy or deactivate
// objects and the event system from inside each event, selections changed inside a selection,
// several fingers, and many presses, against a model of which handler hears which event.
#include <gtest/gtest.h>
#include "tests/support/ResidentMemory.h"
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <set>
#include <string>
#include "engine/object/GameObject.h"
#include "tests/engine/ui/events/EventsTestSupport.h"

namespace eventwalk
{
using eventstest::EventsWorld;
using eventstest::ScriptedInput;
using QuarnEngine::TouchPhase;
using UIEvents::EventKind;

// A panel filling the middle with a button inside it, and a second button beside the panel.
struct Scene
{
    EventsWorld w;
    ScriptedInput* input = nullptr;
    GameObject* canvasGo = nullptr;
    GameObject* panel = nullptr;
    GameObject* button = nullptr;
    GameObject* side = nullptr;
    eventstest::Recorder* panelRec = nullptr;
    eventstest::Recorder* buttonRec = nullptr;
    eventstest::Recorder* sideRec = nullptr;
    GameObject* systemGo = nullptr;
    explicit Scene(bool touchModule = false)
    {
        canvasGo = w.MakeOverlayCanvas();
        panel = w.MakeGraphic("panel", canvasGo, 80, 50, 120, 80);
        button = w.MakeGraphic("button", panel, 80, 50, 40, 20);
        side = w.MakeGraphic("side", canvasGo, 170, 50, 40, 40);
        panelRec = w.AddRecorder(panel, "panel");
        buttonRec = w.AddRecorder(button, "button");
        sideRec = w.AddRecorder(side, "side");
        canvasGo->Activate();
        systemGo = w.MakeSystem(touchModule);
        input = w.input;
        // The touch module runs only where touches are supported.
        input->touchSupported = touchModule;
        input->mouse = QuarnEngine::Vector2(2, 98);
        Step();
        Step();
        eventstest::Events().clear();
    }
    void Step(double seconds = 0.05)
    {
        w.Frame(seconds);
        input->NextFrame();
    }
    void MouseTo(float x, float y)
    {
        input->mouse = QuarnEngine::Vector2(x, y);
        Step();
    }
    void Press(int b = 0)
    {
        input->down[b] = true;
        input->held[b] = true;
        Step();
    }
    void Release(int b = 0)
    {
        input->up[b] = true;
        input->held[b] = false;
        Step();
    }
    void Touches(std::vector<QuarnEngine::Touch> t)
    {
        input->touchSupported = true;
        input->touches = std::move(t);
        Step();
        input->touches.clear();
    }
};
QuarnEngine::Touch T(int32_t f, float x, float y, TouchPhase ph)
{
    return ScriptedInput::MakeTouch(f, x, y, ph);
}
} // namespace eventwalk

using namespace eventwalk;
using eventstest::EventText;
using eventstest::Events;

namespace eventwalk
{
// The model: for one object, down/up, begin/end and enter/exit come in pairs (an up only after
// a down, and so on; one pair open per pointer), and after the handler that stopped the input nothing but the ends of what
// was open is heard. Returns the first breach, or "".
std::string Breach(const std::vector<std::string>& events, size_t stopAt, int pointers)
{
    std::map<std::string, int> open;
    const std::pair<const char*, const char*> pairs[] = {
        {"down", "up"}, {"begin", "end"}, {"enter", "exit"}, {"select", "deselect"}};
    for (size_t i = 0; i < events.size(); ++i)
    {
        const std::string& e = events[i];
        const size_t colon = e.find(':');
        const std::string who = e.substr(0, colon), kind = e.substr(colon + 1);
        bool closing = false;
        for (const auto& [start, end] : pairs)
        {
            if (kind == start)
            {
                if (i > stopAt)
                    return "opened after the stop: " + e;
                if (++open[who + start] > pointers)
                    return "opened twice: " + e;
            }
            if (kind == end)
            {
                closing = true;
                if (--open[who + start] < 0)
                    return "closed without an opening: " + e;
            }
        }
        if (i > stopAt && !closing)
            return "sent after the stop: " + e;
    }
    for (const auto& [key, n] : open)
        if (n != 0)
            return "left open: " + key;
    return "";
}

enum class Stopper
{
    DisableModule,
    DisableSystem,
    DeactivateSystemObject,
    DestroySystemObject,
};
// An exception the event code raised (a handler's own are not thrown in these tables), or "".
std::string EscapedException()
{
    for (const behaviourtest::LoggedEntry& e : behaviourtest::Logged())
        if (e.message.find("Exception") != std::string::npos)
            return "an exception escaped: " + e.message.substr(0, e.message.find('\n'));
    return "";
}
} // namespace eventwalk

// Handlers that stop the UI input from inside an event (a game's pause menu turning the module
// or the event system off, or hiding the object holding it): the press, drag and hover open at
// that moment are ended once, nothing else is sent, and the input works again once turned on.
TEST(EventWalk, InputStoppedInsideAnEventEndsWhatWasOpenAndSendsNothingElse)
{
    struct Row
    {
        Stopper stopper;
        EventKind in;
        bool touch;
        int fingers;
        bool touchModule;
        // Pressed on a chip that takes presses only, inside the panel that takes the drag.
        bool chip = false;
    };
    std::vector<Row> rows;
    for (Stopper st : {Stopper::DisableModule, Stopper::DisableSystem, Stopper::DeactivateSystemObject,
                       Stopper::DestroySystemObject})
        for (EventKind k : {EventKind::PointerEnter, EventKind::PointerDown, EventKind::DragCandidate,
                            EventKind::BeginDrag, EventKind::Drag, EventKind::PointerUp, EventKind::EndDrag,
                            EventKind::Drop, EventKind::SelectedUpdate, EventKind::Move, EventKind::Submit,
                            EventKind::Cancel, EventKind::Deselect})
            for (int fingers : {0, 1, 2, -1, -2})
            {
                const bool navigation = k == EventKind::SelectedUpdate || k == EventKind::Move ||
                                        k == EventKind::Submit || k == EventKind::Cancel;
                if (!(navigation && fingers < 0))
                    rows.push_back({st, k, fingers != 0, std::abs(fingers), fingers < 0});
            }
    for (Stopper st : {Stopper::DisableModule, Stopper::DisableSystem, Stopper::DeactivateSystemObject,
                       Stopper::DestroySystemObject})
        for (EventKind k : {EventKind::PointerDown, EventKind::PointerUp, EventKind::BeginDrag, EventKind::Drag,
                            EventKind::EndDrag, EventKind::Drop})
            for (int fingers : {0, 1})
                rows.push_back({st, k, fingers != 0, fingers, false, true});
    int failures = 0;
    for (const Row& r : rows)
    {
        Scene s(r.touchModule);
        behaviourtest::Logged().clear();
        size_t stopAt = SIZE_MAX;
        auto stop = [&](eventstest::Recorder*, EventKind k, UIEvents::EventDataBase*) {
            if (k != r.in || stopAt != SIZE_MAX)
                return;
            stopAt = Events().size() - 1;
            if (r.stopper == Stopper::DisableModule)
                eventstest::SetEnabled(s.w.module, false);
            else if (r.stopper == Stopper::DisableSystem)
                eventstest::SetEnabled(s.w.system, false);
            else if (r.stopper == Stopper::DeactivateSystemObject)
                s.systemGo->Deactivate();
            else
                DestroyObjectImmediate(s.systemGo, true);
        };
        s.buttonRec->hook = stop;
        s.panelRec->hook = stop;
        s.sideRec->hook = stop;
        eventstest::PressOnly* chip = nullptr;
        if (r.chip)
        {
            GameObject* chipGo = s.w.MakeGraphic("chip", s.panel, 130, 50, 20, 20);
            chip = s.w.Add<eventstest::PressOnly>(chipGo);
            chip->label = "chip";
            chip->hook = [&](EventKind k) { stop(nullptr, k, nullptr); };
            s.Step();
        }
        // The side button starts selected, with a move, a submit and a cancel in the first frame
        // (the standalone module's navigation; the touch module has none).
        s.w.system->Select(EventsWorld::Managed(s.side));
        s.input->axes["Horizontal"] = 1;
        s.input->buttonsDown = {"Submit", "Cancel"};
        // Press on the button, drag past the threshold onto the side button, drop there, leave.
        const float path[][2] = {{80, 50}, {80, 50}, {98, 50}, {170, 50}, {170, 50}, {2, 98}};
        const float chipPath[][2] = {{110, 50}, {110, 50}, {125, 50}, {170, 50}, {170, 50}, {2, 98}};
        for (int f = 0; f < 6; ++f)
        {
            const float x = r.chip ? chipPath[f][0] : path[f][0], y = r.chip ? chipPath[f][1] : path[f][1];
            if (r.touch)
            {
                if (f == 0 || f == 5)
                    continue;
                const TouchPhase ph = f == 1 ? TouchPhase::Began : (f == 4 ? TouchPhase::Ended : TouchPhase::Moved);
                std::vector<QuarnEngine::Touch> t = {T(0, x, y, ph)};
                if (r.fingers == 2)
                    t.push_back(T(1, 170, 50, f == 1 ? TouchPhase::Began : (f == 4 ? TouchPhase::Ended : TouchPhase::Stationary)));
                s.Touches(t);
            }
            else
            {
                s.input->mouse = QuarnEngine::Vector2(x, y);
                if (f == 1)
                    s.input->down[0] = s.input->held[0] = true;
                if (f == 4)
                {
                    s.input->up[0] = true;
                    s.input->held[0] = false;
                }
                s.Step();
            }
            s.input->axes.clear();
        }
        const std::vector<std::string> heard = Events();
        std::string breach = stopAt == SIZE_MAX ? "the stopping event never came" : Breach(heard, stopAt, std::max(1, r.fingers));
        if (breach.empty())
            breach = EscapedException();
        // Turned on again, a click on the side button is heard whole (a destroyed system is gone).
        s.buttonRec->hook = s.panelRec->hook = s.sideRec->hook = nullptr;
        if (chip != nullptr)
            chip->hook = nullptr;
        bool works = true;
        if (r.stopper != Stopper::DestroySystemObject && !r.touchModule)
        {
            eventstest::SetEnabled(s.w.module, true);
            eventstest::SetEnabled(s.w.system, true);
            s.systemGo->Activate();
            s.input->touchSupported = false;
            s.Step();
            Events().clear();
            s.MouseTo(170, 50);
            s.Press();
            s.Release();
            works = EventText() == "side:enter side:down side:candidate side:up side:click";
        }
        if (!breach.empty() || !works)
        {
            ++failures;
            std::string all;
            for (const std::string& e : heard)
                all += e + " ";
            ADD_FAILURE() << "stopper " << int(r.stopper) << " in " << eventstest::KindName(r.in) << " fingers "
                          << r.fingers << (r.touchModule ? " touch module" : "") << (r.chip ? " chip" : "") << ": " << breach << (works ? "" : "; not working again: " + EventText())
                          << "\n  heard: " << all;
        }
    }
    EXPECT_EQ(276u, rows.size());
    EXPECT_EQ(0, failures) << "of " << rows.size();
}

// Thousands of taps, clicks and drags leave the pointer table as it was and the resident set
// flat: touch payloads go with their fingers, the mouse keeps its three.
TEST(EventWalk, ThousandsOfPressesHoldNoMoreMemory)
{
    Scene s;
    auto resident = [] { return long(testsupport::ResidentBytes()); };
    auto round = [&](int finger) {
        s.Touches({T(finger, 80, 50, TouchPhase::Began)});
        s.Touches({T(finger, 120, 50, TouchPhase::Moved)});
        s.Touches({T(finger, 170, 50, TouchPhase::Ended)});
        s.input->touchSupported = false;
        s.MouseTo(80, 50);
        s.Press();
        s.MouseTo(170, 50);
        s.Release();
        s.MouseTo(2, 98);
        Events().clear();
    };
    for (int i = 0; i < 300; ++i)
        round(i);
    const long before = resident();
    for (int i = 0; i < 3000; ++i)
        round(i % 10);
    const long after = resident();
    ::testing::Test::RecordProperty("resident_growth_bytes", std::to_string(after - before));
    EXPECT_EQ(3u, s.w.module->m_Pointers.size());
    // Each round frees and makes payloads: under the address checker its quarantine holds them.
    if (testsupport::kResidentFallsBackAfterChurn)
    {
        EXPECT_LT(after - before, 2L << 20) << before << " -> " << after;
    }
}

// Handlers that destroy their own object, its parent or another object at once from inside each
// event: no crash, and every object left alive hears the ends of what it began.
TEST(EventWalk, ObjectsDestroyedInsideAnEventLeaveTheSurvivorsPaired)
{
    enum class Victim
    {
        Self,
        Parent,
        Other
    };
    int failures = 0, rows = 0, fired = 0;
    for (Victim v : {Victim::Self, Victim::Parent, Victim::Other})
        for (EventKind k : {EventKind::PointerEnter, EventKind::PointerDown, EventKind::DragCandidate,
                            EventKind::BeginDrag, EventKind::Drag, EventKind::PointerUp, EventKind::PointerClick,
                            EventKind::EndDrag, EventKind::Drop, EventKind::PointerExit})
            for (int mode = 0; mode < 3; ++mode) // mouse click, mouse drag, touch drag
            {
                ++rows;
                Scene s;
                behaviourtest::Logged().clear();
                std::set<std::string> gone;
                bool done = false;
                auto hook = [&](eventstest::Recorder* self, EventKind kind, UIEvents::EventDataBase*) {
                    if (kind != k || done)
                        return;
                    done = true;
                    GameObject* victim = nullptr;
                    GameObject* own = self->label == "button" ? s.button : (self->label == "panel" ? s.panel : s.side);
                    if (v == Victim::Self)
                        victim = own;
                    else if (v == Victim::Parent)
                        victim = own == s.button ? s.panel : s.canvasGo;
                    else
                        victim = own == s.side ? s.button : s.side;
                    if (victim == s.canvasGo)
                        gone = {"panel", "button", "side"};
                    else if (victim == s.panel)
                        gone.insert({"panel", "button"});
                    else
                        gone.insert(victim == s.button ? "button" : "side");
                    DestroyObjectImmediate(victim, true);
                };
                s.buttonRec->hook = s.panelRec->hook = s.sideRec->hook = hook;
                const bool drag = mode > 0;
                const float path[][2] = {{80, 50}, {80, 50}, {98, 50}, {drag ? 170.f : 80.f, 50}, {drag ? 170.f : 80.f, 50}, {2, 98}};
                for (int f = 0; f < 6; ++f)
                {
                    const float x = path[f][0], y = path[f][1];
                    if (mode == 2)
                    {
                        if (f == 0 || f == 5)
                            continue;
                        const TouchPhase ph = f == 1 ? TouchPhase::Began : (f == 4 ? TouchPhase::Ended : TouchPhase::Moved);
                        s.Touches({T(0, x, y, ph)});
                        continue;
                    }
                    s.input->mouse = QuarnEngine::Vector2(x, y);
                    if (f == 1)
                        s.input->down[0] = s.input->held[0] = true;
                    if (f == 4)
                    {
                        s.input->up[0] = true;
                        s.input->held[0] = false;
                    }
                    s.Step();
                }
                fired += done ? 1 : 0;
                std::vector<std::string> survivors;
                for (const std::string& e : Events())
                    if (!gone.count(e.substr(0, e.find(':'))))
                        survivors.push_back(e);
                std::string breach = Breach(survivors, SIZE_MAX, 1);
                // Touch exits go to the nearest receiver only: a panel entered through the button
                // stays entered (as the touch release is defined), so it is not asked there.
                if (mode == 2 && breach == "left open: panelenter")
                    breach.clear();
                if (breach.empty())
                    breach = EscapedException();
                if (!breach.empty())
                {
                    ++failures;
                    std::string all;
                    for (const std::string& e : Events())
                        all += e + " ";
                    ADD_FAILURE() << "victim " << int(v) << " in " << eventstest::KindName(k) << " mode " << mode << ": "
                                  << breach << "\n  heard: " << all;
                }
            }
    EXPECT_EQ(0, failures) << "of " << rows;
    // Clicks give no drop and drags no click: the rows whose event comes.
    EXPECT_EQ(81, fired);
}

// A held pointer leaving the window on each side, or read as an infinite, far or NaN position:
// the hover exits at once, the press ends with its up (no click off the object) and a drag that
// began ends; a NaN position never passes the threshold. The same with the panel hanging over
// every edge of the window (a drawer slid half out): off the window the pointer is over nothing.
TEST(EventWalk, APointerLeavingTheWindowKeepsThePairs)
{
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    const float outs[][2] = {{-10, 50}, {250, 50}, {80, -5}, {80, 130}, {nan, 50}, {inf, 50}, {-inf, -inf}, {1e30f, 1e30f}};
    for (bool overhang : {false, true})
        for (const auto& o : outs)
        {
            SCOPED_TRACE(overhang ? "the panel over every edge" : "the panel inside the window");
            Scene s;
            s.MouseTo(80, 50);
            if (overhang)
                uicoretest::UIWorld::RectOf(s.panel)->set_sizeDelta(QuarnEngine::Vector2(600, 300));
            s.Press();
            s.MouseTo(o[0], o[1]);
            s.MouseTo(o[0], o[1]);
            s.Release();
            s.MouseTo(o[0], o[1]);
            const std::string dragged = std::isnan(o[0]) ? "" : "button:begin button:drag ";
            EXPECT_EQ("button:enter panel:enter button:down button:candidate button:exit panel:exit " + dragged +
                          "button:up" + (dragged.empty() ? "" : " button:end"),
                      EventText())
                << o[0] << ", " << o[1];
            EXPECT_EQ("", Breach(Events(), SIZE_MAX, 1)) << o[0] << ", " << o[1];
        }
}

// Objects moved under a still pointer: the hover follows the next frame's raycast without a
// pointer move (exit from the object moved away, enter into the one moved in), with the mouse
// and with a held finger, and a press started before the move still ends on its object.
TEST(EventWalk, ObjectsMovedUnderAStillPointerEnterAndExit)
{
    for (bool touch : {false, true})
    {
        Scene s;
        const float x = 170, y = 50;
        if (touch)
            s.Touches({T(0, x, y, TouchPhase::Began)});
        else
        {
            s.MouseTo(x, y);
            s.Press();
        }
        EXPECT_EQ("side:enter side:down side:candidate", EventText()) << touch;
        Events().clear();
        // The side button slides away and the panel's button slides in under the pointer.
        uicoretest::UIWorld::RectOf(s.side)->set_anchoredPosition(QuarnEngine::Vector2(-90, 40));
        uicoretest::UIWorld::RectOf(s.button)->set_anchoredPosition(QuarnEngine::Vector2(x - 80, 0));
        if (touch)
            s.Touches({T(0, x, y, TouchPhase::Stationary)});
        else
            s.Step();
        EXPECT_EQ("side:exit button:enter panel:enter", EventText()) << touch;
        Events().clear();
        if (touch)
            s.Touches({T(0, x, y, TouchPhase::Ended)});
        else
            s.Release();
        // Released over another object: the press's up, no click.
        EXPECT_EQ(touch ? "side:up button:exit panel:exit" : "side:up", EventText()) << touch;
    }
}


// A finger's hover ends when it lifts or is cancelled: every object its touch entered (the hit
// object and each parent up the canvas) hears an exit, in the order the enters went, also when
// the hit object is destroyed or deactivated under the held finger.
TEST(EventWalk, ALiftedOrCancelledFingerExitsEveryObjectItEntered)
{
    enum class Under
    {
        Held,
        Destroyed,
        DestroyedThenStill,
        Deactivated
    };
    struct Row
    {
        const char* name;
        int depth;                  // nested graphics a > b > c, the finger on the deepest
        std::vector<int> receivers; // levels with a recorder (0 = a)
        TouchPhase end;
        Under under;
        const char* exits; // what the end sends after the finger's began
    };
    const Row rows[] = {
        {"1 deep, lifted", 1, {0}, TouchPhase::Ended, Under::Held, "a:up a:click a:exit"},
        {"2 deep, lifted", 2, {0, 1}, TouchPhase::Ended, Under::Held, "b:up b:click b:exit a:exit"},
        {"3 deep, lifted", 3, {0, 1, 2}, TouchPhase::Ended, Under::Held, "c:up c:click c:exit b:exit a:exit"},
        {"3 deep, cancelled", 3, {0, 1, 2}, TouchPhase::Canceled, Under::Held, "c:up c:click c:exit b:exit a:exit"},
        {"a receiver on the parent only", 3, {1}, TouchPhase::Ended, Under::Held, "b:up b:click b:exit"},
        {"parent and root, not the hit object", 3, {0, 1}, TouchPhase::Canceled, Under::Held,
         "b:up b:click b:exit a:exit"},
        {"hit object destroyed under the finger", 3, {0, 1, 2}, TouchPhase::Ended, Under::Destroyed,
         "b:exit a:exit"},
        {"destroyed, a still frame, then lifted", 3, {0, 1, 2}, TouchPhase::Ended, Under::DestroyedThenStill,
         "b:exit a:exit b:enter a:enter b:exit a:exit"},
        {"hit object deactivated under the finger", 3, {0, 1, 2}, TouchPhase::Canceled, Under::Deactivated,
         "b:exit a:exit"},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        Scene s(true);
        GameObject* levels[3] = {};
        const char* names[3] = {"a", "b", "c"};
        GameObject* parent = s.canvasGo;
        for (int i = 0; i < row.depth; ++i)
        {
            // A child is placed relative to its parent's centre: each level centred on the one above.
            const float cx = i == 0 ? 40.f : eventstest::kScreenWidth * 0.5f;
            const float cy = i == 0 ? 60.f : eventstest::kScreenHeight * 0.5f;
            levels[i] = s.w.MakeGraphic(names[i], parent, cx, cy, 60.f / float(i + 1), 30.f / float(i + 1));
            parent = levels[i];
        }
        for (int i : row.receivers)
            s.w.AddRecorder(levels[i], names[i]);
        s.Step();
        Events().clear();
        const float x = 40, y = 60;
        s.Touches({T(3, x, y, TouchPhase::Began)});
        std::string entered;
        for (int i = row.depth - 1; i >= 0; --i)
            if (std::find(row.receivers.begin(), row.receivers.end(), i) != row.receivers.end())
                entered += std::string(entered.empty() ? "" : " ") + names[i] + ":enter";
        EXPECT_NE(std::string::npos, EventText().find(entered)) << EventText();
        std::vector<std::string> heard = Events();
        Events().clear();
        GameObject* hit = levels[row.depth - 1];
        if (row.under == Under::Destroyed || row.under == Under::DestroyedThenStill)
            DestroyObjectImmediate(hit, true);
        else if (row.under == Under::Deactivated)
            hit->Deactivate();
        if (row.under == Under::DestroyedThenStill || row.under == Under::Deactivated)
            s.Touches({T(3, x, y, TouchPhase::Stationary)});
        s.Touches({T(3, x, y, row.end)});
        EXPECT_EQ(row.exits, EventText());
        s.Step();
        EXPECT_EQ(row.exits, EventText()) << "nothing after the end";
        heard.insert(heard.end(), Events().begin(), Events().end());
        // The hovers pair; a destroyed or inactive hit object hears nothing more (neither the up
        // of its down nor its exit), so only the objects left are held to it.
        const bool hitGone = row.under != Under::Held;
        std::erase_if(heard, [hitGone](const std::string& e) {
            return (e.find(":enter") == std::string::npos && e.find(":exit") == std::string::npos) ||
                   (hitGone && e.rfind("c:", 0) == 0);
        });
        EXPECT_EQ("", Breach(heard, SIZE_MAX, 1));
    }
}


// Input stopped while a press or drag is open, from a script between frames (a coroutine or a
// delayed call) or by a second module taking over, where the game's handler of the up or
// end-drag that the stop sends stops or destroys the input again: no exception escapes, the
// pairs hold, nothing but ends comes while the input stays off, and a system left off keeps no
// active module.
TEST(EventWalk, HandlersOfTheLetGoMayStopTheInputAgain)
{
    enum class Stop
    {
        DisableModule,
        DisableSystem,
        DeactivateSystemObject,
        DestroySystemObject,
        SecondModuleTakesOver
    };
    enum class Again
    {
        Nothing,
        DestroySystemObject,
        DisableSystem,
        DisableAndEnableSystem,
        DisableAndEnableModule
    };
    int failures = 0, rows = 0;
    for (Stop stop : {Stop::DisableModule, Stop::DisableSystem, Stop::DeactivateSystemObject, Stop::DestroySystemObject,
                      Stop::SecondModuleTakesOver})
        for (Again again : {Again::Nothing, Again::DestroySystemObject, Again::DisableSystem, Again::DisableAndEnableSystem,
                            Again::DisableAndEnableModule})
            for (bool drag : {false, true})
                for (bool touch : {false, true})
                {
                    ++rows;
                    Scene s;
                    behaviourtest::Logged().clear();
                    managed::Ref<UIEvents::EventSystem> system(s.w.system);
                    bool fired = false;
                    auto hook = [&](eventstest::Recorder*, EventKind k, UIEvents::EventDataBase*) {
                        if (fired || (k != EventKind::PointerUp && k != EventKind::EndDrag))
                            return;
                        fired = true;
                        if (again == Again::DestroySystemObject)
                            DestroyObjectImmediate(s.systemGo, true);
                        else if (again == Again::DisableSystem || again == Again::DisableAndEnableSystem)
                            eventstest::SetEnabled(s.w.system, false);
                        else if (again == Again::DisableAndEnableModule)
                            eventstest::SetEnabled(s.w.module, false);
                        if (again == Again::DisableAndEnableSystem)
                            eventstest::SetEnabled(s.w.system, true);
                        else if (again == Again::DisableAndEnableModule)
                            eventstest::SetEnabled(s.w.module, true);
                    };
                    s.buttonRec->hook = s.panelRec->hook = s.sideRec->hook = hook;
                    if (touch)
                    {
                        s.Touches({T(0, 80, 50, TouchPhase::Began)});
                        if (drag)
                            s.Touches({T(0, 120, 50, TouchPhase::Moved)});
                    }
                    else
                    {
                        s.MouseTo(80, 50);
                        s.Press();
                        if (drag)
                            s.MouseTo(120, 50);
                    }
                    const size_t stopAt = Events().size() - 1;
                    if (stop == Stop::DisableModule)
                        eventstest::SetEnabled(s.w.module, false);
                    else if (stop == Stop::DisableSystem)
                        eventstest::SetEnabled(s.w.system, false);
                    else if (stop == Stop::DeactivateSystemObject)
                        s.systemGo->Deactivate();
                    else if (stop == Stop::DestroySystemObject)
                        DestroyObjectImmediate(s.systemGo, true);
                    // The second module (forced on) takes over at the next frame, the mouse held still.
                    else
                    {
                        UIEvents::TouchInputModule* second = s.w.Add<UIEvents::TouchInputModule>(s.systemGo);
                        second->SetInputOverride(s.input);
                        second->SetForceModuleActive(true);
                    }
                    // Held still, then the pointer goes: an input on again exits what it entered.
                    s.Step();
                    s.Step();
                    s.input->mouse = QuarnEngine::Vector2(2, 98);
                    s.Step();
                    const bool onAgain = again == Again::DisableAndEnableModule ||
                                         (stop == Stop::SecondModuleTakesOver &&
                                          (again == Again::Nothing || again == Again::DisableAndEnableSystem));
                    std::string breach = fired || again == Again::Nothing ? "" : "the let-go's up never came";
                    if (breach.empty())
                        breach = Breach(Events(), onAgain ? SIZE_MAX : stopAt, 1);
                    if (breach.empty())
                        breach = EscapedException();
                    if (breach.empty() && UIEvents::IsLive(system.Get()) && !system->IsActive() && system->GetActiveModule())
                        breach = "a system left off keeps an active module";
                    if (!breach.empty())
                    {
                        ++failures;
                        std::string all;
                        for (const std::string& e : Events())
                            all += e + " ";
                        ADD_FAILURE() << "stop " << int(stop) << " again " << int(again) << (drag ? " drag" : " press")
                                      << (touch ? " finger" : " mouse") << ": " << breach << "\n  heard: " << all;
                    }
                }
    EXPECT_EQ(0, failures) << "of " << rows;
}


// A pointer moving from the button (inside the panel) onto the side button, where the button's
// exit or the side button's enter destroys at once its own object, the panel or the other
// button: the walk up from the object left goes on to the panel in the same frame, no exception
// escapes, and the objects left alive hear their pairs; with the mouse hovering, the mouse held
// and a finger held.
TEST(EventWalk, HoverWalksWhoseHandlersDestroyObjectsGoOn)
{
    enum class Victim
    {
        Own,
        Panel,
        Other
    };
    int failures = 0, rows = 0;
    for (EventKind k : {EventKind::PointerExit, EventKind::PointerEnter})
        for (Victim v : {Victim::Own, Victim::Panel, Victim::Other})
            for (int mode = 0; mode < 3; ++mode) // mouse hovering, mouse held, finger held
            {
                ++rows;
                Scene s;
                behaviourtest::Logged().clear();
                std::set<std::string> gone;
                bool armed = false, done = false;
                auto hook = [&](eventstest::Recorder* self, EventKind kind, UIEvents::EventDataBase*) {
                    const std::string who = k == EventKind::PointerExit ? "button" : "side";
                    if (!armed || done || kind != k || self->label != who)
                        return;
                    done = true;
                    GameObject* own = who == "button" ? s.button : s.side;
                    GameObject* victim = v == Victim::Own ? own : (v == Victim::Panel ? s.panel : (own == s.button ? s.side : s.button));
                    if (victim == s.panel)
                        gone.insert({"panel", "button"});
                    else
                        gone.insert(victim == s.button ? "button" : "side");
                    DestroyObjectImmediate(victim, true);
                };
                s.buttonRec->hook = s.panelRec->hook = s.sideRec->hook = hook;
                // The panel, left with the button, hears its exit in the frame of the move.
                size_t moved = 0;
                if (mode == 2)
                {
                    s.Touches({T(0, 80, 50, TouchPhase::Began)});
                    armed = true;
                    s.Touches({T(0, 170, 50, TouchPhase::Moved)});
                    moved = Events().size();
                    s.Touches({T(0, 170, 50, TouchPhase::Ended)});
                }
                else
                {
                    s.MouseTo(80, 50);
                    if (mode == 1)
                        s.Press();
                    armed = true;
                    s.MouseTo(170, 50);
                    moved = Events().size();
                    if (mode == 1)
                        s.Release();
                    s.MouseTo(2, 98);
                }
                std::vector<std::string> survivors;
                for (const std::string& e : Events())
                    if (!gone.count(e.substr(0, e.find(':'))))
                        survivors.push_back(e);
                std::string breach = done ? Breach(survivors, SIZE_MAX, 1) : "the event never came";
                const auto movedEnd = Events().begin() + std::ptrdiff_t(moved);
                if (breach.empty() && !gone.count("panel") && std::find(Events().begin(), movedEnd, "panel:exit") == movedEnd)
                    breach = "the panel's exit did not come with the move";
                if (breach.empty())
                    breach = EscapedException();
                if (!breach.empty())
                {
                    ++failures;
                    std::string all;
                    for (const std::string& e : Events())
                        all += e + " ";
                    ADD_FAILURE() << eventstest::KindName(k) << " victim " << int(v) << " mode " << mode << ": " << breach
                                  << "\n  heard: " << all;
                }
            }
    EXPECT_EQ(0, failures) << "of " << rows;
}

// An exit handler that destroys an object of the lifted finger's chain (itself, the parent that
// would hear the next exit, the root): the walk goes on to the objects left, nothing is sent to
// the destroyed one.
TEST(EventWalk, AnExitHandlerDestroyingTheChainEndsTheLiftSafely)
{
    struct Row
    {
        const char* name;
        int destroyer; // level whose exit destroys
        int victim;    // level destroyed (0 = a)
        const char* exits;
    };
    const Row rows[] = {
        {"c destroys b", 2, 1, "c:up c:click c:exit a:exit"},
        {"c destroys a (and b under it)", 2, 0, "c:up c:click c:exit"},
        {"c destroys itself", 2, 2, "c:up c:click c:exit b:exit a:exit"},
        {"b destroys a", 1, 0, "c:up c:click c:exit b:exit"},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        Scene s(true);
        GameObject* levels[3] = {};
        const char* names[3] = {"a", "b", "c"};
        GameObject* parent = s.canvasGo;
        for (int i = 0; i < 3; ++i)
        {
            const float cx = i == 0 ? 40.f : eventstest::kScreenWidth * 0.5f;
            const float cy = i == 0 ? 60.f : eventstest::kScreenHeight * 0.5f;
            levels[i] = s.w.MakeGraphic(names[i], parent, cx, cy, 60.f / float(i + 1), 30.f / float(i + 1));
            parent = levels[i];
        }
        eventstest::Recorder* recorders[3] = {};
        for (int i = 0; i < 3; ++i)
            recorders[i] = s.w.AddRecorder(levels[i], names[i]);
        bool done = false;
        GameObject* victim = levels[row.victim];
        recorders[row.destroyer]->hook = [&](eventstest::Recorder*, EventKind kind, UIEvents::EventDataBase*) {
            if (kind != EventKind::PointerExit || done)
                return;
            done = true;
            DestroyObjectImmediate(victim, true);
        };
        s.Step();
        s.Touches({T(3, 40, 60, TouchPhase::Began)});
        Events().clear();
        s.Touches({T(3, 40, 60, TouchPhase::Ended)});
        EXPECT_EQ(row.exits, EventText());
        EXPECT_TRUE(done);
        s.Step();
        EXPECT_EQ(row.exits, EventText()) << "nothing after the end";
    }
}
