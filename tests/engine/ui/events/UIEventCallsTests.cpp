// The members the Lua wrappers reach by internal-call name: the active system and its selection,
// a trigger listener added by kind (a kind outside 0 .. 16 refused) and called with the pointer
// payload, whose members read back.
#include <gtest/gtest.h>
#include "engine/object/GameObject.h"
#include "platform/managed/Class.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Delegate.h"
#include "tests/engine/ui/events/EventsTestSupport.h"

namespace uieventcallstests
{
typedef managed::Object MObj;
int g_Clicks = 0;
int32_t g_PointerId = 0;
QuarnEngine::Vector2 g_Position(0, 0);

void OnClick(managed::Object* payload)
{
    ++g_Clicks;
    static managed::InternalCall<int32_t (*)(MObj*)> id("QuarnEngine.EventSystems.PointerEventInfo::get_pointerId");
    static managed::InternalCall<void (*)(MObj*, QuarnEngine::Vector2*)> position(
        "QuarnEngine.EventSystems.PointerEventInfo::INTERNAL_get_position");
    g_PointerId = id(payload);
    position(payload, &g_Position);
}
} // namespace uieventcallstests

TEST(UIEventCalls, TheLuaFacingCallsReachTheSystemTheTriggerAndThePayload)
{
    namespace t = uieventcallstests;
    typedef managed::Object MObj;
    eventstest::EventsWorld w;
    GameObject* canvasGo = w.MakeOverlayCanvas();
    GameObject* button = w.MakeGraphic("button", canvasGo, 150, 50, 60, 40);
    UIEvents::EventTrigger* trigger = w.Add<UIEvents::EventTrigger>(button);
    canvasGo->Activate();
    w.MakeSystem();

    managed::InternalCall<MObj* (*)()> current("QuarnEngine.EventSystems.EventSystem::get_current");
    EXPECT_EQ(static_cast<MObj*>(w.system), current());
    managed::InternalCall<void (*)(MObj*, MObj*)> select("QuarnEngine.EventSystems.EventSystem::Select");
    managed::InternalCall<MObj* (*)(MObj*)> selection("QuarnEngine.EventSystems.EventSystem::get_currentSelection");
    select(w.system, eventstest::EventsWorld::Managed(button));
    EXPECT_EQ(static_cast<MObj*>(eventstest::EventsWorld::Managed(button)), selection(w.system));

    managed::InternalCall<void (*)(MObj*, int32_t, MObj*)> addListener("QuarnEngine.EventSystems.EventTrigger::AddListener");
    managed::InternalCall<int32_t (*)(MObj*)> entryCount("QuarnEngine.EventSystems.EventTrigger::get_entryCount");
    managed::Image* image = managed::GetOrCreateImage("UIEventsTests.dll");
    managed::Class* holder = managed::CreateClass(image, "UIEventsTests", "CallListeners");
    holder->parent = managed::Corlib().object;
    managed::Ref<managed::Delegate> listener =
        managed::Delegate::Create(nullptr, managed::AddMethod(holder, "OnClick", &t::OnClick));
    addListener(trigger, int32_t(UIEvents::EventKind::PointerClick), listener.Get());
    EXPECT_EQ(1, entryCount(trigger));
    EXPECT_THROW(addListener(trigger, 17, listener.Get()), managed::ManagedExceptionThrow);
    EXPECT_EQ(1, entryCount(trigger));

    // A click on the button reaches the listener with the left mouse payload.
    t::g_Clicks = 0;
    w.input->mouse = QuarnEngine::Vector2(150, 50);
    w.Frame();
    w.Frame();
    w.input->down[0] = w.input->held[0] = true;
    w.Frame();
    w.input->NextFrame();
    w.input->up[0] = true;
    w.input->held[0] = false;
    w.Frame();
    EXPECT_EQ(1, t::g_Clicks);
    EXPECT_EQ(-1, t::g_PointerId);
    EXPECT_EQ(150.0f, t::g_Position.x);
}
