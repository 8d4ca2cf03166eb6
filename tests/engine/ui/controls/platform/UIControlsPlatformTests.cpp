// End to end on the platform layer: touch scripts replayed through pal reach the engine's touch
// list, the standalone input module turns them into events, and the controls answer: a tap on a
// button clicks it once and tints it through the pressed colour, a drag on a slider's handle
// sets the value by the drag distance, a fling on a long list coasts and stops with its
// scrollbar following, and an overshoot springs back.
#include <gtest/gtest.h>
#include <cmath>
#include <functional>
#include <string>
#include "Classes/AppDelegateAccess.h"
#include "Classes/ScreenInputBindings.h"
#include "Classes/ScreenManagerIOS.h"
#include "Classes/TouchInput.h"
#include "engine/object/GameManager.h"
#include "engine/object/GameObject.h"
#include "engine/object/transform/RectTransform.h"
#include "engine/player/input/InputManager.h"
#include "engine/scripting/api/RectTransform.h"
#include "engine/ui/controls/ScrollRect.h"
#include "engine/ui/controls/Scrollbar.h"
#include "engine/ui/controls/Slider.h"
#include "platform/pal/Touches.h"
#include "platform/pal/View.h"
#include "platform/pal/Window.h"
#include "tests/engine/ui/controls/ControlsTestSupport.h"

namespace uicontrolsplatformtests
{
using QuarnEngine::Vector2;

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
    RegisterScreenBindings();
    RegisterInputBindings();
    RegisterSystemInfoBindings();
    return true;
}

QuarnEngine::RectTransform* RectOf(GameObject* go)
{
    return uicoretest::UIWorld::RectOf(go);
}

GameObject* Stretched(controlstest::ControlsWorld& w, const char* name, GameObject* parent)
{
    GameObject* go = w.ui.MakeUIObject(name, parent);
    QuarnEngine::RectTransform* r = RectOf(go);
    r->set_anchorMin(Vector2(0, 0));
    r->set_anchorMax(Vector2(1, 1));
    r->set_sizeDelta(Vector2(0, 0));
    r->set_anchoredPosition(Vector2(0, 0));
    return go;
}

// A 200 x 100 point window on the 200 x 100 pixel screen the canvas fits. Window points have
// their origin top-left, the canvas bottom-left.
class UIControlsPlatformTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        static bool registered = RegisterPlatformCalls();
        (void)registered;
        world = std::make_unique<controlstest::ControlsWorld>();
        window.AddSubview(&mainView);
        SetQuarnAppDelegate(&delegate);
        ResetScreenStateForTests();
        SetScreenSize(eventstest::kScreenWidth, eventstest::kScreenHeight);
        GetTouchInputHooks().simulateMouse = &NoMouseEmulation;
        InstallTouchHandler();
        StartTouchInput();
        SetManagerPtr(kInputManagerSlot, &input);
        canvasGo = world->MakeOverlayCanvas();
    }
    void StartSystem()
    {
        canvasGo->Activate();
        GameObject* go = world->ui.MakeUIObject("EventSystem");
        world->Add<UIEvents::EventSystem>(go);
        world->Add<UIEvents::StandaloneInputModule>(go);
        go->Activate();
        Frame();
        Frame();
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
    void Frame()
    {
        UpdateTouchesForFrame();
        input.ProcessInputWithDeltaTime(0.05f);
        world->Frame(0.05);
        input.NewInputFrame();
        if (afterFrame)
            afterFrame();
    }
    void Replay(const std::string& script)
    {
        std::string error;
        ASSERT_TRUE(pal::ReplayTouchScript(script, window, [this] { Frame(); }, &error)) << error;
    }

    std::unique_ptr<controlstest::ControlsWorld> world;
    pal::Window window{pal::MakeRect(0, 0, eventstest::kScreenWidth, eventstest::kScreenHeight)};
    pal::View mainView{pal::MakeRect(0, 0, eventstest::kScreenWidth, eventstest::kScreenHeight)};
    TestAppDelegate delegate{&mainView};
    InputManager input{kMemDefault};
    GameObject* canvasGo = nullptr;
    std::function<void()> afterFrame;
};
} // namespace uicontrolsplatformtests

using namespace uicontrolsplatformtests;

TEST_F(UIControlsPlatformTest, ATapClicksTheButtonOnceThroughThePressedColour)
{
    GameObject* go = nullptr;
    UIControls::Button* button = world->MakeControl<UIControls::Button>("button", canvasGo, 60, 50, 100, 80, &go);
    UIControls::TransitionColors colors = UIControls::TransitionColors::GetDefault();
    colors.m_PressedColor = QuarnEngine::Color(1, 0, 0, 1);
    colors.m_HighlightedColor = QuarnEngine::Color(0, 1, 0, 1);
    button->SetColors(colors);
    button->GetOnClick()->AddListener(controlstest::ClickListener());
    StartSystem();
    int pressedFrames = 0;
    afterFrame = [&] {
        const QuarnEngine::Color c = controlstest::ControlsWorld::RendererColor(go);
        if (c.r > 0.99f && c.g < 0.01f && c.b < 0.01f)
            ++pressedFrames;
    };
    Replay("0.00 finger-down 1 60 50\n"
           "frame\n"
           "frame\n"
           "frame\n"
           "0.20 finger-up 1 60 50\n"
           "frame\n"
           "frame\n"
           "frame\n");
    afterFrame = nullptr;
    EXPECT_EQ("click", controlstest::HeardText());
    EXPECT_GE(pressedFrames, 1);
    // Released, the pointer is gone; the press selected the button: highlighted.
    const QuarnEngine::Color after = controlstest::ControlsWorld::RendererColor(go);
    EXPECT_NEAR(1.0f, after.g, 1e-4f);
    EXPECT_NEAR(0.0f, after.r, 1e-4f);
}

TEST_F(UIControlsPlatformTest, ADragOnTheSliderHandleSetsTheValueByTheDistance)
{
    // A 100 x 20 slider centred at (100, 50): its track runs from x 50 to 150.
    GameObject* go = nullptr;
    UIControls::Slider* slider = world->MakeControl<UIControls::Slider>("slider", canvasGo, 100, 50, 100, 20, &go);
    GameObject* area = Stretched(*world, "handleArea", go);
    GameObject* handle = Stretched(*world, "handle", area);
    RectOf(handle)->set_sizeDelta(Vector2(10, 0));
    slider->m_HandleRect = RectOf(handle);
    StartSystem();
    slider->SetValue(0.2f); // the handle at x 70
    Replay("0.00 finger-down 1 72 50\n"
           "frame\n"
           "0.05 finger-move 1 82 50\n"
           "frame\n"
           "0.10 finger-move 1 112 50\n"
           "frame\n"
           "0.15 finger-up 1 112 50\n"
           "frame\n");
    // 40 points of drag over a 100-point track.
    EXPECT_NEAR(0.6f, slider->GetValue(), 1e-4f);
}

TEST_F(UIControlsPlatformTest, AFlingCoastsAndStopsAndAnOvershootSpringsBack)
{
    // A 400 x 400 view at a fifth of its size (80 x 80 points centred at (100, 50)) over a
    // 2,000-unit list pinned at its top, with a vertical scrollbar.
    GameObject* scrollGo = world->MakeGraphic("scroll", canvasGo, 100, 50, 400, 400);
    GameObject* viewport = Stretched(*world, "viewport", scrollGo);
    GameObject* content = world->ui.MakeUIObject("content", viewport);
    QuarnEngine::RectTransform* c = RectOf(content);
    c->set_anchorMin(Vector2(0, 1));
    c->set_anchorMax(Vector2(1, 1));
    c->set_pivot(Vector2(0.5f, 1));
    c->set_sizeDelta(Vector2(0, 2000));
    c->set_anchoredPosition(Vector2(0, 0));
    // Scaled once its children are made (parenting keeps world scales).
    static_cast<UI::RectTransform&>(scrollGo->GetTransform()).SetLocalScale(Vector3f(0.2f, 0.2f, 1));
    UIControls::ScrollRect* scroll = world->Add<UIControls::ScrollRect>(scrollGo);
    scroll->SetContent(c);
    scroll->m_ViewportRect = RectOf(viewport);
    GameObject* barGo = nullptr;
    UIControls::Scrollbar* bar =
        world->MakeControl<UIControls::Scrollbar>("bar", canvasGo, 190, 50, 10, 80, &barGo);
    bar->SetDirection(UIControls::kScrollbarUpward);
    scroll->SetVerticalBar(bar);
    StartSystem();
    EXPECT_NEAR(1.0f, bar->GetValue(), 1e-4f);
    EXPECT_NEAR(0.2f, bar->GetSize(), 1e-4f);

    // Upwards (window y falling) 10 points a frame: 50 units a frame, 1,000 a second.
    Replay("0.00 finger-down 1 100 80\n"
           "frame\n"
           "0.05 finger-move 1 100 70\n"
           "frame\n"
           "0.10 finger-move 1 100 60\n"
           "frame\n"
           "0.15 finger-move 1 100 50\n"
           "frame\n"
           "0.20 finger-move 1 100 40\n"
           "frame\n"
           "0.25 finger-up 1 100 40\n"
           "frame\n");
    const float released = c->get_anchoredPosition().y;
    // The drag began past the threshold (at 70): 30 points followed, 150 units, then the frame
    // of the release already coasts.
    EXPECT_GT(released, 150.0f);
    EXPECT_LT(released, 250.0f);
    EXPECT_GT(scroll->GetVelocity().y, 300.0f);
    for (int i = 0; i < 80; ++i)
        Frame();
    const float rest = c->get_anchoredPosition().y;
    EXPECT_GT(rest, released + 100.0f) << "coasted";
    EXPECT_EQ(0.0f, scroll->GetVelocity().y) << "stopped";
    Frame();
    EXPECT_EQ(rest, c->get_anchoredPosition().y);
    // The scrollbar followed: its value is the normalized position (1 at the top).
    EXPECT_NEAR(scroll->GetNormalizedY(), bar->GetValue(), 1e-4f);
    EXPECT_LT(bar->GetValue(), 1.0f);

    // Back to the top, then pulled 20 points (100 units) down past it and let go.
    scroll->SetNormalizedPosition(Vector2(0, 1));
    Frame();
    Replay("0.00 finger-down 1 100 40\n"
           "frame\n"
           "0.05 finger-move 1 100 50\n"
           "frame\n"
           "0.10 finger-move 1 100 60\n"
           "frame\n"
           "0.15 finger-up 1 100 60\n");
    const float pulled = c->get_anchoredPosition().y;
    EXPECT_LT(pulled, -20.0f) << "past the top against the rubber band";
    EXPECT_GT(pulled, -100.0f) << "less than the finger moved";
    Frame();
    Frame();
    // The release (first frame) and one spring step: on the way back, though it starts with the
    // pull's own speed.
    EXPECT_GT(c->get_anchoredPosition().y, pulled * 0.6f) << "on the way back";
    for (int i = 0; i < 8; ++i)
        Frame();
    EXPECT_NEAR(0.0f, c->get_anchoredPosition().y, 1.0f) << "back on the top edge";
}
