#include "framework/ui/UIVariable.h"

#include <cmath>
#include <limits>
#include "engine/scripting/api/Mathf.h"
#include "engine/scripting/api/Transform.h"
#include "framework/assets/AssetClasses.h"
#include "framework/logging/LogChannel.h"
#include "framework/ui/UIBindCalls.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Delegate.h"
#include "platform/managed/Format.h"
#include "platform/managed/Runtime.h"
#include "platform/managed/TextSupport.h"

namespace VelmoraRuntime
{
const char* const UIVariableTable::kMenuPath = "Velmora/UI/Bind/UI Variable Table";

namespace uivariable_detail
{
bool SameText(const managed::String* a, const managed::String* b)
{
    if (a == nullptr || b == nullptr)
        return a == b;
    return managed::ViewOf(a) == managed::ViewOf(b);
}

// Truncation toward zero that stays defined for every float: NaN gives 0, values beyond the
// 64-bit range the nearest end.
int64_t TruncateToInt64(float f)
{
    if (std::isnan(f))
        return 0;
    if (f >= 9223372036854775807.0f)
        return std::numeric_limits<int64_t>::max();
    if (f <= -9223372036854775808.0f)
        return std::numeric_limits<int64_t>::min();
    return int64_t(f);
}

managed::Ref<LogChannel> TableLog()
{
    static managed::Ref<LogChannel> channel = LogChannel::Get("UIVariableTable");
    return channel;
}
} // namespace uivariable_detail

// ---- notification ------------------------------------------------------------------------
UIVariableNotification::Token UIVariableNotification::Add(Callback callback)
{
    Token token = m_Next++;
    m_Entries.push_back({token, std::move(callback), nullptr});
    return token;
}

void UIVariableNotification::AddDelegate(managed::Delegate* callback)
{
    if (callback == nullptr)
        return;
    managed::Ref<managed::Delegate> target(callback);
    Token token = m_Next++;
    m_Entries.push_back({token, [target] { target->Call(nullptr); }, managed::Ref<managed::Object>(callback)});
}

void UIVariableNotification::RemoveDelegate(managed::Delegate* callback)
{
    if (callback == nullptr)
        return;
    // The last one added goes first, as removing a delegate from a multicast one does.
    for (size_t i = m_Entries.size(); i-- > 0;)
        if (m_Entries[i].target && m_Entries[i].target->Equals(callback))
        {
            m_Entries.erase(m_Entries.begin() + ptrdiff_t(i));
            return;
        }
}

void UIVariableNotification::Remove(Token token)
{
    for (size_t i = 0; i < m_Entries.size(); ++i)
        if (m_Entries[i].token == token)
        {
            m_Entries.erase(m_Entries.begin() + ptrdiff_t(i));
            return;
        }
}

void UIVariableNotification::Raise()
{
    // The listeners as they stand when raised: one added or removed by a listener takes effect
    // at the next raise.
    if (m_Entries.empty())
        return;
    std::vector<Callback> calls;
    calls.reserve(m_Entries.size());
    for (const Entry& e : m_Entries)
        calls.push_back(e.callback);
    for (const Callback& call : calls)
        call();
}

// ---- parsing and text --------------------------------------------------------------------
bool UIVariableText::ParseBoolean(const managed::String* text)
{
    if (text == nullptr)
        managed::RaiseArgumentNull("value");
    return managed::ParseBoolean(managed::ViewOf(text));
}

int64_t UIVariableText::ParseInteger(const managed::String* text)
{
    if (text == nullptr)
        managed::RaiseArgumentNull("s");
    return managed::ParseSigned(managed::ViewOf(text), std::numeric_limits<int64_t>::min(),
                                std::numeric_limits<int64_t>::max(), "Int64");
}

float UIVariableText::ParseFloat(const managed::String* text)
{
    if (text == nullptr)
        managed::RaiseArgumentNull("s");
    return managed::ParseSingle(managed::ViewOf(text));
}

managed::Ref<managed::String> UIVariableText::FloatText(float value) { return managed::FormatSingle(value, nullptr); }

managed::Ref<managed::String> UIVariableText::IntegerText(int64_t value) { return managed::FormatSigned(value, 8, nullptr); }

// ---- the variable ------------------------------------------------------------------------
managed::Ref<managed::Object> UIVariable::GetValue() const
{
    switch (type)
    {
    case UIVariableType::Boolean: return managed::Box(booleanValue);
    case UIVariableType::Integer: return managed::Box(integerValue);
    case UIVariableType::Float: return managed::Box(floatValue);
    case UIVariableType::String: return stringValue;
    case UIVariableType::Asset:
        RegisterAssetClasses();
        return managed::Box(assetValue);
    }
    return nullptr;
}

bool UIVariable::GetValueText(std::u16string& out) const
{
    switch (type)
    {
    case UIVariableType::Boolean: managed::AppendFormattedBoolean(out, booleanValue); return true;
    case UIVariableType::Integer: managed::AppendFormattedSigned(out, integerValue, 8, u""); return true;
    case UIVariableType::Float: managed::AppendFormattedSingle(out, floatValue, u""); return true;
    case UIVariableType::String:
        if (!stringValue)
            return false;
        out.append(managed::ViewOf(stringValue.Get()));
        return true;
    case UIVariableType::Asset:
    {
        managed::Ref<managed::String> text = assetValue.ToString();
        if (text)
            out.append(managed::ViewOf(text.Get()));
        return true;
    }
    }
    return false;
}

void UIVariable::Raise(Family family)
{
    if (family == Family::Init)
        OnValueInitialized.Raise();
    else
        OnValueChanged.Raise();
}

void UIVariable::StoreBoolean(bool value, Family family)
{
    if (booleanValue == value)
        return;
    booleanValue = value;
    Raise(family);
}

void UIVariable::StoreInteger(int64_t value, Family family)
{
    if (integerValue == value)
        return;
    integerValue = value;
    Raise(family);
}

void UIVariable::StoreFloat(float value, Family family)
{
    // Exact inequality: a NaN always counts as a change.
    if (!(floatValue != value))
        return;
    floatValue = value;
    Raise(family);
}

void UIVariable::StoreString(managed::String* value, Family family)
{
    if (uivariable_detail::SameText(stringValue.Get(), value))
        return;
    stringValue = managed::Ref<managed::String>(value);
    Raise(family);
}

void UIVariable::Convert(bool b, Family family)
{
    switch (type)
    {
    case UIVariableType::Boolean: StoreBoolean(b, family); break;
    case UIVariableType::Integer: StoreInteger(b ? 1 : 0, family); break;
    case UIVariableType::Float: StoreFloat(b ? 1.0f : 0.0f, family); break;
    case UIVariableType::String:
    {
        managed::Ref<managed::String> text = managed::String::NewUTF8(b ? "True" : "False");
        StoreString(text.Get(), family);
        break;
    }
    default: break;
    }
}

void UIVariable::Convert(int64_t i, Family family)
{
    switch (type)
    {
    case UIVariableType::Boolean: StoreBoolean(i != 0, family); break;
    case UIVariableType::Integer: StoreInteger(i, family); break;
    case UIVariableType::Float: StoreFloat(float(i), family); break;
    case UIVariableType::String: StoreString(UIVariableText::IntegerText(i).Get(), family); break;
    default: break;
    }
}

void UIVariable::Convert(float f, Family family)
{
    switch (type)
    {
    case UIVariableType::Boolean: StoreBoolean(!QuarnEngine::Mathf::Approximately(f, 0.0f), family); break;
    case UIVariableType::Integer: StoreInteger(uivariable_detail::TruncateToInt64(f), family); break;
    case UIVariableType::Float: StoreFloat(f, family); break;
    case UIVariableType::String: StoreString(UIVariableText::FloatText(f).Get(), family); break;
    default: break;
    }
}

void UIVariable::Convert(managed::String* s, Family family)
{
    // The parse runs before anything is stored, so a failure leaves the variable unchanged.
    switch (type)
    {
    case UIVariableType::Boolean: StoreBoolean(UIVariableText::ParseBoolean(s), family); break;
    case UIVariableType::Integer: StoreInteger(UIVariableText::ParseInteger(s), family); break;
    case UIVariableType::Float: StoreFloat(UIVariableText::ParseFloat(s), family); break;
    case UIVariableType::String: StoreString(s, family); break;
    default: break;
    }
}

void UIVariable::InitBoolean(bool value) { StoreBoolean(value, Family::Init); }
void UIVariable::InitInteger(int64_t value) { StoreInteger(value, Family::Init); }
void UIVariable::InitFloat(float value) { StoreFloat(value, Family::Init); }
void UIVariable::InitString(managed::String* value) { StoreString(value, Family::Init); }
void UIVariable::InitValue(bool value) { Convert(value, Family::Init); }
void UIVariable::InitValue(int64_t value) { Convert(value, Family::Init); }
void UIVariable::InitValue(float value) { Convert(value, Family::Init); }
void UIVariable::InitValue(managed::String* value) { Convert(value, Family::Init); }
void UIVariable::SetBoolean(bool value) { StoreBoolean(value, Family::Change); }
void UIVariable::SetInteger(int64_t value) { StoreInteger(value, Family::Change); }
void UIVariable::SetFloat(float value) { StoreFloat(value, Family::Change); }
void UIVariable::SetString(managed::String* value) { StoreString(value, Family::Change); }
void UIVariable::SetValue(bool value) { Convert(value, Family::Change); }
void UIVariable::SetValue(int64_t value) { Convert(value, Family::Change); }
void UIVariable::SetValue(float value) { Convert(value, Family::Change); }
void UIVariable::SetValue(managed::String* value) { Convert(value, Family::Change); }

void UIVariable::SetAsset(managed::String* bundleName, managed::String* assetName)
{
    SetAsset(AssetID(bundleName, assetName));
}

void UIVariable::SetAsset(const AssetID& id)
{
    if (assetValue.Equals(id))
        return;
    assetValue = id;
    OnValueChanged.Raise();
}

void UIVariable::ResetAsset() { SetAsset(AssetID()); }

// ---- the table ---------------------------------------------------------------------------
void UIVariableTable::BuildLookup()
{
    m_LookupBuilt = true;
    m_Lookup.clear();
    if (!variables)
        return;
    for (uint64_t i = 0; i < variables->GetLength(); ++i)
    {
        UIVariable* v = static_cast<UIVariable*>(variables->GetRef(int64_t(i)));
        // A null or unnamed variable can never be found; it does not stop the others.
        if (v == nullptr || !v->name)
            continue;
        std::u16string key(managed::ViewOf(v->name.Get()));
        if (m_Lookup.count(key) != 0)
        {
            // A repeated name keeps the first variable and the build goes on, so the variables
            // after it stay reachable.
            uivariable_detail::TableLog()->LogText(
                LogLevel::Error,
                "UIVariableTable " + UIBindCalls::NameOf(this) + " has the variable name \"" + managed::Utf8Of(key) +
                    "\" more than once; the first one is used",
                this);
            continue;
        }
        m_Lookup.emplace(std::move(key), managed::Ref<UIVariable>(v));
    }
}

managed::Ref<UIVariable> UIVariableTable::FindVariable(const managed::String* name)
{
    if (!m_LookupBuilt)
        BuildLookup();
    if (name == nullptr)
        return nullptr;
    auto it = m_Lookup.find(std::u16string(managed::ViewOf(name)));
    return it != m_Lookup.end() ? it->second : nullptr;
}

managed::Ref<UIVariable> UIVariableTable::FindVariable(std::string_view name)
{
    if (!m_LookupBuilt)
        BuildLookup();
    auto it = m_Lookup.find(managed::U16(name));
    return it != m_Lookup.end() ? it->second : nullptr;
}

managed::Ref<UIVariable> UIVariableTable::AddVariable(const char* name, UIVariableType type)
{
    managed::Ref<UIVariable> v = managed::New<UIVariable>();
    v->name = managed::String::NewUTF8(name);
    v->type = type;
    uint64_t n = variables ? variables->GetLength() : 0;
    managed::Ref<managed::Array> grown = managed::Array::New(UIVariable::StaticClass(), n + 1);
    for (uint64_t i = 0; i < n; ++i)
        grown->SetRef(int64_t(i), variables->GetRef(int64_t(i)));
    grown->SetRef(int64_t(n), v.Get());
    variables = grown;
    return v;
}

void UIVariableTable::Awake()
{
    managed::Ref<QuarnEngine::Transform> own = UIBindCalls::TransformOfComponent(this);
    InitializeBinds(own.Get());
}

void RegisterUIVariableClasses()
{
    static bool done = [] {
        managed::Image* image = managed::GetOrCreateImage("VelmoraRuntime.dll");
        RegisterAssetClasses();
        managed::ClassBuilder<UIVariable>(*image, "VelmoraRuntime", "UIVariable")
            .Flags(managed::kClassSerializable)
            .Constructor()
            .Field("name", &UIVariable::name)
            .Field("type", &UIVariable::type, managed::Corlib().int32, managed::kFieldPublic)
            .Field("booleanValue", &UIVariable::booleanValue)
            .Field("integerValue", &UIVariable::integerValue)
            .Field("floatValue", &UIVariable::floatValue)
            .Field("stringValue", &UIVariable::stringValue)
            .Field("assetValue", &UIVariable::assetValue);
        managed::Class* base = UICore::UIComponentBase::StaticClass();
        managed::ClassBuilder<UIVariableTable>(*image, "VelmoraRuntime", "UIVariableTable")
            .Parent(base != nullptr ? base : QuarnEngine::RegisterManagedBehaviourClass())
            .Field("variables", &UIVariableTable::variables, UIVariable::StaticClass()->GetArrayClass(1), managed::kFieldPublic);
        return true;
    }();
    (void)done;
}
} // namespace VelmoraRuntime
