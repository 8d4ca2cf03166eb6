#include "framework/ui/VariableBinds.h"

#include <cmath>
#include "engine/scripting/api/Debug.h"
#include "engine/scripting/api/Mathf.h"
#include "engine/scripting/api/Transform.h"
#include "engine/ui/canvas/bindings/CanvasClasses.h"
#include "engine/ui/controls/Slider.h"
#include "engine/ui/controls/Toggle.h"
#include "engine/ui/core/Graphic.h"
#include "engine/ui/effects/MeshEffects.h"
#include "engine/ui/images/UIImages.h"
#include "engine/ui/input/Dropdown.h"
#include "engine/ui/text/UIText.h"
#include "framework/logging/LogChannel.h"
#include "framework/pools/NestedPrefab.h"
#include "framework/ui/UIBindCalls.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Enumerator.h"
#include "platform/managed/FormatComposite.h"
#include "platform/managed/Format.h"
#include "platform/managed/Runtime.h"

namespace VelmoraRuntime
{
namespace variablebinds_detail
{
managed::Ref<LogChannel> ClassLog(managed::Object* bind)
{
    return LogChannel::Get(bind->GetClass() != nullptr ? bind->GetClass()->name : "UIVariableBind");
}
managed::Ref<LogChannel> ConditionLog()
{
    static managed::Ref<LogChannel> channel = LogChannel::Get("UIVariableCondition");
    return channel;
}
std::string Text(const managed::String* s) { return s != nullptr ? managed::Utf8Of(managed::ViewOf(s)) : std::string(); }
bool Empty(const managed::String* s) { return s == nullptr || managed::ViewOf(s).empty(); }

template <typename Test>
bool Compare(CompareMode mode, Test less, Test equal, bool& ok)
{
    ok = true;
    switch (mode)
    {
    case CompareMode::Less: return less;
    case CompareMode::LessEqual: return less || equal;
    case CompareMode::Equal: return equal;
    case CompareMode::Greater: return !less && !equal;
    case CompareMode::GreaterEqual: return !less;
    }
    ok = false;
    return false;
}

float CanvasGroupAlpha(managed::Object* group)
{
    static managed::InternalCall<float (*)(managed::Object*)> call("QuarnEngine.CanvasGroup::get_alpha");
    return call(group);
}
void SetCanvasGroupAlpha(managed::Object* group, float alpha)
{
    static managed::InternalCall<void (*)(managed::Object*, float)> call("QuarnEngine.CanvasGroup::set_alpha");
    call(group, alpha);
}
} // namespace variablebinds_detail

// ---- hooks -------------------------------------------------------------------------------
void VariableHook::Attach(UIVariable* v, std::function<void()> onInit, std::function<void()> onChange)
{
    variable = managed::Ref<UIVariable>(v);
    initToken = v->OnValueInitialized.Add(std::move(onInit));
    changeToken = v->OnValueChanged.Add(std::move(onChange));
}

void VariableHook::Detach()
{
    if (!variable)
        return;
    variable->OnValueInitialized.Remove(initToken);
    variable->OnValueChanged.Remove(changeToken);
    variable = nullptr;
    initToken = changeToken = 0;
}

GrayScaleHooks& GetGrayScaleHooks()
{
    static GrayScaleHooks hooks;
    return hooks;
}

RawImageURLHooks& GetRawImageURLHooks()
{
    static RawImageURLHooks hooks;
    return hooks;
}

// ---- base --------------------------------------------------------------------------------
void UIVariableBind::Init()
{
    if (m_Initialized)
        return;
    m_Initialized = true;
    FindTable();
    BindVariables();
}

void UIVariableBind::Awake() { Init(); }

void UIVariableBind::OnDestroy()
{
    UnbindVariables();
    m_Initialized = false;
}

void UIVariableBind::FindTable()
{
    if (!UIBindCalls::IsAlive(variableTable.Get()))
    {
        managed::Ref<managed::Object> found = UIBindCalls::FindInParents(this, UIVariableTable::StaticClass());
        variableTable = managed::Ref<UIVariableTable>(dynamic_cast<UIVariableTable*>(found.Get()));
    }
    m_VariableTable = variableTable;
}

managed::Ref<UIVariable> UIVariableBind::FindVariable(const managed::String* name)
{
    if (variablebinds_detail::Empty(name) || !UIBindCalls::IsAlive(m_VariableTable.Get()))
        return nullptr;
    return m_VariableTable->FindVariable(name);
}

void UIVariableBind::WarnMissing(const managed::String* name)
{
    variablebinds_detail::ClassLog(this)->LogText(LogLevel::Warning,
                                                  UIBindCalls::NameOf(this) + " can not find the variable \"" +
                                                      variablebinds_detail::Text(name) + "\"",
                                                  this);
}

void UIVariableBind::AssertNotHeld(bool held)
{
    if (!held)
        return;
    managed::Ref<managed::String> message = managed::String::NewUTF8("Assertion failed: the bind already holds a variable");
    QuarnEngine::Debug::LogAssertion(message.Get());
}

void UIVariableBind::BindOne(VariableHook& hook, const managed::String* name, const std::function<void()>& refresh)
{
    BindOne(hook, name, refresh, refresh);
}

void UIVariableBind::BindOne(VariableHook& hook, const managed::String* name, const std::function<void()>& onInit,
                             const std::function<void()>& onChange)
{
    AssertNotHeld(hook.Held());
    if (variablebinds_detail::Empty(name))
        return;
    managed::Ref<UIVariable> v = FindVariable(name);
    if (!v)
    {
        WarnMissing(name);
        return;
    }
    hook.Attach(v.Get(), onInit, onChange);
    onInit();
}

QuarnEngine::Object* UIVariableBind::CachedOf(managed::Ref<QuarnEngine::Object>& slot, managed::Class* klass)
{
    if (!UIBindCalls::IsAlive(slot.Get()))
    {
        managed::Ref<managed::Object> found = UIBindCalls::GetComponentOn(this, klass);
        slot = managed::Ref<QuarnEngine::Object>(dynamic_cast<QuarnEngine::Object*>(found.Get()));
    }
    return UIBindCalls::IsAlive(slot.Get()) ? slot.Get() : nullptr;
}

// The table's walk over a hierarchy (a nested table keeps its subtree).
void UIVariableTable::InitializeBinds(QuarnEngine::Transform* root)
{
    managed::Ref<QuarnEngine::GameObject> go = UIBindCalls::GameObjectOf(root);
    if (!go)
        return;
    managed::Ref<managed::Array> binds = UIBindCalls::GetComponents(go.Get(), UIVariableBind::StaticClass());
    if (binds)
        for (uint64_t i = 0; i < binds->GetLength(); ++i)
            if (auto* bind = dynamic_cast<UIVariableBind*>(binds->GetRef(int64_t(i))))
                bind->Init();
    int32_t count = UIBindCalls::ChildCount(root);
    for (int32_t i = 0; i < count; ++i)
    {
        managed::Ref<QuarnEngine::Transform> child = UIBindCalls::Child(root, i);
        if (UIBindCalls::GetComponentOn(child.Get(), UIVariableTable::StaticClass()))
            continue;
        InitializeBinds(child.Get());
    }
}

// ---- conditions --------------------------------------------------------------------------
bool UIVariableCondition::Evaluate() const
{
    UIVariable* v = hook.variable.Get();
    if (v == nullptr)
        return false;
    bool ok = true;
    switch (v->GetType())
    {
    case UIVariableType::Boolean: return v->GetBoolean() != invert;
    case UIVariableType::Integer:
    {
        int32_t value = v->GetInteger();
        bool result = variablebinds_detail::Compare(compare, value < integerReference, value == integerReference, ok);
        return ok ? result != invert : invert;
    }
    case UIVariableType::Float:
    {
        float value = v->GetFloat();
        bool equal = QuarnEngine::Mathf::Approximately(value, floatReference);
        bool less = value < floatReference && !equal;
        bool result = variablebinds_detail::Compare(compare, less, equal, ok);
        return ok ? result != invert : invert;
    }
    default:
        variablebinds_detail::ConditionLog()->LogText(LogLevel::Error,
                                                      "The condition's variable \"" +
                                                          variablebinds_detail::Text(v->GetName().Get()) +
                                                          "\" is of type " + std::to_string(int32_t(v->GetType())) +
                                                          ", which has no boolean value");
        return false;
    }
}

// ---- the boolean family ------------------------------------------------------------------
void VariableBindBoolean::BindVariables()
{
    if (variables)
    {
        for (uint64_t i = 0; i < variables->GetLength(); ++i)
        {
            auto* c = static_cast<UIVariableCondition*>(variables->GetRef(int64_t(i)));
            if (c == nullptr)
                continue;
            AssertNotHeld(c->hook.Held());
            if (variablebinds_detail::Empty(c->variableName.Get()))
                continue;
            managed::Ref<UIVariable> v = FindVariable(c->variableName.Get());
            if (!v)
            {
                WarnMissing(c->variableName.Get());
                continue;
            }
            c->hook.Attach(v.Get(), [this] { OnValueChanged(); }, [this] { OnValueChanged(); });
        }
    }
    OnValueChanged();
}

void VariableBindBoolean::UnbindVariables()
{
    if (!variables)
        return;
    for (uint64_t i = 0; i < variables->GetLength(); ++i)
        if (auto* c = static_cast<UIVariableCondition*>(variables->GetRef(int64_t(i))))
            c->hook.Detach();
}

bool VariableBindBoolean::GetBoolean() const
{
    if (!variables)
        return false;
    uint64_t n = variables->GetLength();
    if (logic == BooleanLogic::And)
    {
        for (uint64_t i = 0; i < n; ++i)
            if (auto* c = static_cast<UIVariableCondition*>(variables->GetRef(int64_t(i))))
                if (!c->Evaluate())
                    return false;
        return true;
    }
    for (uint64_t i = 0; i < n; ++i)
        if (auto* c = static_cast<UIVariableCondition*>(variables->GetRef(int64_t(i))))
            if (c->Evaluate())
                return true;
    return false;
}

UIVariableCondition* VariableBindBoolean::AddCondition(const char* variableName, CompareMode compare,
                                                       int32_t integerReference, float floatReference, bool invert)
{
    managed::Ref<UIVariableCondition> c = managed::New<UIVariableCondition>();
    c->variableName = managed::String::NewUTF8(variableName);
    c->compare = compare;
    c->integerReference = integerReference;
    c->floatReference = floatReference;
    c->invert = invert;
    uint64_t n = variables ? variables->GetLength() : 0;
    managed::Ref<managed::Array> grown = managed::Array::New(UIVariableCondition::StaticClass(), n + 1);
    for (uint64_t i = 0; i < n; ++i)
        grown->SetRef(int64_t(i), variables->GetRef(int64_t(i)));
    grown->SetRef(int64_t(n), c.Get());
    variables = grown;
    return c.Get();
}

struct VariableBindFade
{
    static managed::Enumerator Run(managed::Ref<VariableBindActive> self, managed::Ref<QuarnEngine::Object> group,
                                   bool b, float target)
    {
        float duration = self->fadeDuration;
        float remaining = duration;
        float start = variablebinds_detail::CanvasGroupAlpha(group.Get());
        while (remaining > 0)
        {
            co_yield managed::Ref<managed::Object>();
            if (!UIBindCalls::IsAlive(group.Get()))
                co_return;
            remaining -= UIBindCalls::DeltaTime();
            float t = 1.0f - remaining / duration;
            variablebinds_detail::SetCanvasGroupAlpha(group.Get(), QuarnEngine::Mathf::Lerp(start, target, t));
        }
        managed::Ref<QuarnEngine::GameObject> go = UIBindCalls::GameObjectOf(group.Get());
        UIBindCalls::SetActive(go.Get(), b);
    }
};

void VariableBindActive::OnValueChanged()
{
    bool b = GetBoolean();
    managed::Ref<QuarnEngine::GameObject> go = UIBindCalls::GameObjectOf(this);
    QuarnEngine::Object* group = fade ? CachedOf(m_CanvasGroup, QuarnEngine::CanvasGroup::StaticClass()) : nullptr;
    if (!fade || group == nullptr)
    {
        UIBindCalls::SetActive(go.Get(), b);
        return;
    }
    UIBindCalls::SetActive(go.Get(), true);
    if (UIBindCalls::ActiveInHierarchy(go.Get()))
    {
        UIBindCalls::StopAllCoroutines(this);
        if (fadeDuration <= 0)
        {
            UIBindCalls::SetActive(go.Get(), b);
            return;
        }
        managed::Enumerator routine = VariableBindFade::Run(managed::Ref<VariableBindActive>(this),
                                                            managed::Ref<QuarnEngine::Object>(group), b, b ? 1.0f : 0.0f);
        UIBindCalls::StartCoroutine(this, routine.Get());
        return;
    }
    UIBindCalls::SetActive(go.Get(), b);
}

void VariableBindColor::OnValueChanged()
{
    bool b = GetBoolean();
    auto* graphic = Cached<UICore::Graphic>(m_Graphic);
    if (!UIBindCalls::IsAlive(m_Shadow.Get()))
    {
        m_Shadow = nullptr;
        if (auto* shadow = Cached<UICore::Shadow>(m_Shadow))
            m_FirstShadowColor = shadow->GetEffectColor();
    }
    if (graphic == nullptr)
        managed::ThrowNullReference();
    graphic->SetColor(b ? colorWhenTrue : colorWhenFalse);
    if (auto* shadow = UIBindCalls::IsAlive(m_Shadow.Get()) ? static_cast<UICore::Shadow*>(m_Shadow.Get()) : nullptr)
        shadow->SetEffectColor(b ? m_FirstShadowColor : colorWhenFalse);
}

void VariableBindGray::OnValueChanged()
{
    bool b = GetBoolean();
    GrayScaleHooks& hooks = GetGrayScaleHooks();
    if (hooks.find == nullptr || hooks.setGrayLevel == nullptr)
        return;
    if (QuarnEngine::Object* effect = hooks.find(this))
        hooks.setGrayLevel(effect, b ? grayWhenTrue : grayWhenFalse);
}

void VariableBindImageBool::OnValueChanged()
{
    bool b = GetBoolean();
    auto* image = Cached<UICore::Image>(m_Image);
    if (image == nullptr)
        managed::ThrowNullReference();
    image->SetSprite(b ? spriteWhenTrue.Get() : spriteWhenFalse.Get());
}

void VariableBindInteractable::OnValueChanged()
{
    bool b = GetBoolean();
    auto* selectable = Cached<UIControls::Selectable>(m_Selectable);
    if (selectable == nullptr)
        managed::ThrowNullReference();
    selectable->SetInteractable(b);
}

void VariableBindToggle::OnValueChanged()
{
    bool b = GetBoolean();
    auto* toggle = Cached<UIControls::Toggle>(m_Toggle);
    if (toggle == nullptr)
        managed::ThrowNullReference();
    toggle->SetIsOn(b);
}

// ---- value binds -------------------------------------------------------------------------
void VariableBindAttach::Awake()
{
    Init();
    Cached<NestedPrefab>(m_Attach);
}
void VariableBindAttach::BindVariables() { BindOne(m_Hook, variableName.Get(), [this] { Refresh(); }); }
void VariableBindAttach::Refresh()
{
    auto* attach = Cached<NestedPrefab>(m_Attach);
    if (attach != nullptr && m_Hook.variable)
        attach->set_Asset(m_Hook.variable->GetAsset());
}

void VariableBindDropdown::Awake()
{
    Init();
    Cached<UICore::Dropdown>(m_Dropdown);
}
void VariableBindDropdown::BindVariables() { BindOne(m_Hook, variableName.Get(), [this] { Refresh(); }); }
void VariableBindDropdown::Refresh()
{
    auto* dropdown = Cached<UICore::Dropdown>(m_Dropdown);
    if (dropdown != nullptr && m_Hook.variable)
        dropdown->SetValue(m_Hook.variable->GetInteger());
}

void VariableBindSlider::Awake()
{
    Init();
    Cached<UIControls::Slider>(m_Slider);
}
void VariableBindSlider::BindVariables()
{
    BindOne(m_Hook, variableName.Get(), [this] { JumpRefresh(); }, [this] { SmoothRefresh(); });
}

void VariableBindSlider::JumpRefresh()
{
    if (!m_Hook.variable)
        return;
    m_Target = m_Hook.variable->GetFloat();
    if (auto* slider = Cached<UIControls::Slider>(m_Slider))
        slider->SetValue(m_Target);
    m_Animating = false;
}

void VariableBindSlider::SmoothRefresh()
{
    if (Cached<UIControls::Slider>(m_Slider) == nullptr || !m_Hook.variable)
        return;
    float v = m_Hook.variable->GetFloat();
    if (speed > 0 && UIBindCalls::IsPlaying())
    {
        m_Target = v;
        m_Animating = true;
        return;
    }
    JumpRefresh();
}

void VariableBindSlider::Update()
{
    if (!m_Animating || !(speed > 0))
        return;
    auto* slider = Cached<UIControls::Slider>(m_Slider);
    if (slider == nullptr)
        return;
    float value = slider->GetValue();
    if (QuarnEngine::Mathf::Approximately(value, m_Target))
        return;
    float step = speed * UIBindCalls::DeltaTime();
    auto direct = [&] {
        if (step > std::fabs(m_Target - value))
        {
            slider->SetValue(m_Target);
            m_Animating = false;
        }
        else
            slider->SetValue(value + (m_Target > value ? step : -step));
    };
    switch (mode)
    {
    case SliderBindMode::Direct: direct(); break;
    case SliderBindMode::RiseWrap:
        if (m_Target > value)
            direct();
        else
        {
            float next = value + step;
            slider->SetValue(next >= slider->GetMaxValue() ? slider->GetMinValue() : next);
        }
        break;
    case SliderBindMode::FallWrap:
        if (m_Target < value)
            direct();
        else
        {
            float next = value - step;
            slider->SetValue(next <= slider->GetMinValue() ? slider->GetMaxValue() : next);
        }
        break;
    }
}

void VariableBindText::Awake()
{
    Init();
    Cached<UICore::Text>(m_Text);
}

void VariableBindText::SetFormat(managed::String* value)
{
    const managed::String* old = format.Get();
    bool same = (old == nullptr || value == nullptr) ? old == value : managed::ViewOf(old) == managed::ViewOf(value);
    if (same)
        return;
    format = managed::Ref<managed::String>(value);
    Refresh();
}

void VariableBindText::SetVariableNames(std::initializer_list<const char*> names)
{
    variableNames = managed::Array::New(managed::Corlib().string, names.size());
    int64_t i = 0;
    for (const char* n : names)
    {
        managed::Ref<managed::String> s = n != nullptr ? managed::String::NewUTF8(n) : nullptr;
        variableNames->SetRef(i++, s.Get());
    }
}

void VariableBindText::BindVariables()
{
    AssertNotHeld(m_Bound);
    if (!variableNames || variableNames->GetLength() == 0)
        return;
    m_Bound = true;
    m_Hooks.assign(size_t(variableNames->GetLength()), VariableHook());
    for (uint64_t i = 0; i < variableNames->GetLength(); ++i)
    {
        auto* name = static_cast<managed::String*>(variableNames->GetRef(int64_t(i)));
        if (variablebinds_detail::Empty(name))
            continue;
        managed::Ref<UIVariable> v = FindVariable(name);
        if (!v)
        {
            WarnMissing(name);
            continue;
        }
        m_Hooks[i].Attach(v.Get(), [this] { Refresh(); }, [this] { Refresh(); });
    }
    Refresh();
}

void VariableBindText::UnbindVariables()
{
    for (VariableHook& h : m_Hooks)
        h.Detach();
    m_Hooks.clear();
    m_Bound = false;
}

// Format texts come with prefabs from bundles: an alignment wider than any text a widget shows
// is refused as a format error before anything is padded (the runtime's own limit would still
// let each placeholder pad to a megabyte).
bool VariableBindText::AlignmentsFit(std::u16string_view format)
{
    for (size_t i = 0; i < format.size(); ++i)
    {
        if (format[i] != u'{')
            continue;
        if (i + 1 < format.size() && format[i + 1] == u'{')
        {
            ++i;
            continue;
        }
        size_t j = i + 1;
        while (j < format.size() && format[j] != u',' && format[j] != u'}' && format[j] != u':')
            ++j;
        if (j >= format.size() || format[j] != u',')
            continue;
        ++j;
        while (j < format.size() && format[j] == u' ')
            ++j;
        if (j < format.size() && format[j] == u'-')
            ++j;
        int64_t width = 0;
        while (j < format.size() && format[j] >= u'0' && format[j] <= u'9')
        {
            width = width * 10 + (format[j++] - u'0');
            if (width > kMaxAlignment)
                return false;
        }
    }
    return true;
}

bool VariableBindText::FormatValues(const managed::String* format, UIVariable* const* values, int32_t count,
                                    std::u16string& out, std::string& error)
{
    if (!AlignmentsFit(managed::ViewOf(format)))
    {
        error = "Format error: an alignment is wider than " + std::to_string(kMaxAlignment) + " characters";
        return false;
    }
    std::vector<managed::Ref<managed::Object>> held;
    std::vector<managed::Object*> args;
    held.reserve(size_t(count));
    for (int32_t i = 0; i < count; ++i)
    {
        held.push_back(values[i] != nullptr ? values[i]->GetValue() : nullptr);
        args.push_back(held.back().Get());
    }
    try
    {
        managed::AppendComposite(out, managed::ViewOf(format), args.data(), count);
    }
    catch (const managed::ManagedExceptionThrow& thrown)
    {
        managed::Ref<managed::String> message = managed::GetExceptionMessage(thrown.exception.Get());
        error = message ? managed::Utf8Of(managed::ViewOf(message.Get())) : std::string("Format error");
        return false;
    }
    return true;
}

void VariableBindText::Refresh()
{
    auto* text = Cached<UICore::Text>(m_Text);
    if (text == nullptr || !variableNames || !m_Bound)
        return;
    if (!variablebinds_detail::Empty(format.Get()))
    {
        std::vector<UIVariable*> values;
        for (const VariableHook& h : m_Hooks)
            values.push_back(h.variable.Get());
        std::u16string out;
        std::string error;
        if (!FormatValues(format.Get(), values.data(), int32_t(values.size()), out, error))
        {
            if (UIBindCalls::IsPlaying())
            {
                managed::Ref<managed::String> message = managed::String::NewUTF8(error.c_str());
                QuarnEngine::Debug::LogErrorWithContext(message.Get(), this);
            }
            return;
        }
        managed::Ref<managed::String> result = managed::NewString(out);
        text->SetContent(result.Get());
        return;
    }
    if (m_Hooks.empty() || !m_Hooks[0].variable)
        return;
    std::u16string out;
    if (!m_Hooks[0].variable->GetValueText(out))
        return;
    managed::Ref<managed::String> result = managed::NewString(out);
    text->SetContent(result.Get());
}

void VariableBindRawImageURL::BindVariables() { BindOne(m_Hook, variableName.Get(), [this] { Refresh(); }); }
void VariableBindRawImageURL::Refresh()
{
    RawImageURLHooks& hooks = GetRawImageURLHooks();
    if (hooks.find == nullptr || hooks.setURL == nullptr || !m_Hook.variable)
        return;
    if (QuarnEngine::Object* loader = hooks.find(this))
        hooks.setURL(loader, m_Hook.variable->GetString().Get());
}

// ---- registration ------------------------------------------------------------------------
void RegisterVariableBindClasses()
{
    static bool done = [] {
        RegisterUIVariableClasses();
        managed::Image* image = managed::GetOrCreateImage("VelmoraRuntime.dll");
        const char* ns = "VelmoraRuntime";
        managed::Class* str = managed::Corlib().string;
        managed::Class* i32 = managed::Corlib().int32;
        managed::Class* obj = QuarnEngine::Object::StaticClass();
        managed::ClassBuilder<UIVariableBind>(*image, ns, "UIVariableBind")
            .Parent(UICore::UIComponentBase::StaticClass())
            .Field("variableTable", &UIVariableBind::variableTable, UIVariableTable::StaticClass(), managed::kFieldPublic);
        managed::ClassBuilder<UIVariableCondition>(*image, ns, "UIVariableCondition")
            .Flags(managed::kClassSerializable)
            .Constructor()
            .Field("variableName", &UIVariableCondition::variableName, str, managed::kFieldPublic)
            .Field("compare", &UIVariableCondition::compare, i32, managed::kFieldPublic)
            .Field("integerReference", &UIVariableCondition::integerReference)
            .Field("floatReference", &UIVariableCondition::floatReference)
            .Field("invert", &UIVariableCondition::invert);
        managed::ClassBuilder<VariableBindBoolean>(*image, ns, "VariableBindBoolean")
            .Parent(UIVariableBind::StaticClass())
            .Field("logic", &VariableBindBoolean::logic, i32, managed::kFieldPublic)
            .Field("variables", &VariableBindBoolean::variables, UIVariableCondition::StaticClass()->GetArrayClass(1),
                   managed::kFieldPublic);
        managed::Class* boolean = VariableBindBoolean::StaticClass();
        managed::ClassBuilder<VariableBindActive>(*image, ns, "VariableBindActive")
            .Parent(boolean)
            .Field("fade", &VariableBindActive::fade)
            .Field("fadeDuration", &VariableBindActive::fadeDuration);
        managed::ClassBuilder<VariableBindColor>(*image, ns, "VariableBindColor")
            .Parent(boolean)
            .Field("colorWhenTrue", &VariableBindColor::colorWhenTrue)
            .Field("colorWhenFalse", &VariableBindColor::colorWhenFalse);
        managed::ClassBuilder<VariableBindGray>(*image, ns, "VariableBindGray")
            .Parent(boolean)
            .Field("grayWhenTrue", &VariableBindGray::grayWhenTrue)
            .Field("grayWhenFalse", &VariableBindGray::grayWhenFalse);
        managed::ClassBuilder<VariableBindImageBool>(*image, ns, "VariableBindImageBool")
            .Parent(boolean)
            .Field("spriteWhenTrue", &VariableBindImageBool::spriteWhenTrue, obj, managed::kFieldPublic)
            .Field("spriteWhenFalse", &VariableBindImageBool::spriteWhenFalse, obj, managed::kFieldPublic);
        managed::ClassBuilder<VariableBindInteractable>(*image, ns, "VariableBindInteractable").Parent(boolean);
        managed::ClassBuilder<VariableBindToggle>(*image, ns, "VariableBindToggle").Parent(boolean);
        managed::Class* base = UIVariableBind::StaticClass();
        managed::ClassBuilder<VariableBindAttach>(*image, ns, "VariableBindAttach")
            .Parent(base)
            .Field("variableName", &VariableBindAttach::variableName, str, managed::kFieldPublic);
        managed::ClassBuilder<VariableBindDropdown>(*image, ns, "VariableBindDropdown")
            .Parent(base)
            .Field("variableName", &VariableBindDropdown::variableName, str, managed::kFieldPublic);
        managed::ClassBuilder<VariableBindSlider>(*image, ns, "VariableBindSlider")
            .Parent(base)
            .Field("variableName", &VariableBindSlider::variableName, str, managed::kFieldPublic)
            .Field("speed", &VariableBindSlider::speed)
            .Field("mode", &VariableBindSlider::mode, i32, managed::kFieldPublic)
            .Method("Update", &VariableBindSlider::Update);
        managed::ClassBuilder<VariableBindText>(*image, ns, "VariableBindText")
            .Parent(base)
            .Field("format", &VariableBindText::format, str, managed::kFieldPublic)
            .Field("variableNames", &VariableBindText::variableNames, str->GetArrayClass(1), managed::kFieldPublic)
            .Method("get_Format", &VariableBindText::GetFormat)
            .Method("set_Format", &VariableBindText::SetFormat);
        managed::ClassBuilder<VariableBindRawImageURL>(*image, ns, "VariableBindRawImageURL")
            .Parent(base)
            .Field("variableName", &VariableBindRawImageURL::variableName, str, managed::kFieldPublic);
        return true;
    }();
    (void)done;
}
} // namespace VelmoraRuntime
