#pragma once
// A script assembly ("VelmoraGame.dll") of test classes with a field of every JSON row,
// enums of 8, 16, 32 and 64 bits, arrays and lists of every row, fixed buffers of every
// fixed-buffer row, nested serializable classes and structs (single, array, list), engine
// object references and serialization callbacks; and the start-up the JSON module needs.
#include <cstdint>
#include <string>
#include "engine/scripting/ManagedScript.h"
#include "engine/scripting/api/Bounds.h"
#include "engine/scripting/api/Color.h"
#include "engine/scripting/api/Color32.h"
#include "engine/scripting/api/Matrix4x4.h"
#include "engine/scripting/api/Quaternion.h"
#include "engine/scripting/api/Rect.h"
#include "engine/scripting/api/Vector2.h"
#include "engine/scripting/api/Vector3.h"
#include "engine/scripting/api/Vector4.h"
#include "engine/scripting/serialization/ManagedTransferCommands.h"
#include "platform/managed/List.h"
#include "platform/managed/Runtime.h"
#include "tests/engine/scripting/ScriptingTestSupport.h"

namespace jsonmftest
{
enum class E8 : uint8_t
{
    A = 1,
    B = 200
};
enum class E16 : int16_t
{
    A = -3
};
enum class E32 : int32_t
{
    A = 70000
};
enum class E64 : int64_t
{
    A = 1
};

// Stand-ins for the engine's layer mask and property name when the API has none.
struct MaskValue
{
    uint32_t m_Mask;
    bool operator==(const MaskValue&) const = default;
};
struct PropertyValue
{
    int32_t id;
    bool operator==(const PropertyValue&) const = default;
};

// Lists of engine value types are made over plain mirrors of their layout (the list needs
// equality, which the API's types do not all offer); each mirror answers its engine class.
template <class E, int N, int Tag>
struct Mirror
{
    E v[N];
    bool operator==(const Mirror&) const = default;
};
typedef Mirror<float, 3, 4> MV3;
typedef Mirror<float, 2, 5> MV2;
typedef Mirror<float, 4, 6> MQ;
typedef Mirror<float, 4, 7> MColor;
typedef Mirror<float, 6, 8> MBounds;
typedef Mirror<float, 4, 13> MV4;
typedef Mirror<float, 4, 14> MRect;
typedef Mirror<float, 16, 15> MMatrix;
typedef Mirror<uint8_t, 4, 16> MC32;

template <class T, int N>
struct FixedBuf
{
    T e[N];
};

// A serializable struct holding a fixed buffer of every fixed-buffer row.
struct Buffers
{
    FixedBuf<int32_t, 4> i32;
    FixedBuf<uint8_t, 3> flag;
    FixedBuf<float, 2> f;
    FixedBuf<uint8_t, 2> u8;
    FixedBuf<int16_t, 2> i16;
    FixedBuf<int64_t, 2> i64;
    FixedBuf<char16_t, 2> ch;
    FixedBuf<int8_t, 2> i8;
    FixedBuf<uint16_t, 2> u16;
    FixedBuf<uint32_t, 2> u32;
    FixedBuf<uint64_t, 2> u64;
    FixedBuf<double, 2> d;
};

struct Point
{
    int32_t x;
    float y;
    bool operator==(const Point&) const = default;
};

class Leaf : public managed::Object
{
    MANAGED_OBJECT(Leaf)
public:
    int32_t value = 0;
    managed::Ref<managed::String> label;
};

// Base class fields come before the class's own.
class SubLeaf : public Leaf
{
    MANAGED_OBJECT(SubLeaf)
public:
    int32_t extra = 0;
};

// The rows in table order; the names of their fields ("<name>", "a_<name>", "l_<name>").
const int kRowCount = 27;
extern const char* const kRowNames[kRowCount];

class Everything : public managed::Object
{
    MANAGED_OBJECT(Everything)
public:
    int32_t i32 = 0;
    bool flag = false;
    float f = 0;
    managed::Ref<managed::String> text;
    QuarnEngine::Vector3 v3{};
    QuarnEngine::Vector2 v2{};
    QuarnEngine::Quaternion q{};
    QuarnEngine::Color color{};
    QuarnEngine::Bounds bounds{};
    uint8_t u8 = 0;
    int16_t i16 = 0;
    int64_t i64 = 0;
    char16_t ch = 0;
    QuarnEngine::Vector4 v4{};
    QuarnEngine::Rect rect{};
    QuarnEngine::Matrix4x4 matrix{};
    QuarnEngine::Color32 c32{};
    MaskValue mask{};
    PropertyValue prop{};
    managed::Ref<managed::Object> curve;
    managed::Ref<managed::Object> gradient;
    managed::Ref<managed::Object> offset;
    int8_t i8 = 0;
    uint16_t u16 = 0;
    uint32_t u32 = 0;
    uint64_t u64 = 0;
    double d = 0;
    E8 e8 = E8::A;
    E16 e16 = E16::A;
    E32 e32 = E32::A;
    managed::Ref<managed::Array> arrays[kRowCount];
    managed::Ref<managed::Object> lists[kRowCount];
    Buffers buffers{};
    Point point{};
    managed::Ref<Leaf> leaf;
    managed::Ref<managed::Array> points;
    managed::Ref<managed::Array> leaves;
    managed::Ref<managed::List<Point>> pointList;
    managed::Ref<managed::List<managed::Ref<Leaf>>> leafList;
    managed::Ref<scriptingtest::Camera> camera;
    managed::Ref<managed::Array> cameras;
    int32_t beforeCalls = 0;
    int32_t afterCalls = 0;
    void OnBeforeSerialize() { ++beforeCalls; }
    void OnAfterDeserialize() { ++afterCalls; }
};

// A small class for exact texts: a few rows, an array, a list, nested values.
class Compact : public managed::Object
{
    MANAGED_OBJECT(Compact)
public:
    int32_t number = 0;
    bool flag = false;
    uint8_t small = 0;
    char16_t letter = 0;
    managed::Ref<managed::String> name;
    QuarnEngine::Vector3 position{};
    E8 mode = E8::A;
    managed::Ref<managed::Array> ints;
    managed::Ref<managed::List<int32_t>> intList;
    Point point{};
    managed::Ref<Leaf> leaf;
    managed::Ref<managed::Array> leaves;
    managed::Ref<managed::Object> offset;
    managed::Ref<scriptingtest::Camera> camera;
};

class WithHuge : public managed::Object
{
    MANAGED_OBJECT(WithHuge)
public:
    E64 huge = E64::A;
    int32_t after = 0;
};

// Throws from OnBeforeSerialize; counts its calls.
class Throwing : public managed::Object
{
    MANAGED_OBJECT(Throwing)
public:
    int32_t value = 0;
    int32_t calls = 0;
    void OnBeforeSerialize()
    {
        ++calls;
        managed::RaiseException("System", "InvalidOperationException", "before");
    }
    void OnAfterDeserialize() {}
};

// A nested, array-heavy class (the fuzz target's): arrays and lists of nested values inside
// nested values, strings, fixed buffers and references.
class DeepNode : public managed::Object
{
    MANAGED_OBJECT(DeepNode)
public:
    managed::Ref<managed::Array> ints;
    managed::Ref<managed::Array> points;
    managed::Ref<managed::Array> leaves;
    Buffers buffers{};
};
class Deep : public managed::Object
{
    MANAGED_OBJECT(Deep)
public:
    managed::Ref<managed::Array> ints;
    managed::Ref<managed::Array> strings;
    managed::Ref<managed::Array> points;
    managed::Ref<managed::Array> leaves;
    managed::Ref<managed::List<managed::Ref<Leaf>>> leafList;
    managed::Ref<managed::Array> curves;
    managed::Ref<managed::Array> cameras;
    managed::Ref<managed::Array> nodes;
    managed::Ref<managed::List<managed::Ref<DeepNode>>> nodeList;
    Buffers buffers{};
};

// Loads the test assembly through a scripting manager and runs the module's initialise hook
// (the providers come from the assemblies-loaded event). Once per program.
void EnsureJSONManagedStarted();
// The managed class of each row (row order) and of the list of each row.
managed::Class* RowClass(int row);
managed::Class* RowListClass(int row);

struct ScriptCacheEntry
{
    explicit ScriptCacheEntry(managed::Class* klass) { entry.klass = klass; }
    ~ScriptCacheEntry() { ReleaseManagedTransferCommands(&entry); }
    ManagedScriptCache entry;
};

// Kind 8 to compact text; kind 9 from text.
std::string WriteJSON(managed::Object* object, ManagedScriptCache* entry, uint32_t options = 0);
void ReadJSON(const std::string& text, managed::Object* object, ManagedScriptCache* entry, uint32_t options = 0);

std::string Utf8(const managed::Object* s);
managed::Ref<managed::Array> IntArray(std::initializer_list<int32_t> values);
} // namespace jsonmftest
