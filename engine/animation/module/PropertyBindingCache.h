#pragma once
// Turns a GenericBinding (hashed path, hashed attribute, class, script) into a property that
// animation reads and writes every frame: a float or bool field of a native component, a float,
// bool or object-reference field of a behaviour's script, a game object's active state, or a
// property served by a custom binder another module registered. Field tables are built once per
// native class and once per script class from the type tree of a first instance. One cache per
// process, created at the animation module's start-up. Main thread only.
#include <cstddef>
#include <cstdint>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/containers/String.h"
#include "engine/player/services/AnimationBinding.h"

class GameObject;
class Object;
class Transform;
class Type;
class TypeTree;

// Kinds of a bound property; any other non-zero value is the index of a custom binder.
enum BoundPropertyKind : int32_t
{
    kUnbound = 0,
    kBoundFloat = 5,
    kBoundBool = 6,
    kBoundGameObjectActive = 7,
    kBoundObjectReference = 9,
};

const uint8_t kTransformChannelCustomType = 8;
const int32_t kCustomBinderCount = 31;

struct BoundProperty
{
    // The field inside the native or managed object; for custom binders the row the binder set.
    void* address = nullptr;
    int32_t kind = kUnbound;
    IAnimationBinding* binder = nullptr;
    Object* target = nullptr;
    uint32_t customIndex = 0;

    BoundCurve AsBoundCurve() const
    {
        BoundCurve curve;
        curve.boundIndex = customIndex;
        curve.targetObject = target;
        return curve;
    }
};

struct FieldBinding
{
    uint32_t attributeHash;
    int32_t offset;
    int32_t kind;
    const Type* fieldClass; // referenced class of an object-reference field
};

struct ClassBindingTable
{
    const void* scriptingClass; // null for native classes
    const Type* type;
    uint32_t count;
    FieldBinding* entries;
};

// What the script bindings need of the scripting layer (filled by it; null entries bind nothing).
struct ScriptPropertyBindingHooks
{
    // The scripting class of a script object, null when the id names no script.
    const void* (*getScriptClass)(int32_t scriptInstanceID) = nullptr;
    // The first behaviour on the game object whose managed object is of the class or a subclass.
    Object* (*findBehaviour)(GameObject& gameObject, const void* scriptClass) = nullptr;
    // The behaviour's managed object (its fields' base address) and that object's class.
    void* (*getManagedObject)(Object& behaviour, const void** objectClass) = nullptr;
    // The behaviour's type tree, the managed fields' byte offsets marked with bit 31.
    void (*generateTypeTree)(Object& behaviour, TypeTree& tree) = nullptr;
    // The engine class and byte offset of a managed field holding an object reference.
    bool (*findReferenceField)(const void* scriptClass, const char* name, const Type** fieldClass,
                               int32_t* offset) = nullptr;
    // Stores the managed wrapper of the object (0: null) at the field; true when it changed.
    bool (*setObjectReference)(void* field, int32_t instanceID) = nullptr;
    int32_t (*getObjectReference)(const void* field) = nullptr;
};
ScriptPropertyBindingHooks& GetScriptPropertyBindingHooks();

// CRC-32 of a string, as bindings hash paths and attribute names.
uint32_t BindingHash(const char* text);
uint32_t BindingHash(const char* text, size_t length);
// Continues a running CRC state (before the final complement) with more bytes.
uint32_t BindingHashContinue(uint32_t state, const char* text, size_t length);

// The transform channel code of an attribute hash (1 position, 2 rotation, 3 scale, 4 Euler),
// -1 when the hash names none.
int32_t FindTransformChannel(uint32_t attributeHash);

class PropertyBindingCache
{
public:
    PropertyBindingCache();
    ~PropertyBindingCache();
    PropertyBindingCache(const PropertyBindingCache&) = delete;
    PropertyBindingCache& operator=(const PropertyBindingCache&) = delete;

    // Refused (with an error) outside 0..30; a later binder at an index replaces the earlier one.
    bool RegisterCustomBinding(const Type* type, int32_t index, IAnimationBinding* binder);
    void UnregisterCustomBinding(const Type* type, int32_t index);
    IAnimationBinding* GetCustomBinder(int32_t index) const;

    void CreateBinding(const char* path, int32_t scriptInstanceID, const Type* type, const char* attribute,
                       bool isPPtrCurve, GenericBinding& out) const;
    // The value type (float or bool record) or null. `target` is the transform the path leads to.
    const Type* BindFloatCurve(const GenericBinding& binding, Transform& target, BoundProperty& out);
    // The referenced class or null.
    const Type* BindPPtrCurve(const GenericBinding& binding, Transform& target, BoundProperty& out);

    // Frees the script class tables (they are rebuilt by later bindings).
    void ClearScriptTables();
    size_t GetScriptTableCount() const;
    const ClassBindingTable* GetNativeTable(const Type* type) const;
    uint32_t GetIsActiveHash() const { return m_IsActiveHash; }

private:
    struct RegisteredBinder
    {
        const Type* type;
        int32_t index;
    };
    const Type* BindCustom(const GenericBinding& binding, GameObject& go, BoundProperty& out);
    const Type* BindScript(const GenericBinding& binding, GameObject& go, bool pptr, BoundProperty& out);
    const ClassBindingTable* NativeTableFor(Object& component);

    dynamic_array<RegisteredBinder> m_Registered;
    IAnimationBinding* m_Binders[kCustomBinderCount];
    dynamic_array<ClassBindingTable*> m_NativeTables; // by runtime type index
    dynamic_array<ClassBindingTable*> m_ScriptTables;
    uint32_t m_IsActiveHash;
};

// Builds a field table from a type tree: native tables take the fields whose byte offsets have bit
// 31 clear, script tables (scriptingClass set) only those with bit 31 set. Freed with
// DestroyClassBindingTable.
ClassBindingTable* BuildClassBindingTable(const TypeTree& tree, const Type* type, const void* scriptingClass);
void DestroyClassBindingTable(ClassBindingTable* table);
// Halving search of a table; null when absent.
const FieldBinding* FindFieldBinding(const ClassBindingTable& table, uint32_t attributeHash);

// The process cache: null before InitializePropertyBindingCache and after its clean-up.
PropertyBindingCache* GetPropertyBindingCache();
void InitializePropertyBindingCache();
void CleanupPropertyBindingCache();

float GetBoundFloat(const BoundProperty& bound);
bool SetBoundFloat(const BoundProperty& bound, float value);
int32_t GetBoundObject(const BoundProperty& bound);
bool SetBoundObject(const BoundProperty& bound, int32_t instanceID);
// Lets the target react to fields written directly (PostLoad with mode 16).
void AwakeBoundTarget(Object& target);
bool IsTransformChannelBinding(const GenericBinding& binding);

// Forwards kept for the clip code's older names.
inline bool SetGenericFloatValue(const BoundProperty& bound, float value)
{
    return SetBoundFloat(bound, value);
}
namespace AnimationBindingCache
{
void CreateGenericBinding(const char* path, const Type* type, int32_t scriptInstanceID, const char* attribute,
                          bool isPPtrCurve, GenericBinding& out);
const Type* BindGenericBinding(const GenericBinding& binding, Transform& target, BoundProperty& out);
} // namespace AnimationBindingCache
