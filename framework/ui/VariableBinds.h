#pragma once
// Variable binds: components on widgets that follow UIVariable records of the nearest
// UIVariableTable and push their values into the widget. The base (table and variable lookup,
// the one-variable binding), the boolean family (conditions combined into one boolean) and the
// value binds (attach, dropdown, slider, text, raw image by URL). Main thread only.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>
#include "engine/scripting/api/Color.h"
#include "engine/ui/core/UIComponentBase.h"
#include "framework/ui/UIVariable.h"

namespace managed
{
class Array;
class String;
} // namespace managed

namespace VelmoraRuntime
{
class UIVariableTable;

// One variable followed by a bind: its two listener tokens.
struct VariableHook
{
    managed::Ref<UIVariable> variable;
    UIVariableNotification::Token initToken = 0;
    UIVariableNotification::Token changeToken = 0;
    void Attach(UIVariable* v, std::function<void()> onInit, std::function<void()> onChange);
    void Detach();
    bool Held() const { return bool(variable); }
};

class UIVariableBind : public UICore::UIComponentBase
{
    MANAGED_OBJECT(UIVariableBind)
public:
    // Serialized; may be left empty (the nearest table is then found at Init).
    managed::Ref<UIVariableTable> variableTable;

    UIVariableTable* GetVariableTable() const { return m_VariableTable.Get(); }
    void SetVariableTable(UIVariableTable* table) { m_VariableTable = managed::Ref<UIVariableTable>(table); }
    bool IsInitialized() const { return m_Initialized; }

    // Once per bind (its awake or its table's walk, whichever comes first).
    void Init();
    void FindTable();
    managed::Ref<UIVariable> FindVariable(const managed::String* name);
    virtual void BindVariables() {}
    virtual void UnbindVariables() {}
    void Awake() override;
    void OnDestroy() override;

protected:
    // The standard one-variable binding: the refresh listens to both notifications and runs
    // once; a missing variable logs the warning.
    void BindOne(VariableHook& hook, const managed::String* name, const std::function<void()>& refresh);
    void BindOne(VariableHook& hook, const managed::String* name, const std::function<void()>& onInit,
                 const std::function<void()>& onChange);
    void WarnMissing(const managed::String* name);
    void AssertNotHeld(bool held);
    // The cached component of the class on the own object, looked up again while gone.
    template <typename T>
    T* Cached(managed::Ref<QuarnEngine::Object>& slot)
    {
        return static_cast<T*>(CachedOf(slot, T::StaticClass()));
    }
    QuarnEngine::Object* CachedOf(managed::Ref<QuarnEngine::Object>& slot, managed::Class* klass);

private:
    bool m_Initialized = false;
    managed::Ref<UIVariableTable> m_VariableTable;
};

enum class BooleanLogic : int32_t
{
    And = 0,
    Or = 1,
};

enum class CompareMode : int32_t
{
    Less = 0,
    LessEqual = 1,
    Equal = 2,
    Greater = 3,
    GreaterEqual = 4,
};

class UIVariableCondition : public managed::Object
{
    MANAGED_OBJECT(UIVariableCondition)
public:
    managed::Ref<managed::String> variableName;
    CompareMode compare = CompareMode::Equal;
    int32_t integerReference = 0;
    float floatReference = 0;
    bool invert = false;
    VariableHook hook;

    UIVariable* GetVariable() const { return hook.variable.Get(); }
    bool Evaluate() const;
};

class VariableBindBoolean : public UIVariableBind
{
    MANAGED_OBJECT(VariableBindBoolean)
public:
    BooleanLogic logic = BooleanLogic::And;
    // Serialized: UIVariableCondition records.
    managed::Ref<managed::Array> variables;

    void BindVariables() override;
    void UnbindVariables() override;
    bool GetBoolean() const;
    virtual void OnValueChanged() {}
    // C++ set-up (tests and builders).
    UIVariableCondition* AddCondition(const char* variableName, CompareMode compare = CompareMode::Equal,
                                      int32_t integerReference = 0, float floatReference = 0, bool invert = false);
};

class VariableBindActive : public VariableBindBoolean
{
    MANAGED_OBJECT(VariableBindActive)
public:
    bool fade = false;
    float fadeDuration = 0.1f;
    void OnValueChanged() override;

private:
    managed::Ref<QuarnEngine::Object> m_CanvasGroup;
    friend struct VariableBindFade;
};

class VariableBindColor : public VariableBindBoolean
{
    MANAGED_OBJECT(VariableBindColor)
public:
    QuarnEngine::Color colorWhenTrue = QuarnEngine::Color(1, 1, 1, 1);
    QuarnEngine::Color colorWhenFalse = QuarnEngine::Color(0.5f, 0.5f, 0.5f, 1);
    void OnValueChanged() override;

private:
    managed::Ref<QuarnEngine::Object> m_Graphic;
    managed::Ref<QuarnEngine::Object> m_Shadow;
    QuarnEngine::Color m_FirstShadowColor = QuarnEngine::Color(0, 0, 0, 0);
};

// The grey-scale effect the grey bind drives, reached through hooks until the effect exists
// (null: the bind finds no effect and sets nothing).
struct GrayScaleHooks
{
    QuarnEngine::Object* (*find)(managed::Object* bind) = nullptr;
    void (*setGrayLevel)(QuarnEngine::Object* effect, int32_t level) = nullptr;
};
GrayScaleHooks& GetGrayScaleHooks();

class VariableBindGray : public VariableBindBoolean
{
    MANAGED_OBJECT(VariableBindGray)
public:
    int32_t grayWhenTrue = 0;
    int32_t grayWhenFalse = 255;
    void OnValueChanged() override;
};

class VariableBindImageBool : public VariableBindBoolean
{
    MANAGED_OBJECT(VariableBindImageBool)
public:
    managed::Ref<QuarnEngine::Object> spriteWhenTrue;
    managed::Ref<QuarnEngine::Object> spriteWhenFalse;
    void OnValueChanged() override;

private:
    managed::Ref<QuarnEngine::Object> m_Image;
};

class VariableBindInteractable : public VariableBindBoolean
{
    MANAGED_OBJECT(VariableBindInteractable)
public:
    void OnValueChanged() override;

private:
    managed::Ref<QuarnEngine::Object> m_Selectable;
};

class VariableBindToggle : public VariableBindBoolean
{
    MANAGED_OBJECT(VariableBindToggle)
public:
    void OnValueChanged() override;

private:
    managed::Ref<QuarnEngine::Object> m_Toggle;
};

// ---- value binds ---------------------------------------------------------------------------
class VariableBindAttach : public UIVariableBind
{
    MANAGED_OBJECT(VariableBindAttach)
public:
    managed::Ref<managed::String> variableName;
    void BindVariables() override;
    void UnbindVariables() override { m_Hook.Detach(); }
    void Awake() override;
    void Refresh();

private:
    VariableHook m_Hook;
    managed::Ref<QuarnEngine::Object> m_Attach;
};

class VariableBindDropdown : public UIVariableBind
{
    MANAGED_OBJECT(VariableBindDropdown)
public:
    managed::Ref<managed::String> variableName;
    void BindVariables() override;
    void UnbindVariables() override { m_Hook.Detach(); }
    void Awake() override;
    void Refresh();

private:
    VariableHook m_Hook;
    managed::Ref<QuarnEngine::Object> m_Dropdown;
};

enum class SliderBindMode : int32_t
{
    RiseWrap = 0,
    FallWrap = 1,
    Direct = 2,
};

// Jumps on the variable's initialisation, animates (speed > 0, playing) on its changes.
class VariableBindSlider : public UIVariableBind
{
    MANAGED_OBJECT(VariableBindSlider)
public:
    managed::Ref<managed::String> variableName;
    float speed = 0;
    SliderBindMode mode = SliderBindMode::RiseWrap;
    void BindVariables() override;
    void UnbindVariables() override { m_Hook.Detach(); }
    void Awake() override;
    void Update();
    void JumpRefresh();
    void SmoothRefresh();
    bool IsAnimating() const { return m_Animating; }
    float GetTarget() const { return m_Target; }

private:
    VariableHook m_Hook;
    managed::Ref<QuarnEngine::Object> m_Slider;
    float m_Target = 0;
    bool m_Animating = false;
};

class VariableBindText : public UIVariableBind
{
    MANAGED_OBJECT(VariableBindText)
public:
    managed::Ref<managed::String> format;
    // Serialized: the variable names (strings).
    managed::Ref<managed::Array> variableNames;

    managed::Ref<managed::String> GetFormat() const { return format; }
    void SetFormat(managed::String* value);
    void BindVariables() override;
    void UnbindVariables() override;
    void Awake() override;
    void Refresh();
    void SetVariableNames(std::initializer_list<const char*> names);

    // The text a format gives over the variables' values; false on a format error (message
    // set) or when nothing is to be shown.
    static bool FormatValues(const managed::String* format, UIVariable* const* values, int32_t count,
                             std::u16string& out, std::string& error);
    // The widest alignment a format may ask for.
    static constexpr int64_t kMaxAlignment = 4096;
    static bool AlignmentsFit(std::u16string_view format);

private:
    std::vector<VariableHook> m_Hooks;
    bool m_Bound = false;
    managed::Ref<QuarnEngine::Object> m_Text;
};

// The framework's URL image loader, reached through hooks until it exists (null: no loader).
struct RawImageURLHooks
{
    QuarnEngine::Object* (*find)(managed::Object* bind) = nullptr;
    void (*setURL)(QuarnEngine::Object* loader, managed::String* url) = nullptr;
};
RawImageURLHooks& GetRawImageURLHooks();

class VariableBindRawImageURL : public UIVariableBind
{
    MANAGED_OBJECT(VariableBindRawImageURL)
public:
    managed::Ref<managed::String> variableName;
    void BindVariables() override;
    void UnbindVariables() override { m_Hook.Detach(); }
    void Refresh();

private:
    VariableHook m_Hook;
};

void RegisterVariableBindClasses();
} // namespace VelmoraRuntime
