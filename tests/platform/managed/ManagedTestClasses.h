#pragma once
// Small classes registered for the tests: a value type, a class with overloads and a
// virtual override, a class that counts its finalisers.
#include <atomic>
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Enumerator.h"

namespace managedtest
{
struct Vec2
{
    float x, y;
    float Dot(Vec2 other) const { return x * other.x + y * other.y; }
    void Scale(float f)
    {
        x *= f;
        y *= f;
    }
};

class Counter : public managed::Object
{
    MANAGED_OBJECT(Counter)
public:
    static std::atomic<int> finalised;
    ~Counter() override { ++finalised; }

    int32_t value = 0;
    managed::Ref<managed::Object> next;
    managed::Ref<managed::String> label;
    Vec2 position{0, 0};

    void Add() { ++value; }
    void Add(int32_t n) { value += n; }
    void AddTwo(int32_t a, int32_t b) { value += a + b; }
    int32_t Get() const { return value; }
    float Half(float f) { return f / 2; }
    virtual int32_t Kind() const { return 1; }
    void Fail() { managed::RaiseException("System", "InvalidOperationException", "counter failed"); }
    void Touch(managed::Object* o) { next = o; }
    // Registered as ".ctor": initialises an object already made, as the runtime's
    // constructors do.
    void Init(int32_t n) { value = n * 10; }
    static int32_t Twice(int32_t n) { return 2 * n; }
};

class SubCounter : public Counter
{
    MANAGED_OBJECT(SubCounter)
public:
    int32_t Kind() const override { return 2; }
};

// An attribute carrying values.
class LabelAttribute : public managed::Object
{
    MANAGED_OBJECT(LabelAttribute)
public:
    LabelAttribute() = default;
    LabelAttribute(const char* t, int32_t o) : text(managed::String::NewUTF8(t)), order(o) {}
    managed::Ref<managed::String> text;
    int32_t order = 0;
};

// Constructors, properties, an indexer, overloads, a by-reference parameter, attributes.
class Widget : public managed::Object
{
    MANAGED_OBJECT(Widget)
public:
    Widget() = default;
    explicit Widget(int32_t s) : size(s) {}
    Widget(managed::Ref<managed::String> n, int32_t s) : size(s), name(std::move(n)) {}

    int32_t size = 0;
    managed::Ref<managed::String> name;
    float weight = 0;
    static int32_t s_Count;

    int32_t get_Size() const { return size; }
    void set_Size(int32_t s) { size = s; }
    managed::Ref<managed::String> get_Name() const { return name; }
    int32_t get_Item(int32_t i) const { return size * i; }
    void set_Item(int32_t i, int32_t v) { size = v - i; }
    virtual int32_t Describe() const { return 1; }
    int32_t Describe(int32_t n) const { return 100 + n; }
    double Scale(double f) const { return size * f; }
    void Secret() { size = -1; }
    void Fail() { managed::RaiseException("System", "InvalidOperationException", "widget failed"); }
    static bool TryHalf(int32_t in, int32_t& out)
    {
        out = in / 2;
        return in % 2 == 0;
    }
};

class FancyWidget : public Widget
{
    MANAGED_OBJECT(FancyWidget)
public:
    int32_t Describe() const override { return 2; }
};

// A value type holding a reference, inside a class: the walk reads it through field offsets.
struct Slot
{
    int32_t tag = 0;
    managed::Ref<managed::Object> item;
    bool operator==(const Slot& o) const { return tag == o.tag && item == o.item; }
};
class SlotOwner : public managed::Object
{
    MANAGED_OBJECT(SlotOwner)
public:
    int32_t before = 0;
    Slot slot;
};

// A value holding values that hold references, larger than reflection's small slot.
struct SlotPair
{
    Slot first;
    int64_t padding[7] = {};
    Slot second;
};
class PairOwner : public managed::Object
{
    MANAGED_OBJECT(PairOwner)
public:
    SlotPair pair;
};
// Static functions passing a Slot by value both ways and by reference.
struct SlotTools
{
    static Slot Make(managed::Ref<managed::Object> item, int32_t tag)
    {
        Slot s;
        s.tag = tag;
        s.item = std::move(item);
        return s;
    }
    static managed::Ref<managed::Object> ItemOf(Slot slot) { return slot.item; }
    static int32_t TagPlus(Slot slot, int32_t n) { return slot.tag + n; }
    static void Refill(Slot& slot, managed::Ref<managed::Object> item)
    {
        slot.item = std::move(item);
        ++slot.tag;
    }
};

// A nested class ("Tests.Outer+Inner").
class Outer : public managed::Object
{
    MANAGED_OBJECT(Outer)
public:
    class Inner : public managed::Object
    {
        MANAGED_OBJECT(Inner)
    };
};

enum class Mode : int32_t
{
    Off = 0,
    On = 1,
    Auto = 2,
};
enum class Sides : int32_t
{
    None = 0,
    Left = 1,
    Right = 2,
    Top = 4,
};

// Registers the test assembly "ManagedTests.dll" once.
managed::Image* TestImage();
} // namespace managedtest
