#pragma once
// Test classes the reflection scripts reach, registered in "ReflectTests.dll" (and one probe
// class in the engine's assembly).
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Delegate.h"
#include "platform/managed/Reflection.h"

namespace reflecttest
{
class Sample : public managed::Object
{
    MANAGED_OBJECT(Sample)
public:
    Sample() = default;
    explicit Sample(int32_t v) : value(v) {}
    explicit Sample(double r) : ratio(r) {}
    Sample(int32_t v, managed::String* n) : value(v), label(n) {}
    int32_t value = 0;
    double ratio = 0;
    managed::Ref<managed::String> label;
    managed::Ref<managed::TypeObject> kind;
    managed::Ref<managed::Delegate> callback;
    int32_t touched = 0;
    int32_t items[4] = {0, 0, 0, 0};
    static inline int32_t s_Counter = 0;

    static int32_t Add(int32_t a, int32_t b) { return a + b; }
    static int32_t Bump(int32_t& x)
    {
        x *= 2;
        return x + 1;
    }
    void Touch() { ++touched; }
    int32_t Scaled(int32_t k) { return value * k; }
    static int32_t Over() { return 1; }
    static int32_t Over(managed::String*) { return 2; }
    static int32_t Single(managed::String*) { return 3; }
    static void Fail() { managed::RaiseException("System", "InvalidOperationException", "sample failure"); }
    int32_t get_Value() { return value; }
    void set_Value(int32_t v) { value = v; }
    // Lua numbers arrive as doubles: the indexer takes one so index arrays bind.
    int32_t get_Item(double i) { return items[int32_t(i) & 3]; }
    void set_Item(double i, int32_t v) { items[int32_t(i) & 3] = v; }
    static int32_t Seven() { return 7; }

    static managed::Class* Register()
    {
        static managed::Class* c = [] {
            managed::Image* image = managed::GetOrCreateImage("ReflectTests.dll");
            managed::ClassBuilder<Sample> b(*image, "ReflectTests", "Sample");
            b.Field("value", &Sample::value)
                .Field("ratio", &Sample::ratio)
                .Field("label", &Sample::label)
                .Field("kind", &Sample::kind)
                .Field("callback", &Sample::callback)
                .StaticField("counter", &Sample::s_Counter)
                .Constructor<>()
                .Constructor<int32_t>()
                .Constructor<double>()
                .Constructor<int32_t, managed::String*>()
                .Method("Add", &Sample::Add)
                .Method("Bump", &Sample::Bump)
                .Method("Touch", &Sample::Touch)
                .Method("Scaled", &Sample::Scaled)
                .Method("Over", static_cast<int32_t (*)()>(&Sample::Over))
                .Method("Over", static_cast<int32_t (*)(managed::String*)>(&Sample::Over))
                .Method("Single", &Sample::Single)
                .Method("Seven", &Sample::Seven)
                .Method("Fail", &Sample::Fail)
                .Method("get_Value", &Sample::get_Value)
                .Method("set_Value", &Sample::set_Value)
                .Method("get_Item", &Sample::get_Item)
                .Method("set_Item", &Sample::set_Item);
            managed::Image* engine = managed::GetOrCreateImage("QuarnEngine.dll");
            managed::Class* probe = managed::CreateClass(engine, "QuarnEngine", "ReflectProbe");
            probe->parent = managed::Corlib().object;
            return b.Get();
        }();
        return c;
    }
};
} // namespace reflecttest
