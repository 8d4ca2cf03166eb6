#pragma once
// The named, typed values a screen is driven by. A UIVariableTable on a screen's root holds the
// screen's UIVariable records; Lua finds a variable by name and writes values into it, and the
// variable binds below the table follow its two notifications. Main thread only.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>
#include "engine/ui/core/UIComponentBase.h"
#include "framework/assets/AssetID.h"

namespace managed
{
class Array;
class Delegate;
class String;
} // namespace managed

namespace QuarnEngine
{
class Transform;
}

namespace VelmoraRuntime
{
enum class UIVariableType : int32_t
{
    Boolean = 0,
    Integer = 1,
    Float = 2,
    String = 3,
    Asset = 4,
};

// The allowed-kinds mark of a bind's variable-name field: bit n allows type n (editing metadata
// only; nothing reads it at run time).
struct UIVariableKinds
{
    static constexpr uint32_t kAll = 31;
    static constexpr uint32_t Of(std::initializer_list<UIVariableType> types)
    {
        uint32_t mask = 0;
        for (UIVariableType t : types)
            mask |= 1u << uint32_t(t);
        return mask;
    }
    static constexpr bool Allows(uint32_t mask, UIVariableType type) { return (mask >> uint32_t(type)) & 1u; }
};

// A multicast notification without arguments: listeners run in the order they were added; a
// listener that throws stops the rest and the failure reaches the raiser.
class UIVariableNotification
{
public:
    typedef std::function<void()> Callback;
    // A token identifying one added listener (0 is never handed out).
    typedef uint64_t Token;
    Token Add(Callback callback);
    // Lua and managed listeners: removed again by the same delegate.
    void AddDelegate(managed::Delegate* callback);
    void RemoveDelegate(managed::Delegate* callback);
    void Remove(Token token);
    void Raise();
    int32_t Count() const { return int32_t(m_Entries.size()); }
    void Clear() { m_Entries.clear(); }

private:
    struct Entry
    {
        Token token;
        Callback callback;
        // The delegate a script added (null for C++ listeners).
        managed::Ref<managed::Object> target;
    };
    std::vector<Entry> m_Entries;
    Token m_Next = 1;
};

class UIVariable : public managed::Object
{
    MANAGED_OBJECT(UIVariable)
public:
    UIVariable() = default;

    // Serialized, in this order.
    managed::Ref<managed::String> name;
    UIVariableType type = UIVariableType::Boolean;
    bool booleanValue = false;
    int64_t integerValue = 0;
    float floatValue = 0;
    managed::Ref<managed::String> stringValue;
    AssetID assetValue;

    UIVariableNotification OnValueChanged;
    UIVariableNotification OnValueInitialized;

    managed::Ref<managed::String> GetName() const { return name; }
    UIVariableType GetType() const { return type; }
    bool GetBoolean() const { return booleanValue; }
    // The low 32 bits of the 64-bit slot.
    int32_t GetInteger() const { return int32_t(uint32_t(uint64_t(integerValue))); }
    int64_t GetInteger64() const { return integerValue; }
    float GetFloat() const { return floatValue; }
    managed::Ref<managed::String> GetString() const { return stringValue; }
    const AssetID& GetAsset() const { return assetValue; }
    // The value of the own type, boxed (a type outside 0..4: null).
    managed::Ref<managed::Object> GetValue() const;
    // The own type's value as text, as the runtime's ToString gives it (null when none).
    bool GetValueText(std::u16string& out) const;

    void InitBoolean(bool value);
    void InitInteger(int64_t value);
    void InitFloat(float value);
    void InitString(managed::String* value);
    void InitValue(bool value);
    void InitValue(int64_t value);
    void InitValue(float value);
    void InitValue(managed::String* value);

    void SetBoolean(bool value);
    void SetInteger(int64_t value);
    void SetFloat(float value);
    void SetString(managed::String* value);
    void SetValue(bool value);
    void SetValue(int64_t value);
    void SetValue(float value);
    void SetValue(managed::String* value);
    void SetAsset(managed::String* bundleName, managed::String* assetName);
    void SetAsset(const AssetID& id);
    void ResetAsset();

    void NotifyInitialized() { OnValueInitialized.Raise(); }
    void NotifyChanged() { OnValueChanged.Raise(); }

private:
    enum class Family
    {
        Init,
        Change,
    };
    void StoreBoolean(bool value, Family family);
    void StoreInteger(int64_t value, Family family);
    void StoreFloat(float value, Family family);
    void StoreString(managed::String* value, Family family);
    void Convert(bool value, Family family);
    void Convert(int64_t value, Family family);
    void Convert(float value, Family family);
    void Convert(managed::String* value, Family family);
    void Raise(Family family);
};

// The converting setters' text parsing: stays inside the text; raises System.FormatException,
// System.OverflowException or (null) System.ArgumentNullException as the core library's Parse.
struct UIVariableText
{
    static bool ParseBoolean(const managed::String* text);
    static int64_t ParseInteger(const managed::String* text);
    static float ParseFloat(const managed::String* text);
    // The runtime's default text of a float (general format, up to 7 significant digits).
    static managed::Ref<managed::String> FloatText(float value);
    static managed::Ref<managed::String> IntegerText(int64_t value);
};

class UIVariableTable : public UICore::UIComponentBase
{
    MANAGED_OBJECT(UIVariableTable)
public:
    static const char* const kMenuPath;

    // Serialized: an array of UIVariable, in inspector order.
    managed::Ref<managed::Array> variables;

    // The variable stored under the name, or null. The lookup is built on first use; a
    // repeated name is logged and skipped (the first variable of that name is kept).
    managed::Ref<UIVariable> FindVariable(const managed::String* name);
    managed::Ref<UIVariable> FindVariable(std::string_view name);
    // Initialises the variable binds of the hierarchy below root (a nested table's subtree is
    // left to that table), inactive objects included.
    static void InitializeBinds(QuarnEngine::Transform* root);
    void Awake() override;

    // C++ set-up (tests and builders): appends a variable of the name and type.
    managed::Ref<UIVariable> AddVariable(const char* name, UIVariableType type);
    bool LookupBuilt() const { return m_LookupBuilt; }

private:
    void BuildLookup();
    bool m_LookupBuilt = false;
    std::unordered_map<std::u16string, managed::Ref<UIVariable>> m_Lookup;
};

// The class records in "VelmoraRuntime.dll" (once): UIVariable, UIVariableTable, the notification
// calls for scripts.
void RegisterUIVariableClasses();
} // namespace VelmoraRuntime
