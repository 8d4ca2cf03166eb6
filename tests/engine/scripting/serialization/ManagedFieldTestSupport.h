#pragma once
// A script assembly ("VelmoraGame.dll") of test classes with fields of the built-in rows,
// enums, arrays, lists, nested values, fixed buffers and references, and the start-up the
// managed field serialization needs (a loaded scripting manager, the providers).
#include <cstdint>
#include <string>
#include "engine/core/containers/DynamicArray.h"
#include "engine/scripting/ManagedScript.h"
#include "engine/scripting/api/AnimationCurve.h"
#include "engine/scripting/api/Color.h"
#include "engine/scripting/api/Bounds.h"
#include "engine/scripting/api/Color32.h"
#include "engine/scripting/api/Matrix4x4.h"
#include "engine/scripting/api/Gradient.h"
#include "engine/scripting/api/Quaternion.h"
#include "engine/scripting/api/RectOffset.h"
#include "engine/scripting/api/Vector2.h"
#include "engine/scripting/api/Vector3.h"
#include "engine/scripting/serialization/ManagedTransferCommands.h"
#include "platform/managed/List.h"
#include "platform/managed/Runtime.h"
#include "tests/engine/scripting/ScriptingTestSupport.h"

class TypeTree;

namespace mfstest
{
enum class Small8 : uint8_t
{
    A = 1,
    B = 200
};
enum class Mid16 : int16_t
{
    A = -3
};
enum class Big32 : int32_t
{
    A = 70000
};
enum class Huge64 : int64_t
{
    A = 1
};

// A compiler-generated fixed buffer: four Int32 in "FixedElementField"'s place.
struct FixedInts
{
    int32_t e[4];
};

struct Inner
{
    int32_t a;
    float b;
    FixedInts buffer;
};

class Node : public managed::Object
{
    MANAGED_OBJECT(Node)
public:
    int32_t value = 0;
    managed::Ref<managed::String> label;
    managed::Ref<scriptingtest::Camera> target;
};

class Holder : public managed::Object
{
    MANAGED_OBJECT(Holder)
public:
    int32_t i = 0;
    bool flag = false;
    float f = 0;
    managed::Ref<managed::String> text;
    QuarnEngine::Vector3 v3{};
    QuarnEngine::Vector2 v2{};
    QuarnEngine::Quaternion q{};
    QuarnEngine::Color color{};
    QuarnEngine::Color32 c32{};
    uint8_t byteValue = 0;
    int16_t shortValue = 0;
    int64_t longValue = 0;
    char16_t charValue = 0;
    int8_t sbyteValue = 0;
    uint16_t ushortValue = 0;
    uint32_t uintValue = 0;
    uint64_t ulongValue = 0;
    double doubleValue = 0;
    managed::Ref<QuarnEngine::AnimationCurve> curve;
    managed::Ref<QuarnEngine::Gradient> gradient;
    managed::Ref<QuarnEngine::RectOffset> offset;
    Small8 small = Small8::A;
    Mid16 mid = Mid16::A;
    Big32 big = Big32::A;
    managed::Ref<managed::Array> ints;
    managed::Ref<managed::List<int32_t>> intList;
    managed::Ref<managed::Array> strings;
    managed::Ref<managed::Array> vectors;
    managed::Ref<managed::Array> bools;
    managed::Ref<managed::Array> curves;
    Inner inner{};
    managed::Ref<Node> node;
    managed::Ref<managed::Array> inners;
    managed::Ref<managed::List<managed::Ref<Node>>> nodeList;
    managed::Ref<scriptingtest::Camera> camera;
    managed::Ref<managed::Array> cameras;
    // Not serialized: private without the attribute, static, read-only, not-serialized.
    int32_t hidden = 0;
    int32_t readOnly = 0;
    int32_t skipped = 0;
    int32_t privateKept = 0;
    int32_t beforeCalls = 0;
    int32_t afterCalls = 0;
    void OnBeforeSerialize() { ++beforeCalls; }
    void OnAfterDeserialize() { ++afterCalls; }
};

// Two classes that contain each other: the walk stops at the depth limit.
class CycleA;
class CycleB : public managed::Object
{
    MANAGED_OBJECT(CycleB)
public:
    managed::Ref<CycleA> a;
};
class CycleA : public managed::Object
{
    MANAGED_OBJECT(CycleA)
public:
    managed::Ref<CycleB> b;
    int32_t number = 0;
};

class WithHugeEnum : public managed::Object
{
    MANAGED_OBJECT(WithHugeEnum)
public:
    Huge64 huge = Huge64::A;
    int32_t after = 0;
};

// The benchmark's script class: 4 ints, 2 floats, a string, a Vector3, a 64-float array and
// a nested struct.
struct BenchInner
{
    int32_t a;
    float b;
};
class BenchObject : public managed::Object
{
    MANAGED_OBJECT(BenchObject)
public:
    int32_t i0 = 0, i1 = 0, i2 = 0, i3 = 0;
    float f0 = 0, f1 = 0;
    managed::Ref<managed::String> name;
    QuarnEngine::Vector3 position{};
    managed::Ref<managed::Array> samples;
    BenchInner inner{};
};

class OnlyInner : public managed::Object
{
    MANAGED_OBJECT(OnlyInner)
public:
    Inner inner{};
};

// A serializable class the runtime cannot instantiate (no default constructor).
class NoFactory : public managed::Object
{
    MANAGED_OBJECT(NoFactory)
public:
    explicit NoFactory(int32_t v) : x(v) {}
    int32_t x;
};
class WithNoFactory : public managed::Object
{
    MANAGED_OBJECT(WithNoFactory)
public:
    managed::Ref<NoFactory> nested;
    int32_t tail = 0;
};

class Spatial : public managed::Object
{
    MANAGED_OBJECT(Spatial)
public:
    QuarnEngine::Matrix4x4 matrix{};
    QuarnEngine::Bounds bounds{};
    managed::Ref<managed::Array> matrices;
};

// Field rules: a class marked SerializePrivateVariables, a field of the class's own type, a
// delegate, a static field, and a script class derived from a serializable class.
class RuleSet : public managed::Object
{
    MANAGED_OBJECT(RuleSet)
public:
    int32_t privateValue = 0;
    managed::Ref<RuleSet> self;
    managed::Ref<managed::Object> callback;
    int32_t dotted = 0;
    static int32_t shared;
};
class DerivedNode : public Node
{
    MANAGED_OBJECT(DerivedNode)
public:
    int32_t extra = 0;
};

// Nested serializable objects with their own callbacks, single and in an array.
class CallbackChild : public managed::Object
{
    MANAGED_OBJECT(CallbackChild)
public:
    int32_t value = 0;
    int32_t before = 0;
    int32_t after = 0;
    void OnBeforeSerialize() { ++before; }
    void OnAfterDeserialize() { ++after; }
};
class CallbackParent : public managed::Object
{
    MANAGED_OBJECT(CallbackParent)
public:
    managed::Ref<CallbackChild> child;
    managed::Ref<managed::Array> children;
};

// Stands in for the immediate-mode GUI style class.
class FakeStyle : public managed::Object
{
    MANAGED_OBJECT(FakeStyle)
public:
    int32_t calls = 0;
    void InternalOnAfterDeserialize() { ++calls; }
};

// Loads the test assembly through a scripting manager and creates the providers (once).
void EnsureManagedFieldsStarted();
managed::Class* FloatArrayClass();

// A script cache entry for a class; its command cache is released with it.
struct ScriptCacheEntry
{
    explicit ScriptCacheEntry(managed::Class* klass) { entry.klass = klass; }
    ~ScriptCacheEntry() { ReleaseManagedTransferCommands(&entry); }
    ManagedScriptCache entry;
};

dynamic_array<uint8_t> WriteManaged(managed::Object* object, ManagedScriptCache* entry, uint32_t options = 0);
// Answers whether the reader stayed in bounds.
bool ReadManaged(dynamic_array<uint8_t>& data, managed::Object* object, ManagedScriptCache* entry, uint32_t options = 0,
                 bool swapped = false);
void BuildManagedTree(managed::Object* object, ManagedScriptCache* entry, TypeTree& tree);
bool ReadManagedWithTree(const TypeTree& tree, dynamic_array<uint8_t>& data, managed::Object* object,
                         ManagedScriptCache* entry, uint32_t options = 0);

std::string Utf8(const managed::String* s);
managed::Ref<managed::Array> MakeIntArray(std::initializer_list<int32_t> values);
} // namespace mfstest
