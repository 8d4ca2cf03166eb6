#include "engine/ui/input/DefaultControlFactory.h"

#include "engine/ui/core/UIComponentBase.h"

#include "engine/object/GameObject.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/api/ModuleClasses.h"
#include "engine/scripting/api/RectTransform.h"
#include <type_traits>
#include "engine/ui/canvas/bindings/CanvasClasses.h"
#include "engine/ui/controls/Button.h"
#include "engine/ui/controls/ScrollRect.h"
#include "engine/ui/controls/Scrollbar.h"
#include "engine/ui/controls/Selectable.h"
#include "engine/ui/controls/Slider.h"
#include "engine/ui/controls/Toggle.h"
#include "engine/ui/images/UIImages.h"
#include "engine/ui/input/Dropdown.h"
#include "engine/ui/input/InputField.h"
#include "engine/ui/masking/UIMasking.h"
#include "engine/ui/text/UIObjectCalls.h"
#include "engine/ui/text/UIText.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Runtime.h"

namespace defaultcontrolfactory_detail
{
using QuarnEngine::Vector2;
typedef UICore::DefaultControlFactory F;

template <typename T>
T* Add(QuarnEngine::GameObject* go)
{
    // A graphic draws through the canvas renderer of its object.
    if constexpr (std::is_base_of_v<UICore::Graphic, T>)
    {
        if (!UICore::UIObjectCalls::GetComponent(go, QuarnEngine::CanvasRenderer::StaticClass()))
            UICore::UIObjectCalls::AddComponent(go, QuarnEngine::CanvasRenderer::StaticClass());
    }
    managed::Ref<managed::Object> c = UICore::UIObjectCalls::AddComponent(go, T::StaticClass());
    return dynamic_cast<T*>(c.Get());
}

UICore::Image* AddImage(QuarnEngine::GameObject* go, QuarnEngine::Object* sprite, bool sliced, const QuarnEngine::Color* colour)
{
    UICore::Image* image = Add<UICore::Image>(go);
    if (image == nullptr)
        return nullptr;
    image->SetSprite(sprite);
    if (sliced)
        image->SetDrawMode(UICore::kImageSliced);
    if (colour != nullptr)
        image->SetColor(*colour);
    return image;
}

void Anchors(QuarnEngine::RectTransform* r, Vector2 a, Vector2 b)
{
    r->set_anchorMin(a);
    r->set_anchorMax(b);
}

void Rename(QuarnEngine::GameObject* go, const char* name)
{
    managed::Ref<managed::String> text = managed::String::NewUTF8(name);
    UICore::UIObjectCalls::SetName(go, text.Get());
}

template <typename T>
T* ComponentOf(QuarnEngine::GameObject* go)
{
    managed::Ref<managed::Object> c = UICore::UIObjectCalls::GetComponent(go, T::StaticClass());
    return dynamic_cast<T*>(c.Get());
}
} // namespace defaultcontrolfactory_detail

namespace UICore
{
const QuarnEngine::Vector2 DefaultControlFactory::LargeElementSize(160, 30);
const QuarnEngine::Vector2 DefaultControlFactory::SmallElementSize(160, 20);
const QuarnEngine::Vector2 DefaultControlFactory::PictureElementSize(100, 100);
const QuarnEngine::Color DefaultControlFactory::ControlColor(1, 1, 1, 1);
const QuarnEngine::Color DefaultControlFactory::PanelTint(1, 1, 1, 0.392f);
const QuarnEngine::Color DefaultControlFactory::LabelColor(50.0f / 255.0f, 50.0f / 255.0f, 50.0f / 255.0f, 1);
const QuarnEngine::Color DefaultControlFactory::TransitionGreys[3] = {
    QuarnEngine::Color(0.882f, 0.882f, 0.882f, 1), QuarnEngine::Color(0.698f, 0.698f, 0.698f, 1),
    QuarnEngine::Color(0.521f, 0.521f, 0.521f, 1)};

QuarnEngine::RectTransform* DefaultControlFactory::RectOf(QuarnEngine::GameObject* object)
{
    return dynamic_cast<QuarnEngine::RectTransform*>(UIObjectCalls::TransformOf(object).Get());
}

managed::Ref<QuarnEngine::GameObject> DefaultControlFactory::MakeRoot(const char* name, const QuarnEngine::Vector2& size)
{
    ::GameObject* native = CreateGameObjectWithComponents(name, "RectTransform", nullptr);
    managed::Ref<QuarnEngine::GameObject> go(
        dynamic_cast<QuarnEngine::GameObject*>(static_cast<managed::Object*>(GetScriptingWrapperForObject(native))));
    RectOf(go.Get())->set_sizeDelta(size);
    return go;
}

managed::Ref<QuarnEngine::GameObject> DefaultControlFactory::MakeChild(const char* name, QuarnEngine::GameObject* parent)
{
    ::GameObject* native = CreateGameObjectWithComponents(name, "RectTransform", nullptr);
    managed::Ref<QuarnEngine::GameObject> go(
        dynamic_cast<QuarnEngine::GameObject*>(static_cast<managed::Object*>(GetScriptingWrapperForObject(native))));
    AttachTo(go.Get(), parent);
    return go;
}

void DefaultControlFactory::AttachTo(QuarnEngine::GameObject* child, QuarnEngine::GameObject* parent)
{
    if (!UIObjectCalls::IsAlive(parent))
        return;
    UIObjectCalls::SetParent(UIObjectCalls::TransformOf(child).Get(), UIObjectCalls::TransformOf(parent).Get(), false);
    ApplyLayerToTree(child, UIObjectCalls::GetLayer(parent));
}

void DefaultControlFactory::ApplyLayerToTree(QuarnEngine::GameObject* object, int32_t layer)
{
    UIObjectCalls::SetLayer(object, layer);
    managed::Ref<QuarnEngine::Transform> t = UIObjectCalls::TransformOf(object);
    const int32_t count = t->get_childCount();
    for (int32_t i = 0; i < count; ++i)
    {
        managed::Ref<QuarnEngine::Transform> child = t->GetChild(i);
        ApplyLayerToTree(UIObjectCalls::GameObjectOf(child.Get()).Get(), layer);
    }
}

void DefaultControlFactory::ApplyTextDefaults(Text* text)
{
    text->SetColor(LabelColor);
    text->Reset();
}

void DefaultControlFactory::ApplyTransitionDefaults(UIControls::Selectable* selectable)
{
    UIControls::TransitionColors colors = selectable->GetColors();
    colors.m_HighlightedColor = TransitionGreys[0];
    colors.m_PressedColor = TransitionGreys[1];
    colors.m_DisabledColor = TransitionGreys[2];
    selectable->SetColors(colors);
}

managed::Ref<QuarnEngine::GameObject> DefaultControlFactory::BuildPanel(const Resources& r)
{
    namespace d = defaultcontrolfactory_detail;
    managed::Ref<QuarnEngine::GameObject> root = MakeRoot("Panel", LargeElementSize);
    QuarnEngine::RectTransform* rect = RectOf(root.Get());
    d::Anchors(rect, QuarnEngine::Vector2(0, 0), QuarnEngine::Vector2(1, 1));
    rect->set_anchoredPosition(QuarnEngine::Vector2(0, 0));
    rect->set_sizeDelta(QuarnEngine::Vector2(0, 0));
    d::AddImage(root.Get(), r.backdrop.Get(), true, &PanelTint);
    return root;
}

managed::Ref<QuarnEngine::GameObject> DefaultControlFactory::BuildButton(const Resources& r)
{
    namespace d = defaultcontrolfactory_detail;
    managed::Ref<QuarnEngine::GameObject> root = MakeRoot("Button", LargeElementSize);
    managed::Ref<QuarnEngine::GameObject> label = MakeChild("Text", root.Get());
    d::AddImage(root.Get(), r.standard.Get(), true, &ControlColor);
    if (UIControls::Button* button = d::Add<UIControls::Button>(root.Get()))
        ApplyTransitionDefaults(button);
    if (Text* text = d::Add<Text>(label.Get()))
    {
        text->SetContentUtf8("Button");
        text->SetAlignment(4);
        ApplyTextDefaults(text);
    }
    QuarnEngine::RectTransform* rect = RectOf(label.Get());
    d::Anchors(rect, QuarnEngine::Vector2(0, 0), QuarnEngine::Vector2(1, 1));
    rect->set_sizeDelta(QuarnEngine::Vector2(0, 0));
    return root;
}

managed::Ref<QuarnEngine::GameObject> DefaultControlFactory::BuildText()
{
    namespace d = defaultcontrolfactory_detail;
    managed::Ref<QuarnEngine::GameObject> root = MakeRoot("Text", LargeElementSize);
    if (Text* text = d::Add<Text>(root.Get()))
    {
        text->SetContentUtf8("Sample text");
        ApplyTextDefaults(text);
    }
    return root;
}

managed::Ref<QuarnEngine::GameObject> DefaultControlFactory::BuildImage()
{
    managed::Ref<QuarnEngine::GameObject> root = MakeRoot("Image", PictureElementSize);
    defaultcontrolfactory_detail::Add<Image>(root.Get());
    return root;
}

managed::Ref<QuarnEngine::GameObject> DefaultControlFactory::BuildRawImage()
{
    managed::Ref<QuarnEngine::GameObject> root = MakeRoot("RawImage", PictureElementSize);
    defaultcontrolfactory_detail::Add<RawImage>(root.Get());
    return root;
}

managed::Ref<QuarnEngine::GameObject> DefaultControlFactory::BuildSlider(const Resources& r)
{
    namespace d = defaultcontrolfactory_detail;
    using QuarnEngine::Vector2;
    managed::Ref<QuarnEngine::GameObject> root = MakeRoot("Slider", SmallElementSize);
    managed::Ref<QuarnEngine::GameObject> backing = MakeChild("Backing", root.Get());
    managed::Ref<QuarnEngine::GameObject> fillZone = MakeChild("Fill Zone", root.Get());
    managed::Ref<QuarnEngine::GameObject> fill = MakeChild("Fill", fillZone.Get());
    managed::Ref<QuarnEngine::GameObject> knobZone = MakeChild("Knob Zone", root.Get());
    managed::Ref<QuarnEngine::GameObject> knob = MakeChild("Knob", knobZone.Get());

    d::AddImage(backing.Get(), r.backdrop.Get(), true, &ControlColor);
    QuarnEngine::RectTransform* rect = RectOf(backing.Get());
    d::Anchors(rect, Vector2(0, 0.25f), Vector2(1, 0.75f));
    rect->set_sizeDelta(Vector2(0, 0));

    rect = RectOf(fillZone.Get());
    d::Anchors(rect, Vector2(0, 0.25f), Vector2(1, 0.75f));
    rect->set_anchoredPosition(Vector2(-5, 0));
    rect->set_sizeDelta(Vector2(-20, 0));

    d::AddImage(fill.Get(), r.standard.Get(), true, &ControlColor);
    RectOf(fill.Get())->set_sizeDelta(Vector2(10, 0));

    rect = RectOf(knobZone.Get());
    rect->set_sizeDelta(Vector2(-20, 0));
    d::Anchors(rect, Vector2(0, 0), Vector2(1, 1));

    Image* knobImage = d::AddImage(knob.Get(), r.thumb.Get(), false, &ControlColor);
    RectOf(knob.Get())->set_sizeDelta(Vector2(20, 0));

    if (UIControls::Slider* slider = d::Add<UIControls::Slider>(root.Get()))
    {
        slider->SetFillRect(RectOf(fill.Get()));
        slider->SetHandleRect(RectOf(knob.Get()));
        slider->SetTargetGraphic(knobImage);
        slider->SetDirection(UIControls::kSliderRightward);
        ApplyTransitionDefaults(slider);
    }
    return root;
}

managed::Ref<QuarnEngine::GameObject> DefaultControlFactory::BuildScrollbar(const Resources& r)
{
    namespace d = defaultcontrolfactory_detail;
    using QuarnEngine::Vector2;
    managed::Ref<QuarnEngine::GameObject> root = MakeRoot("Scrollbar", SmallElementSize);
    managed::Ref<QuarnEngine::GameObject> track = MakeChild("Knob Track", root.Get());
    managed::Ref<QuarnEngine::GameObject> knob = MakeChild("Knob", track.Get());
    d::AddImage(root.Get(), r.backdrop.Get(), true, &ControlColor);
    Image* knobImage = d::AddImage(knob.Get(), r.standard.Get(), true, &ControlColor);
    QuarnEngine::RectTransform* rect = RectOf(track.Get());
    rect->set_sizeDelta(Vector2(-20, -20));
    d::Anchors(rect, Vector2(0, 0), Vector2(1, 1));
    RectOf(knob.Get())->set_sizeDelta(Vector2(20, 20));
    if (UIControls::Scrollbar* bar = d::Add<UIControls::Scrollbar>(root.Get()))
    {
        bar->SetHandleRect(RectOf(knob.Get()));
        bar->SetTargetGraphic(knobImage);
        ApplyTransitionDefaults(bar);
    }
    return root;
}

managed::Ref<QuarnEngine::GameObject> DefaultControlFactory::BuildToggle(const Resources& r)
{
    namespace d = defaultcontrolfactory_detail;
    using QuarnEngine::Vector2;
    managed::Ref<QuarnEngine::GameObject> root = MakeRoot("Toggle", SmallElementSize);
    managed::Ref<QuarnEngine::GameObject> backing = MakeChild("Backing", root.Get());
    managed::Ref<QuarnEngine::GameObject> tick = MakeChild("Tick", backing.Get());
    managed::Ref<QuarnEngine::GameObject> caption = MakeChild("Caption", root.Get());
    UIControls::Toggle* toggle = d::Add<UIControls::Toggle>(root.Get());
    if (toggle != nullptr)
        toggle->SetIsOn(true);
    Image* backingImage = d::AddImage(backing.Get(), r.standard.Get(), true, &ControlColor);
    Image* tickImage = d::AddImage(tick.Get(), r.tickMark.Get(), false, nullptr);
    if (Text* text = d::Add<Text>(caption.Get()))
    {
        text->SetContentUtf8("Toggle");
        ApplyTextDefaults(text);
    }
    if (toggle != nullptr)
    {
        toggle->m_Checkmark = tickImage;
        toggle->SetTargetGraphic(backingImage);
        ApplyTransitionDefaults(toggle);
    }
    QuarnEngine::RectTransform* rect = RectOf(backing.Get());
    d::Anchors(rect, Vector2(0, 1), Vector2(0, 1));
    rect->set_anchoredPosition(Vector2(10, -10));
    rect->set_sizeDelta(Vector2(20, 20));
    rect = RectOf(tick.Get());
    d::Anchors(rect, Vector2(0.5f, 0.5f), Vector2(0.5f, 0.5f));
    rect->set_anchoredPosition(Vector2(0, 0));
    rect->set_sizeDelta(Vector2(20, 20));
    rect = RectOf(caption.Get());
    d::Anchors(rect, Vector2(0, 0), Vector2(1, 1));
    rect->SetOffsetMin(Vector2(23, 1));
    rect->SetOffsetMax(Vector2(-5, -2));
    return root;
}

managed::Ref<QuarnEngine::GameObject> DefaultControlFactory::BuildInputField(const Resources& r)
{
    namespace d = defaultcontrolfactory_detail;
    using QuarnEngine::Vector2;
    managed::Ref<QuarnEngine::GameObject> root = MakeRoot("InputField", LargeElementSize);
    managed::Ref<QuarnEngine::GameObject> hint = MakeChild("Hint", root.Get());
    managed::Ref<QuarnEngine::GameObject> label = MakeChild("Text", root.Get());
    d::AddImage(root.Get(), r.entryBox.Get(), true, &ControlColor);
    InputField* field = d::Add<InputField>(root.Get());
    if (field != nullptr)
        ApplyTransitionDefaults(field);
    Text* text = d::Add<Text>(label.Get());
    if (text != nullptr)
    {
        text->SetContentUtf8("");
        text->SetRichText(false);
        ApplyTextDefaults(text);
    }
    Text* hintText = d::Add<Text>(hint.Get());
    if (hintText != nullptr)
    {
        hintText->SetContentUtf8("Type here...");
        hintText->SetFontStyle(2);
        QuarnEngine::Color colour = text != nullptr ? text->GetColor() : LabelColor;
        colour.a *= 0.5f;
        hintText->SetColor(colour);
    }
    for (QuarnEngine::GameObject* go : {label.Get(), hint.Get()})
    {
        QuarnEngine::RectTransform* rect = RectOf(go);
        d::Anchors(rect, Vector2(0, 0), Vector2(1, 1));
        rect->set_sizeDelta(Vector2(0, 0));
        rect->SetOffsetMin(Vector2(10, 6));
        rect->SetOffsetMax(Vector2(-10, -7));
    }
    if (field != nullptr)
    {
        field->SetTextGraphic(text);
        field->SetHintGraphic(hintText);
    }
    return root;
}

managed::Ref<QuarnEngine::GameObject> DefaultControlFactory::BuildDropdown(const Resources& r)
{
    namespace d = defaultcontrolfactory_detail;
    using QuarnEngine::Vector2;
    managed::Ref<QuarnEngine::GameObject> root = MakeRoot("Dropdown", LargeElementSize);
    managed::Ref<QuarnEngine::GameObject> caption = MakeChild("Caption", root.Get());
    managed::Ref<QuarnEngine::GameObject> chevron = MakeChild("Chevron", root.Get());
    managed::Ref<QuarnEngine::GameObject> templ = MakeChild("List Template", root.Get());
    managed::Ref<QuarnEngine::GameObject> view = MakeChild("View", templ.Get());
    managed::Ref<QuarnEngine::GameObject> content = MakeChild("Content", view.Get());
    managed::Ref<QuarnEngine::GameObject> option = MakeChild("Option", content.Get());
    managed::Ref<QuarnEngine::GameObject> optionBacking = MakeChild("Option Backing", option.Get());
    managed::Ref<QuarnEngine::GameObject> optionTick = MakeChild("Option Tick", option.Get());
    managed::Ref<QuarnEngine::GameObject> optionCaption = MakeChild("Option Caption", option.Get());

    managed::Ref<QuarnEngine::GameObject> scrollbar = BuildScrollbar(r);
    d::Rename(scrollbar.Get(), "Scrollbar");
    AttachTo(scrollbar.Get(), templ.Get());
    UIControls::Scrollbar* bar = d::ComponentOf<UIControls::Scrollbar>(scrollbar.Get());
    if (bar != nullptr)
        bar->ChangeDirection(UIControls::kScrollbarUpward, true);
    QuarnEngine::RectTransform* barRect = RectOf(scrollbar.Get());
    d::Anchors(barRect, Vector2(1, 0), Vector2(1, 1));
    barRect->set_pivot(Vector2(1, 1));
    barRect->set_sizeDelta(Vector2(barRect->get_sizeDelta().x, 0));

    Text* optionText = d::Add<Text>(optionCaption.Get());
    if (optionText != nullptr)
    {
        ApplyTextDefaults(optionText);
        optionText->SetAlignment(3);
    }
    const QuarnEngine::Color backingColour(245.0f / 255.0f, 245.0f / 255.0f, 245.0f / 255.0f, 1);
    Image* backingImage = d::AddImage(optionBacking.Get(), nullptr, false, &backingColour);
    Image* tickImage = d::AddImage(optionTick.Get(), r.tickMark.Get(), false, nullptr);
    if (UIControls::Toggle* toggle = d::Add<UIControls::Toggle>(option.Get()))
    {
        toggle->SetTargetGraphic(backingImage);
        toggle->m_Checkmark = tickImage;
        toggle->SetIsOn(true);
    }
    d::AddImage(templ.Get(), r.standard.Get(), true, nullptr);
    if (UIControls::ScrollRect* scroll = d::Add<UIControls::ScrollRect>(templ.Get()))
    {
        scroll->SetContent(RectOf(content.Get()));
        scroll->SetViewport(RectOf(view.Get()));
        scroll->SetScrollHorizontally(false);
        scroll->SetBoundsMode(UIControls::kScrollClamped);
        scroll->SetVerticalBar(bar);
        scroll->SetVerticalBarShow(UIControls::kScrollbarWhenScrollableResizeView);
        scroll->SetVerticalBarGap(-3);
    }
    if (Mask* mask = d::Add<Mask>(view.Get()))
        mask->SetDrawMaskGraphic(false);
    d::AddImage(view.Get(), r.viewMask.Get(), true, nullptr);
    Text* captionText = d::Add<Text>(caption.Get());
    if (captionText != nullptr)
    {
        ApplyTextDefaults(captionText);
        captionText->SetAlignment(3);
    }
    d::AddImage(chevron.Get(), r.arrowHead.Get(), false, nullptr);
    Image* rootImage = d::Add<Image>(root.Get());
    if (rootImage != nullptr)
    {
        rootImage->SetSprite(r.standard.Get());
        rootImage->SetColor(ControlColor);
        rootImage->SetDrawMode(kImageSliced);
    }
    Dropdown* dropdown = d::Add<Dropdown>(root.Get());
    if (dropdown != nullptr)
    {
        dropdown->SetTargetGraphic(rootImage);
        ApplyTransitionDefaults(dropdown);
        dropdown->SetTemplate(RectOf(templ.Get()));
        dropdown->SetCaptionText(captionText);
        dropdown->SetItemText(optionText);
    }
    if (optionText != nullptr)
        optionText->SetContentUtf8("Choice 1");
    if (dropdown != nullptr)
    {
        dropdown->AddTextOptions({"Choice 1", "Choice 2", "Choice 3"});
        dropdown->RefreshShownValue();
    }

    QuarnEngine::RectTransform* rect = RectOf(caption.Get());
    d::Anchors(rect, Vector2(0, 0), Vector2(1, 1));
    rect->SetOffsetMin(Vector2(10, 6));
    rect->SetOffsetMax(Vector2(-25, -7));
    rect = RectOf(chevron.Get());
    d::Anchors(rect, Vector2(1, 0.5f), Vector2(1, 0.5f));
    rect->set_sizeDelta(Vector2(20, 20));
    rect->set_anchoredPosition(Vector2(-15, 0));
    rect = RectOf(templ.Get());
    d::Anchors(rect, Vector2(0, 0), Vector2(1, 0));
    rect->set_pivot(Vector2(0.5f, 1));
    rect->set_anchoredPosition(Vector2(0, 2));
    rect->set_sizeDelta(Vector2(0, 150));
    rect = RectOf(view.Get());
    d::Anchors(rect, Vector2(0, 0), Vector2(1, 1));
    rect->set_sizeDelta(Vector2(-18, 0));
    rect->set_pivot(Vector2(0, 1));
    rect = RectOf(content.Get());
    d::Anchors(rect, Vector2(0, 1), Vector2(1, 1));
    rect->set_pivot(Vector2(0.5f, 1));
    rect->set_anchoredPosition(Vector2(0, 0));
    rect->set_sizeDelta(Vector2(0, 28));
    rect = RectOf(option.Get());
    d::Anchors(rect, Vector2(0, 0.5f), Vector2(1, 0.5f));
    rect->set_sizeDelta(Vector2(0, 20));
    rect = RectOf(optionBacking.Get());
    d::Anchors(rect, Vector2(0, 0), Vector2(1, 1));
    rect->set_sizeDelta(Vector2(0, 0));
    rect = RectOf(optionTick.Get());
    d::Anchors(rect, Vector2(0, 0.5f), Vector2(0, 0.5f));
    rect->set_sizeDelta(Vector2(20, 20));
    rect->set_anchoredPosition(Vector2(10, 0));
    rect = RectOf(optionCaption.Get());
    d::Anchors(rect, Vector2(0, 0), Vector2(1, 1));
    rect->SetOffsetMin(Vector2(20, 1));
    rect->SetOffsetMax(Vector2(-10, -2));
    UIObjectCalls::SetActive(templ.Get(), false);
    return root;
}

managed::Ref<QuarnEngine::GameObject> DefaultControlFactory::BuildScrollView(const Resources& r)
{
    namespace d = defaultcontrolfactory_detail;
    using QuarnEngine::Vector2;
    managed::Ref<QuarnEngine::GameObject> root = MakeRoot("ScrollView", Vector2(200, 200));
    managed::Ref<QuarnEngine::GameObject> view = MakeChild("View", root.Get());
    managed::Ref<QuarnEngine::GameObject> content = MakeChild("Content", view.Get());

    managed::Ref<QuarnEngine::GameObject> horizontal = BuildScrollbar(r);
    d::Rename(horizontal.Get(), "Horizontal Bar");
    AttachTo(horizontal.Get(), root.Get());
    QuarnEngine::RectTransform* rect = RectOf(horizontal.Get());
    d::Anchors(rect, Vector2(0, 0), Vector2(1, 0));
    rect->set_pivot(Vector2(0, 0));
    rect->set_sizeDelta(Vector2(0, rect->get_sizeDelta().y));

    managed::Ref<QuarnEngine::GameObject> vertical = BuildScrollbar(r);
    d::Rename(vertical.Get(), "Vertical Bar");
    AttachTo(vertical.Get(), root.Get());
    UIControls::Scrollbar* verticalBar = d::ComponentOf<UIControls::Scrollbar>(vertical.Get());
    if (verticalBar != nullptr)
        verticalBar->ChangeDirection(UIControls::kScrollbarUpward, true);
    rect = RectOf(vertical.Get());
    d::Anchors(rect, Vector2(1, 0), Vector2(1, 1));
    rect->set_pivot(Vector2(1, 1));
    rect->set_sizeDelta(Vector2(rect->get_sizeDelta().x, 0));

    rect = RectOf(view.Get());
    d::Anchors(rect, Vector2(0, 0), Vector2(1, 1));
    rect->set_sizeDelta(Vector2(0, 0));
    rect->set_pivot(Vector2(0, 1));
    rect = RectOf(content.Get());
    d::Anchors(rect, Vector2(0, 1), Vector2(1, 1));
    rect->set_sizeDelta(Vector2(0, 300));
    rect->set_pivot(Vector2(0, 1));

    if (UIControls::ScrollRect* scroll = d::Add<UIControls::ScrollRect>(root.Get()))
    {
        scroll->SetContent(RectOf(content.Get()));
        scroll->SetViewport(RectOf(view.Get()));
        scroll->SetHorizontalBar(d::ComponentOf<UIControls::Scrollbar>(horizontal.Get()));
        scroll->SetVerticalBar(verticalBar);
        scroll->SetHorizontalBarShow(UIControls::kScrollbarWhenScrollableResizeView);
        scroll->SetVerticalBarShow(UIControls::kScrollbarWhenScrollableResizeView);
        scroll->SetHorizontalBarGap(-3);
        scroll->SetVerticalBarGap(-3);
    }
    d::AddImage(root.Get(), r.backdrop.Get(), true, &PanelTint);
    if (Mask* mask = d::Add<Mask>(view.Get()))
        mask->SetDrawMaskGraphic(false);
    d::AddImage(view.Get(), r.viewMask.Get(), true, nullptr);
    return root;
}

void RegisterDefaultControlFactoryClass(managed::Image& image)
{
    managed::ClassBuilder<DefaultControlFactoryClass>(image, kUINamespace, "DefaultControlFactory")
        .Flags(managed::kClassAbstract | managed::kClassSealed);
}
} // namespace UICore
