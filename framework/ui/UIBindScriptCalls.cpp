// The members of the binding's classes that scripts reach, as internal calls named
// "VelmoraRuntime.<Class>::<member>" (the Lua wrappers call them by name: the wrapper library
// does not link the UI).
#include "framework/ui/UIBindRegistration.h"

#include "framework/ui/UIBindTables.h"
#include "framework/ui/UIVariable.h"
#include "framework/ui/VariableBinds.h"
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
        return true;
    }();
    (void)done;
}
} // namespace VelmoraRuntime
