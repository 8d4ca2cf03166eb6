// The default control factory on the UI core world with the controls library: the hierarchies,
// sizes, colours and texts of its builders, the layers of attached objects, the three greys of
// the transition defaults, and a factory-built drop-down opened and chosen from with its real
// toggles.
#include <gtest/gtest.h>
#include <string>
#include "engine/object/GameObject.h"
#include "engine/scripting/ManagedScript.h"
#include "engine/scripting/api/RectTransform.h"
#include "engine/ui/canvas/Canvas.h"
#include "engine/ui/controls/Button.h"
#include "engine/ui/controls/ScrollRect.h"
#include "engine/ui/controls/Scrollbar.h"
#include "engine/ui/controls/Slider.h"
#include "engine/ui/controls/Toggle.h"
#include "engine/ui/events/Raycasters.h"
#include "engine/ui/images/UIImages.h"
#include "engine/ui/input/DefaultControlFactory.h"
#include "engine/ui/input/Dropdown.h"
#include "engine/ui/input/InputField.h"
#include "engine/ui/layout/LayoutFitters.h"
#include "engine/ui/masking/UIMasking.h"
#include "engine/ui/text/UIObjectCalls.h"
#include "engine/ui/text/UIText.h"
#include "platform/managed/Format.h"
#include "platform/managed/Runtime.h"
#include "tests/engine/ui/core/UICoreTestSupport.h"
#include "tests/engine/ui/text/UITextTestSupport.h"

namespace defaultcontrolfactorytests
{
using UICore::DefaultControlFactory;
using UICore::UIObjectCalls;
using UICore::UIObjectCalls;

class FactoryTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { uicoretest::registerExtraNativeClasses = &uitexttest::RegisterUITextNativeClasses; }

    void SetUp() override
    {
        ui = std::make_unique<uicoretest::UIWorld>();
        uitexttest::EnsureTextScripting();
        static bool registered = [] {
            for (managed::Class* klass :
                 {UIControls::Button::StaticClass(), UIControls::Toggle::StaticClass(), UIControls::Slider::StaticClass(),
                  UIControls::Scrollbar::StaticClass(), UIControls::ScrollRect::StaticClass(), UICore::Mask::StaticClass(),
                  UICore::Image::StaticClass(), UICore::RawImage::StaticClass(), UICore::InputField::StaticClass(),
                  UICore::Dropdown::StaticClass(), UICore::DropdownRow::StaticClass(),
                  UIEvents::GraphicRaycaster::StaticClass(), UICore::LayoutElement::StaticClass()})
                CreateManagedScriptForClass(klass);
            return true;
        }();
        (void)registered;
        root = ui->MakeUIObject("Canvas");
        canvas = ui->AddCanvas(root);
        canvas->SetRenderMode(UI::kScreenSpaceOverlay);
        root->Activate();
        managedRoot = dynamic_cast<QuarnEngine::GameObject*>(uicoretest::UIWorld::Wrap(root));
    }
    void TearDown() override
    {
        for (auto& built : made)
            if (UIObjectCalls::IsAlive(built.Get()))
                UIObjectCalls::DestroyImmediate(built.Get());
        made.clear();
        ui.reset();
        managed::CollectGarbage();
    }
    // Keeps the built root for clean-up and puts it under the canvas.
    QuarnEngine::GameObject* Place(managed::Ref<QuarnEngine::GameObject> built)
    {
        made.push_back(built);
        DefaultControlFactory::AttachTo(built.Get(), managedRoot);
        return built.Get();
    }
    static QuarnEngine::GameObject* Child(QuarnEngine::GameObject* go, int32_t index)
    {
        managed::Ref<QuarnEngine::Transform> t = UIObjectCalls::TransformOf(go)->GetChild(index);
        return UIObjectCalls::GameObjectOf(t.Get()).Get();
    }
    static std::string Name(QuarnEngine::Object* o)
    {
        return managed::Utf8Of(managed::ViewOf(UIObjectCalls::GetName(o).Get()));
    }
    template <typename T>
    static T* Get(QuarnEngine::GameObject* go)
    {
        return dynamic_cast<T*>(UIObjectCalls::GetComponent(go, T::StaticClass()).Get());
    }

    std::unique_ptr<uicoretest::UIWorld> ui;
    GameObject* root = nullptr;
    QuarnEngine::GameObject* managedRoot = nullptr;
    UI::Canvas* canvas = nullptr;
    std::vector<managed::Ref<QuarnEngine::GameObject>> made;
    DefaultControlFactory::Resources resources;
};
} // namespace defaultcontrolfactorytests

using defaultcontrolfactorytests::FactoryTest;
using UICore::DefaultControlFactory;
using UICore::UIObjectCalls;

TEST_F(FactoryTest, ButtonTextAndImagesHaveTheirNamesSizesAndColours)
{
    QuarnEngine::GameObject* button = Place(DefaultControlFactory::BuildButton(resources));
    EXPECT_EQ(Name(button), "Button");
    EXPECT_EQ(DefaultControlFactory::RectOf(button)->get_sizeDelta().x, 160.0f);
    EXPECT_EQ(DefaultControlFactory::RectOf(button)->get_sizeDelta().y, 30.0f);
    UIControls::Button* b = Get<UIControls::Button>(button);
    ASSERT_NE(b, nullptr);
    EXPECT_NEAR(b->GetColors().m_HighlightedColor.r, 0.882f, 1e-6f);
    EXPECT_NEAR(b->GetColors().m_PressedColor.g, 0.698f, 1e-6f);
    EXPECT_NEAR(b->GetColors().m_DisabledColor.b, 0.521f, 1e-6f);
    EXPECT_EQ(b->GetColors().m_DisabledColor.a, 1.0f);
    EXPECT_EQ(Get<UICore::Image>(button)->GetDrawMode(), UICore::kImageSliced);
    QuarnEngine::GameObject* caption = Child(button, 0);
    EXPECT_EQ(Name(caption), "Text");
    UICore::Text* text = Get<UICore::Text>(caption);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->GetContentUtf8(), "Button");
    EXPECT_EQ(text->GetAlignment(), 4);
    EXPECT_NEAR(text->GetColor().r, 50.0f / 255.0f, 1e-6f);
    // Attached objects take the parent's layer, all the way down.
    UIObjectCalls::SetLayer(managedRoot, 5);
    QuarnEngine::GameObject* second = Place(DefaultControlFactory::BuildButton(resources));
    EXPECT_EQ(UIObjectCalls::GetLayer(second), 5);
    EXPECT_EQ(UIObjectCalls::GetLayer(Child(second, 0)), 5);

    QuarnEngine::GameObject* sample = Place(DefaultControlFactory::BuildText());
    EXPECT_EQ(Get<UICore::Text>(sample)->GetContentUtf8(), "Sample text");
    QuarnEngine::GameObject* picture = Place(DefaultControlFactory::BuildImage());
    EXPECT_EQ(DefaultControlFactory::RectOf(picture)->get_sizeDelta().x, 100.0f);
    EXPECT_NE(Get<UICore::Image>(picture), nullptr);
    EXPECT_NE(Get<UICore::RawImage>(Place(DefaultControlFactory::BuildRawImage())), nullptr);
    QuarnEngine::GameObject* panel = Place(DefaultControlFactory::BuildPanel(resources));
    EXPECT_NEAR(Get<UICore::Image>(panel)->GetColor().a, 0.392f, 1e-6f);
    EXPECT_EQ(DefaultControlFactory::RectOf(panel)->get_anchorMax().x, 1.0f);
}

TEST_F(FactoryTest, SliderToggleAndInputFieldLayouts)
{
    QuarnEngine::GameObject* slider = Place(DefaultControlFactory::BuildSlider(resources));
    EXPECT_EQ(DefaultControlFactory::RectOf(slider)->get_sizeDelta().y, 20.0f);
    QuarnEngine::GameObject* fillZone = Child(slider, 1);
    QuarnEngine::GameObject* knobZone = Child(slider, 2);
    EXPECT_EQ(Name(fillZone), "Fill Zone");
    // The fill zone is inset 5 on the left and 15 on the right; the knob zone 10 on each side.
    // In the root's space: the zone's own rect moved by its anchored position.
    const QuarnEngine::Rect fill = DefaultControlFactory::RectOf(fillZone)->get_rect();
    const float fillShift = DefaultControlFactory::RectOf(fillZone)->get_anchoredPosition().x;
    const QuarnEngine::Rect knob = DefaultControlFactory::RectOf(knobZone)->get_rect();
    EXPECT_FLOAT_EQ(fill.m_XMin + fillShift, -80.0f + 5.0f);
    EXPECT_FLOAT_EQ(fill.m_XMin + fill.m_Width + fillShift, 80.0f - 15.0f);
    EXPECT_FLOAT_EQ(knob.m_XMin, -70.0f);
    EXPECT_FLOAT_EQ(knob.m_Width, 140.0f);
    EXPECT_NE(Get<UIControls::Slider>(slider), nullptr);

    QuarnEngine::GameObject* toggle = Place(DefaultControlFactory::BuildToggle(resources));
    UIControls::Toggle* t = Get<UIControls::Toggle>(toggle);
    ASSERT_NE(t, nullptr);
    EXPECT_TRUE(t->GetIsOn());
    EXPECT_EQ(t->m_Checkmark.Get(), Get<UICore::Image>(Child(Child(toggle, 0), 0)));

    QuarnEngine::GameObject* input = Place(DefaultControlFactory::BuildInputField(resources));
    UICore::InputField* field = Get<UICore::InputField>(input);
    ASSERT_NE(field, nullptr);
    UICore::Text* hint = Get<UICore::Text>(Child(input, 0));
    UICore::Text* label = Get<UICore::Text>(Child(input, 1));
    EXPECT_EQ(field->GetTextGraphic().Get(), label);
    EXPECT_EQ(field->GetHintGraphic().Get(), hint);
    EXPECT_EQ(hint->GetContentUtf8(), "Type here...");
    EXPECT_EQ(hint->GetFontStyle(), 2);
    EXPECT_NEAR(hint->GetColor().r, 50.0f / 255.0f, 1e-6f);
    EXPECT_NEAR(hint->GetColor().a, 0.5f, 1e-6f);
    EXPECT_FALSE(hint->GetFont()) << "the hint gets no font of its own";
    EXPECT_FALSE(label->GetRichText());
    const QuarnEngine::Rect area = DefaultControlFactory::RectOf(Child(input, 1))->get_rect();
    EXPECT_FLOAT_EQ(area.m_Width, 140.0f);
    EXPECT_FLOAT_EQ(area.m_Height, 17.0f);
}

TEST_F(FactoryTest, ADropdownBuiltByTheFactoryOpensWithThreeChoicesAndCloses)
{
    TextRendering::Font* font = uitexttest::MakeFont(true, 14);
    QuarnEngine::GameObject* built = Place(DefaultControlFactory::BuildDropdown(resources));
    UICore::Dropdown* dropdown = Get<UICore::Dropdown>(built);
    ASSERT_NE(dropdown, nullptr);
    EXPECT_FALSE(UIObjectCalls::GetActiveSelf(UIObjectCalls::GameObjectOf(dropdown->GetTemplate().Get()).Get()))
        << "the template is inactive";
    EXPECT_EQ(dropdown->GetCaptionText()->GetContentUtf8(), "Choice 1");
    EXPECT_EQ(dropdown->GetOptions()->Count(), 3);
    dropdown->GetCaptionText()->SetFont(uitexttest::Managed(font));
    dropdown->GetItemText()->SetFont(uitexttest::Managed(font));
    ui->Frame();

    dropdown->Show();
    ASSERT_TRUE(dropdown->m_List);
    ASSERT_EQ(dropdown->m_Rows.size(), 3u);
    auto* second = dynamic_cast<UIControls::Toggle*>(dropdown->m_Rows[1]->m_Toggle.Get());
    auto* first = dynamic_cast<UIControls::Toggle*>(dropdown->m_Rows[0]->m_Toggle.Get());
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(first->GetIsOn());
    EXPECT_FALSE(second->GetIsOn());
    EXPECT_EQ(first->GetNavigation().m_SelectOnDown.Get(), second) << "rows navigate to each other";
    EXPECT_EQ(dropdown->m_Rows[2]->m_Text->GetContentUtf8(), "Choice 3");
    EXPECT_TRUE(dropdown->m_Blocker);
    // Choosing the second row through its toggle.
    second->SetIsOn(true);
    EXPECT_EQ(dropdown->GetValue(), 1);
    EXPECT_EQ(dropdown->GetCaptionText()->GetContentUtf8(), "Choice 2");
    for (int i = 0; i < 5; ++i)
        ui->Frame(0.1);
    EXPECT_FALSE(dropdown->m_List);
    // A tap outside: the blocker's button closes the list without a choice.
    dropdown->Show();
    ASSERT_TRUE(dropdown->m_Blocker);
    UIControls::Button* blocker = Get<UIControls::Button>(dropdown->m_Blocker.Get());
    ASSERT_NE(blocker, nullptr);
    blocker->GetOnClick()->Invoke();
    EXPECT_FALSE(dropdown->m_Blocker);
    EXPECT_EQ(dropdown->GetValue(), 1);
    for (int i = 0; i < 5; ++i)
        ui->Frame(0.1);
    EXPECT_FALSE(dropdown->m_List);
    made.clear();
    UIObjectCalls::DestroyImmediate(built);
    uitexttest::DestroyFont(font);
}

TEST_F(FactoryTest, AScrollViewShowsItsVerticalBarAndNarrowsItsView)
{
    QuarnEngine::GameObject* view = Place(DefaultControlFactory::BuildScrollView(resources));
    ui->Frame();
    ui->Frame();
    QuarnEngine::GameObject* viewport = Child(view, 0);
    QuarnEngine::GameObject* horizontal = Child(view, 1);
    QuarnEngine::GameObject* vertical = Child(view, 2);
    EXPECT_EQ(Name(horizontal), "Horizontal Bar");
    EXPECT_EQ(Name(vertical), "Vertical Bar");
    EXPECT_TRUE(UIObjectCalls::GetActiveSelf(vertical));
    EXPECT_FALSE(UIObjectCalls::GetActiveSelf(horizontal));
    EXPECT_FLOAT_EQ(DefaultControlFactory::RectOf(viewport)->get_sizeDelta().x, -17.0f);
    EXPECT_FLOAT_EQ(DefaultControlFactory::RectOf(viewport)->get_sizeDelta().y, 0.0f);
}
