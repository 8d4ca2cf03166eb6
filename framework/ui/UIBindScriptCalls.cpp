// The members of the binding's classes that scripts reach, as internal calls named
// "VelmoraRuntime.<Class>::<member>" (the Lua wrappers call them by name: the wrapper library
// does not link the UI).
#include "framework/ui/UIBindRegistration.h"

#include "framework/ui/UIBindTables.h"
#include "framework/ui/UIVariable.h"
#include "framework/ui/VariableBinds.h"
#include "engine/ui/events/EventDispatch.h"
#include "framework/ui/components/ExpandableToggle.h"
#include "framework/ui/components/RichTextGroup.h"
#include "framework/ui/components/PooledListAdapter.h"
#include "framework/ui/components/ScrollList.h"
#include "framework/I18N.h"
#include "framework/ui/components/TextI18N.h"
#include "framework/ui/components/UIControlHelpers.h"
#include "framework/ui/effects/CopyEffects.h"
#include "framework/ui/effects/TextSpacingEffects.h"
#include "framework/ui/effects/UIEffectMaterial.h"
#include "framework/ui/effects/UIGradient.h"
#include "platform/managed/Delegate.h"
#include "platform/managed/Runtime.h"

namespace VelmoraRuntime
{
namespace uibindcalls_detail
{
typedef managed::Object MObj;

template <typename T>
T* Self(MObj* self)
{
    T* t = dynamic_cast<T*>(self);
    if (t == nullptr)
        managed::ThrowNullReference();
    return t;
}
UIVariable* Var(MObj* self) { return Self<UIVariable>(self); }

managed::String* Name(MObj* self) { return Var(self)->name.Get(); }
int32_t Type(MObj* self) { return int32_t(Var(self)->GetType()); }
bool GetBoolean(MObj* self) { return Var(self)->GetBoolean(); }
int32_t GetInteger(MObj* self) { return Var(self)->GetInteger(); }
float GetFloat(MObj* self) { return Var(self)->GetFloat(); }
managed::String* GetString(MObj* self) { return Var(self)->GetString().Get(); }
void GetAsset(MObj* self, AssetID* out) { *out = Var(self)->GetAsset(); }
// A new object answered as a plain pointer lives until the next call of the same member, long
// enough for the caller to take its own reference (kept in a slot never destroyed, so nothing
// is released after the runtime has gone).
template <typename T>
MObj* Keep(int slot, managed::Ref<T> value)
{
    static managed::Ref<managed::Object>* kept = new managed::Ref<managed::Object>[4];
    kept[slot] = managed::Ref<managed::Object>(value.Get());
    return kept[slot].Get();
}
managed::Object* GetValue(MObj* self) { return Keep(0, Var(self)->GetValue()); }
void InitBoolean(MObj* self, bool v) { Var(self)->InitBoolean(v); }
void InitInteger(MObj* self, int64_t v) { Var(self)->InitInteger(v); }
void InitFloat(MObj* self, float v) { Var(self)->InitFloat(v); }
void InitString(MObj* self, managed::String* v) { Var(self)->InitString(v); }
void InitValueBool(MObj* self, bool v) { Var(self)->InitValue(v); }
void InitValueLong(MObj* self, int64_t v) { Var(self)->InitValue(v); }
void InitValueFloat(MObj* self, float v) { Var(self)->InitValue(v); }
void InitValueString(MObj* self, managed::String* v) { Var(self)->InitValue(v); }
void SetBoolean(MObj* self, bool v) { Var(self)->SetBoolean(v); }
void SetInteger(MObj* self, int64_t v) { Var(self)->SetInteger(v); }
void SetFloat(MObj* self, float v) { Var(self)->SetFloat(v); }
void SetString(MObj* self, managed::String* v) { Var(self)->SetString(v); }
void SetValueBool(MObj* self, bool v) { Var(self)->SetValue(v); }
void SetValueLong(MObj* self, int64_t v) { Var(self)->SetValue(v); }
void SetValueFloat(MObj* self, float v) { Var(self)->SetValue(v); }
void SetValueString(MObj* self, managed::String* v) { Var(self)->SetValue(v); }
void SetAssetNames(MObj* self, managed::String* bundle, managed::String* asset) { Var(self)->SetAsset(bundle, asset); }
void SetAssetId(MObj* self, const AssetID* id) { Var(self)->SetAsset(id != nullptr ? *id : AssetID()); }
void ResetAsset(MObj* self) { Var(self)->ResetAsset(); }
void AddChanged(MObj* self, MObj* d) { Var(self)->OnValueChanged.AddDelegate(dynamic_cast<managed::Delegate*>(d)); }
void RemoveChanged(MObj* self, MObj* d) { Var(self)->OnValueChanged.RemoveDelegate(dynamic_cast<managed::Delegate*>(d)); }
void AddInitialized(MObj* self, MObj* d)
{
    Var(self)->OnValueInitialized.AddDelegate(dynamic_cast<managed::Delegate*>(d));
}
void RemoveInitialized(MObj* self, MObj* d)
{
    Var(self)->OnValueInitialized.RemoveDelegate(dynamic_cast<managed::Delegate*>(d));
}

MObj* FindVariable(MObj* self, managed::String* name)
{
    return Keep(1, Self<UIVariableTable>(self)->FindVariable(name));
}

MObj* NameFind(MObj* self, managed::String* name)
{
    return Keep(2, Self<UINameTable>(self)->Find(name));
}
MObj* NameGetLookup(MObj* self) { return Self<UINameTable>(self)->GetLookup().Get(); }

MObj* ListenEvent(MObj* self, managed::String* name, MObj* callback)
{
    return Keep(3, Self<UIEventTable>(self)->ListenEventDelegate(name, dynamic_cast<managed::Delegate*>(callback)));
}
void ClearEvent(MObj* self, managed::String* name) { Self<UIEventTable>(self)->ClearEvent(name); }
void ClearAllEvents(MObj* self) { Self<UIEventTable>(self)->ClearAllEvents(); }

managed::String* GetFormat(MObj* self) { return Self<VariableBindText>(self)->format.Get(); }
void SetFormat(MObj* self, managed::String* value) { Self<VariableBindText>(self)->SetFormat(value); }
// The effects' tuned values.
int32_t GreyGet(MObj* self) { return Self<GrayScale>(self)->GetGreyLevel(); }
void GreySet(MObj* self, int32_t v) { Self<GrayScale>(self)->SetGreyLevel(v); }
float BlurGet(MObj* self) { return Self<UIBlur>(self)->GetBlurAmount(); }
void BlurSet(MObj* self, float v) { Self<UIBlur>(self)->SetBlurAmount(v); }
float SpacingGet(MObj* self) { return Self<LetterSpacing>(self)->GetSpacing(); }
void SpacingSet(MObj* self, float v) { Self<LetterSpacing>(self)->SetSpacing(v); }
void Color1Get(MObj* self, QuarnEngine::Color* out) { *out = Self<UIGradient>(self)->GetColor1(); }
void Color1Set(MObj* self, const QuarnEngine::Color* v) { Self<UIGradient>(self)->SetColor1(*v); }
void Color2Get(MObj* self, QuarnEngine::Color* out) { *out = Self<UIGradient>(self)->GetColor2(); }
void Color2Set(MObj* self, const QuarnEngine::Color* v) { Self<UIGradient>(self)->SetColor2(*v); }
int32_t GradientTypeGet(MObj* self) { return Self<UIGradient>(self)->GetGradientType(); }
void GradientTypeSet(MObj* self, int32_t v) { Self<UIGradient>(self)->SetGradientType(v); }
int32_t DirectionGet(MObj* self) { return Self<UIGradient>(self)->GetDirection(); }
void DirectionSet(MObj* self, int32_t v) { Self<UIGradient>(self)->SetDirection(v); }
void DepthColorGet(MObj* self, QuarnEngine::Color* out) { *out = Self<DepthEffect>(self)->GetEffectColor(); }
void DepthColorSet(MObj* self, const QuarnEngine::Color* v) { Self<DepthEffect>(self)->SetEffectColor(*v); }
void DepthDistanceGet(MObj* self, QuarnEngine::Vector2* out) { *out = Self<DepthEffect>(self)->GetEffectDistance(); }
void DepthDistanceSet(MObj* self, const QuarnEngine::Vector2* v) { Self<DepthEffect>(self)->SetEffectDistance(*v); }
// The event listener's lists by their field order, the rich text group and the expandable toggle.
const UIEvents::EventKind kListenerKinds[14] = {
    UIEvents::EventKind::BeginDrag,   UIEvents::EventKind::Cancel,       UIEvents::EventKind::Drag,
    UIEvents::EventKind::Drop,        UIEvents::EventKind::EndDrag,      UIEvents::EventKind::PointerClick,
    UIEvents::EventKind::PointerDown, UIEvents::EventKind::PointerEnter, UIEvents::EventKind::PointerExit,
    UIEvents::EventKind::PointerUp,   UIEvents::EventKind::Select,       UIEvents::EventKind::Deselect,
    UIEvents::EventKind::Submit,      UIEvents::EventKind::Move};
template <int K>
void ListenerAdd(MObj* self, MObj* callback)
{
    Self<EventListener>(self)->Add(kListenerKinds[K], dynamic_cast<managed::Delegate*>(callback));
}
template <int K>
void ListenerRemove(MObj* self, MObj* callback)
{
    Self<EventListener>(self)->Remove(kListenerKinds[K], dynamic_cast<managed::Delegate*>(callback));
}
template <int K>
void ListenerListen(MObj* go, MObj* callback)
{
    EventListener::AddTo(Self<QuarnEngine::GameObject>(go), kListenerKinds[K], dynamic_cast<managed::Delegate*>(callback));
}
MObj* ListenerGet(MObj* go)
{
    return Keep(0, EventListener::Get(Self<QuarnEngine::GameObject>(go)));
}
void RichAddText(MObj* self, managed::String* text) { Self<RichTextGroup>(self)->AddText(text); }
void RichAddLineBreak(MObj* self) { Self<RichTextGroup>(self)->AddLineBreak(); }
void RichAddObject(MObj* self, MObj* go) { Self<RichTextGroup>(self)->AddObject(Self<QuarnEngine::GameObject>(go)); }
void RichClear(MObj* self) { Self<RichTextGroup>(self)->Clear(); }
void ExpandRefresh(MObj* self) { Self<ExpandableToggle>(self)->Refresh(); }
void ListCreate(MObj* self, managed::Ref<managed::Delegate> d) { Self<ScrollList>(self)->SetCreateCellDelegate(d.Get()); }
void ListCount(MObj* self, managed::Ref<managed::Delegate> d) { Self<ScrollList>(self)->SetCountDelegate(d.Get()); }
void ListSize(MObj* self, managed::Ref<managed::Delegate> d) { Self<ScrollList>(self)->SetSizeDelegate(d.Get()); }
void ListRelease(MObj* self, managed::Ref<managed::Delegate> d) { Self<ScrollList>(self)->SetReleaseDelegate(d.Get()); }
void ListRefresh(MObj* self, managed::Ref<managed::Delegate> d) { Self<ScrollList>(self)->RefreshWithDelegate(d.Get()); }
void ListScrollTo(MObj* self, int32_t index, float offset, float speed) { Self<ScrollList>(self)->ScrollTo(index, offset, speed); }
int32_t ListFirst(MObj* self) { return Self<ScrollList>(self)->FirstVisible; }
int32_t ListLast(MObj* self) { return Self<ScrollList>(self)->LastVisible; }
int32_t ListCellCount(MObj* self) { return Self<ScrollList>(self)->CellCount; }
bool ListScrolling(MObj* self) { return Self<ScrollList>(self)->IsScrolling(); }
managed::Ref<managed::Array> ListCells(MObj* self) { return Self<ScrollList>(self)->GetCellArray(); }
void PooledRefreshSet(MObj* self, managed::Ref<managed::Delegate> d) { Self<PooledListAdapter>(self)->SetRefreshDelegate(d.Get()); }
void PooledFillSet(MObj* self, managed::Ref<managed::Delegate> d) { Self<PooledListAdapter>(self)->SetFillDelegate(d.Get()); }
void PooledRecycleSet(MObj* self, managed::Ref<managed::Delegate> d) { Self<PooledListAdapter>(self)->SetRecycleDelegate(d.Get()); }
managed::Ref<managed::Delegate> PooledRefreshGet(MObj* self) { return Self<PooledListAdapter>(self)->GetRefreshDelegate(); }
managed::Ref<managed::Delegate> PooledFillGet(MObj* self) { return Self<PooledListAdapter>(self)->GetFillDelegate(); }
managed::Ref<managed::Delegate> PooledRecycleGet(MObj* self) { return Self<PooledListAdapter>(self)->GetRecycleDelegate(); }
int32_t PageCurrent(MObj* self) { return Self<PageView>(self)->CurrentPage(); }
void I18NTextRefresh(MObj* self) { Self<TextI18N>(self)->RefreshText(); }
int32_t I18NTextCountGet(MObj* self) { return Self<TextI18N>(self)->GetCount(); }
void I18NTextCountSet(MObj* self, int32_t value) { Self<TextI18N>(self)->SetCount(value); }
managed::Ref<managed::String> I18NTextTranslated(MObj* self) { return Self<TextI18N>(self)->TranslatedText(); }
MObj* I18NTextFontGet(MObj* self) { return managed::KeepLocal(Self<TextI18N>(self)->font.Get()); }
// Another kind of object than a font table is refused, as a typed field would refuse it.
void I18NTextFontSet(MObj* self, MObj* value)
{
    auto* table = dynamic_cast<VelmoraRuntime::I18NFont*>(value);
    if (value != nullptr && table == nullptr)
        managed::RaiseException("System", "InvalidCastException", "TextI18N.font takes an I18NFont.");
    Self<TextI18N>(self)->font = managed::Ref<VelmoraRuntime::I18NFont>(table);
}
} // namespace uibindcalls_detail

void RegisterUIBindScriptCalls()
{
    static bool done = [] {
        namespace d = uibindcalls_detail;
        using managed::RegisterTypedInternalCall;
        RegisterTypedInternalCall("VelmoraRuntime.UIVariable::get_Name", &d::Name);
        RegisterTypedInternalCall("VelmoraRuntime.UIVariable::get_Type", &d::Type);
        RegisterTypedInternalCall("VelmoraRuntime.UIVariable::GetBoolean", &d::GetBoolean);
        RegisterTypedInternalCall("VelmoraRuntime.UIVariable::GetInteger", &d::GetInteger);
        RegisterTypedInternalCall("VelmoraRuntime.UIVariable::GetFloat", &d::GetFloat);
        RegisterTypedInternalCall("VelmoraRuntime.UIVariable::GetString", &d::GetString);
        RegisterTypedInternalCall("VelmoraRuntime.UIVariable::GetAsset", &d::GetAsset);
        RegisterTypedInternalCall("VelmoraRuntime.UIVariable::GetValue", &d::GetValue);
        RegisterTypedInternalCall("VelmoraRuntime.UIVariable::InitBoolean", &d::InitBoolean);
        RegisterTypedInternalCall("VelmoraRuntime.UIVariable::InitInteger", &d::InitInteger);
        RegisterTypedInternalCall("VelmoraRuntime.UIVariable::InitFloat", &d::InitFloat);
        RegisterTypedInternalCall("VelmoraRuntime.UIVariable::InitString", &d::InitString);
        RegisterTypedInternalCall("VelmoraRuntime.UIVariable::InitValueBoolean", &d::InitValueBool);
        RegisterTypedInternalCall("VelmoraRuntime.UIVariable::InitValueInt64", &d::InitValueLong);
        RegisterTypedInternalCall("VelmoraRuntime.UIVariable::InitValueSingle", &d::InitValueFloat);
        RegisterTypedInternalCall("VelmoraRuntime.UIVariable::InitValueString", &d::InitValueString);
        RegisterTypedInternalCall("VelmoraRuntime.UIVariable::SetBoolean", &d::SetBoolean);
        RegisterTypedInternalCall("VelmoraRuntime.UIVariable::SetInteger", &d::SetInteger);
        RegisterTypedInternalCall("VelmoraRuntime.UIVariable::SetFloat", &d::SetFloat);
        RegisterTypedInternalCall("VelmoraRuntime.UIVariable::SetString", &d::SetString);
        RegisterTypedInternalCall("VelmoraRuntime.UIVariable::SetValueBoolean", &d::SetValueBool);
        RegisterTypedInternalCall("VelmoraRuntime.UIVariable::SetValueInt64", &d::SetValueLong);
        RegisterTypedInternalCall("VelmoraRuntime.UIVariable::SetValueSingle", &d::SetValueFloat);
        RegisterTypedInternalCall("VelmoraRuntime.UIVariable::SetValueString", &d::SetValueString);
        RegisterTypedInternalCall("VelmoraRuntime.UIVariable::SetAssetNames", &d::SetAssetNames);
        RegisterTypedInternalCall("VelmoraRuntime.UIVariable::SetAssetId", &d::SetAssetId);
        RegisterTypedInternalCall("VelmoraRuntime.UIVariable::ResetAsset", &d::ResetAsset);
        RegisterTypedInternalCall("VelmoraRuntime.UIVariable::add_OnValueChanged", &d::AddChanged);
        RegisterTypedInternalCall("VelmoraRuntime.UIVariable::remove_OnValueChanged", &d::RemoveChanged);
        RegisterTypedInternalCall("VelmoraRuntime.UIVariable::add_OnValueInitialized", &d::AddInitialized);
        RegisterTypedInternalCall("VelmoraRuntime.UIVariable::remove_OnValueInitialized", &d::RemoveInitialized);
        RegisterTypedInternalCall("VelmoraRuntime.UIVariableTable::FindVariable", &d::FindVariable);
        RegisterTypedInternalCall("VelmoraRuntime.UINameTable::Find", &d::NameFind);
        RegisterTypedInternalCall("VelmoraRuntime.UINameTable::GetLookup", &d::NameGetLookup);
        RegisterTypedInternalCall("VelmoraRuntime.UIEventTable::ListenEvent", &d::ListenEvent);
        RegisterTypedInternalCall("VelmoraRuntime.UIEventTable::ClearEvent", &d::ClearEvent);
        RegisterTypedInternalCall("VelmoraRuntime.UIEventTable::ClearAllEvents", &d::ClearAllEvents);
        RegisterTypedInternalCall("VelmoraRuntime.VariableBindText::get_Format", &d::GetFormat);
        RegisterTypedInternalCall("VelmoraRuntime.VariableBindText::set_Format", &d::SetFormat);
        RegisterTypedInternalCall("VelmoraRuntime.EventListener::AddOnBeginDrag", &d::ListenerAdd<0>);
        RegisterTypedInternalCall("VelmoraRuntime.EventListener::RemoveOnBeginDrag", &d::ListenerRemove<0>);
        RegisterTypedInternalCall("VelmoraRuntime.EventListener::ListenBeginDrag", &d::ListenerListen<0>);
        RegisterTypedInternalCall("VelmoraRuntime.EventListener::AddOnCancel", &d::ListenerAdd<1>);
        RegisterTypedInternalCall("VelmoraRuntime.EventListener::RemoveOnCancel", &d::ListenerRemove<1>);
        RegisterTypedInternalCall("VelmoraRuntime.EventListener::ListenCancel", &d::ListenerListen<1>);
        RegisterTypedInternalCall("VelmoraRuntime.EventListener::AddOnDrag", &d::ListenerAdd<2>);
        RegisterTypedInternalCall("VelmoraRuntime.EventListener::RemoveOnDrag", &d::ListenerRemove<2>);
        RegisterTypedInternalCall("VelmoraRuntime.EventListener::ListenDrag", &d::ListenerListen<2>);
        RegisterTypedInternalCall("VelmoraRuntime.EventListener::AddOnDrop", &d::ListenerAdd<3>);
        RegisterTypedInternalCall("VelmoraRuntime.EventListener::RemoveOnDrop", &d::ListenerRemove<3>);
        RegisterTypedInternalCall("VelmoraRuntime.EventListener::ListenDrop", &d::ListenerListen<3>);
        RegisterTypedInternalCall("VelmoraRuntime.EventListener::AddOnEndDrag", &d::ListenerAdd<4>);
        RegisterTypedInternalCall("VelmoraRuntime.EventListener::RemoveOnEndDrag", &d::ListenerRemove<4>);
        RegisterTypedInternalCall("VelmoraRuntime.EventListener::ListenEndDrag", &d::ListenerListen<4>);
        RegisterTypedInternalCall("VelmoraRuntime.EventListener::AddOnPointerClick", &d::ListenerAdd<5>);
        RegisterTypedInternalCall("VelmoraRuntime.EventListener::RemoveOnPointerClick", &d::ListenerRemove<5>);
        RegisterTypedInternalCall("VelmoraRuntime.EventListener::ListenPointerClick", &d::ListenerListen<5>);
        RegisterTypedInternalCall("VelmoraRuntime.EventListener::AddOnPointerDown", &d::ListenerAdd<6>);
        RegisterTypedInternalCall("VelmoraRuntime.EventListener::RemoveOnPointerDown", &d::ListenerRemove<6>);
        RegisterTypedInternalCall("VelmoraRuntime.EventListener::ListenPointerDown", &d::ListenerListen<6>);
        RegisterTypedInternalCall("VelmoraRuntime.EventListener::AddOnPointerEnter", &d::ListenerAdd<7>);
        RegisterTypedInternalCall("VelmoraRuntime.EventListener::RemoveOnPointerEnter", &d::ListenerRemove<7>);
        RegisterTypedInternalCall("VelmoraRuntime.EventListener::ListenPointerEnter", &d::ListenerListen<7>);
        RegisterTypedInternalCall("VelmoraRuntime.EventListener::AddOnPointerExit", &d::ListenerAdd<8>);
        RegisterTypedInternalCall("VelmoraRuntime.EventListener::RemoveOnPointerExit", &d::ListenerRemove<8>);
        RegisterTypedInternalCall("VelmoraRuntime.EventListener::ListenPointerExit", &d::ListenerListen<8>);
        RegisterTypedInternalCall("VelmoraRuntime.EventListener::AddOnPointerUp", &d::ListenerAdd<9>);
        RegisterTypedInternalCall("VelmoraRuntime.EventListener::RemoveOnPointerUp", &d::ListenerRemove<9>);
        RegisterTypedInternalCall("VelmoraRuntime.EventListener::ListenPointerUp", &d::ListenerListen<9>);
        RegisterTypedInternalCall("VelmoraRuntime.EventListener::AddOnSelect", &d::ListenerAdd<10>);
        RegisterTypedInternalCall("VelmoraRuntime.EventListener::RemoveOnSelect", &d::ListenerRemove<10>);
        RegisterTypedInternalCall("VelmoraRuntime.EventListener::ListenSelect", &d::ListenerListen<10>);
        RegisterTypedInternalCall("VelmoraRuntime.EventListener::AddOnDeselect", &d::ListenerAdd<11>);
        RegisterTypedInternalCall("VelmoraRuntime.EventListener::RemoveOnDeselect", &d::ListenerRemove<11>);
        RegisterTypedInternalCall("VelmoraRuntime.EventListener::ListenDeselect", &d::ListenerListen<11>);
        RegisterTypedInternalCall("VelmoraRuntime.EventListener::AddOnSubmit", &d::ListenerAdd<12>);
        RegisterTypedInternalCall("VelmoraRuntime.EventListener::RemoveOnSubmit", &d::ListenerRemove<12>);
        RegisterTypedInternalCall("VelmoraRuntime.EventListener::ListenSubmit", &d::ListenerListen<12>);
        RegisterTypedInternalCall("VelmoraRuntime.EventListener::AddOnMove", &d::ListenerAdd<13>);
        RegisterTypedInternalCall("VelmoraRuntime.EventListener::RemoveOnMove", &d::ListenerRemove<13>);
        RegisterTypedInternalCall("VelmoraRuntime.EventListener::ListenMove", &d::ListenerListen<13>);
        RegisterTypedInternalCall("VelmoraRuntime.EventListener::Get", &d::ListenerGet);
        RegisterTypedInternalCall("VelmoraRuntime.RichTextGroup::AddText", &d::RichAddText);
        RegisterTypedInternalCall("VelmoraRuntime.RichTextGroup::AddLineBreak", &d::RichAddLineBreak);
        RegisterTypedInternalCall("VelmoraRuntime.RichTextGroup::AddObject", &d::RichAddObject);
        RegisterTypedInternalCall("VelmoraRuntime.RichTextGroup::Clear", &d::RichClear);
        RegisterTypedInternalCall("VelmoraRuntime.ExpandableToggle::Refresh", &d::ExpandRefresh);
        RegisterTypedInternalCall("VelmoraRuntime.TextI18N::Refresh", &d::I18NTextRefresh);
        RegisterTypedInternalCall("VelmoraRuntime.ScrollList::set_CreateCell", &d::ListCreate);
        RegisterTypedInternalCall("VelmoraRuntime.ScrollList::set_CellCountProvider", &d::ListCount);
        RegisterTypedInternalCall("VelmoraRuntime.ScrollList::set_CellSizeProvider", &d::ListSize);
        RegisterTypedInternalCall("VelmoraRuntime.ScrollList::set_ReleaseCell", &d::ListRelease);
        RegisterTypedInternalCall("VelmoraRuntime.ScrollList::Refresh", &d::ListRefresh);
        RegisterTypedInternalCall("VelmoraRuntime.ScrollList::ScrollTo", &d::ListScrollTo);
        RegisterTypedInternalCall("VelmoraRuntime.ScrollList::get_FirstVisible", &d::ListFirst);
        RegisterTypedInternalCall("VelmoraRuntime.ScrollList::get_LastVisible", &d::ListLast);
        RegisterTypedInternalCall("VelmoraRuntime.ScrollList::get_CellCount", &d::ListCellCount);
        RegisterTypedInternalCall("VelmoraRuntime.ScrollList::get_IsScrolling", &d::ListScrolling);
        RegisterTypedInternalCall("VelmoraRuntime.ScrollList::GetCells", &d::ListCells);
        RegisterTypedInternalCall("VelmoraRuntime.PageView::get_CurrentPage", &d::PageCurrent);
        RegisterTypedInternalCall("VelmoraRuntime.PooledListAdapter::set_RefreshCallback", &d::PooledRefreshSet);
        RegisterTypedInternalCall("VelmoraRuntime.PooledListAdapter::set_FillCallback", &d::PooledFillSet);
        RegisterTypedInternalCall("VelmoraRuntime.PooledListAdapter::set_RecycleCallback", &d::PooledRecycleSet);
        RegisterTypedInternalCall("VelmoraRuntime.PooledListAdapter::get_RefreshCallback", &d::PooledRefreshGet);
        RegisterTypedInternalCall("VelmoraRuntime.PooledListAdapter::get_FillCallback", &d::PooledFillGet);
        RegisterTypedInternalCall("VelmoraRuntime.PooledListAdapter::get_RecycleCallback", &d::PooledRecycleGet);
        RegisterTypedInternalCall("VelmoraRuntime.TextI18N::get_count", &d::I18NTextCountGet);
        RegisterTypedInternalCall("VelmoraRuntime.TextI18N::set_count", &d::I18NTextCountSet);
        RegisterTypedInternalCall("VelmoraRuntime.TextI18N::TranslatedText", &d::I18NTextTranslated);
        RegisterTypedInternalCall("VelmoraRuntime.TextI18N::get_font", &d::I18NTextFontGet);
        RegisterTypedInternalCall("VelmoraRuntime.TextI18N::set_font", &d::I18NTextFontSet);
        RegisterTypedInternalCall("VelmoraRuntime.GrayScale::get_GreyLevel", &d::GreyGet);
        RegisterTypedInternalCall("VelmoraRuntime.GrayScale::set_GreyLevel", &d::GreySet);
        RegisterTypedInternalCall("VelmoraRuntime.UIBlur::get_BlurAmount", &d::BlurGet);
        RegisterTypedInternalCall("VelmoraRuntime.UIBlur::set_BlurAmount", &d::BlurSet);
        RegisterTypedInternalCall("VelmoraRuntime.LetterSpacing::get_Spacing", &d::SpacingGet);
        RegisterTypedInternalCall("VelmoraRuntime.LetterSpacing::set_Spacing", &d::SpacingSet);
        RegisterTypedInternalCall("VelmoraRuntime.UIGradient::INTERNAL_get_Color1", &d::Color1Get);
        RegisterTypedInternalCall("VelmoraRuntime.UIGradient::INTERNAL_set_Color1", &d::Color1Set);
        RegisterTypedInternalCall("VelmoraRuntime.UIGradient::INTERNAL_get_Color2", &d::Color2Get);
        RegisterTypedInternalCall("VelmoraRuntime.UIGradient::INTERNAL_set_Color2", &d::Color2Set);
        RegisterTypedInternalCall("VelmoraRuntime.UIGradient::get_GradientType", &d::GradientTypeGet);
        RegisterTypedInternalCall("VelmoraRuntime.UIGradient::set_GradientType", &d::GradientTypeSet);
        RegisterTypedInternalCall("VelmoraRuntime.UIGradient::get_Direction", &d::DirectionGet);
        RegisterTypedInternalCall("VelmoraRuntime.UIGradient::set_Direction", &d::DirectionSet);
        RegisterTypedInternalCall("VelmoraRuntime.DepthEffect::INTERNAL_get_EffectColor", &d::DepthColorGet);
        RegisterTypedInternalCall("VelmoraRuntime.DepthEffect::INTERNAL_set_EffectColor", &d::DepthColorSet);
        RegisterTypedInternalCall("VelmoraRuntime.DepthEffect::INTERNAL_get_EffectDistance", &d::DepthDistanceGet);
        RegisterTypedInternalCall("VelmoraRuntime.DepthEffect::INTERNAL_set_EffectDistance", &d::DepthDistanceSet);
        return true;
    }();
    (void)done;
}
} // namespace VelmoraRuntime
