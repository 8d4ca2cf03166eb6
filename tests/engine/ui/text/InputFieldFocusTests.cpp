// The input field's focus on this platform (platform code 8: the device keyboard) with a scripted
// keyboard in place of the platform's: a click asks for focus, the next late update opens the
// keyboard, keyboard text is filtered into the value and written back, done ends the edit once,
// cancel restores the value at focus, a line break ends a submit-mode edit; and the caret mesh.
// On a platform without a device keyboard: presses, drags and the scrolling drag outside the
// text, the input method switched through the module's input, and the composition in the label.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "engine/object/GameObject.h"
#include "engine/scripting/ManagedScript.h"
#include "engine/scripting/api/Input.h"
#include "engine/scripting/api/RectTransform.h"
#include "engine/scripting/api/TextGenerator.h"
#include "engine/scripting/api/Transform.h"
#include "engine/ui/canvas/Canvas.h"
#include "engine/ui/canvas/CanvasRenderer.h"
#include "engine/ui/core/VertexHelper.h"
#include "engine/ui/events/EventPayloads.h"
#include "engine/ui/events/EventSystem.h"
#include "engine/ui/events/InputModules.h"
#include "engine/ui/input/InputField.h"
#include "engine/ui/text/UIObjectCalls.h"
#include "engine/ui/text/UIText.h"
#include "platform/managed/Class.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Delegate.h"
#include "platform/managed/Format.h"
#include "platform/managed/Runtime.h"
#include "tests/engine/ui/core/UICoreTestSupport.h"
#include "tests/engine/ui/text/UITextTestSupport.h"

namespace inputfieldfocustests
{
using UICore::InputField;

// The scripted keyboard of the support.
using uitexttest::ScriptedKeyboard;
inline ScriptedKeyboard& Board()
{
    return uitexttest::Board();
}
inline void RegisterScriptedKeyboard()
{
    uitexttest::RegisterScriptedKeyboard();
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
    managed::Image* image = managed::GetOrCreateImage("UITextTests.dll");
    managed::Class* holder = image->FindClass("UITests", "FocusListeners");
    if (holder == nullptr)
    {
        holder = managed::CreateClass(image, "UITests", "FocusListeners");
        holder->parent = managed::Corlib().object;
    }
    managed::Method* method = managed::FindMethod(holder, name, 1);
    if (method == nullptr)
        method = managed::AddMethod(holder, name, function);
    return managed::Delegate::Create(nullptr, method);
}

// The input of the event system's module: records the input method calls, answers a
// composition and touch support.
class RecordingInput : public UIEvents::InputProvider
{
    MANAGED_OBJECT(RecordingInput)
public:
    std::string composition;
    bool touch = false;
    std::vector<int32_t> imeModes;
    int cursorCalls = 0;
    std::string GetCompositionString() override { return composition; }
    void SetImeCompositionMode(int32_t mode) override { imeModes.push_back(mode); }
    void SetCompositionCursorPos(QuarnEngine::Vector2) override { ++cursorCalls; }
    bool IsTouchSupported() override { return touch; }
};
// A module that does nothing each frame; its input is the recording one.
class QuietModule : public UIEvents::InputModuleBase
{
    MANAGED_OBJECT(QuietModule)
public:
    void ProcessFrame() override {}
};

int32_t g_Platform = 0;
int32_t Platform()
{
    return g_Platform;
}

class InputFieldFocusTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { uicoretest::registerExtraNativeClasses = &uitexttest::RegisterUITextNativeClasses; }

    void SetUp() override
    {
        ui = std::make_unique<uicoretest::UIWorld>();
        uitexttest::EnsureTextScripting();
        RegisterScriptedKeyboard();
        static bool registered = [] {
            managed::Image& image = *managed::GetOrCreateImage("UITextTests.dll");
            managed::ClassBuilder<RecordingInput>(image, "UITests", "RecordingInput")
                .Parent(UIEvents::InputProvider::StaticClass());
            managed::ClassBuilder<QuietModule>(image, "UITests", "QuietModule")
                .Parent(UIEvents::InputModuleBase::StaticClass());
            CreateManagedScriptForClass(RecordingInput::StaticClass());
            CreateManagedScriptForClass(QuietModule::StaticClass());
            CreateManagedScriptForClass(InputField::StaticClass());
            CreateManagedScriptForClass(UIEvents::EventSystem::StaticClass());
            return true;
        }();
        (void)registered;
        UICore::GetInputFieldServices() = UICore::InputFieldServices();
        Board() = ScriptedKeyboard();
        Heard().clear();
        font = uitexttest::MakeFont(true, 16);

        systemObject = ui->MakeUIObject("EventSystem");
        system = ui->Add<UIEvents::EventSystem>(systemObject);
        systemObject->Activate();
        root = ui->MakeUIObject("Canvas");
        canvas = ui->AddCanvas(root);
        canvas->SetRenderMode(UI::kScreenSpaceOverlay);
        fieldObject = ui->MakeUIObject("Field", root, true);
        uicoretest::UIWorld::RectOf(fieldObject)->set_sizeDelta(QuarnEngine::Vector2(160, 30));
        GameObject* textObject = ui->MakeUIObject("Label", fieldObject, true);
        uicoretest::UIWorld::RectOf(textObject)->set_sizeDelta(QuarnEngine::Vector2(150, 24));
        text = ui->Add<UICore::Text>(textObject);
        text->SetFont(uitexttest::Managed(font));
        field = ui->Add<InputField>(fieldObject);
        field->SetTextGraphic(text);
        field->GetOnValueChanged()->AddListener(StaticListener(&HearChanged, "HearChanged"));
        field->GetOnEditEnded()->AddListener(StaticListener(&HearEnded, "HearEnded"));
        root->Activate();
        ui->Frame();
    }
    void TearDown() override
    {
        ui.reset();
        managed::CollectGarbage();
        uitexttest::DestroyFont(font);
    }
    void Click()
    {
        managed::Ref<UIEvents::PointerEventInfo> payload = managed::New<UIEvents::PointerEventInfo>(system);
        payload->button = UIEvents::PointerButton::Left;
        field->OnPointerClick(payload.Get());
    }
    // Gives the event system a module whose input is a recording provider (active from the
    // next frame on).
    RecordingInput* AddModule()
    {
        RecordingInput* input = ui->Add<RecordingInput>(systemObject);
        QuietModule* module = ui->Add<QuietModule>(systemObject);
        module->SetInputOverride(input);
        ui->Frame();
        return input;
    }
    // A left-button payload at the screen point of a local point of the text's rect (the
    // overlay canvas draws in screen pixels).
    managed::Ref<UIEvents::PointerEventInfo> PointerAt(QuarnEngine::Vector2 local)
    {
        managed::Ref<UIEvents::PointerEventInfo> payload = managed::New<UIEvents::PointerEventInfo>(system);
        payload->button = UIEvents::PointerButton::Left;
        const QuarnEngine::Vector3 p = text->GetTransform()->TransformPoint(QuarnEngine::Vector3(local.x, local.y, 0));
        payload->position = QuarnEngine::Vector2(p.x, p.y);
        return payload;
    }
    // The local point in the middle of the shown character i (the text's own layout).
    QuarnEngine::Vector2 MiddleOf(int32_t i)
    {
        const QuarnEngine::Rect area = text->GetRectTransform()->get_rect();
        text->GetRenderGenerator()->Populate(text->GetContent().Get(),
                                             text->MakeGenerationSettings(QuarnEngine::Vector2(area.m_Width, area.m_Height)));
        const QuarnEngine::UICharInfo c = text->GetRenderGenerator()->get_characters()->Get(i);
        const float ppu = text->GetPixelsPerUnit();
        return QuarnEngine::Vector2((c.position.x + c.advance * 0.5f) / ppu, c.position.y / ppu - 2);
    }
    std::string HeardText()
    {
        std::string out;
        for (const std::string& s : Heard())
            out += (out.empty() ? "" : " ") + s;
        return out;
    }

    std::unique_ptr<uicoretest::UIWorld> ui;
    TextRendering::Font* font = nullptr;
    UIEvents::EventSystem* system = nullptr;
    GameObject* systemObject = nullptr;
    GameObject* root = nullptr;
    GameObject* fieldObject = nullptr;
    UI::Canvas* canvas = nullptr;
    UICore::Text* text = nullptr;
    InputField* field = nullptr;
};
} // namespace inputfieldfocustests

using inputfieldfocustests::InputFieldFocusTest;
using UICore::InputField;

TEST_F(InputFieldFocusTest, AClickOpensTheKeyboardAndTypedTextIsFilteredIntoTheValue)
{
    ASSERT_TRUE(InputField::DeviceKeyboardSupported()) << "this platform edits through the device keyboard";
    field->SetPreset(UICore::kPresetWholeNumber);
    field->SetValueUtf8("7");
    inputfieldfocustests::Heard().clear();
    Click();
    EXPECT_TRUE(field->m_ActivatePending);
    EXPECT_FALSE(field->IsEditing());
    ui->Frame();
    ASSERT_TRUE(field->IsEditing()) << "the late update takes the focus";
    EXPECT_EQ(inputfieldfocustests::Board().opened, 1);
    EXPECT_EQ(inputfieldfocustests::Board().text, u"7");
    EXPECT_EQ(inputfieldfocustests::Board().type, 4) << "the number pad";
    EXPECT_FALSE(inputfieldfocustests::Board().secure);
    EXPECT_EQ(field->GetCaretPosition(), 1) << "the caret goes to the end";
    EXPECT_TRUE(UIEvents::SameObject(system->GetCurrentSelection().Get(),
                                     UICore::UIObjectCalls::GameObjectOf(field).Get()));

    // The user types "Ab1" after the 7: the letters are refused and the keyboard corrected.
    inputfieldfocustests::Board().text = u"7Ab1";
    ui->Frame();
    EXPECT_EQ(field->GetValueUtf8(), "71");
    EXPECT_EQ(inputfieldfocustests::Board().text, u"71");
    EXPECT_EQ(HeardText(), "changed:71");
    EXPECT_EQ(text->GetContentUtf8(), "71");

    // Done: one edit-ended event, the keyboard closed and forgotten.
    inputfieldfocustests::Board().done = true;
    ui->Frame();
    EXPECT_FALSE(field->IsEditing());
    EXPECT_EQ(HeardText(), "changed:71 ended:71");
    EXPECT_FALSE(inputfieldfocustests::Board().active);
    EXPECT_FALSE(field->m_DeviceKeyboard);
    ui->Frame();
    EXPECT_EQ(inputfieldfocustests::Heard().size(), 2u);
}

TEST_F(InputFieldFocusTest, CancelRestoresTheValueAtFocusAndMaskedFieldsAreSecure)
{
    field->SetPreset(UICore::kPresetMasked);
    field->SetValueUtf8("pin");
    inputfieldfocustests::Heard().clear();
    field->BeginEdit();
    ui->Frame();
    ASSERT_TRUE(field->IsEditing());
    EXPECT_TRUE(inputfieldfocustests::Board().secure);
    EXPECT_FALSE(inputfieldfocustests::Board().autocorrect);
    inputfieldfocustests::Board().text = u"pinxx";
    ui->Frame();
    EXPECT_EQ(field->GetValueUtf8(), "pinxx");
    EXPECT_EQ(text->GetContentUtf8(), "*****");
    inputfieldfocustests::Board().canceled = true;
    inputfieldfocustests::Board().done = true;
    ui->Frame();
    EXPECT_TRUE(field->WasCancelled());
    EXPECT_EQ(field->GetValueUtf8(), "pin");
    EXPECT_EQ(HeardText(), "changed:pinxx changed:pin ended:pin");
}

TEST_F(InputFieldFocusTest, ALineBreakEndsASubmitModeEditAndReadOnlyKeepsItsValue)
{
    field->SetLineMode(UICore::kLineManySubmit);
    field->SetValueUtf8("ab");
    field->BeginEdit();
    ui->Frame();
    ASSERT_TRUE(field->IsEditing());
    EXPECT_TRUE(inputfieldfocustests::Board().multiline);
    inputfieldfocustests::Board().text = u"abc\ndef";
    ui->Frame();
    EXPECT_FALSE(field->IsEditing());
    EXPECT_EQ(field->GetValueUtf8(), "abc");
    EXPECT_EQ(inputfieldfocustests::Board().text, u"abc") << "the keyboard gets the text before the break";

    field->SetReadOnly(true);
    field->BeginEdit();
    ui->Frame();
    ASSERT_TRUE(field->IsEditing());
    inputfieldfocustests::Heard().clear();
    inputfieldfocustests::Board().text = u"changed";
    ui->Frame();
    EXPECT_EQ(inputfieldfocustests::Board().text, u"abc") << "a read-only field writes its value back";
    inputfieldfocustests::Board().done = true;
    ui->Frame();
    EXPECT_EQ(field->GetValueUtf8(), "abc") << "and does not take the keyboard's text when done";
}

TEST_F(InputFieldFocusTest, ARequestWithoutFontOrOnADisabledFieldDoesNothingAndDisablingEndsTheEdit)
{
    field->SetInteractable(false);
    field->BeginEdit();
    EXPECT_FALSE(field->m_ActivatePending);
    field->SetInteractable(true);
    // Submitting an idle field starts editing at the next late update.
    field->OnSubmit(nullptr);
    EXPECT_TRUE(field->m_ActivatePending);
    ui->Frame();
    ASSERT_TRUE(field->IsEditing());
    inputfieldfocustests::Heard().clear();
    UICore::UIObjectCalls::SetEnabled(field, false);
    EXPECT_FALSE(field->IsEditing());
    EXPECT_EQ(HeardText(), "ended:");
}

TEST_F(InputFieldFocusTest, TheCaretObjectDrawsTheCaretAndOneRectanglePerSelectedLine)
{
    // Hidden device input: the field draws its own caret.
    field->SetHideDeviceInput(true);
    field->SetValueUtf8("hello");
    field->SetCaretThickness(2);
    field->BeginEdit();
    ui->Frame();
    ASSERT_TRUE(field->IsEditing());
    UICore::CanvasRebuildRegistry::GetInstance()->RunUpdate();
    ASSERT_TRUE(field->m_CaretRenderer) << "the caret object is made in the rebuild";
    ASSERT_TRUE(field->m_CaretRect);
    managed::Ref<managed::String> caretName =
        UICore::UIObjectCalls::GetName(UICore::UIObjectCalls::GameObjectOf(field->m_CaretRect.Get()).Get());
    EXPECT_EQ(managed::Utf8Of(managed::ViewOf(caretName.Get())), "Field Input Caret");
    EXPECT_EQ(field->m_CaretRect->get_sizeDelta().x, 150.0f) << "on the text's rect";

    managed::Ref<UICore::VertexHelper> vh = managed::New<UICore::VertexHelper>();
    field->m_CaretShown = true;
    field->BuildCaretQuad(vh.Get(), QuarnEngine::Vector2(0, 0));
    ASSERT_EQ(vh->GetVertexCount(), 4);
    QuarnEngine::UIVertex a, b;
    vh->ReadVertex(a, 0);
    vh->ReadVertex(b, 1);
    EXPECT_NEAR(b.position.x - a.position.x, 2.0f, 1e-4f) << "the caret's thickness";
    EXPECT_EQ(a.color.r, 255) << "the text's colour as the caret tint";

    // A selection over three lines of a wrapping field gives three rectangles.
    field->EndEdit();
    field->SetLineMode(UICore::kLineManyNewline);
    text->GetRectTransform()->set_sizeDelta(QuarnEngine::Vector2(150, 100));
    field->SetValueUtf8("one\ntwo\nthree");
    field->BeginEdit();
    ui->Frame();
    field->SetSelectionAnchor(1);
    field->SetSelectionFocus(12);
    field->RefreshLabel();
    text->GetRenderGenerator()->Populate(text->GetContent().Get(),
        text->MakeGenerationSettings(QuarnEngine::Vector2(150, 100)));
    ASSERT_EQ(text->GetRenderGenerator()->get_lineCount(), 3);
    managed::Ref<UICore::VertexHelper> selection = managed::New<UICore::VertexHelper>();
    field->BuildSelectionQuads(selection.Get(), QuarnEngine::Vector2(0, 0));
    EXPECT_EQ(selection->GetVertexCount(), 12);
    EXPECT_EQ(selection->GetIndexCount(), 18);

    // Not editing: the caret mesh is emptied.
    field->EndEdit();
    EXPECT_FALSE(field->IsEditing());
}

TEST_F(InputFieldFocusTest, TheCaretBlinksOnUnscaledTime)
{
    field->SetValueUtf8("x");
    field->SetBlinkRate(4);
    field->BeginEdit();
    ui->Frame(0.01);
    ASSERT_TRUE(field->IsEditing());
    ASSERT_TRUE(field->m_BlinkRoutine);
    // Period 0.25 s: on for the first 0.125 s of each cycle.
    field->m_BlinkStart = 0;
    int32_t state = 1;
    bool seenOff = false, seenOn = false;
    for (int i = 0; i < 8; ++i)
    {
        ui->Frame(0.0625);
        field->BlinkStep(state);
        seenOff = seenOff || !field->m_CaretShown;
        seenOn = seenOn || field->m_CaretShown;
    }
    EXPECT_TRUE(seenOff);
    EXPECT_TRUE(seenOn);
    field->SetBlinkRate(0);
    field->ShowCaret();
    EXPECT_TRUE(field->m_CaretShown) << "a steady caret";
}

TEST_F(InputFieldFocusTest, WithoutAModuleTouchCountsAsAbsentAndTheInputMethodIsLeftAlone)
{
    // The event system has no module: no input provider. The keyboard opens all the same and
    // the hide-input switch is not touched.
    field->SetHideDeviceInput(true);
    field->SetValueUtf8("ab");
    field->BeginEdit();
    ui->Frame();
    ASSERT_TRUE(field->IsEditing());
    EXPECT_EQ(field->GetInputProvider(), nullptr);
    EXPECT_EQ(inputfieldfocustests::Board().opened, 1);
    EXPECT_FALSE(inputfieldfocustests::Board().hideInput) << "no provider: touch support counts as absent";
    field->EndEdit();
    EXPECT_FALSE(field->IsEditing());

    // With a module whose input reports touch support, the switch is passed on.
    inputfieldfocustests::RecordingInput* input = AddModule();
    input->touch = true;
    ASSERT_EQ(field->GetInputProvider(), input);
    field->BeginEdit();
    ui->Frame();
    ASSERT_TRUE(field->IsEditing());
    EXPECT_TRUE(inputfieldfocustests::Board().hideInput);
    EXPECT_EQ(inputfieldfocustests::Board().opened, 2);
    field->EndEdit();
    EXPECT_EQ(input->imeModes, std::vector<int32_t>({0})) << "the device keyboard path only resets the input method";
}

TEST_F(InputFieldFocusTest, InPlaceThePressThatFocusesSelectsAllALaterPressPlacesTheCaretAndDragsMoveTheFocus)
{
    // A platform without a device keyboard: keys arrive as events and the field edits in place.
    inputfieldfocustests::g_Platform = 0;
    UICore::GetInputFieldServices().platformCode = &inputfieldfocustests::Platform;
    ASSERT_TRUE(InputField::EditsInPlace());
    field->SetValueUtf8("abcdef");
    inputfieldfocustests::Heard().clear();

    // Without a module the focus is taken and given up all the same.
    field->BeginEdit();
    ui->Frame();
    ASSERT_TRUE(field->IsEditing());
    EXPECT_EQ(inputfieldfocustests::Board().opened, 0);
    EXPECT_EQ(field->GetSelectionAnchor(), 6) << "the whole value is selected, the focus at its start";
    EXPECT_EQ(field->GetSelectionFocus(), 0);
    field->EndEdit();
    EXPECT_FALSE(field->IsEditing());
    EXPECT_EQ(HeardText(), "ended:abcdef");

    // With a module: the tap that gives the focus keeps the whole-value selection and turns the
    // input method on. (The field stays the selection after the edit, so the click asks.)
    inputfieldfocustests::RecordingInput* input = AddModule();
    const QuarnEngine::Vector2 second = MiddleOf(1);
    managed::Ref<UIEvents::PointerEventInfo> press = PointerAt(second);
    field->OnPointerDown(press.Get());
    EXPECT_TRUE(press->IsUsed());
    EXPECT_FALSE(field->IsEditing());
    field->OnPointerClick(press.Get());
    EXPECT_TRUE(UIEvents::SameObject(system->GetCurrentSelection().Get(), UICore::UIObjectCalls::GameObjectOf(field).Get()));
    ui->Frame();
    ASSERT_TRUE(field->IsEditing());
    EXPECT_EQ(input->imeModes, std::vector<int32_t>({1}));
    EXPECT_EQ(field->GetSelectionAnchor(), 6);
    EXPECT_EQ(field->GetSelectionFocus(), 0);

    // A press while editing puts the caret at the character under the pointer: the right half
    // of "b" is after it.
    const QuarnEngine::Vector2 rightOfB(second.x + 1, second.y);
    field->OnPointerDown(PointerAt(rightOfB).Get());
    EXPECT_EQ(field->GetSelectionAnchor(), 2);
    EXPECT_EQ(field->GetSelectionFocus(), 2);

    // A drag inside the text moves only the focus end.
    managed::Ref<UIEvents::PointerEventInfo> drag = PointerAt(MiddleOf(4));
    field->OnBeginDrag(drag.Get());
    EXPECT_TRUE(field->m_DragActive);
    drag->position.x += 1;
    field->OnDrag(drag.Get());
    EXPECT_EQ(field->GetSelectionAnchor(), 2);
    EXPECT_EQ(field->GetSelectionFocus(), 5);
    EXPECT_FALSE(field->m_DragOutside);
    EXPECT_FALSE(field->m_DragRoutine) << "inside the text nothing scrolls";
    field->OnEndDrag(drag.Get());
    EXPECT_FALSE(field->m_DragActive);

    // A right-button press is not a text press.
    managed::Ref<UIEvents::PointerEventInfo> right = PointerAt(MiddleOf(0));
    right->button = UIEvents::PointerButton::Right;
    field->OnPointerDown(right.Get());
    EXPECT_EQ(field->GetSelectionFocus(), 5);
    EXPECT_FALSE(right->IsUsed());

    inputfieldfocustests::Heard().clear();
    field->EndEdit();
    EXPECT_EQ(input->imeModes, std::vector<int32_t>({1, 0})) << "the end of the edit turns the input method off";
    EXPECT_EQ(HeardText(), "ended:abcdef");
}

TEST_F(InputFieldFocusTest, ADragOutsideAOneLineFieldExtendsTheSelectionStepByStepUntilItComesBack)
{
    inputfieldfocustests::g_Platform = 0;
    UICore::GetInputFieldServices().platformCode = &inputfieldfocustests::Platform;
    AddModule();
    // Wider than the 150-unit rect: the window shows the head while the caret is at the start.
    const std::string value = "abcdefghijklmnopqrstuvwxyz0123456789";
    field->SetValueUtf8(value.c_str());
    field->BeginEdit();
    ui->Frame();
    ASSERT_TRUE(field->IsEditing());
    // The caret at the start shows the head; a press in the right half of "a" puts it after it.
    field->SetCaretPosition(0);
    field->RefreshLabel();
    const QuarnEngine::Vector2 a = MiddleOf(0);
    field->OnPointerDown(PointerAt(QuarnEngine::Vector2(a.x + 1, a.y)).Get());
    ASSERT_EQ(field->GetSelectionFocus(), 1);
    ASSERT_EQ(field->m_WindowStart, 0);
    const int32_t shown = field->m_WindowEnd;
    ASSERT_LT(shown, int32_t(value.size())) << "the value must be wider than the rect";

    // Dragged past the right edge: the focus goes to the end of the window and the scrolling
    // routine starts, stepping one character right at once.
    const QuarnEngine::Rect area = text->GetRectTransform()->get_rect();
    managed::Ref<UIEvents::PointerEventInfo> drag = PointerAt(QuarnEngine::Vector2(area.m_XMin + area.m_Width + 30, 0));
    field->OnBeginDrag(drag.Get());
    field->OnDrag(drag.Get());
    EXPECT_TRUE(field->m_DragOutside);
    ASSERT_TRUE(field->m_DragRoutine);
    EXPECT_TRUE(drag->IsUsed());
    EXPECT_EQ(field->GetSelectionAnchor(), 1);
    const int32_t first = field->GetSelectionFocus();
    EXPECT_GE(first, shown) << "at least the end of the window";

    // Each step moves the focus one character on and waits 0.05 s of real time.
    float wait = 0;
    ASSERT_TRUE(field->DragScrollStep(drag.Get(), wait));
    EXPECT_FLOAT_EQ(wait, 0.05f);
    EXPECT_EQ(field->GetSelectionFocus(), first + 1);
    ASSERT_TRUE(field->DragScrollStep(drag.Get(), wait));
    EXPECT_EQ(field->GetSelectionFocus(), first + 2);
    EXPECT_EQ(field->GetSelectionAnchor(), 1);
    EXPECT_GT(field->m_WindowStart, 0) << "the window follows the focus";

    // Back inside: the routine ends at its next step and forgets itself.
    drag->position = PointerAt(MiddleOf(2))->position;
    field->OnDrag(drag.Get());
    EXPECT_FALSE(field->m_DragOutside);
    EXPECT_FALSE(field->DragScrollStep(drag.Get(), wait));
    EXPECT_FALSE(field->m_DragRoutine);

    // A several-line field steps by lines, every 0.1 s.
    field->EndEdit();
    field->SetLineMode(UICore::kLineManyNewline);
    text->GetRectTransform()->set_sizeDelta(QuarnEngine::Vector2(150, 40));
    field->SetValueUtf8("one\ntwo\nthree\nfour\nfive");
    field->BeginEdit();
    ui->Frame();
    ASSERT_TRUE(field->IsEditing());
    field->SetCaretPosition(0);
    field->RefreshLabel();
    const QuarnEngine::Vector2 o = MiddleOf(0);
    field->OnPointerDown(PointerAt(QuarnEngine::Vector2(o.x + 1, o.y)).Get());
    const int32_t anchor = field->GetSelectionAnchor();
    managed::Ref<UIEvents::PointerEventInfo> below = PointerAt(QuarnEngine::Vector2(0, -200));
    field->OnBeginDrag(below.Get());
    field->OnDrag(below.Get());
    ASSERT_TRUE(field->m_DragOutside);
    const int32_t before = field->GetSelectionFocus();
    ASSERT_TRUE(field->DragScrollStep(below.Get(), wait));
    EXPECT_FLOAT_EQ(wait, 0.1f);
    EXPECT_GT(field->GetSelectionFocus(), before) << "one line further down";
    EXPECT_EQ(field->GetSelectionAnchor(), anchor);
    field->OnEndDrag(below.Get());
    EXPECT_FALSE(field->DragScrollStep(below.Get(), wait));
}

TEST_F(InputFieldFocusTest, TheCompositionJoinsTheLabelAtTheAnchorMaskedAndHidesTheHint)
{
    inputfieldfocustests::g_Platform = 0;
    UICore::GetInputFieldServices().platformCode = &inputfieldfocustests::Platform;
    inputfieldfocustests::RecordingInput* input = AddModule();
    GameObject* hintObject = ui->MakeUIObject("Hint", fieldObject, true);
    UICore::Text* hint = ui->Add<UICore::Text>(hintObject);
    field->SetHintGraphic(hint);
    field->SetValueUtf8("");
    field->BeginEdit();
    ui->Frame();
    ASSERT_TRUE(field->IsEditing());
    EXPECT_TRUE(UICore::UIObjectCalls::GetEnabled(hint));

    // A composition started on an empty value: the hint goes away at once.
    input->composition = "ka";
    field->RefreshLabel();
    EXPECT_EQ(text->GetContentUtf8(), "ka");
    EXPECT_FALSE(UICore::UIObjectCalls::GetEnabled(hint));
    EXPECT_EQ(field->GetValueUtf8(), "") << "the composition is not part of the value";

    // It is shown at the anchor, inside the value; masked, one mask character each.
    input->composition.clear();
    field->SetValueUtf8("abcd");
    field->SetSelectionAnchor(2);
    field->SetSelectionFocus(2);
    input->composition = "xyz";
    field->RefreshLabel();
    EXPECT_EQ(text->GetContentUtf8(), "abxyzcd");
    field->SetInputKind(UICore::kInputMasked);
    input->composition = "xyz";
    field->RefreshLabel();
    EXPECT_EQ(text->GetContentUtf8(), "*******");

    // The caret mesh tells the input method where to put its candidates.
    input->composition.clear();
    field->RefreshLabel();
    UICore::CanvasRebuildRegistry::GetInstance()->RunUpdate();
    ui->Frame();
    UICore::CanvasRebuildRegistry::GetInstance()->RunUpdate();
    EXPECT_GT(input->cursorCalls, 0);
}
