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
    static int32_t Twice(int32_t n) { return 2 * n; }
};

class SubCounter : public Counter
{
    MANAGED_OBJECT(SubCounter)
public:
    int32_t Kind() const override { return 2; }
};

// Registers the test assembly "ManagedTests.dll" once.
managed::Image* TestImage();
} // namespace managedtest
