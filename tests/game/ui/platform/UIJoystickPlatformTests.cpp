// The joystick end to end on the platform layer: touch scripts replayed through pal reach the
// engine's touch list, the game feeds them to the gesture kit after input, and the joystick
// moves its stick within the radius, turns its background and reports start, held repeats on
// game time and end; a touch outside it in fixed mode, a second finger, a cancel, the dynamic
// mode's jump and return home, and a scene change.
#include <gtest/gtest.h>
#include <cstdio>
#include <string>
#include <vector>
#include "Classes/AppDelegateAccess.h"
#include "Classes/ScreenInputBindings.h"
#include "Classes/ScreenManagerIOS.h"
#include "Classes/TouchInput.h"
#include "engine/object/GameManager.h"
#include "engine/object/GameObject.h"
#include "engine/player/input/InputManager.h"
#include "engine/ui/canvas/Canvas.h"
#include "engine/ui/events/EventSystem.h"
#include "engine/ui/events/InputModules.h"
#include "engine/scripting/ManagedScript.h"
#include "engine/scripting/api/Quaternion.h"
#include "engine/scripting/api/RectTransform.h"
#include "engine/scripting/api/Transform.h"
#include "game/ui/DragDropItem.h"
#include "game/ui/SafeAreaAdapter.h"
#include "game/ui/UIClickEffect.h"
#include "game/world/WorldCalls.h"
#include "engine/animation/animator/bindings/StateMachineBehaviourBindings.h"
#include "engine/ui/text/UIObjectCalls.h"
#include "framework/animation/AnimatorEventDispatcher.h"
#include "framework/pools/PoolManager.h"
#include "game/ui/UIJoystick.h"
#include "platform/gesture/EasyTouch.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Delegate.h"
#include "platform/pal/Touches.h"
#include "platform/pal/View.h"
#include "platform/pal/Window.h"
#include "tests/engine/ui/events/EventsTestSupport.h"

namespace uijoysticktests
{
using QuarnEngine::Vector2;
using QuarnEngine::Vector3;

class TestAppDelegate : public QuarnAppDelegate
{
public:
    explicit TestAppDelegate(pal::View* view) : m_View(view) {}
    pal::View* MainView() const override { return m_View; }

private:
    pal::View* m_View;
};

void NoMouseEmulation() {}

bool RegisterOnce()
{
    RegisterScreenBindings();
    RegisterInputBindings();
    RegisterSystemInfoBindings();
    return true;
}

Vector3 LocalOf(QuarnEngine::Transform* t)
{
    static managed::InternalCall<void (*)(managed::Object*, Vector3*)> call("QuarnEngine.Transform::INTERNAL_get_localPosition");
    Vector3 out(0, 0, 0);
    call(t, &out);
    return out;
}

float ZAngleOf(QuarnEngine::Transform* t)
{
    return t->get_localRotation().get_eulerAngles().z;
}

// Every listener writes into one shared list in call order.
struct OrderedHeard : public managed::Object
{
    MANAGED_OBJECT(OrderedHeard)
public:
    std::string kind;
    std::vector<std::string>* sink = nullptr;
    void OnValue(Vector2 v)
    {
        char text[64];
        snprintf(text, sizeof(text), "%s:%.0f,%.0f", kind.c_str(), v.x, v.y);
        sink->push_back(text);
    }
    void OnPressed(bool pressed, int32_t finger)
    {
        sink->push_back("pressed:" + std::to_string(pressed ? 1 : 0) + "," + std::to_string(finger));
    }
    void OnDropped(managed::Object* payload, managed::Object* source)
    {
        auto* text = dynamic_cast<managed::String*>(payload);
        auto* go = dynamic_cast<QuarnEngine::GameObject*>(source);
        sink->push_back(std::string("drop:") + (text != nullptr ? "payload" : "none") + (go != nullptr ? ",source" : ",none"));
    }
    void OnEvent() { sink->push_back(kind); }
};


class UIJoystickTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        static bool registered = RegisterOnce();
        (void)registered;
        world = std::make_unique<eventstest::EventsWorld>();
        static bool classes = [] {
            managed::Image& image = *managed::GetOrCreateImage("VelmoraGame.dll");
            VelmoraGame::RegisterGameUIClasses(image);
            managed::OpenAssembly("VelmoraGame.dll");
            CreateManagedScriptForClass(VelmoraGame::UIJoystick::StaticClass());
            CreateManagedScriptForClass(VelmoraGame::DragDropItem::StaticClass());
            CreateManagedScriptForClass(VelmoraGame::UIClickEffect::StaticClass());
            CreateManagedScriptForClass(VelmoraRuntime::RegisterAnimatorEventDispatcherClass());
            managed::ClassBuilder<OrderedHeard>(*managed::GetOrCreateImage("JoystickTests.dll"), "JoystickTests",
                                                "OrderedHeard")
                .Method("OnValue", &OrderedHeard::OnValue)
                .Method("OnPressed", &OrderedHeard::OnPressed)
                .Method("OnDropped", &OrderedHeard::OnDropped)
                .Method("OnEvent", &OrderedHeard::OnEvent);
            return true;
        }();
        (void)classes;
        gesture::EasyTouch::Reset();
        VelmoraGame::InstallGestureFrameStep();
        window.AddSubview(&mainView);
        SetQuarnAppDelegate(&delegate);
        ResetScreenStateForTests();
        SetScreenSize(eventstest::kScreenWidth, eventstest::kScreenHeight);
        GetTouchInputHooks().simulateMouse = &NoMouseEmulation;
        InstallTouchHandler();
        StartTouchInput();
        SetManagerPtr(kInputManagerSlot, &input);
        canvas = world->MakeOverlayCanvas();
        canvas->Activate();
    }
    void TearDown() override
    {
        world.reset();
        gesture::EasyTouch::Reset();
        SetManagerPtr(kInputManagerSlot, nullptr);
        pal::GetTouchTracker().CancelAll(0.0);
        pal::SetTouchHandler(nullptr);
        ResetTouchInput();
        ResetTouchInputHooks();
        SetQuarnAppDelegate(nullptr);
        ResetScreenStateForTests();
    }
    void Frame()
    {
        UpdateTouchesForFrame();
        input.ProcessInputWithDeltaTime(0.05f);
        world->Frame(0.05);
        input.NewInputFrame();
    }
    void Replay(const std::string& script)
    {
        std::string error;
        ASSERT_TRUE(pal::ReplayTouchScript(script, window, [this] { Frame(); }, &error)) << error;
    }
    // A joystick of 80 x 80 centred at screen (50, 50), its stick and background as children.
    VelmoraGame::UIJoystick* Build(int32_t mode, bool autoHide = false)
    {
        // A holder filling the 200 x 100 canvas, centred on it.
        holder = world->ui.MakeUIObject("Holder", canvas);
        QuarnEngine::RectTransform* h = uicoretest::UIWorld::RectOf(holder);
        h->set_anchorMin(Vector2(0.5f, 0.5f));
        h->set_anchorMax(Vector2(0.5f, 0.5f));
        h->set_sizeDelta(Vector2(200, 100));
        h->set_anchoredPosition(Vector2(0, 0));
        // The joystick fills the holder; its root (what is shown and moved) is an 80 x 80 child
        // centred at screen (50, 50) holding the stick and the background.
        joyObject = world->ui.MakeUIObject("Joystick", holder);
        QuarnEngine::RectTransform* j0 = uicoretest::UIWorld::RectOf(joyObject);
        j0->set_anchorMin(Vector2(0.5f, 0.5f));
        j0->set_anchorMax(Vector2(0.5f, 0.5f));
        j0->set_sizeDelta(Vector2(200, 100));
        j0->set_anchoredPosition(Vector2(0, 0));
        rootObject = world->ui.MakeUIObject("Root", joyObject);
        QuarnEngine::RectTransform* r = uicoretest::UIWorld::RectOf(rootObject);
        r->set_anchorMin(Vector2(0.5f, 0.5f));
        r->set_anchorMax(Vector2(0.5f, 0.5f));
        r->set_sizeDelta(Vector2(80, 80));
        r->set_anchoredPosition(Vector2(-50, 0));
        stickObject = world->ui.MakeUIObject("Stick", rootObject);
        uicoretest::UIWorld::RectOf(stickObject)->set_sizeDelta(Vector2(20, 20));
        backgroundObject = world->ui.MakeUIObject("Background", rootObject);
        joyObject->Deactivate();
        auto* j = world->Add<VelmoraGame::UIJoystick>(joyObject);
        j->mode = mode;
        j->autoHide = autoHide;
        j->rotateBackground = true;
        j->root = eventstest::EventsWorld::Managed(rootObject);
        j->stick = uicoretest::UIWorld::RectOf(stickObject);
        j->background = uicoretest::UIWorld::RectOf(backgroundObject);
        joyObject->Activate();
        auto bind = [&](const char* kind, const char* method, int n) {
        managed::Ref<OrderedHeard> h = managed::New<OrderedHeard>();
            h->kind = kind;
            h->sink = &order;
            ordered.push_back(h);
            return managed::Delegate::Create(managed::Ref<managed::Object>(h.Get()), managed::FindMethod(h->GetClass(), method, n));
        };
        j->AddStartListener(bind("start", "OnValue", 1).Get());
        j->AddRepeatListener(bind("repeat", "OnValue", 1).Get());
        j->AddEndListener(bind("end", "OnValue", 1).Get());
        j->AddPressedListener(bind("pressed", "OnPressed", 2).Get());
        Frame();
        return j;
    }

    std::unique_ptr<eventstest::EventsWorld> world;
    pal::Window window{pal::MakeRect(0, 0, eventstest::kScreenWidth, eventstest::kScreenHeight)};
    pal::View mainView{pal::MakeRect(0, 0, eventstest::kScreenWidth, eventstest::kScreenHeight)};
    TestAppDelegate delegate{&mainView};
    InputManager input{kMemDefault};
    GameObject* canvas = nullptr;
    GameObject* holder = nullptr;
    GameObject* joyObject = nullptr;
    GameObject* rootObject = nullptr;
    GameObject* stickObject = nullptr;
    GameObject* backgroundObject = nullptr;
    std::vector<managed::Ref<OrderedHeard>> ordered;
    std::vector<std::string> order;
};
} // namespace uijoysticktests

using uijoysticktests::UIJoystickTest;

TEST_F(UIJoystickTest, AHeldTouchMovesTheStickWithinTheRadiusAndReports)
{
    VelmoraGame::UIJoystick* j = Build(0);
    QuarnEngine::RectTransform* stick = uicoretest::UIWorld::RectOf(stickObject);
    QuarnEngine::RectTransform* background = uicoretest::UIWorld::RectOf(backgroundObject);
    // Down at the joystick's centre, then 30 to the right: the stick follows.
    Replay("0.00 finger-down 1 50 50\n"
           "frame\n"
           "0.05 finger-move 1 80 50\n"
           "frame\n");
    EXPECT_TRUE(j->touching);
    EXPECT_NEAR(30.0f, uijoysticktests::LocalOf(stick).x, 0.01f);
    EXPECT_NEAR(90.0f, uijoysticktests::ZAngleOf(background), 0.01f) << "straight right is 90 degrees";
    // Held without moving: a repeat every 0.1 s of game time (two frames).
    Replay("frame\nframe\nframe\nframe\n");
    // Far outside the circle: clamped to the radius along the same direction.
    Replay("0.30 finger-move 1 180 50\n"
           "frame\n");
    EXPECT_NEAR(80.0f, uijoysticktests::LocalOf(stick).x, 0.01f);
    EXPECT_NEAR(0.0f, uijoysticktests::LocalOf(stick).y, 0.01f);
    Replay("0.35 finger-up 1 180 50\n"
           "frame\n"
           "frame\n");
    EXPECT_FALSE(j->touching);
    EXPECT_EQ(-1, j->finger);
    EXPECT_NEAR(0.0f, uijoysticktests::LocalOf(stick).x, 0.01f) << "idle: the stick back at the centre";
    ASSERT_GE(order.size(), 5u);
    EXPECT_EQ("pressed:1,0", order[0]);
    EXPECT_EQ("start:0,0", order[1]);
    size_t repeats = 0;
    for (const std::string& l : order)
        if (l.rfind("repeat:30,0", 0) == 0)
            ++repeats;
    EXPECT_GE(repeats, 2u);
    EXPECT_EQ("end:80,0", order[order.size() - 2]);
    EXPECT_EQ("pressed:0,-1", order.back());
}

TEST_F(UIJoystickTest, FixedModeIgnoresTouchesOutsideAndOtherFingers)
{
    VelmoraGame::UIJoystick* j = Build(0);
    // Outside the joystick (it spans screen x 10..90).
    Replay("0.00 finger-down 1 150 50\n"
           "frame\n"
           "0.05 finger-up 1 150 50\n"
           "frame\n");
    EXPECT_FALSE(j->touching);
    EXPECT_TRUE(order.empty());
    // A first finger drives it; a second one is ignored.
    Replay("0.10 finger-down 1 50 50\n"
           "frame\n"
           "0.15 finger-down 2 60 50\n"
           "frame\n"
           "0.20 finger-move 2 90 80\n"
           "frame\n");
    EXPECT_TRUE(j->touching);
    EXPECT_EQ(0, j->finger);
    EXPECT_NEAR(0.0f, j->value.x, 0.01f);
    // A cancel resets without an end report.
    order.clear();
    pal::GetTouchTracker().CancelAll(0.25);
    Frame();
    Frame();
    EXPECT_FALSE(j->touching);
    ASSERT_FALSE(order.empty());
    EXPECT_EQ("pressed:0,-1", order[0]);
    for (const std::string& l : order)
        EXPECT_EQ(std::string::npos, l.find("end:"));
    // A scene change while held resets it the same way.
    Replay("0.40 finger-down 3 50 50\n"
           "frame\n");
    ASSERT_TRUE(j->touching);
    order.clear();
    QuarnEngine::SceneManager::Internal_ActiveSceneChanged(QuarnEngine::Scene(), QuarnEngine::Scene());
    EXPECT_FALSE(j->touching);
    ASSERT_EQ(1u, order.size());
    EXPECT_EQ("pressed:0,-1", order[0]);
}

TEST_F(UIJoystickTest, DynamicModeJumpsToTheTouchAndReturnsHome)
{
    VelmoraGame::UIJoystick* j = Build(1, true);
    QuarnEngine::RectTransform* joy = uicoretest::UIWorld::RectOf(rootObject);
    const QuarnEngine::Vector3 home = uijoysticktests::LocalOf(joy);
    EXPECT_NEAR(-50.0f, home.x, 0.01f);
    EXPECT_FALSE(rootObject->IsActive()) << "auto hide: hidden while idle";
    // A swipe from (140, 60): the joystick jumps there once the swipe starts.
    Replay("0.00 finger-down 1 140 60\n"
           "frame\n"
           "0.05 finger-move 1 160 60\n"
           "frame\n");
    EXPECT_TRUE(j->touching);
    EXPECT_TRUE(rootObject->IsActive());
    // Window (140, 60) is screen (140, 40): 40 right of and 10 below the joystick's centre.
    EXPECT_NEAR(40.0f, uijoysticktests::LocalOf(joy).x, 0.5f);
    EXPECT_NEAR(-10.0f, uijoysticktests::LocalOf(joy).y, 0.5f);
    Replay("0.10 finger-up 1 160 60\n"
           "frame\n");
    EXPECT_FALSE(j->touching);
    EXPECT_FALSE(rootObject->IsActive());
    EXPECT_NEAR(home.x, uijoysticktests::LocalOf(joy).x, 0.01f);
    EXPECT_NEAR(home.y, uijoysticktests::LocalOf(joy).y, 0.01f);
}

TEST_F(UIJoystickTest, AReplayedDragCarriesAnItemOntoATargetThatReportsIt)
{
    // The event system reads the engine input (no scripted provider).
    GameObject* systemObject = world->ui.MakeUIObject("EventSystem");
    world->Add<UIEvents::EventSystem>(systemObject);
    world->Add<UIEvents::StandaloneInputModule>(systemObject);
    systemObject->Activate();
    GameObject* itemObject = world->MakeGraphic("Item", canvas, 40, 50, 20, 20);
    GameObject* slotObject = world->MakeGraphic("Slot", canvas, 150, 50, 40, 40);
    auto* item = world->Add<VelmoraGame::DragDropItem>(itemObject);
    auto* slot = world->Add<VelmoraGame::DragDropItem>(slotObject);
    item->draggable = true;
    item->payload = managed::String::NewUTF8("sword");
    slot->droppable = true;
    auto bind = [&](const char* kind, const char* method, int n) {
        managed::Ref<uijoysticktests::OrderedHeard> h = managed::New<uijoysticktests::OrderedHeard>();
        h->kind = kind;
        h->sink = &order;
        ordered.push_back(h);
        return managed::Delegate::Create(managed::Ref<managed::Object>(h.Get()), managed::FindMethod(h->GetClass(), method, n));
    };
    item->beginDragListeners = bind("begin", "OnEvent", 0);
    item->endDragListeners = bind("end", "OnEvent", 0);
    slot->dropListeners = bind("drop", "OnDropped", 2);
    Frame();
    Frame();
    QuarnEngine::Transform* itemTransform = uicoretest::UIWorld::RectOf(itemObject);
    static managed::InternalCall<void (*)(managed::Object*, QuarnEngine::Vector3*)> pos("QuarnEngine.Transform::INTERNAL_get_position");
    QuarnEngine::Vector3 start(0, 0, 0);
    pos(itemTransform, &start);
    Replay("0.00 finger-down 1 40 50\n"
           "frame\n"
           "0.05 finger-move 1 60 50\n"
           "frame\n"
           "0.10 finger-move 1 100 50\n"
           "frame\n");
    // Lifted above everything by a canvas of its own, following the finger.
    EXPECT_TRUE(itemObject->QueryComponent<UI::Canvas>() != nullptr);
    QuarnEngine::Vector3 during(0, 0, 0);
    pos(itemTransform, &during);
    EXPECT_GT(during.x, start.x + 30.0f);
    Replay("0.15 finger-move 1 150 50\n"
           "frame\n"
           "0.20 finger-up 1 150 50\n"
           "frame\n"
           "frame\n");
    ASSERT_EQ(3u, order.size()) << (order.empty() ? std::string() : order.back());
    EXPECT_EQ("begin", order[0]);
    EXPECT_EQ("drop:payload,source", order[1]);
    EXPECT_EQ("end", order[2]);
    // Back where it started, without the drag's canvas.
    QuarnEngine::Vector3 after(0, 0, 0);
    pos(itemTransform, &after);
    EXPECT_NEAR(start.x, after.x, 0.01f);
    EXPECT_NEAR(start.y, after.y, 0.01f);
    EXPECT_TRUE(itemObject->QueryComponent<UI::Canvas>() == nullptr);
}

TEST_F(UIJoystickTest, AnItemWithItsOwnCanvasKeepsItAndOneAtTheOriginGoesBack)
{
    GameObject* itemObject = world->ui.MakeUIObject("Item", canvas);
    UI::Canvas* own = world->ui.AddCanvas(itemObject);
    own->SetOverrideSorting(true);
    own->SetSortingOrder(7);
    auto* item = world->Add<VelmoraGame::DragDropItem>(itemObject);
    item->draggable = true;
    QuarnEngine::Transform* t = uicoretest::UIWorld::RectOf(itemObject);
    static managed::InternalCall<void (*)(managed::Object*, const QuarnEngine::Vector3*)> setPos("QuarnEngine.Transform::INTERNAL_set_position");
    static managed::InternalCall<void (*)(managed::Object*, QuarnEngine::Vector3*)> pos("QuarnEngine.Transform::INTERNAL_get_position");
    const QuarnEngine::Vector3 origin(0, 0, 0);
    setPos(t, &origin);
    item->OnBeginDrag(nullptr);
    EXPECT_EQ(own, itemObject->QueryComponent<UI::Canvas>()) << "the item's canvas is used, not a second one";
    EXPECT_EQ(VelmoraGame::DragDropItem::kDragSortingOrder, own->GetSortingOrder());
    const QuarnEngine::Vector3 moved(30, 20, 0);
    setPos(t, &moved);
    item->OnEndDrag(nullptr);
    QuarnEngine::Vector3 back(1, 1, 1);
    pos(t, &back);
    EXPECT_EQ(0.0f, back.x) << "a start at the origin is put back too";
    EXPECT_EQ(0.0f, back.y);
    ASSERT_EQ(own, itemObject->QueryComponent<UI::Canvas>());
    EXPECT_EQ(7, own->GetSortingOrder());
    EXPECT_TRUE(own->GetOverrideSorting());
    // Not draggable: begin does nothing.
    item->draggable = false;
    item->OnBeginDrag(nullptr);
    EXPECT_EQ(7, own->GetSortingOrder());
}

TEST_F(UIJoystickTest, ClickEffectsTakeThePrefabsInTurnAtThePressAndGoBackOnTheEndEventOrTheNextPress)
{
    GameObject* systemObject = world->ui.MakeUIObject("EventSystem");
    world->Add<UIEvents::EventSystem>(systemObject);
    world->Add<UIEvents::StandaloneInputModule>(systemObject);
    systemObject->Activate();
    world->MakeGraphic("Button", canvas, 40, 50, 30, 30);
    // Three effect prefabs, each with the dispatcher its animator's end event reaches.
    managed::Ref<managed::Array> prefabs =
        managed::Array::New(managed::ClassOf<QuarnEngine::GameObject>(), 3);
    for (int i = 0; i < 3; ++i)
    {
        GameObject* fx = world->ui.MakeUIObject(("Fx" + std::to_string(i)).c_str());
        world->Add<VelmoraRuntime::AnimatorEventDispatcher>(fx);
        prefabs->SetRef(i, eventstest::EventsWorld::Managed(fx));
    }
    auto* clicks = world->Add<VelmoraGame::UIClickEffect>(canvas);
    clicks->effectPrefabs = prefabs;
    Frame();
    auto nameOf = [](QuarnEngine::Object* o) {
        managed::Ref<managed::String> name = UICore::UIObjectCalls::GetName(o);
        std::string out;
        for (int32_t i = 0; name && i < name->GetLength(); ++i)
            out += char(name->GetChars()[i]);
        return out;
    };
    auto tapAt = [&](float t, int x, int y) {
        char script[160];
        snprintf(script, sizeof(script), "%.2f finger-down 1 %d %d\nframe\n%.2f finger-up 1 %d %d\nframe\n", t, x, y,
                 t + 0.05f, x, y);
        Replay(script);
    };
    std::vector<std::string> shown;
    std::vector<managed::Ref<QuarnEngine::Object>> instances;
    for (int i = 0; i < 4; ++i)
    {
        tapAt(0.2f * float(i), 40, 50);
        ASSERT_TRUE(clicks->currentEffect) << i;
        shown.push_back(nameOf(clicks->currentEffect.Get()).substr(0, 3));
        instances.push_back(clicks->currentEffect);
    }
    EXPECT_EQ((std::vector<std::string>{"Fx0", "Fx1", "Fx2", "Fx0"}), shown);
    // Under the canvas at the press: screen (40, 50) on the 200 x 100 overlay is (-60, 0).
    uijoysticktests::Vector3 local = uijoysticktests::LocalOf(VelmoraGame::WorldCalls::GameObjectTransform(clicks->currentEffect.Get()).Get());
    EXPECT_NEAR(-60.0f, local.x, 0.5f);
    EXPECT_NEAR(0.0f, local.y, 0.5f);
    // The next press released the one before: back in the pool.
    EXPECT_FALSE(VelmoraRuntime::PoolManager::Instance()->IsOut(instances[1].Get()));
    EXPECT_TRUE(VelmoraRuntime::PoolManager::Instance()->IsOut(clicks->currentEffect.Get()));

    // A press beside every UI element spawns nothing and keeps the turn.
    tapAt(1.0f, 170, 90);
    ASSERT_TRUE(clicks->currentEffect);
    EXPECT_EQ(1, clicks->nextIndex);

    // The end event hands the effect back.
    managed::Ref<QuarnEngine::Object> current = clicks->currentEffect;
    managed::Ref<managed::Object> dispatcher = UICore::UIObjectCalls::GetComponent(
        static_cast<QuarnEngine::GameObject*>(current.Get()), VelmoraRuntime::RegisterAnimatorEventDispatcherClass());
    ASSERT_TRUE(dispatcher);
    auto* events = static_cast<VelmoraRuntime::AnimatorEventDispatcher*>(dispatcher.Get());
    EXPECT_EQ(1, events->ListenerCount(VelmoraGame::UIClickEffect::kEndEventName));
    events->Dispatch(VelmoraGame::UIClickEffect::kEndEventName, "", QuarnEngine::AnimatorStateInfo());
    EXPECT_FALSE(clicks->currentEffect);
    EXPECT_FALSE(VelmoraRuntime::PoolManager::Instance()->IsOut(current.Get()));
    EXPECT_EQ(0, events->ListenerCount(VelmoraGame::UIClickEffect::kEndEventName));
    // Reused from the pool later, the instance holds only the new press's listener.
    tapAt(1.2f, 40, 50);
    tapAt(1.4f, 40, 50);
    tapAt(1.6f, 40, 50);
    ASSERT_TRUE(clicks->currentEffect);
    EXPECT_EQ("Fx0", nameOf(clicks->currentEffect.Get()).substr(0, 3));
    clicks->ReleaseEffect();
    clicks->ReleaseEffect(); // nothing shown: nothing to do
    EXPECT_FALSE(clicks->currentEffect);
    VelmoraRuntime::PoolManager::Instance()->Clear();
}
