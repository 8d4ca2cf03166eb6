// End to end on the platform layer (and a factory-built drop-down opened, dismissed and chosen
// from by replayed taps): a tap replayed through pal on an input field built by the
// default control factory reaches the standalone input module, the field takes the focus in its
// late update and opens the device keyboard (the client's on-screen keyboard over pal's text
// editor); text typed on the desktop keyboard is filtered by the field's rule and written back,
// and Return ends the edit with one edit-ended event (a second edit ends by Control+Return).
#include <gtest/gtest.h>
#include <string>
#include "Classes/AppDelegateAccess.h"
#include "Classes/DeferredPlatformEvents.h"
#include "Classes/ScreenInputBindings.h"
#include "Classes/ScreenManagerIOS.h"
#include "Classes/TouchInput.h"
#include "Classes/UI/KeyboardDelegate.h"
#include "engine/graphics/textures/Texture.h"
#include "engine/object/GameManager.h"
#include "engine/object/GameObject.h"
#include "engine/player/input/InputManager.h"
#include "engine/scripting/ManagedScript.h"
#include "engine/text/fonts/FontModule.h"
#include "engine/ui/controls/Button.h"
#include "engine/ui/controls/ScrollRect.h"
#include "engine/ui/controls/Scrollbar.h"
#include "engine/ui/controls/Toggle.h"
#include "engine/ui/controls/UIControlsRegistration.h"
#include "engine/ui/input/Dropdown.h"
#include "engine/ui/masking/UIMasking.h"
#include "engine/scripting/api/RectTransform.h"
#include "engine/ui/images/UIImages.h"
#include "engine/ui/input/DefaultControlFactory.h"
#include "engine/ui/input/InputField.h"
#include "engine/ui/text/UIObjectCalls.h"
#include "engine/ui/text/UIText.h"
#include "platform/managed/Class.h"
#include "platform/managed/Delegate.h"
#include "platform/managed/Format.h"
#include "platform/pal/TextInput.h"
#include "platform/pal/Touches.h"
#include "platform/pal/View.h"
#include "platform/pal/Window.h"
#include "tests/engine/ui/events/EventsTestSupport.h"
#include "tests/engine/ui/text/UITextTestSupport.h"

namespace inputfieldplatformtests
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

std::vector<std::string>& Heard()
{
    static std::vector<std::string> heard;
    return heard;
}
void HearChanged(managed::String* value)
{
    Heard().push_back("changed:" + managed::Utf8Of(managed::ViewOf(value)));
}
void HearEnded(managed::String* value)
{
    Heard().push_back("ended:" + managed::Utf8Of(managed::ViewOf(value)));
}
managed::Ref<managed::Delegate> StaticListener(void (*function)(managed::String*), const char* name)
{
    managed::Image* image = managed::GetOrCreateImage("UITextPlatformTests.dll");
    managed::Class* holder = image->FindClass("UITests", "PlatformListeners");
    if (holder == nullptr)
    {
        holder = managed::CreateClass(image, "UITests", "PlatformListeners");
        holder->parent = managed::Corlib().object;
    }
    managed::Method* method = managed::FindMethod(holder, name, 1);
    if (method == nullptr)
        method = managed::AddMethod(holder, name, function);
    return managed::Delegate::Create(nullptr, method);
}

bool RegisterPlatformCalls()
{
    RegisterTextureClasses();
    TextRendering::RegisterFontClass();
    RegisterScreenBindings();
    RegisterInputBindings();
    RegisterSystemInfoBindings();
    return true;
}

class InputFieldPlatformTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        static bool registered = RegisterPlatformCalls();
        (void)registered;
        world = std::make_unique<eventstest::EventsWorld>();
        uitexttest::EnsureTextScripting();
        static bool scripts = [] {
            for (managed::Class* klass : {UICore::InputField::StaticClass(), UICore::Image::StaticClass()})
                CreateManagedScriptForClass(klass);
            return true;
        }();
        (void)scripts;
        window.AddSubview(&mainView);
        SetQuarnAppDelegate(&delegate);
        pal::SetKeyboardReferenceView(&mainView);
        KeyboardDelegate::DestroyInstanceForTests();
        ResetKeyboardInputHiddenRequestForTests();
        ResetScreenStateForTests();
        SetScreenSize(eventstest::kScreenWidth, eventstest::kScreenHeight);
        GetTouchInputHooks().simulateMouse = &NoMouseEmulation;
        InstallTouchHandler();
        StartTouchInput();
        SetManagerPtr(kInputManagerSlot, &input);
        Heard().clear();
        font = uitexttest::MakeFont(true, 16);

        canvasGo = world->MakeOverlayCanvas();
        canvasGo->Activate();
        GameObject* go = world->ui.MakeUIObject("EventSystem");
        world->Add<UIEvents::EventSystem>(go);
        world->Add<UIEvents::StandaloneInputModule>(go);
        go->Activate();
        // The factory's field at the canvas's centre: 160 x 30 over the 200 x 100 screen.
        built = UICore::DefaultControlFactory::BuildInputField(UICore::DefaultControlFactory::Resources());
        UICore::DefaultControlFactory::AttachTo(built.Get(), eventstest::EventsWorld::Managed(canvasGo));
        UICore::DefaultControlFactory::RectOf(built.Get())->set_anchoredPosition(QuarnEngine::Vector2(0, 0));
        field = dynamic_cast<UICore::InputField*>(
            UICore::UIObjectCalls::GetComponent(built.Get(), UICore::InputField::StaticClass()).Get());
        ASSERT_NE(field, nullptr);
        field->GetTextGraphic()->SetFont(uitexttest::Managed(font));
        field->SetPreset(UICore::kPresetWholeNumber);
        field->GetOnValueChanged()->AddListener(StaticListener(&HearChanged, "HearChanged"));
        field->GetOnEditEnded()->AddListener(StaticListener(&HearEnded, "HearEnded"));
        Frame();
        Frame();
    }
    void TearDown() override
    {
        if (built && UICore::UIObjectCalls::IsAlive(built.Get()))
            UICore::UIObjectCalls::DestroyImmediate(built.Get());
        built = nullptr;
        world.reset();
        uitexttest::DestroyFont(font);
        KeyboardDelegate::DestroyInstanceForTests();
        ResetKeyboardInputHiddenRequestForTests();
        pal::SetKeyboardReferenceView(nullptr);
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
        ProcessKeyboardShowRequest();
        world->Frame(0.05);
        input.NewInputFrame();
    }
    void Replay(const std::string& script)
    {
        std::string error;
        ASSERT_TRUE(pal::ReplayTouchScript(script, window, [this] { Frame(); }, &error)) << error;
    }
    std::string HeardText()
    {
        std::string out;
        for (const std::string& s : Heard())
            out += (out.empty() ? "" : " ") + s;
        return out;
    }

    std::unique_ptr<eventstest::EventsWorld> world;
    pal::Window window{pal::MakeRect(0, 0, eventstest::kScreenWidth, eventstest::kScreenHeight)};
    pal::View mainView{pal::MakeRect(0, 0, eventstest::kScreenWidth, eventstest::kScreenHeight)};
    TestAppDelegate delegate{&mainView};
    InputManager input{kMemDefault};
    TextRendering::Font* font = nullptr;
    GameObject* canvasGo = nullptr;
    managed::Ref<QuarnEngine::GameObject> built;
    UICore::InputField* field = nullptr;
};
} // namespace inputfieldplatformtests

using inputfieldplatformtests::InputFieldPlatformTest;

TEST_F(InputFieldPlatformTest, TappingOpensTheKeyboardTypingIsFilteredAndReturnEndsTheEdit)
{
    Replay("0.00 finger-down 1 100 50\n"
           "frame\n"
           "0.10 finger-up 1 100 50\n"
           "frame\n"
           "frame\n");
    Frame();
    ASSERT_TRUE(field->IsEditing()) << "the tap gave the field the focus";
    ASSERT_TRUE(field->m_DeviceKeyboard);
    ASSERT_NE(pal::FirstResponderEditor(), nullptr) << "the device keyboard is up";

    // "Ab1" typed into a whole-number field keeps the digit only.
    ASSERT_TRUE(pal::HandleTextInput("Ab1", 3));
    Frame();
    EXPECT_EQ(field->GetValueUtf8(), "1");
    EXPECT_EQ(managed::Utf8Of(managed::ViewOf(field->m_DeviceKeyboard->get_text())), "1")
        << "the keyboard gets the filtered text back";

    // Return on the one-line keyboard is done: the edit ends once with the stored value.
    ASSERT_TRUE(pal::HandleEditKey(pal::EditKey::kReturn));
    Frame();
    Frame();
    EXPECT_FALSE(field->IsEditing());
    EXPECT_EQ(field->GetValueUtf8(), "1");
    auto endedCount = [] {
        int ended = 0;
        for (const std::string& s : inputfieldplatformtests::Heard())
            ended += s.rfind("ended:", 0) == 0 ? 1 : 0;
        return ended;
    };
    EXPECT_EQ(endedCount(), 1) << HeardText();
    EXPECT_EQ(inputfieldplatformtests::Heard().back(), "ended:1");

    // A second edit, ended by Control+Return (done from the keyboard's toolbar key).
    Replay("0.00 finger-down 1 100 50\n"
           "frame\n"
           "0.10 finger-up 1 100 50\n"
           "frame\n"
           "frame\n");
    Frame();
    ASSERT_TRUE(field->IsEditing());
    ASSERT_TRUE(pal::HandleTextInput("2", 1));
    Frame();
    ASSERT_TRUE(pal::HandleEditKey(pal::EditKey::kControlReturn));
    Frame();
    Frame();
    EXPECT_FALSE(field->IsEditing());
    EXPECT_EQ(field->GetValueUtf8(), "12");
    EXPECT_EQ(endedCount(), 2) << HeardText();
    EXPECT_EQ(inputfieldplatformtests::Heard().back(), "ended:12");
}

// The client's keyboard holding a long value while the field has the focus: the field reads it
// every late update, and three hundred frames leave the managed heap, the resident memory and
// the locals where they were (the unchanged text is the one string, and the frame lets go).
TEST_F(InputFieldPlatformTest, AFocusedFieldWithALongValueLeavesTheHeapAndLocalsFlat)
{
    std::string digits;
    for (int i = 0; i < 19980; ++i)
        digits.push_back(char('0' + i % 10));
    field->SetValueUtf8(digits.c_str());
    Replay("0.00 finger-down 1 100 50\n"
           "frame\n"
           "0.10 finger-up 1 100 50\n"
           "frame\n"
           "frame\n");
    Frame();
    ASSERT_TRUE(field->IsEditing());
    ASSERT_EQ(managed::ViewOf(field->m_DeviceKeyboard->get_text()).size(), digits.size()) << "the keyboard holds the value";
    inputfieldplatformtests::Heard().clear();
    const uitexttest::FrameGrowth growth = uitexttest::MeasureFrames(20, 300, [this](int) { Frame(); });
    EXPECT_TRUE(field->IsEditing());
    EXPECT_EQ(field->GetValueUtf8(), digits);
    EXPECT_EQ(HeardText(), "") << "an unchanged value raises no event";
    EXPECT_EQ(growth.locals, 0) << "what the frames parked was let go";
    EXPECT_LT(growth.heapBytes, 256 * 1024) << "managed heap grew";
    if (growth.residentKnown)
    {
        EXPECT_LT(growth.residentBytes, 4 * 1024 * 1024) << "resident memory grew";
    }
}

TEST_F(InputFieldPlatformTest, ADropdownOpensOnATapClosesOnATapOutsideAndOnAChoice)
{
    static bool scripts = [] {
        for (managed::Class* klass : {UICore::Dropdown::StaticClass(), UICore::DropdownRow::StaticClass(),
                                      UIControls::Toggle::StaticClass(), UIControls::Button::StaticClass(),
                                      UIControls::Scrollbar::StaticClass(), UIControls::ScrollRect::StaticClass(),
                                      UICore::Mask::StaticClass(), UIEvents::GraphicRaycaster::StaticClass()})
            CreateManagedScriptForClass(klass);
        return true;
    }();
    (void)scripts;
    // The drop-down along the top edge (screen y 70 to 100); its list opens below it.
    managed::Ref<QuarnEngine::GameObject> root =
        UICore::DefaultControlFactory::BuildDropdown(UICore::DefaultControlFactory::Resources());
    UICore::DefaultControlFactory::AttachTo(root.Get(), eventstest::EventsWorld::Managed(canvasGo));
    UICore::DefaultControlFactory::RectOf(root.Get())->set_anchoredPosition(QuarnEngine::Vector2(0, 35));
    UICore::Dropdown* dropdown = dynamic_cast<UICore::Dropdown*>(
        UICore::UIObjectCalls::GetComponent(root.Get(), UICore::Dropdown::StaticClass()).Get());
    ASSERT_NE(dropdown, nullptr);
    dropdown->GetCaptionText()->SetFont(uitexttest::Managed(font));
    dropdown->GetItemText()->SetFont(uitexttest::Managed(font));
    Frame();

    Replay("0.00 finger-down 1 100 15\nframe\n0.10 finger-up 1 100 15\nframe\nframe\n");
    ASSERT_TRUE(dropdown->m_List) << "a tap opens the list";
    ASSERT_EQ(dropdown->m_Rows.size(), 3u);
    for (int i = 0; i < 4; ++i)
        Frame();

    // A tap on the canvas outside the list hits the blocker: the list closes without a choice.
    Replay("0.00 finger-down 1 195 50\nframe\n0.10 finger-up 1 195 50\nframe\n");
    EXPECT_FALSE(dropdown->m_Blocker);
    for (int i = 0; i < 5; ++i)
        Frame();
    EXPECT_FALSE(dropdown->m_List);
    EXPECT_EQ(dropdown->GetValue(), 0);

    // Open again and tap the third row.
    Replay("0.00 finger-down 1 100 15\nframe\n0.10 finger-up 1 100 15\nframe\nframe\n");
    ASSERT_TRUE(dropdown->m_List);
    ASSERT_EQ(dropdown->m_Rows.size(), 3u);
    for (int i = 0; i < 4; ++i)
        Frame();
    QuarnEngine::RectTransform* third = dropdown->m_Rows[2]->m_RectTransform.Get();
    const QuarnEngine::Rect r = third->get_rect();
    const QuarnEngine::Vector3 centre =
        third->TransformPoint(QuarnEngine::Vector3(r.m_XMin + r.m_Width * 0.5f, r.m_YMin + r.m_Height * 0.5f, 0));
    const int x = int(centre.x), y = eventstest::kScreenHeight - int(centre.y);
    const std::string tap = "0.00 finger-down 1 " + std::to_string(x) + " " + std::to_string(y) + "\nframe\n0.10 finger-up 1 " +
                            std::to_string(x) + " " + std::to_string(y) + "\nframe\n";
    Replay(tap);
    EXPECT_EQ(dropdown->GetValue(), 2) << "the third choice at (" << x << ", " << y << ")";
    EXPECT_EQ(dropdown->GetCaptionText()->GetContentUtf8(), "Choice 3");
    for (int i = 0; i < 5; ++i)
        Frame();
    EXPECT_FALSE(dropdown->m_List);
    UICore::UIObjectCalls::DestroyImmediate(root.Get());
}
