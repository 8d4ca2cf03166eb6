// The UI hooks: each of the fourteen helpers adds its handler to exactly its event of the
// framework's listener (a missing listener raises), the click-through is the framework's
// pass-through under the game's name, and occlusion items are plain records in a list.
#include <gtest/gtest.h>
#include <string>
#include "engine/scripting/ManagedScript.h"
#include "platform/managed/Format.h"
#include "engine/ui/controls/Button.h"
#include "engine/ui/controls/ControlEvents.h"
#include "game/world/interaction/AnimatorStatePlayer.h"
#include "game/world/interaction/CutscenePlayer.h"
#include "game/world/interaction/CutsceneTimeline.h"
#include "game/world/interaction/UIHooks.h"
#include "platform/managed/Class.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Delegate.h"
#include "platform/managed/Runtime.h"
#include "tests/engine/ui/core/UICoreTestSupport.h"

namespace uihookstests
{
class Sink : public managed::Object
{
    MANAGED_OBJECT(Sink)
public:
    void Take(managed::Object*) {}
};

class UIHooksTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        static bool registered = [] {
            managed::Image& image = *managed::GetOrCreateImage("VelmoraGame.dll");
            VelmoraGame::RegisterUIHookClasses(image);
            managed::OpenAssembly("VelmoraGame.dll");
            managed::ClassBuilder<Sink>(*managed::GetOrCreateImage("UIHooksTests.dll"), "UIHooksTests", "Sink")
                .Method("Take", &Sink::Take);
            CreateManagedScriptForClass(VelmoraRuntime::EventListener::StaticClass());
            return true;
        }();
        (void)registered;
    }
    uicoretest::UIWorld ui;
};
} // namespace uihookstests

using uihookstests::UIHooksTest;

TEST_F(UIHooksTest, EachHelperAddsToItsOwnEventOfTheListener)
{
    using UIEvents::EventKind;
    using H = VelmoraGame::UIEventHelper;
    const struct
    {
        void (*add)(VelmoraRuntime::EventListener*, managed::Delegate*);
        EventKind kind;
    } table[] = {
        {&H::AddBeginDrag, EventKind::BeginDrag},       {&H::AddCancel, EventKind::Cancel},
        {&H::AddDeselect, EventKind::Deselect},         {&H::AddDrag, EventKind::Drag},
        {&H::AddDrop, EventKind::Drop},                 {&H::AddEndDrag, EventKind::EndDrag},
        {&H::AddMove, EventKind::Move},                 {&H::AddPointerClick, EventKind::PointerClick},
        {&H::AddPointerDown, EventKind::PointerDown},   {&H::AddPointerEnter, EventKind::PointerEnter},
        {&H::AddPointerExit, EventKind::PointerExit},   {&H::AddPointerUp, EventKind::PointerUp},
        {&H::AddSelect, EventKind::Select},             {&H::AddSubmit, EventKind::Submit},
    };
    managed::Ref<uihookstests::Sink> sink = managed::New<uihookstests::Sink>();
    managed::Ref<managed::Delegate> handler =
        managed::Delegate::Create(managed::Ref<managed::Object>(sink.Get()), managed::FindMethod(sink->GetClass(), "Take", 1));
    for (const auto& row : table)
    {
        GameObject* go = ui.MakeUIObject("Listener");
        auto* listener = ui.Add<VelmoraRuntime::EventListener>(go);
        row.add(listener, handler.Get());
        for (const auto& other : table)
            EXPECT_EQ(other.kind == row.kind, bool(listener->GetList(other.kind))) << int(row.kind) << " " << int(other.kind);
        EXPECT_THROW(row.add(nullptr, handler.Get()), managed::ManagedExceptionThrow);
    }
}

TEST_F(UIHooksTest, ClickThroughIsThePassThroughAndOcclusionItemsAreRecords)
{
    EXPECT_TRUE(VelmoraGame::ClickThrough::StaticClass()->IsSubclassOf(VelmoraRuntime::ClickPassThrough::StaticClass(), false));
    managed::Ref<VelmoraGame::OcclusionItme> item = managed::New<VelmoraGame::OcclusionItme>();
    GameObject* go = ui.MakeUIObject("Wall");
    item->renderer = managed::Ref<QuarnEngine::Object>(static_cast<QuarnEngine::Object*>(uicoretest::UIWorld::Wrap(go)));
    managed::Ref<VelmoraGame::OcclusionItemList> list = managed::New<VelmoraGame::OcclusionItemList>();
    list->items = managed::Array::New(VelmoraGame::OcclusionItme::StaticClass(), 1);
    list->items->SetRef(0, item.Get());
    ASSERT_EQ(1u, list->Items()->GetLength());
    EXPECT_EQ(item.Get(), list->Items()->GetRef(0));
}

namespace uihookstests
{
class Counter : public managed::Object
{
    MANAGED_OBJECT(Counter)
public:
    int count = 0;
    void Hit() { ++count; }
};

void RegisterCounter()
{
    static bool registered = [] {
        managed::ClassBuilder<Counter>(*managed::GetOrCreateImage("UIHooksTests.dll"), "UIHooksTests", "Counter")
            .Method("Hit", &Counter::Hit);
        CreateManagedScriptForClass(UIControls::Button::StaticClass());
        return true;
    }();
    (void)registered;
}
} // namespace uihookstests

TEST_F(UIHooksTest, SetClickListenerLeavesOneCodeListenerAndAddClickListenerAddsOne)
{
    uihookstests::RegisterCounter();
    GameObject* go = ui.MakeUIObject("Button", nullptr, true);
    auto* button = ui.Add<UIControls::Button>(go);
    ui.Frame();
    managed::Ref<uihookstests::Counter> a = managed::New<uihookstests::Counter>();
    managed::Ref<uihookstests::Counter> b = managed::New<uihookstests::Counter>();
    auto hit = [](uihookstests::Counter* c) {
        return managed::Delegate::Create(managed::Ref<managed::Object>(c), managed::FindMethod(c->GetClass(), "Hit", 0));
    };
    VelmoraGame::ButtonListenerHelper::SetClickListener(button, hit(a.Get()).Get());
    VelmoraGame::ButtonListenerHelper::SetClickListener(button, hit(b.Get()).Get());
    button->GetOnClick()->Invoke();
    EXPECT_EQ(0, a->count);
    EXPECT_EQ(1, b->count);
    VelmoraGame::ButtonListenerHelper::AddClickListener(button, hit(a.Get()).Get());
    button->GetOnClick()->Invoke();
    EXPECT_EQ(1, a->count);
    EXPECT_EQ(2, b->count);
    EXPECT_THROW(VelmoraGame::ButtonListenerHelper::SetClickListener(nullptr, hit(a.Get()).Get()),
                 managed::ManagedExceptionThrow);
}

namespace uihookstests
{
int g_DirectorState = 0;
int g_Stops = 0;
} // namespace uihookstests

// The cutscene player's skip button: a click skips a playing cutscene (over a director table of
// the test's own: the button wiring is what is checked).
TEST_F(UIHooksTest, TheCutscenesSkipButtonSkipsItWhilePlaying)
{
    static bool registered = [] {
        managed::Image& image = *managed::GetOrCreateImage("VelmoraGame.dll");
        VelmoraGame::RegisterCutsceneClasses(image);
        CreateManagedScriptForClass(VelmoraGame::CutscenePlayer::StaticClass());
        return true;
    }();
    (void)registered;
    uihookstests::RegisterCounter();
    VelmoraGame::CutsceneTimelineCalls saved = VelmoraGame::GetCutsceneTimelineCalls();
    VelmoraGame::CutsceneTimelineCalls& c = VelmoraGame::GetCutsceneTimelineCalls();
    c = VelmoraGame::CutsceneTimelineCalls();
    c.state = [](managed::Object*) { return uihookstests::g_DirectorState; };
    c.play = [](managed::Object*) { uihookstests::g_DirectorState = 1; };
    c.stop = [](managed::Object*) {
        uihookstests::g_DirectorState = 0;
        ++uihookstests::g_Stops;
    };
    uihookstests::g_DirectorState = 0;
    uihookstests::g_Stops = 0;
    GameObject* buttonGo = ui.MakeUIObject("Skip", nullptr, true);
    auto* button = ui.Add<UIControls::Button>(buttonGo);
    GameObject* go = ui.MakeUIObject("Cutscene");
    go->Deactivate();
    auto* player = ui.Add<VelmoraGame::CutscenePlayer>(go);
    player->skipButton = managed::Ref<managed::Object>(button);
    go->Activate(); // awake: the button's click skips
    player->director = managed::Ref<managed::Object>(uicoretest::UIWorld::Wrap(buttonGo));
    managed::Ref<uihookstests::Counter> finished = managed::New<uihookstests::Counter>();
    player->SetOnFinished(
        managed::Delegate::Create(managed::Ref<managed::Object>(finished.Get()), managed::FindMethod(finished->GetClass(), "Hit", 0))
            .Get());
    button->GetOnClick()->Invoke(); // not playing: nothing
    EXPECT_EQ(0, uihookstests::g_Stops);
    player->Play();
    button->GetOnClick()->Invoke();
    EXPECT_EQ(1, uihookstests::g_Stops);
    EXPECT_EQ(1, finished->count);
    c = saved;
}
