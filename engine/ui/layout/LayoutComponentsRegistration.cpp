// The layout components' classes in the UI assembly (stored fields with the engine's
// serialize-field attribute, former names, component menu entries, the scaler's tooltips) and
// their members as internal calls under their managed names (how the Lua wrappers reach them).
#include "engine/scripting/api/ModuleClasses.h"
#include "engine/scripting/api/QuarnEvent.h"
#include "engine/scripting/api/RectOffset.h"
#include "engine/ui/layout/CanvasScaler.h"
#include "engine/ui/layout/LayoutFitters.h"
#include "engine/ui/layout/LayoutGroups.h"
#include "engine/ui/layout/LayoutComponents.h"
#include "platform/managed/Class.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Runtime.h"

namespace layoutregistration_detail
{
typedef managed::Object MObj;

managed::Ref<managed::Object> MenuEntry(const char* path, int32_t order)
{
    managed::Ref<UICore::ComponentMenuEntry> entry = managed::New<UICore::ComponentMenuEntry>();
    entry->m_Path = managed::String::NewUTF8(path);
    entry->m_Order = order;
    return managed::Ref<managed::Object>(entry.Get());
}

managed::Ref<managed::Object> Tip(const char* text)
{
    managed::Ref<UICore::FieldTooltip> tip = managed::New<UICore::FieldTooltip>();
    tip->m_Text = managed::String::NewUTF8(text);
    return managed::Ref<managed::Object>(tip.Get());
}

managed::Ref<managed::Object> Former(const char* name)
{
    managed::Ref<managed::String> text = managed::String::NewUTF8(name);
    return managed::Ref<managed::Object>(managed::New<QuarnEngine::FormerlySerializedAsAttribute>(text.Get()).Get());
}

// Adds a private stored field.
template <typename C, typename F>
void Stored(managed::ClassBuilder<C>& builder, managed::Class* serializeField, const char* name, F C::*member)
{
    builder.Field(name, member, managed::kFieldPrivate);
    if (serializeField != nullptr)
        builder.FieldAttribute(serializeField);
}

template <typename T>
T& Self(MObj* self)
{
    T* t = dynamic_cast<T*>(self);
    if (t == nullptr)
        managed::ThrowNullReference();
    return *t;
}

// ---- internal calls ----
using UICore::LayoutGroup;
using UICore::LinearLayoutGroup;
using UICore::GridLayoutGroup;
MObj* GetPadding(MObj* s) { return managed::KeepLocal(static_cast<MObj*>(Self<LayoutGroup>(s).GetPadding().Get())); }
void SetPadding(MObj* s, MObj* v) { Self<LayoutGroup>(s).SetPadding(dynamic_cast<QuarnEngine::RectOffset*>(v)); }
int32_t GetContentAlignment(MObj* s) { return Self<LayoutGroup>(s).GetContentAlignment(); }
void SetContentAlignment(MObj* s, int32_t v) { Self<LayoutGroup>(s).SetContentAlignment(v); }
float GetSpacing(MObj* s) { return Self<LinearLayoutGroup>(s).GetSpacing(); }
void SetSpacing(MObj* s, float v) { Self<LinearLayoutGroup>(s).SetSpacing(v); }
bool GetExpandChildWidth(MObj* s) { return Self<LinearLayoutGroup>(s).GetExpandChildWidth(); }
void SetExpandChildWidth(MObj* s, bool v) { Self<LinearLayoutGroup>(s).SetExpandChildWidth(v); }
bool GetExpandChildHeight(MObj* s) { return Self<LinearLayoutGroup>(s).GetExpandChildHeight(); }
void SetExpandChildHeight(MObj* s, bool v) { Self<LinearLayoutGroup>(s).SetExpandChildHeight(v); }
bool GetSizeChildWidth(MObj* s) { return Self<LinearLayoutGroup>(s).GetSizeChildWidth(); }
void SetSizeChildWidth(MObj* s, bool v) { Self<LinearLayoutGroup>(s).SetSizeChildWidth(v); }
bool GetSizeChildHeight(MObj* s) { return Self<LinearLayoutGroup>(s).GetSizeChildHeight(); }
void SetSizeChildHeight(MObj* s, bool v) { Self<LinearLayoutGroup>(s).SetSizeChildHeight(v); }
int32_t GetFirstCorner(MObj* s) { return Self<GridLayoutGroup>(s).GetFirstCorner(); }
void SetFirstCorner(MObj* s, int32_t v) { Self<GridLayoutGroup>(s).SetFirstCorner(v); }
int32_t GetFillAxis(MObj* s) { return Self<GridLayoutGroup>(s).GetFillAxis(); }
void SetFillAxis(MObj* s, int32_t v) { Self<GridLayoutGroup>(s).SetFillAxis(v); }
void GetCellSize(MObj* s, QuarnEngine::Vector2* out) { *out = Self<GridLayoutGroup>(s).GetCellSize(); }
void SetCellSize(MObj* s, const QuarnEngine::Vector2* v) { Self<GridLayoutGroup>(s).SetCellSize(*v); }
void GetCellSpacing(MObj* s, QuarnEngine::Vector2* out) { *out = Self<GridLayoutGroup>(s).GetCellSpacing(); }
void SetCellSpacing(MObj* s, const QuarnEngine::Vector2* v) { Self<GridLayoutGroup>(s).SetCellSpacing(*v); }
int32_t GetCountRule(MObj* s) { return Self<GridLayoutGroup>(s).GetCountRule(); }
void SetCountRule(MObj* s, int32_t v) { Self<GridLayoutGroup>(s).SetCountRule(v); }
int32_t GetFixedCount(MObj* s) { return Self<GridLayoutGroup>(s).GetFixedCount(); }
void SetFixedCount(MObj* s, int32_t v) { Self<GridLayoutGroup>(s).SetFixedCount(v); }

using UICore::LayoutElement;
bool GetExcludeFromLayout(MObj* s) { return Self<LayoutElement>(s).GetExcludeFromLayout(); }
void SetExcludeFromLayout(MObj* s, bool v) { Self<LayoutElement>(s).SetExcludeFromLayout(v); }
float GetMinWidth(MObj* s) { return Self<LayoutElement>(s).GetMinWidth(); }
void SetMinWidth(MObj* s, float v) { Self<LayoutElement>(s).SetMinWidth(v); }
float GetMinHeight(MObj* s) { return Self<LayoutElement>(s).GetMinHeight(); }
void SetMinHeight(MObj* s, float v) { Self<LayoutElement>(s).SetMinHeight(v); }
float GetPreferredWidth(MObj* s) { return Self<LayoutElement>(s).GetPreferredWidth(); }
void SetPreferredWidth(MObj* s, float v) { Self<LayoutElement>(s).SetPreferredWidth(v); }
float GetPreferredHeight(MObj* s) { return Self<LayoutElement>(s).GetPreferredHeight(); }
void SetPreferredHeight(MObj* s, float v) { Self<LayoutElement>(s).SetPreferredHeight(v); }
float GetFlexibleWidth(MObj* s) { return Self<LayoutElement>(s).GetFlexibleWidth(); }
void SetFlexibleWidth(MObj* s, float v) { Self<LayoutElement>(s).SetFlexibleWidth(v); }
float GetFlexibleHeight(MObj* s) { return Self<LayoutElement>(s).GetFlexibleHeight(); }
void SetFlexibleHeight(MObj* s, float v) { Self<LayoutElement>(s).SetFlexibleHeight(v); }
int32_t GetPriority(MObj* s) { return Self<LayoutElement>(s).GetPriority(); }
void SetPriority(MObj* s, int32_t v) { Self<LayoutElement>(s).SetPriority(v); }

using UICore::ContentSizeFitter;
int32_t GetWidthRule(MObj* s) { return Self<ContentSizeFitter>(s).GetWidthRule(); }
void SetWidthRule(MObj* s, int32_t v) { Self<ContentSizeFitter>(s).SetWidthRule(v); }
int32_t GetHeightRule(MObj* s) { return Self<ContentSizeFitter>(s).GetHeightRule(); }
void SetHeightRule(MObj* s, int32_t v) { Self<ContentSizeFitter>(s).SetHeightRule(v); }

using UICore::AspectRatioFitter;
int32_t GetMode(MObj* s) { return Self<AspectRatioFitter>(s).GetMode(); }
void SetMode(MObj* s, int32_t v) { Self<AspectRatioFitter>(s).SetMode(v); }
float GetRatio(MObj* s) { return Self<AspectRatioFitter>(s).GetRatio(); }
void SetRatio(MObj* s, float v) { Self<AspectRatioFitter>(s).SetRatio(v); }

using UICore::CanvasScaler;
int32_t GetScaleMode(MObj* s) { return Self<CanvasScaler>(s).GetScaleMode(); }
void SetScaleMode(MObj* s, int32_t v) { Self<CanvasScaler>(s).SetScaleMode(v); }
float GetReferencePPU(MObj* s) { return Self<CanvasScaler>(s).GetReferencePixelsPerUnit(); }
void SetReferencePPU(MObj* s, float v) { Self<CanvasScaler>(s).SetReferencePixelsPerUnit(v); }
float GetScaleFactor(MObj* s) { return Self<CanvasScaler>(s).GetScaleFactor(); }
void SetScaleFactor(MObj* s, float v) { Self<CanvasScaler>(s).SetScaleFactor(v); }
void GetReferenceResolution(MObj* s, QuarnEngine::Vector2* out) { *out = Self<CanvasScaler>(s).GetReferenceResolution(); }
void SetReferenceResolution(MObj* s, const QuarnEngine::Vector2* v) { Self<CanvasScaler>(s).SetReferenceResolution(*v); }
int32_t GetScreenMatchMode(MObj* s) { return Self<CanvasScaler>(s).GetScreenMatchMode(); }
void SetScreenMatchMode(MObj* s, int32_t v) { Self<CanvasScaler>(s).SetScreenMatchMode(v); }
float GetBlend(MObj* s) { return Self<CanvasScaler>(s).GetWidthHeightBlend(); }
void SetBlend(MObj* s, float v) { Self<CanvasScaler>(s).SetWidthHeightBlend(v); }
int32_t GetPhysicalUnit(MObj* s) { return Self<CanvasScaler>(s).GetPhysicalUnit(); }
void SetPhysicalUnit(MObj* s, int32_t v) { Self<CanvasScaler>(s).SetPhysicalUnit(v); }
float GetFallbackDpi(MObj* s) { return Self<CanvasScaler>(s).GetFallbackDpi(); }
void SetFallbackDpi(MObj* s, float v) { Self<CanvasScaler>(s).SetFallbackDpi(v); }
float GetSpriteDpi(MObj* s) { return Self<CanvasScaler>(s).GetSpriteDpi(); }
void SetSpriteDpi(MObj* s, float v) { Self<CanvasScaler>(s).SetSpriteDpi(v); }
float GetGeneratedPPU(MObj* s) { return Self<CanvasScaler>(s).GetGeneratedPixelsPerUnit(); }
void SetGeneratedPPU(MObj* s, float v) { Self<CanvasScaler>(s).SetGeneratedPixelsPerUnit(v); }
} // namespace layoutregistration_detail

namespace UICore
{
void RegisterLayoutComponentClasses(managed::Image& image)
{
    namespace d = layoutregistration_detail;
    managed::Image* engine = managed::GetOrCreateImage("QuarnEngine.dll");
    managed::Class* stored = engine != nullptr ? engine->FindClass("QuarnEngine", "SerializeField") : nullptr;
    const uint32_t kVirtual = managed::kMethodPublic | managed::kMethodVirtual;

    managed::ClassBuilder<ComponentMenuEntry>(image, kUINamespace, "ComponentMenuEntry")
        .Field("m_Path", &ComponentMenuEntry::m_Path, managed::kFieldPrivate)
        .Field("m_Order", &ComponentMenuEntry::m_Order, managed::kFieldPrivate);
    managed::ClassBuilder<FieldTooltip>(image, kUINamespace, "FieldTooltip")
        .Field("m_Text", &FieldTooltip::m_Text);

    managed::ClassBuilder<LayoutGroup> group(image, kUINamespace, "LayoutGroup");
    group.Parent(UIComponentBase::StaticClass()).Flags(managed::kClassAbstract);
    d::Stored(group, stored, "m_Padding", &LayoutGroup::m_Padding);
    d::Stored(group, stored, "m_ContentAlignment", &LayoutGroup::m_ContentAlignment);
    group.FieldAttributeInstance(d::Former("m_Alignment"));
    group.Method("OnTransformChildrenChanged", &LayoutGroup::OnTransformChildrenChanged, kVirtual)
        .Method("MarkDirty", &LayoutGroup::MarkDirty)
        .Method("CollectChildren", &LayoutGroup::CollectChildren)
        .Method("IsLayoutRoot", &LayoutGroup::IsLayoutRoot);

    managed::ClassBuilder<LinearLayoutGroup> linear(image, kUINamespace, "LinearLayoutGroup");
    linear.Parent(LayoutGroup::StaticClass()).Flags(managed::kClassAbstract);
    d::Stored(linear, stored, "m_Spacing", &LinearLayoutGroup::m_Spacing);
    d::Stored(linear, stored, "m_ExpandChildWidth", &LinearLayoutGroup::m_ExpandChildWidth);
    d::Stored(linear, stored, "m_ExpandChildHeight", &LinearLayoutGroup::m_ExpandChildHeight);
    d::Stored(linear, stored, "m_SizeChildWidth", &LinearLayoutGroup::m_SizeChildWidth);
    d::Stored(linear, stored, "m_SizeChildHeight", &LinearLayoutGroup::m_SizeChildHeight);

    managed::ClassBuilder<HorizontalLayoutGroup>(image, kUINamespace, "HorizontalLayoutGroup")
        .Parent(LinearLayoutGroup::StaticClass())
        .AttributeInstance(d::MenuEntry("Layout/Horizontal Layout Group", 150));
    managed::ClassBuilder<VerticalLayoutGroup>(image, kUINamespace, "VerticalLayoutGroup")
        .Parent(LinearLayoutGroup::StaticClass())
        .AttributeInstance(d::MenuEntry("Layout/Vertical Layout Group", 151));

    managed::ClassBuilder<GridLayoutGroup> grid(image, kUINamespace, "GridLayoutGroup");
    grid.Parent(LayoutGroup::StaticClass()).AttributeInstance(d::MenuEntry("Layout/Grid Layout Group", 152));
    d::Stored(grid, stored, "m_FirstCorner", &GridLayoutGroup::m_FirstCorner);
    d::Stored(grid, stored, "m_FillAxis", &GridLayoutGroup::m_FillAxis);
    d::Stored(grid, stored, "m_CellSize", &GridLayoutGroup::m_CellSize);
    d::Stored(grid, stored, "m_CellSpacing", &GridLayoutGroup::m_CellSpacing);
    d::Stored(grid, stored, "m_CountRule", &GridLayoutGroup::m_CountRule);
    d::Stored(grid, stored, "m_FixedCount", &GridLayoutGroup::m_FixedCount);

    managed::ClassBuilder<LayoutElement> element(image, kUINamespace, "LayoutElement");
    element.Parent(UIComponentBase::StaticClass()).AttributeInstance(d::MenuEntry("Layout/Layout Element", 140));
    d::Stored(element, stored, "m_ExcludeFromLayout", &LayoutElement::m_ExcludeFromLayout);
    d::Stored(element, stored, "m_MinWidth", &LayoutElement::m_MinWidth);
    d::Stored(element, stored, "m_MinHeight", &LayoutElement::m_MinHeight);
    d::Stored(element, stored, "m_PreferredWidth", &LayoutElement::m_PreferredWidth);
    d::Stored(element, stored, "m_PreferredHeight", &LayoutElement::m_PreferredHeight);
    d::Stored(element, stored, "m_FlexibleWidth", &LayoutElement::m_FlexibleWidth);
    d::Stored(element, stored, "m_FlexibleHeight", &LayoutElement::m_FlexibleHeight);
    d::Stored(element, stored, "m_Priority", &LayoutElement::m_Priority);

    managed::ClassBuilder<ContentSizeFitter> fitter(image, kUINamespace, "ContentSizeFitter");
    fitter.Parent(UIComponentBase::StaticClass()).AttributeInstance(d::MenuEntry("Layout/Content Size Fitter", 141));
    d::Stored(fitter, stored, "m_WidthRule", &ContentSizeFitter::m_WidthRule);
    d::Stored(fitter, stored, "m_HeightRule", &ContentSizeFitter::m_HeightRule);

    managed::ClassBuilder<AspectRatioFitter> aspect(image, kUINamespace, "AspectRatioFitter");
    aspect.Parent(UIComponentBase::StaticClass()).AttributeInstance(d::MenuEntry("Layout/Aspect Ratio Fitter", 142));
    d::Stored(aspect, stored, "m_Mode", &AspectRatioFitter::m_Mode);
    d::Stored(aspect, stored, "m_Ratio", &AspectRatioFitter::m_Ratio);

    managed::ClassBuilder<CanvasScaler> scaler(image, kUINamespace, "CanvasScaler");
    scaler.Parent(UIComponentBase::StaticClass()).AttributeInstance(d::MenuEntry("Layout/Canvas Scaler", 101));
    d::Stored(scaler, stored, "m_ScaleMode", &CanvasScaler::m_ScaleMode);
    scaler.FieldAttributeInstance(d::Tip("Determines how UI elements in the Canvas are scaled."));
    d::Stored(scaler, stored, "m_ReferencePixelsPerUnit", &CanvasScaler::m_ReferencePixelsPerUnit);
    scaler.FieldAttributeInstance(d::Tip("If a sprite has this 'Pixels Per Unit' setting, then one pixel in the sprite "
                                         "will cover one unit in the UI."));
    d::Stored(scaler, stored, "m_ScaleFactor", &CanvasScaler::m_ScaleFactor);
    scaler.FieldAttributeInstance(d::Tip("Scales all UI elements in the Canvas by this factor."));
    d::Stored(scaler, stored, "m_ReferenceResolution", &CanvasScaler::m_ReferenceResolution);
    scaler.FieldAttributeInstance(d::Tip(
        "The resolution the UI layout is designed for. If the screen resolution is larger, the UI will be scaled up, "
        "and if it's smaller, the UI will be scaled down. This is done in accordance with the Screen Match Mode."));
    d::Stored(scaler, stored, "m_ScreenMatchMode", &CanvasScaler::m_ScreenMatchMode);
    scaler.FieldAttributeInstance(d::Tip("A mode used to scale the canvas area if the aspect ratio of the current "
                                         "resolution doesn't fit the reference resolution."));
    d::Stored(scaler, stored, "m_WidthHeightBlend", &CanvasScaler::m_WidthHeightBlend);
    scaler.FieldAttributeInstance(
        d::Tip("Determines if the scaling is using the width or height as reference, or a mix in between."));
    d::Stored(scaler, stored, "m_PhysicalUnit", &CanvasScaler::m_PhysicalUnit);
    scaler.FieldAttributeInstance(d::Tip("The physical unit to specify positions and sizes in."));
    d::Stored(scaler, stored, "m_FallbackDpi", &CanvasScaler::m_FallbackDpi);
    scaler.FieldAttributeInstance(d::Tip("The DPI to assume if the screen DPI is not known."));
    d::Stored(scaler, stored, "m_SpriteDpi", &CanvasScaler::m_SpriteDpi);
    scaler.FieldAttributeInstance(d::Tip("The pixels per inch to use for sprites that have a 'Pixels Per Unit' setting "
                                         "that matches the 'Reference Pixels Per Unit' setting."));
    d::Stored(scaler, stored, "m_GeneratedPixelsPerUnit", &CanvasScaler::m_GeneratedPixelsPerUnit);
    scaler.FieldAttributeInstance(d::Tip(
        "The amount of pixels per unit to use for dynamically created bitmaps in the UI, such as Text."));
    scaler.Method("Update", &CanvasScaler::Update, kVirtual);
}

void RegisterLayoutComponentCalls()
{
    namespace d = layoutregistration_detail;
    using managed::RegisterTypedInternalCall;
    RegisterTypedInternalCall("QuarnEngine.UI.LayoutGroup::get_padding", &d::GetPadding);
    RegisterTypedInternalCall("QuarnEngine.UI.LayoutGroup::set_padding", &d::SetPadding);
    RegisterTypedInternalCall("QuarnEngine.UI.LayoutGroup::get_contentAlignment", &d::GetContentAlignment);
    RegisterTypedInternalCall("QuarnEngine.UI.LayoutGroup::set_contentAlignment", &d::SetContentAlignment);
    RegisterTypedInternalCall("QuarnEngine.UI.LinearLayoutGroup::get_spacing", &d::GetSpacing);
    RegisterTypedInternalCall("QuarnEngine.UI.LinearLayoutGroup::set_spacing", &d::SetSpacing);
    RegisterTypedInternalCall("QuarnEngine.UI.LinearLayoutGroup::get_expandChildWidth", &d::GetExpandChildWidth);
    RegisterTypedInternalCall("QuarnEngine.UI.LinearLayoutGroup::set_expandChildWidth", &d::SetExpandChildWidth);
    RegisterTypedInternalCall("QuarnEngine.UI.LinearLayoutGroup::get_expandChildHeight", &d::GetExpandChildHeight);
    RegisterTypedInternalCall("QuarnEngine.UI.LinearLayoutGroup::set_expandChildHeight", &d::SetExpandChildHeight);
    RegisterTypedInternalCall("QuarnEngine.UI.LinearLayoutGroup::get_sizeChildWidth", &d::GetSizeChildWidth);
    RegisterTypedInternalCall("QuarnEngine.UI.LinearLayoutGroup::set_sizeChildWidth", &d::SetSizeChildWidth);
    RegisterTypedInternalCall("QuarnEngine.UI.LinearLayoutGroup::get_sizeChildHeight", &d::GetSizeChildHeight);
    RegisterTypedInternalCall("QuarnEngine.UI.LinearLayoutGroup::set_sizeChildHeight", &d::SetSizeChildHeight);
    RegisterTypedInternalCall("QuarnEngine.UI.GridLayoutGroup::get_firstCorner", &d::GetFirstCorner);
    RegisterTypedInternalCall("QuarnEngine.UI.GridLayoutGroup::set_firstCorner", &d::SetFirstCorner);
    RegisterTypedInternalCall("QuarnEngine.UI.GridLayoutGroup::get_fillAxis", &d::GetFillAxis);
    RegisterTypedInternalCall("QuarnEngine.UI.GridLayoutGroup::set_fillAxis", &d::SetFillAxis);
    RegisterTypedInternalCall("QuarnEngine.UI.GridLayoutGroup::INTERNAL_get_cellSize", &d::GetCellSize);
    RegisterTypedInternalCall("QuarnEngine.UI.GridLayoutGroup::INTERNAL_set_cellSize", &d::SetCellSize);
    RegisterTypedInternalCall("QuarnEngine.UI.GridLayoutGroup::INTERNAL_get_cellSpacing", &d::GetCellSpacing);
    RegisterTypedInternalCall("QuarnEngine.UI.GridLayoutGroup::INTERNAL_set_cellSpacing", &d::SetCellSpacing);
    RegisterTypedInternalCall("QuarnEngine.UI.GridLayoutGroup::get_countRule", &d::GetCountRule);
    RegisterTypedInternalCall("QuarnEngine.UI.GridLayoutGroup::set_countRule", &d::SetCountRule);
    RegisterTypedInternalCall("QuarnEngine.UI.GridLayoutGroup::get_fixedCount", &d::GetFixedCount);
    RegisterTypedInternalCall("QuarnEngine.UI.GridLayoutGroup::set_fixedCount", &d::SetFixedCount);
    RegisterTypedInternalCall("QuarnEngine.UI.LayoutElement::get_excludeFromLayout", &d::GetExcludeFromLayout);
    RegisterTypedInternalCall("QuarnEngine.UI.LayoutElement::set_excludeFromLayout", &d::SetExcludeFromLayout);
    RegisterTypedInternalCall("QuarnEngine.UI.LayoutElement::get_minWidth", &d::GetMinWidth);
    RegisterTypedInternalCall("QuarnEngine.UI.LayoutElement::set_minWidth", &d::SetMinWidth);
    RegisterTypedInternalCall("QuarnEngine.UI.LayoutElement::get_minHeight", &d::GetMinHeight);
    RegisterTypedInternalCall("QuarnEngine.UI.LayoutElement::set_minHeight", &d::SetMinHeight);
    RegisterTypedInternalCall("QuarnEngine.UI.LayoutElement::get_preferredWidth", &d::GetPreferredWidth);
    RegisterTypedInternalCall("QuarnEngine.UI.LayoutElement::set_preferredWidth", &d::SetPreferredWidth);
    RegisterTypedInternalCall("QuarnEngine.UI.LayoutElement::get_preferredHeight", &d::GetPreferredHeight);
    RegisterTypedInternalCall("QuarnEngine.UI.LayoutElement::set_preferredHeight", &d::SetPreferredHeight);
    RegisterTypedInternalCall("QuarnEngine.UI.LayoutElement::get_flexibleWidth", &d::GetFlexibleWidth);
    RegisterTypedInternalCall("QuarnEngine.UI.LayoutElement::set_flexibleWidth", &d::SetFlexibleWidth);
    RegisterTypedInternalCall("QuarnEngine.UI.LayoutElement::get_flexibleHeight", &d::GetFlexibleHeight);
    RegisterTypedInternalCall("QuarnEngine.UI.LayoutElement::set_flexibleHeight", &d::SetFlexibleHeight);
    RegisterTypedInternalCall("QuarnEngine.UI.LayoutElement::get_priority", &d::GetPriority);
    RegisterTypedInternalCall("QuarnEngine.UI.LayoutElement::set_priority", &d::SetPriority);
    RegisterTypedInternalCall("QuarnEngine.UI.ContentSizeFitter::get_widthRule", &d::GetWidthRule);
    RegisterTypedInternalCall("QuarnEngine.UI.ContentSizeFitter::set_widthRule", &d::SetWidthRule);
    RegisterTypedInternalCall("QuarnEngine.UI.ContentSizeFitter::get_heightRule", &d::GetHeightRule);
    RegisterTypedInternalCall("QuarnEngine.UI.ContentSizeFitter::set_heightRule", &d::SetHeightRule);
    RegisterTypedInternalCall("QuarnEngine.UI.AspectRatioFitter::get_mode", &d::GetMode);
    RegisterTypedInternalCall("QuarnEngine.UI.AspectRatioFitter::set_mode", &d::SetMode);
    RegisterTypedInternalCall("QuarnEngine.UI.AspectRatioFitter::get_ratio", &d::GetRatio);
    RegisterTypedInternalCall("QuarnEngine.UI.AspectRatioFitter::set_ratio", &d::SetRatio);
    RegisterTypedInternalCall("QuarnEngine.UI.CanvasScaler::get_scaleMode", &d::GetScaleMode);
    RegisterTypedInternalCall("QuarnEngine.UI.CanvasScaler::set_scaleMode", &d::SetScaleMode);
    RegisterTypedInternalCall("QuarnEngine.UI.CanvasScaler::get_referencePixelsPerUnit", &d::GetReferencePPU);
    RegisterTypedInternalCall("QuarnEngine.UI.CanvasScaler::set_referencePixelsPerUnit", &d::SetReferencePPU);
    RegisterTypedInternalCall("QuarnEngine.UI.CanvasScaler::get_scaleFactor", &d::GetScaleFactor);
    RegisterTypedInternalCall("QuarnEngine.UI.CanvasScaler::set_scaleFactor", &d::SetScaleFactor);
    RegisterTypedInternalCall("QuarnEngine.UI.CanvasScaler::INTERNAL_get_referenceResolution", &d::GetReferenceResolution);
    RegisterTypedInternalCall("QuarnEngine.UI.CanvasScaler::INTERNAL_set_referenceResolution", &d::SetReferenceResolution);
    RegisterTypedInternalCall("QuarnEngine.UI.CanvasScaler::get_screenMatchMode", &d::GetScreenMatchMode);
    RegisterTypedInternalCall("QuarnEngine.UI.CanvasScaler::set_screenMatchMode", &d::SetScreenMatchMode);
    RegisterTypedInternalCall("QuarnEngine.UI.CanvasScaler::get_widthHeightBlend", &d::GetBlend);
    RegisterTypedInternalCall("QuarnEngine.UI.CanvasScaler::set_widthHeightBlend", &d::SetBlend);
    RegisterTypedInternalCall("QuarnEngine.UI.CanvasScaler::get_physicalUnit", &d::GetPhysicalUnit);
    RegisterTypedInternalCall("QuarnEngine.UI.CanvasScaler::set_physicalUnit", &d::SetPhysicalUnit);
    RegisterTypedInternalCall("QuarnEngine.UI.CanvasScaler::get_fallbackDpi", &d::GetFallbackDpi);
    RegisterTypedInternalCall("QuarnEngine.UI.CanvasScaler::set_fallbackDpi", &d::SetFallbackDpi);
    RegisterTypedInternalCall("QuarnEngine.UI.CanvasScaler::get_spriteDpi", &d::GetSpriteDpi);
    RegisterTypedInternalCall("QuarnEngine.UI.CanvasScaler::set_spriteDpi", &d::SetSpriteDpi);
    RegisterTypedInternalCall("QuarnEngine.UI.CanvasScaler::get_generatedPixelsPerUnit", &d::GetGeneratedPPU);
    RegisterTypedInternalCall("QuarnEngine.UI.CanvasScaler::set_generatedPixelsPerUnit", &d::SetGeneratedPPU);
}
} // namespace UICore
