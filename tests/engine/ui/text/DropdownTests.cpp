// The drop-down on the UI core world: options and caption, value clamping and its event, the
// template checks (and their re-check after a new template), the list cloned from the template
// with its rows, canvas, sorting and blocker, choosing a row, and closing — through test toggles
// and buttons filled into the drop-down's control hooks.
#include <gtest/gtest.h>
#include <limits>
#include <string>
#include <vector>
#include "engine/object/GameObject.h"
#include "engine/scripting/ManagedScript.h"
#include "engine/scripting/api/ObjectIdentity.h"
#include "engine/scripting/api/RectTransform.h"
#include "engine/ui/canvas/Canvas.h"
#include "engine/ui/canvas/CanvasGroup.h"
#include "engine/scripting/api/ModuleClasses.h"
#include "engine/ui/canvas/bindings/CanvasClasses.h"
#include "engine/ui/events/Raycasters.h"
#include "engine/ui/images/UIImages.h"
#include "engine/ui/input/Dropdown.h"
#include "engine/ui/text/UIObjectCalls.h"
#include "engine/ui/text/UIText.h"
#include "engine/ui/text/UITextRegistration.h"
#include "platform/managed/Class.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Delegate.h"
#include "platform/managed/Format.h"
#include "platform/managed/Runtime.h"
#include "tests/engine/scripting/behaviour/BehaviourTestSupport.h"
#include "tests/engine/ui/core/UICoreTestSupport.h"
#include "tests/engine/ui/text/UITextTestSupport.h"
#include "tests/support/ResidentMemory.h"

namespace dropdowntests
{
using UICore::Dropdown;

// A toggle: its value and listeners taking a bool.
class TestToggle : public UICore::UIComponentBase
{
    MANAGED_OBJECT(TestToggle)
public:
    void SetIsOn(bool value)
    {
        m_IsOn = value;
        if (!m_Listeners)
            return;
        void* args[1] = {&value};
        managed::Ref<managed::Exception> error;
        m_Listeners->Invoke(args, error);
    }
    // Destroyed, it lets its links go, as the controls' selectables do (linked rows name each
    // other both ways).
    void OnDestroy() override
    {
        m_Up = nullptr;
        m_Down = nullptr;
    }
    bool m_IsOn = false;
    managed::Ref<managed::Delegate> m_Listeners;
    managed::Ref<managed::Object> m_Up, m_Down;
};

class TestButton : public UICore::UIComponentBase
{
    MANAGED_OBJECT(TestButton)
public:
    void Click()
    {
        managed::Ref<managed::Exception> error;
        if (m_Listeners)
            m_Listeners->Invoke(nullptr, error);
    }
    managed::Ref<managed::Delegate> m_Listeners;
};

managed::Class* ToggleClass()
{
    return TestToggle::StaticClass();
}
managed::Class* ButtonClass()
{
    return TestButton::StaticClass();
}
bool GetIsOn(managed::Object* t)
{
    return static_cast<TestToggle*>(t)->m_IsOn;
}
void SetIsOn(managed::Object* t, bool on)
{
    static_cast<TestToggle*>(t)->SetIsOn(on);
}
void AddValueListener(managed::Object* t, managed::Delegate* d)
{
    TestToggle* toggle = static_cast<TestToggle*>(t);
    toggle->m_Listeners = managed::Delegate::Combine(toggle->m_Listeners, managed::Ref<managed::Delegate>(d));
}
void LinkNavigation(managed::Object* previous, managed::Object* next)
{
    static_cast<TestToggle*>(previous)->m_Down = next;
    static_cast<TestToggle*>(next)->m_Up = previous;
}
void AddClickListener(managed::Object* b, managed::Delegate* d)
{
    TestButton* button = static_cast<TestButton*>(b);
    button->m_Listeners = managed::Delegate::Combine(button->m_Listeners, managed::Ref<managed::Delegate>(d));
}

std::vector<int32_t>& Values()
{
    static std::vector<int32_t> values;
    return values;
}
void HearValue(int32_t value)
{
    Values().push_back(value);
}

class DropdownTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { uicoretest::registerExtraNativeClasses = &uitexttest::RegisterUITextNativeClasses; }

    void SetUp() override
    {
        ui = std::make_unique<uicoretest::UIWorld>();
        uitexttest::EnsureTextScripting();
        static bool registered = [] {
            managed::Image& image = *managed::GetOrCreateImage("UITextTests.dll");
            managed::ClassBuilder<TestToggle>(image, "UITests", "TestToggle")
                .Parent(UICore::UIComponentBase::StaticClass())
                .Field("m_IsOn", &TestToggle::m_IsOn, managed::kFieldPublic);
            managed::ClassBuilder<TestButton>(image, "UITests", "TestButton").Parent(UICore::UIComponentBase::StaticClass());
            for (managed::Class* klass : {Dropdown::StaticClass(), UICore::DropdownRow::StaticClass(), TestToggle::StaticClass(),
                                          TestButton::StaticClass(), UIEvents::GraphicRaycaster::StaticClass(),
                                          UICore::Image::StaticClass()})
                CreateManagedScriptForClass(klass);
            managed::Class* holder = managed::CreateClass(&image, "UITests", "DropdownListeners");
            holder->parent = managed::Corlib().object;
            managed::AddMethod(holder, "HearValue", &HearValue);
            return true;
        }();
        (void)registered;
        UICore::DropdownControlHooks& hooks = UICore::GetDropdownControlHooks();
        savedHooks = hooks;
        hooks.toggleClass = &ToggleClass;
        hooks.getIsOn = &GetIsOn;
        hooks.setIsOn = &SetIsOn;
        hooks.addValueListener = &AddValueListener;
        hooks.linkNavigation = &LinkNavigation;
        hooks.buttonClass = &ButtonClass;
        hooks.addClickListener = &AddClickListener;
        Values().clear();
        font = uitexttest::MakeFont(true, 16);

        root = ui->MakeUIObject("Canvas");
        canvas = ui->AddCanvas(root);
        canvas->SetRenderMode(UI::kScreenSpaceOverlay);
        uicoretest::UIWorld::RectOf(root)->set_sizeDelta(QuarnEngine::Vector2(400, 400));
        GameObject* dropdownObject = ui->MakeUIObject("Dropdown", root, true);
        uicoretest::UIWorld::RectOf(dropdownObject)->set_sizeDelta(QuarnEngine::Vector2(160, 30));
        GameObject* captionObject = ui->MakeUIObject("Label", dropdownObject, true);
        caption = ui->Add<UICore::Text>(captionObject);
        caption->SetFont(uitexttest::Managed(font));
        dropdown = ui->Add<Dropdown>(dropdownObject);
        managed::Image* image = managed::GetOrCreateImage("UITextTests.dll");
        managed::Method* hear = managed::FindMethod(image->FindClass("UITests", "DropdownListeners"), "HearValue", 1);
        dropdown->GetOnValueChanged()->AddListener(managed::Delegate::Create(nullptr, hear));
        dropdown->SetCaptionText(caption);
    }
    void TearDown() override
    {
        UICore::GetDropdownControlHooks() = savedHooks;
        ui.reset();
        managed::CollectGarbage();
        uitexttest::DestroyFont(font);
    }
    // Template (100 x 90) > Content (top-stretched) > Item (20 high, toggle) > Item Label (text).
    void MakeTemplate()
    {
        GameObject* dropdownObject = ui->objects[1];
        GameObject* templ = ui->MakeUIObject("Template", dropdownObject, true);
        QuarnEngine::RectTransform* t = uicoretest::UIWorld::RectOf(templ);
        t->set_anchorMin(QuarnEngine::Vector2(0, 0));
        t->set_anchorMax(QuarnEngine::Vector2(1, 0));
        t->set_pivot(QuarnEngine::Vector2(0.5f, 1));
        t->set_anchoredPosition(QuarnEngine::Vector2(0, 2));
        t->set_sizeDelta(QuarnEngine::Vector2(0, 150));
        GameObject* content = ui->MakeUIObject("Content", templ);
        QuarnEngine::RectTransform* c = uicoretest::UIWorld::RectOf(content);
        c->set_anchorMin(QuarnEngine::Vector2(0, 1));
        c->set_anchorMax(QuarnEngine::Vector2(1, 1));
        c->set_pivot(QuarnEngine::Vector2(0.5f, 1));
        c->set_anchoredPosition(QuarnEngine::Vector2(0, 0));
        c->set_sizeDelta(QuarnEngine::Vector2(0, 28));
        GameObject* item = ui->MakeUIObject("Item", content);
        QuarnEngine::RectTransform* i = uicoretest::UIWorld::RectOf(item);
        i->set_anchorMin(QuarnEngine::Vector2(0, 0.5f));
        i->set_anchorMax(QuarnEngine::Vector2(1, 0.5f));
        i->set_sizeDelta(QuarnEngine::Vector2(0, 20));
        i->set_anchoredPosition(QuarnEngine::Vector2(0, 0));
        ui->Add<TestToggle>(item);
        GameObject* label = ui->MakeUIObject("Item Label", item, true);
        itemText = ui->Add<UICore::Text>(label);
        itemText->SetFont(uitexttest::Managed(font));
        templateRect = t;
        dropdown->SetTemplate(t);
        dropdown->SetItemText(itemText);
    }

    // A script opening and closing the list of 100 options from its Update, through the calls
    // the Lua wrappers reach: open on frames 0, 5, 10 ..., close on the next, the fade out (0.15 s)
    // over the ones after. `frame` is the frame about to run; `opened` counts the opens.
    void OpenAndCloseFromAScript(const int& frame, int& opened)
    {
        MakeTemplate();
        uitexttest::RegisterFrameScript();
        ui->Add<uitexttest::FrameScript>(ui->MakeUIObject("Script", root));
        root->Activate();
        std::vector<std::string> options;
        for (int i = 0; i < 100; ++i)
            options.push_back("option " + std::to_string(i));
        dropdown->AddTextOptions(options);
        typedef void (*Call)(managed::Object*);
        Call show =
            reinterpret_cast<Call>(const_cast<void*>(managed::FindInternalCall("QuarnEngine.UI.Dropdown::Show")));
        Call hide =
            reinterpret_cast<Call>(const_cast<void*>(managed::FindInternalCall("QuarnEngine.UI.Dropdown::Hide")));
        if (show == nullptr || hide == nullptr)
        {
            UICore::RegisterUITextCalls();
            show =
                reinterpret_cast<Call>(const_cast<void*>(managed::FindInternalCall("QuarnEngine.UI.Dropdown::Show")));
            hide =
                reinterpret_cast<Call>(const_cast<void*>(managed::FindInternalCall("QuarnEngine.UI.Dropdown::Hide")));
        }
        ASSERT_NE(show, nullptr);
        ASSERT_NE(hide, nullptr);
        uitexttest::FrameScript::onUpdate = [this, &frame, &opened, show, hide]
        {
            if (frame % 5 == 0)
            {
                show(dropdown);
                opened += dropdown->m_List ? 1 : 0;
            }
            else if (frame % 5 == 1)
                hide(dropdown);
        };
    }

    std::unique_ptr<uicoretest::UIWorld> ui;
    UICore::DropdownControlHooks savedHooks;
    TextRendering::Font* font = nullptr;
    GameObject* root = nullptr;
    UI::Canvas* canvas = nullptr;
    UICore::Text* caption = nullptr;
    UICore::Text* itemText = nullptr;
    QuarnEngine::RectTransform* templateRect = nullptr;
    Dropdown* dropdown = nullptr;
};

std::string NameOf(QuarnEngine::Object* o)
{
    managed::Ref<managed::String> name = UICore::UIObjectCalls::GetName(o);
    return name ? managed::Utf8Of(managed::ViewOf(name.Get())) : std::string();
}
} // namespace dropdowntests

using dropdowntests::DropdownTest;

TEST_F(DropdownTest, OptionsCaptionAndValue)
{
    root->Activate();
    dropdown->AddTextOptions({"A", "B", "C"});
    EXPECT_EQ(caption->GetContentUtf8(), "A");
    dropdown->SetValue(1);
    EXPECT_EQ(caption->GetContentUtf8(), "B");
    dropdown->SetValue(7);
    EXPECT_EQ(dropdown->GetValue(), 2) << "clamped";
    dropdown->SetValue(2);
    EXPECT_EQ(dropdowntests::Values(), (std::vector<int32_t>{1, 2})) << "no event for the same value";
    dropdown->ClearOptions();
    EXPECT_EQ(dropdown->GetValue(), 2) << "clearing keeps the value";
    EXPECT_EQ(caption->GetContentUtf8(), "");
    dropdown->SetValue(0);
    EXPECT_EQ(dropdown->GetValue(), 2) << "no options: ignored";
}

TEST_F(DropdownTest, AMissingOrInvalidTemplateLogsAndTheListStaysClosed)
{
    root->Activate();
    dropdown->AddTextOptions({"A"});
    behaviourtest::Logged().clear();
    dropdown->Show();
    EXPECT_FALSE(dropdown->m_List);
    ASSERT_EQ(behaviourtest::Logged().size(), 1u);
    // A template without a toggle item.
    GameObject* templ = ui->MakeUIObject("Bare", ui->objects[1], true);
    dropdown->SetTemplate(uicoretest::UIWorld::RectOf(templ));
    dropdown->Show();
    EXPECT_FALSE(dropdown->m_List);
    EXPECT_FALSE(dropdown->m_TemplateValid);
    EXPECT_EQ(behaviourtest::Logged().size(), 2u);
    // A valid one opens; a template set afterwards is checked again.
    MakeTemplate();
    dropdown->Show();
    ASSERT_TRUE(dropdown->m_List);
    EXPECT_TRUE(dropdown->m_TemplateValid);
    dropdown->Hide();
    ui->Frame(0.5);
    EXPECT_FALSE(dropdown->m_List);
    dropdown->SetTemplate(uicoretest::UIWorld::RectOf(templ));
    EXPECT_FALSE(dropdown->m_TemplateValid);
    dropdown->Show();
    EXPECT_FALSE(dropdown->m_List) << "the new, invalid template is refused";
}

TEST_F(DropdownTest, TheListHasOneRowPerOptionAboveEverythingAndAChoiceClosesIt)
{
    MakeTemplate();
    root->Activate();
    dropdown->AddTextOptions({"A", "B", "C"});
    dropdown->SetValue(1);
    dropdowntests::Values().clear();
    dropdown->Show();
    ASSERT_TRUE(dropdown->m_List);
    EXPECT_EQ(dropdowntests::NameOf(dropdown->m_List.Get()), "Dropdown List");
    ASSERT_EQ(dropdown->m_Rows.size(), 3u);
    const char* names[3] = {"Item 0: A", "Item 1: B", "Item 2: C"};
    float lastY = 1e9f;
    for (size_t i = 0; i < 3; ++i)
    {
        UICore::DropdownRow* row = dropdown->m_Rows[i].Get();
        EXPECT_EQ(dropdowntests::NameOf(UICore::UIObjectCalls::GameObjectOf(row).Get()), names[i]);
        EXPECT_EQ(row->m_Text->GetContentUtf8(), std::string(1, char('A' + i)));
        EXPECT_EQ(static_cast<dropdowntests::TestToggle*>(row->m_Toggle.Get())->m_IsOn, i == 1);
        const float y = row->m_RectTransform->get_anchoredPosition().y;
        EXPECT_LT(y, lastY) << "top to bottom";
        lastY = y;
        EXPECT_EQ(row->m_RectTransform->get_sizeDelta().y, 20.0f);
    }
    auto* first = static_cast<dropdowntests::TestToggle*>(dropdown->m_Rows[0]->m_Toggle.Get());
    auto* second = static_cast<dropdowntests::TestToggle*>(dropdown->m_Rows[1]->m_Toggle.Get());
    EXPECT_EQ(first->m_Down.Get(), second) << "navigation links the rows";
    EXPECT_EQ(second->m_Up.Get(), first);
    // The list draws through its own canvas; the blocker covers the canvas just below it.
    managed::Ref<managed::Object> listCanvas =
        UICore::UIObjectCalls::GetComponent(dropdown->m_List.Get(), QuarnEngine::Canvas::StaticClass());
    ASSERT_TRUE(listCanvas);
    UI::Canvas* nativeList = static_cast<UI::Canvas*>(QuarnEngine::ObjectIdentity::GetCachedPtr(
        static_cast<QuarnEngine::Object*>(listCanvas.Get())));
    EXPECT_EQ(nativeList->GetSortingOrder(), 30000);
    ASSERT_TRUE(dropdown->m_Blocker);
    managed::Ref<managed::Object> blockerCanvas =
        UICore::UIObjectCalls::GetComponent(dropdown->m_Blocker.Get(), QuarnEngine::Canvas::StaticClass());
    UI::Canvas* nativeBlocker = static_cast<UI::Canvas*>(QuarnEngine::ObjectIdentity::GetCachedPtr(
        static_cast<QuarnEngine::Object*>(blockerCanvas.Get())));
    EXPECT_EQ(nativeBlocker->GetSortingOrder(), 29999);
    // The template is tall (150) but the content holds three rows: the list shrinks.
    QuarnEngine::RectTransform* listRect = dynamic_cast<QuarnEngine::RectTransform*>(
        UICore::UIObjectCalls::TransformOf(dropdown->m_List.Get()).Get());
    EXPECT_LT(listRect->get_rect().m_Height, 150.0f);
    // A second Show while open does nothing.
    managed::Ref<QuarnEngine::GameObject> list = dropdown->m_List;
    dropdown->Show();
    EXPECT_EQ(dropdown->m_List.Get(), list.Get());

    // Choosing C: the value changes, the blocker goes at once, the list after the fade.
    auto* third = static_cast<dropdowntests::TestToggle*>(dropdown->m_Rows[2]->m_Toggle.Get());
    third->SetIsOn(true);
    EXPECT_EQ(dropdown->GetValue(), 2);
    EXPECT_EQ(dropdowntests::Values(), (std::vector<int32_t>{2}));
    EXPECT_FALSE(dropdown->m_Blocker);
    EXPECT_TRUE(dropdown->m_List) << "still fading";
    dropdown->Show();
    EXPECT_EQ(dropdown->m_List.Get(), list.Get()) << "no Show while closing";
    for (int i = 0; i < 5; ++i)
        ui->Frame(0.1);
    EXPECT_FALSE(dropdown->m_List);
    EXPECT_FALSE(UICore::UIObjectCalls::IsAlive(list.Get()));
    EXPECT_EQ(caption->GetContentUtf8(), "C");
}

TEST_F(DropdownTest, TheBlockerClosesTheListAndHidingAnInactiveDropdownDestroysItAtOnce)
{
    MakeTemplate();
    root->Activate();
    dropdown->AddTextOptions({"A", "B"});
    dropdown->Show();
    ASSERT_TRUE(dropdown->m_Blocker);
    managed::Ref<managed::Object> button =
        UICore::UIObjectCalls::GetComponent(dropdown->m_Blocker.Get(), dropdowntests::TestButton::StaticClass());
    ASSERT_TRUE(button);
    static_cast<dropdowntests::TestButton*>(button.Get())->Click();
    EXPECT_FALSE(dropdown->m_Blocker);
    EXPECT_TRUE(dropdowntests::Values().empty());
    for (int i = 0; i < 5; ++i)
        ui->Frame(0.1);
    EXPECT_FALSE(dropdown->m_List);

    // Hidden while inactive: no coroutine can run, so the list goes at once and the next Show
    // (once active again) opens a new one.
    dropdown->Show();
    ASSERT_TRUE(dropdown->m_List);
    managed::Ref<QuarnEngine::GameObject> list = dropdown->m_List;
    UICore::UIObjectCalls::SetEnabled(dropdown, false);
    dropdown->Hide();
    EXPECT_FALSE(dropdown->m_List);
    UICore::UIObjectCalls::SetEnabled(dropdown, true);
    ui->Frame(0.1);
    dropdown->Show();
    EXPECT_TRUE(dropdown->m_List);
}

TEST_F(DropdownTest, AListThatWouldLeaveTheCanvasAtTheBottomOpensUpwards)
{
    MakeTemplate();
    root->Activate();
    dropdown->AddTextOptions({"A", "B", "C"});
    ui->Frame();
    QuarnEngine::RectTransform* canvasRect = uicoretest::UIWorld::RectOf(root);
    const QuarnEngine::Rect bounds = canvasRect->get_rect();
    // Near the top the list fits below the control: no flip.
    QuarnEngine::RectTransform* control = uicoretest::UIWorld::RectOf(ui->objects[1]);
    control->set_anchoredPosition(QuarnEngine::Vector2(0, bounds.m_Height * 0.5f - 20));
    dropdown->Show();
    ASSERT_TRUE(dropdown->m_List);
    QuarnEngine::RectTransform* listRect = dynamic_cast<QuarnEngine::RectTransform*>(
        UICore::UIObjectCalls::TransformOf(dropdown->m_List.Get()).Get());
    EXPECT_EQ(listRect->get_pivot().y, 1.0f) << "hangs below the control";
    dropdown->Hide();
    for (int i = 0; i < 5; ++i)
        ui->Frame(0.1);
    ASSERT_FALSE(dropdown->m_List);
    // At the bottom edge it would leave the canvas: flipped on y, it opens upwards.
    control->set_anchoredPosition(QuarnEngine::Vector2(0, -bounds.m_Height * 0.5f + 20));
    dropdown->Show();
    ASSERT_TRUE(dropdown->m_List);
    listRect = dynamic_cast<QuarnEngine::RectTransform*>(UICore::UIObjectCalls::TransformOf(dropdown->m_List.Get()).Get());
    EXPECT_EQ(listRect->get_pivot().y, 0.0f) << "flipped";
    EXPECT_EQ(listRect->get_anchorMin().y, 1.0f);
    EXPECT_EQ(listRect->get_pivot().x, 0.5f) << "not flipped on x";
}

TEST_F(DropdownTest, TheListFadesInOverUnscaledTimeAndOptionSpritesReachTheCaptionAndTheRows)
{
    MakeTemplate();
    // An image beside the caption and one in the template's item.
    GameObject* captionImageObject = ui->MakeUIObject("Caption Image", ui->objects[1], true);
    UICore::Image* captionImage = ui->Add<UICore::Image>(captionImageObject);
    // The objects so far end with the template's item, its label and the caption image.
    GameObject* itemImageObject = ui->MakeUIObject("Item Image", ui->objects[ui->objects.size() - 3], true);
    UICore::Image* itemImage = ui->Add<UICore::Image>(itemImageObject);
    dropdown->SetItemImage(itemImage);
    dropdown->SetCaptionImage(captionImage);
    root->Activate();

    // Any live engine object stands for a sprite here: only the references are compared, and no
    // frame draws the images while they hold it.
    QuarnEngine::Object* sprite = dynamic_cast<QuarnEngine::Object*>(uitexttest::Managed(font));
    ASSERT_NE(sprite, nullptr);
    managed::Ref<managed::String> withText = managed::String::NewUTF8("Gem");
    std::vector<managed::Ref<UICore::DropdownOption>> options;
    options.push_back(managed::New<UICore::DropdownOption>(withText.Get(), sprite));
    options.push_back(managed::New<UICore::DropdownOption>(nullptr, nullptr));
    dropdown->AddOptions(options);
    EXPECT_EQ(captionImage->GetSprite().Get(), sprite);
    EXPECT_TRUE(UICore::UIObjectCalls::GetEnabled(captionImage)) << "shown with a sprite";
    EXPECT_EQ(caption->GetContentUtf8(), "Gem");
    dropdown->SetValue(1);
    EXPECT_EQ(captionImage->GetSprite().Get(), nullptr);
    EXPECT_FALSE(UICore::UIObjectCalls::GetEnabled(captionImage)) << "hidden without one";
    EXPECT_EQ(caption->GetContentUtf8(), "") << "an option without text";

    dropdown->Show();
    ASSERT_TRUE(dropdown->m_List);
    ASSERT_EQ(dropdown->m_Rows.size(), 2u);
    UICore::DropdownRow* first = dropdown->m_Rows[0].Get();
    UICore::DropdownRow* second = dropdown->m_Rows[1].Get();
    ASSERT_TRUE(first->m_Image);
    EXPECT_NE(first->m_Image.Get(), itemImage) << "the row's own copy";
    EXPECT_EQ(first->m_Image->GetSprite().Get(), sprite);
    EXPECT_TRUE(UICore::UIObjectCalls::GetEnabled(first->m_Image.Get()));
    EXPECT_EQ(second->m_Image->GetSprite().Get(), nullptr);
    EXPECT_FALSE(UICore::UIObjectCalls::GetEnabled(second->m_Image.Get()));
    EXPECT_EQ(dropdowntests::NameOf(UICore::UIObjectCalls::GameObjectOf(second).Get()), "Item 1") << "no text: no separator";

    // The sprites leave the images before any frame draws them.
    first->m_Image->SetSprite(nullptr);
    captionImage->SetSprite(nullptr);
    // From 0 to 1 over 0.15 s of unscaled time. The first step runs within Show, with the last
    // frame's 0.05 s; one more each frame.
    ui->Frame(0.05);
    ASSERT_TRUE(dropdown->m_List);
    dropdown->Hide();
    for (int i = 0; i < 5; ++i)
        ui->Frame(0.05);
    ASSERT_FALSE(dropdown->m_List);
    // Plain options from here on: the frames below draw the rows.
    dropdown->ClearOptions();
    dropdown->AddTextOptions({"A", "B"});
    dropdown->Show();
    ASSERT_TRUE(dropdown->m_List);
    QuarnEngine::Object* listGroup = dynamic_cast<QuarnEngine::Object*>(
        UICore::UIObjectCalls::GetComponent(dropdown->m_List.Get(), QuarnEngine::CanvasGroup::StaticClass()).Get());
    ASSERT_NE(listGroup, nullptr);
    UI::CanvasGroup* group = static_cast<UI::CanvasGroup*>(QuarnEngine::ObjectIdentity::GetCachedPtr(listGroup));
    ASSERT_NE(group, nullptr);
    EXPECT_NEAR(group->GetAlpha(), 1.0f / 3, 1e-4f);
    ui->Frame(0.05);
    EXPECT_NEAR(group->GetAlpha(), 2.0f / 3, 1e-4f);
    ui->Frame(0.05);
    EXPECT_NEAR(group->GetAlpha(), 1.0f, 1e-4f);
    ui->Frame(0.05);
    EXPECT_NEAR(group->GetAlpha(), 1.0f, 1e-4f) << "and stays";
    // Hiding fades it out from its current alpha the same way.
    dropdown->Hide();
    EXPECT_NEAR(group->GetAlpha(), 2.0f / 3, 1e-4f);
    ui->Frame(0.05);
    EXPECT_NEAR(group->GetAlpha(), 1.0f / 3, 1e-4f);
}

// A script opening and closing the list from its Update, cycle after cycle, through the calls the
// Lua wrappers reach: every open clones the list (100 rows), and what the clone calls handed the
// script goes with the frame. Parked until a full collection, each open kept about 1.6 MB of
// managed objects. (Whether anything else gathers over many opens is the next test's.)
TEST_F(DropdownTest, ShowAndHideCyclesFromAScriptLeaveTheHeapAndLocalsFlat)
{
    int frame = 0, opened = 0;
    ASSERT_NO_FATAL_FAILURE(OpenAndCloseFromAScript(frame, opened));
    const uitexttest::FrameGrowth growth =
        uitexttest::MeasureFrames(10, 200, [&](int f) {
            frame = f;
            ui->Frame();
        });
    uitexttest::FrameScript::Clear();
    ASSERT_EQ(opened, 42) << "each cycle opened the list";
    EXPECT_EQ(growth.locals, 0) << "what the frames parked was let go";
    EXPECT_LT(growth.heapBytes, 40 * 32 * 1024) << "managed heap grew (40 opens measured)";
    if (growth.residentKnown)
    {
        EXPECT_LT(growth.residentBytes, 40 * 256 * 1024) << "resident memory grew (40 opens measured)";
    }
}

// Hundreds of opens keep nothing: measured after a full collection at both ends, past a warm-up
// of 60 opens, 240 more leave the managed heap and the resident memory flat. Each open asked the
// layout about every cloned rect (is a parent driving it?) and that answer was remembered by the
// rect's id, dead or not, until a layout rebuild that a list without layout groups never runs:
// about 5 MB of resident memory per 80 opens.
TEST_F(DropdownTest, HundredsOfOpensLeaveTheHeapAndResidentMemoryFlat)
{
    int frame = 0, opened = 0;
    ASSERT_NO_FATAL_FAILURE(OpenAndCloseFromAScript(frame, opened));
    // Under a sanitizer a frame costs some thirty times more: fewer opens, still many times what
    // the old growth (10 KB of managed heap an open) needed to pass the bound.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    const int warmUpOpens = 15, measuredOpens = 45;
#else
    const int warmUpOpens = 60, measuredOpens = 240;
#endif
    const int warmUp = warmUpOpens * 5, frames = measuredOpens * 5;
    const uitexttest::FrameGrowth growth =
        uitexttest::MeasureFrames(warmUp, frames,
                                  [&](int f)
                                  {
                                      frame = f;
                                      ui->Frame();
                                      if (f == warmUp - 1 || f == warmUp + frames - 1)
                                          managed::CollectGarbage();
                                  });
    uitexttest::FrameScript::Clear();
    ASSERT_EQ(opened, warmUpOpens + measuredOpens) << "each cycle opened the list";
    EXPECT_LT(growth.heapBytes, 64 * 1024) << "managed heap grew over " << measuredOpens << " opens";
    // Not under the thread sanitizer, whose shadow and kept frees grew 6 MB over 45 opens with the
    // heap flat.
    if (growth.residentKnown && testsupport::kResidentIsTheProgramsOwn)
    {
        EXPECT_LT(growth.residentBytes, 1024 * 1024) << "resident memory grew over " << measuredOpens << " opens";
    }
}

// ---- The drop-down walk: hundreds of options, the options changed while the list is open, and
// the values a script or a damaged file gives, held to the documented rule that the value is
// clamped into the options (and left alone when there are none) and the caption shows it.
namespace dropdowntests
{
class DropdownWalk : public DropdownTest
{
};
} // namespace dropdowntests

using dropdowntests::DropdownWalk;

TEST_F(DropdownWalk, HundredsOfOptionsChangedWhileOpenKeepTheValueInsideAndTheCaptionTrue)
{
    MakeTemplate();
    root->Activate();
    std::vector<std::string> texts;
    for (int i = 0; i < 600; ++i)
        texts.push_back("option " + std::to_string(i));
    dropdown->AddTextOptions(texts);
    // Values a script sets, in turn: the caption shows the clamped option.
    const int32_t values[] = {599, 600, std::numeric_limits<int32_t>::max(), -1, std::numeric_limits<int32_t>::min(), 300};
    const int32_t clamped[] = {599, 599, 599, 0, 0, 300};
    for (size_t i = 0; i < sizeof(values) / sizeof(values[0]); ++i)
    {
        dropdown->SetValue(values[i]);
        EXPECT_EQ(clamped[i], dropdown->GetValue()) << values[i];
        EXPECT_EQ("option " + std::to_string(clamped[i]), caption->GetContentUtf8()) << values[i];
    }
    // A stored value far past the options (a damaged file): the caption shows the last one.
    dropdown->m_Value = 1000000000;
    dropdown->RefreshShownValue();
    EXPECT_EQ("option 599", caption->GetContentUtf8());
    dropdown->SetValue(300);
    // Open: one row per option.
    dropdown->Show();
    ASSERT_TRUE(dropdown->m_List);
    ASSERT_EQ(600u, dropdown->m_Rows.size());
    // The script replaces the options with three while the list is open, then the player picks
    // row 450 of the list still shown: the value is clamped into the three options.
    dropdown->ClearOptions();
    dropdown->AddTextOptions({"x", "y", "z"});
    auto* row = static_cast<dropdowntests::TestToggle*>(dropdown->m_Rows[450]->m_Toggle.Get());
    row->SetIsOn(true);
    EXPECT_EQ(2, dropdown->GetValue());
    EXPECT_EQ("z", caption->GetContentUtf8());
    for (int i = 0; i < 5; ++i)
        ui->Frame(0.1);
    EXPECT_FALSE(dropdown->m_List);
    // Emptied while open: a pick changes nothing and the caption is empty.
    dropdown->Show();
    ASSERT_TRUE(dropdown->m_List);
    dropdown->ClearOptions();
    static_cast<dropdowntests::TestToggle*>(dropdown->m_Rows[0]->m_Toggle.Get())->SetIsOn(true);
    EXPECT_EQ(2, dropdown->GetValue());
    EXPECT_EQ("", caption->GetContentUtf8());
    for (int i = 0; i < 5; ++i)
        ui->Frame(0.1);
    EXPECT_FALSE(dropdown->m_List);
}
