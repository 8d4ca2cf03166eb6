// The framework's UI components in "VelmoraRuntime.dll": layout groups, chart and circle
// graphics, the event listener with its three callback kinds, the pass-through components and
// the button helpers, with their stored fields, component menu entries and the methods their
// listeners are made from.
#include "framework/ui/components/UIComponentRegistration.h"

#include "engine/scripting/api/ModuleClasses.h"
#include "engine/ui/controls/Button.h"
#include "engine/ui/controls/ScrollRect.h"
#include "engine/ui/layout/LayoutComponents.h"
#include "engine/ui/layout/LayoutFitters.h"
#include "engine/ui/text/UIText.h"
#include "framework/ui/UIClassRegistration.h"
#include "framework/ui/components/ExpandableToggle.h"
#include "framework/ui/components/FlowLayoutGroup.h"
#include "framework/ui/components/PooledListAdapter.h"
#include "framework/ui/components/RawImageAssetLoader.h"
#include "framework/ui/components/RawImageUrlLoader.h"
#include "framework/ui/components/RichTextGroup.h"
#include "framework/ui/components/ScrollList.h"
#include "framework/ui/components/TextI18N.h"
#include "framework/ui/components/UIControlHelpers.h"
#include "framework/ui/components/UIGraphics.h"
#include "framework/ui/components/UIHelpers.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/DelegateBinding.h"
#include "platform/managed/Runtime.h"

namespace componentregistration_detail
{
using VelmoraRuntime::UIClassRegistration::Menu;
using VelmoraRuntime::UIClassRegistration::Stored;

managed::Class*& CallbackClass(int which)
{
    static managed::Class* classes[3] = {nullptr, nullptr, nullptr};
    return classes[which];
}

void OnButtonClick(VelmoraRuntime::ButtonActivator* self)
{
    self->Flip();
}
void OnToggleChanged(VelmoraRuntime::ButtonActivator* self, bool on)
{
    if (on)
        self->Flip();
}
void OnExpandChanged(VelmoraRuntime::ExpandableToggle* self, bool on)
{
    self->Apply(on);
}
void OnNormal(VelmoraRuntime::ButtonTransition* self)
{
    self->Write(self->normalValue);
}
void OnHighlighted(VelmoraRuntime::ButtonTransition* self)
{
    self->Write(self->highlightedValue);
}
void OnPressed(VelmoraRuntime::ButtonTransition* self)
{
    self->Write(self->pressedValue);
}
void OnDisabled(VelmoraRuntime::ButtonTransition* self)
{
    self->Write(self->disabledValue);
}
} // namespace componentregistration_detail

namespace VelmoraRuntime
{
managed::Class* EventListenerCallbacks::PointerEventCallback()
{
    RegisterUIComponentClasses();
    return componentregistration_detail::CallbackClass(0);
}
managed::Class* EventListenerCallbacks::BaseEventCallback()
{
    RegisterUIComponentClasses();
    return componentregistration_detail::CallbackClass(1);
}
managed::Class* EventListenerCallbacks::AxisEventCallback()
{
    RegisterUIComponentClasses();
    return componentregistration_detail::CallbackClass(2);
}

void RegisterUIComponentClasses()
{
    namespace d = componentregistration_detail;
    static bool done = [] {
        managed::Image* image = managed::GetOrCreateImage("VelmoraRuntime.dll");
        const char* ns = "VelmoraRuntime";
        managed::Class* f32Array = managed::Corlib().single->GetArrayClass(1);

        managed::ClassBuilder<FlowLayoutGroup> flow(*image, ns, "FlowLayoutGroup");
        flow.Parent(UICore::LayoutGroup::StaticClass()).AttributeInstance(d::Menu("Velmora/Layout/Flow Layout Group"));
        d::Stored(flow, "spacing", &FlowLayoutGroup::spacing);
        d::Stored(flow, "rowAlignMode", &FlowLayoutGroup::rowAlignMode);
        d::Stored(flow, "fitWidth", &FlowLayoutGroup::fitWidth);
        flow.FieldAttributeInstance(UIClassRegistration::Tooltip("Used working for ContentSizeFitter with horizontalFit"));
        d::Stored(flow, "minFitWidth", &FlowLayoutGroup::minFitWidth);
        d::Stored(flow, "rowOffsets", &FlowLayoutGroup::rowOffsets, f32Array);

        managed::ClassBuilder<RadialLayoutGroup> radial(*image, ns, "RadialLayoutGroup");
        radial.Parent(UICore::LayoutGroup::StaticClass()).AttributeInstance(d::Menu("Layout/Radial Layout Group"));
        d::Stored(radial, "radius", &RadialLayoutGroup::radius);
        d::Stored(radial, "minAngle", &RadialLayoutGroup::minAngle);
        d::Stored(radial, "maxAngle", &RadialLayoutGroup::maxAngle);
        d::Stored(radial, "startAngle", &RadialLayoutGroup::startAngle);

        managed::ClassBuilder<RadarChartLine> line(*image, ns, "RadarChartLine");
        line.Parent(UICore::ClippableGraphic::StaticClass()).AttributeInstance(d::Menu("UI/Radar Chart Line"));
        d::Stored(line, "sides", &RadarChartLine::sides);
        d::Stored(line, "size", &RadarChartLine::size);
        d::Stored(line, "lineWidth", &RadarChartLine::lineWidth);
        d::Stored(line, "grid", &RadarChartLine::grid);
        d::Stored(line, "gridStep", &RadarChartLine::gridStep);

        managed::ClassBuilder<RadarChartPolygon> polygon(*image, ns, "RadarChartPolygon");
        polygon.Parent(UICore::ClippableGraphic::StaticClass()).AttributeInstance(d::Menu("UI/Radar Chart Polygon"));
        d::Stored(polygon, "sides", &RadarChartPolygon::sides);
        d::Stored(polygon, "maximum", &RadarChartPolygon::maximum);
        d::Stored(polygon, "values", &RadarChartPolygon::values, f32Array);

        managed::ClassBuilder<CircleImage> circle(*image, ns, "CircleImage");
        circle.Parent(UICore::Image::StaticClass());
        d::Stored(circle, "segments", &CircleImage::segments);
        d::Stored(circle, "fillPercent", &CircleImage::fillPercent);
        managed::ClassBuilder<CircleRawImage> circleRaw(*image, ns, "CircleRawImage");
        circleRaw.Parent(UICore::RawImage::StaticClass());
        d::Stored(circleRaw, "segments", &CircleRawImage::segments);
        d::Stored(circleRaw, "fillPercent", &CircleRawImage::fillPercent);

        // The three callback kinds, one argument each.
        managed::Class* pointerArg = UIEvents::PointerEventInfo::StaticClass();
        managed::Class* baseArg = UIEvents::EventDataBase::StaticClass();
        managed::Class* axisArg = UIEvents::AxisEventInfo::StaticClass();
        d::CallbackClass(0) = managed::DefineDelegateType(image, ns, "PointerEventCallback", nullptr, &pointerArg, 1);
        d::CallbackClass(1) = managed::DefineDelegateType(image, ns, "BaseEventCallback", nullptr, &baseArg, 1);
        d::CallbackClass(2) = managed::DefineDelegateType(image, ns, "AxisEventCallback", nullptr, &axisArg, 1);

        managed::ClassBuilder<EventListener>(*image, ns, "EventListener").Parent(UIEvents::EventTrigger::StaticClass());
        managed::ClassBuilder<PointerPassThrough>(*image, ns, "PointerPassThrough")
            .Parent(UICore::UIComponentBase::StaticClass());
        managed::ClassBuilder<ClickPassThrough>(*image, ns, "ClickPassThrough").Parent(PointerPassThrough::StaticClass());
        managed::ClassBuilder<PointerDownPassThrough>(*image, ns, "PointerDownPassThrough")
            .Parent(PointerPassThrough::StaticClass());
        managed::ClassBuilder<PointerUpPassThrough>(*image, ns, "PointerUpPassThrough")
            .Parent(PointerPassThrough::StaticClass());

        managed::ClassBuilder<IntegerStateLook> look(*image, ns, "IntegerStateLook");
        look.Parent(UICore::UIComponentBase::StaticClass());
        d::Stored(look, "m_Value", &IntegerStateLook::m_Value);

        managed::ClassBuilder<FormattedText> formatted(*image, ns, "FormattedText");
        formatted.Parent(UICore::UIComponentBase::StaticClass());
        d::Stored(formatted, "m_Text", &FormattedText::m_Text);
        formatted.Method("get_text", &FormattedText::get_text).Method("SetText", &FormattedText::SetText);

        managed::ClassBuilder<ButtonActivator> activator(*image, ns, "ButtonActivator");
        activator.Parent(UICore::UIComponentBase::StaticClass())
            .AttributeInstance(d::Menu("Velmora/UI/Control/Button Activator"));
        d::Stored(activator, "targets", &ButtonActivator::targets, QuarnEngine::GameObject::StaticClass()->GetArrayClass(1));
        activator.SelfMethod("OnButtonClick", &d::OnButtonClick).SelfMethod("OnToggleChanged", &d::OnToggleChanged);

        managed::ClassBuilder<StateEventButton>(*image, ns, "StateEventButton").Parent(UIControls::Button::StaticClass());

        managed::ClassBuilder<ButtonTransition> transition(*image, ns, "ButtonTransition");
        transition.Parent(UICore::UIComponentBase::StaticClass())
            .AttributeInstance(d::Menu("Velmora/UI/Control/Button Transition"));
        d::Stored(transition, "target", &ButtonTransition::target, IntegerStateLook::StaticClass());
        d::Stored(transition, "normalValue", &ButtonTransition::normalValue);
        d::Stored(transition, "highlightedValue", &ButtonTransition::highlightedValue);
        d::Stored(transition, "pressedValue", &ButtonTransition::pressedValue);
        d::Stored(transition, "disabledValue", &ButtonTransition::disabledValue);
        transition.SelfMethod("OnNormalState", &d::OnNormal)
            .SelfMethod("OnHighlightedState", &d::OnHighlighted)
            .SelfMethod("OnPressedState", &d::OnPressed)
            .SelfMethod("OnDisabledState", &d::OnDisabled);

        managed::ClassBuilder<RichTextGroup> rich(*image, ns, "RichTextGroup");
        rich.Parent(UICore::UIComponentBase::StaticClass()).AttributeInstance(d::Menu("Velmora/UI/Layout/Rich Text Group"));
        d::Stored(rich, "template", &RichTextGroup::m_Template, UICore::Text::StaticClass());
        rich.Method("OnFontTextureRebuilt", &RichTextGroup::OnFontTextureRebuilt);

        managed::ClassBuilder<ExpandSettings> settings(*image, ns, "ExpandSettings");
        settings.Parent(UICore::UIComponentBase::StaticClass());
        d::Stored(settings, "mode", &ExpandSettings::mode);
        d::Stored(settings, "duration", &ExpandSettings::duration);
        managed::ClassBuilder<ExpandableToggle> expandable(*image, ns, "ExpandableToggle");
        expandable.Parent(UIControls::Toggle::StaticClass());
        d::Stored(expandable, "content", &ExpandableToggle::content, UICore::LayoutElement::StaticClass());
        expandable.SelfMethod("OnExpandChanged", &d::OnExpandChanged).Method("Update", &ExpandableToggle::Update);

        managed::ClassBuilder<RawImageAssetLoader> loader(*image, ns, "RawImageAssetLoader");
        loader.Parent(UICore::UIComponentBase::StaticClass());
        d::Stored(loader, "Asset", &RawImageAssetLoader::Asset);
        loader.FieldAttributeInstance(UIClassRegistration::Tooltip("The raw image asset."));
        d::Stored(loader, "NativeSize", &RawImageAssetLoader::NativeSize);
        d::Stored(loader, "FitAspectRatio", &RawImageAssetLoader::FitAspectRatio);
        d::Stored(loader, "LoadImmediately", &RawImageAssetLoader::LoadImmediately);
        d::Stored(loader, "UnloadOnRelease", &RawImageAssetLoader::UnloadOnRelease);
        loader.Method("Update", &RawImageAssetLoader::Update);
        RegisterUIHelperClasses();
        RegisterTextI18NClass();
        RegisterScrollListClasses();
        RegisterRawImageUrlLoaderClass();
        RegisterPooledListAdapterClass();
        return true;
    }();
    (void)done;
}
} // namespace VelmoraRuntime
