// The members of the binding's classes that scripts reach, as internal calls named
// "VelmoraRuntime.<Class>::<member>" (the Lua wrappers call them by name: the wrapper library
// does not link the UI).
#include "framework/ui/UIBindRegistration.h"

#include "framework/ui/UIBindTables.h"
#include "framework/ui/UIVariable.h"
#include "framework/ui/VariableBinds.h"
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
