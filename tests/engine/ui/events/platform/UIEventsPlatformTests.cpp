// End to end on the platform layer: touch scripts replayed through pal reach the engine's touch
// list, the script input calls read it, and the standalone input module turns it into events on
// graphics under an overlay canvas; arrow and return keys go through the engine input manager's
// default axes into move and submit events for the selection.
#include <gtest/gtest.h>
#include <string>
#include "Classes/AppDelegateAccess.h"
#include "Classes/ScreenInputBindings.h"
#include "Classes/ScreenManagerIOS.h"
#include "Classes/TouchInput.h"
#include "engine/object/GameManager.h"
#include "engine/object/GameObject.h"
#include "engine/player/input/InputManager.h"
#include "engine/player/input/KeyNames.h"
#include "platform/pal/Touches.h"
#include "platform/pal/View.h"
#include "platform/pal/Window.h"
#include "tests/engine/ui/events/EventsTestSupport.h"

namespace uieventsplatformtests
{
class TestAppDelegate : public QuarnAppDelegate
{
public:
    explicit TestAppDelegate(pal::View* view) : m_View(view) {}
    pal::View* MainView() const override { return m_View; }

private:
    pal::View* m_View;
};

void NoMouseEmulation()
{
}

bool RegisterPlatformCalls()
{
    // The platform's own script calls, before the test world fills in what is missing.
    RegisterScreenBindings();
    RegisterInputBindings();
    RegisterSystemInfoBindings();
    return true;
}

// A 200 x 100 point window on the 200 x 100 pixel screen the canvas fits.
class UIEventsPlatformTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        static bool registered = RegisterPlatformCalls();
        (void)registered;
        world = std::make_unique<eventstest::EventsWorld>();
        window.AddSubview(&mainView);
        SetQuarnAppDelegate(&delegate);
        ResetScreenStateForTests();
        SetScreenSize(eventstest::kScreenWidth, eventstest::kScreenHeight);
        GetTouchInputHooks().simulateMouse = &NoMouseEmulation;
        InstallTouchHandler();
        StartTouchInput();
        SetManagerPtr(kInputManagerSlot, &input);

        canvasGo = world->MakeOverlayCanvas();
        panel = world->MakeGraphic("panel", canvasGo, 60, 50, 100, 80);
        recorder = world->AddRecorder(panel, "panel");
        canvasGo->Activate();
        // The system reads the engine input: no scripted provider.
        GameObject* go = world->ui.MakeUIObject("EventSystem");
        system = world->Add<UIEvents::EventSystem>(go);
        world->Add<UIEvents::StandaloneInputModule>(go);
        go->Activate();
        Frame();
        Frame();
        eventstest::Events().clear();
    }
    void TearDown() override
    {
        world.reset();
        SetManagerPtr(kInputManagerSlot, nullptr);
        pal::GetTouchTracker().CancelAll(0.0);
        pal::SetTouchHandler(nullptr);
        ResetTouchInput();
        ResetTouchInputHooks();
        SetQuarnAppDelegate(nullptr);
        ResetScreenStateForTests();
    }
    // One engine frame: the touch list and input axes of the frame, the player loop, then the
    // input manager's next frame.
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

    std::unique_ptr<eventstest::EventsWorld> world;
    pal::Window window{pal::MakeRect(0, 0, eventstest::kScreenWidth, eventstest::kScreenHeight)};
    pal::View mainView{pal::MakeRect(0, 0, eventstest::kScreenWidth, eventstest::kScreenHeight)};
    TestAppDelegate delegate{&mainView};
    InputManager input{kMemDefault};
    GameObject* canvasGo = nullptr;
    GameObject* panel = nullptr;
    UIEvents::EventSystem* system = nullptr;
    eventstest::Recorder* recorder = nullptr;
};
} // namespace uieventsplatformtests

using uieventsplatformtests::UIEventsPlatformTest;

TEST_F(UIEventsPlatformTest, AReplayedTapGivesEnterDownUpClickAndExit)
{
    // Window points have their origin top-left: (60, 50) is the panel's centre either way.
    Replay("0.00 finger-down 1 60 50\n"
           "frame\n"
           "0.10 finger-up 1 60 50\n"
           "frame\n"
           "frame\n");
    EXPECT_EQ("panel:enter panel:down panel:candidate panel:up panel:click panel:exit", eventstest::EventText());
}

TEST_F(UIEventsPlatformTest, AReplayedDragPastTheThresholdBeginsDragsAndEnds)
{
    // A drag that began on the pressed object still ends in a click when released over it.
    Replay("0.00 finger-down 1 40 50\n"
           "frame\n"
           "0.05 finger-move 1 42 50\n"
           "frame\n"
           "0.10 finger-move 1 50 50\n"
           "frame\n"
           "0.15 finger-up 1 50 50\n"
           "frame\n");
    EXPECT_EQ("panel:enter panel:down panel:candidate panel:begin panel:drag panel:up panel:click panel:end panel:exit",
              eventstest::EventText());
}

TEST_F(UIEventsPlatformTest, ArrowKeysMoveTheSelectionAndReturnSubmits)
{
    system->Select(eventstest::EventsWorld::Managed(panel));
    eventstest::Events().clear();
    std::string directions;
    recorder->hook = [&directions](eventstest::Recorder* self, UIEvents::EventKind kind, UIEvents::EventDataBase*) {
        if (kind == UIEvents::EventKind::Move)
            directions += std::to_string(int(self->lastMove));
    };
    const int32_t right = KeyNameToCode("right");
    const int32_t down = KeyNameToCode("down");
    const int32_t enter = KeyNameToCode("return");
    ASSERT_NE(0, right);
    input.SetKeyState(right, true);
    Frame();
    input.SetKeyState(right, false);
    Frame();
    input.SetKeyState(down, true);
    Frame();
    input.SetKeyState(down, false);
    Frame();
    input.SetKeyState(enter, true);
    Frame();
    input.SetKeyState(enter, false);
    std::string moves;
    for (const std::string& e : eventstest::Events())
        if (e != "panel:update")
            moves += (moves.empty() ? "" : " ") + e;
    EXPECT_EQ("panel:move panel:move panel:submit", moves);
    EXPECT_EQ("23", directions) << "right, then down";
}
