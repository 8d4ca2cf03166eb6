#pragma once
// Managed test classes that the test API list wraps: every kind of member, overloads sharing
// a count, defaults, out and ref values, params, an indexer, operators, an event, an enum, a
// static class, delegates and a lazily registered class.
#include <cstdint>
#include <string>
#include <vector>
#include "engine/scripting/api/Vector3.h"
#include "platform/managed/Delegate.h"
#include "platform/managed/Runtime.h"

namespace BindTest
{
enum Mode : int32_t
{
    kModeOff = 0,
    kModeOn = 1,
    kModeAuto = 5,
};

class Widget : public managed::Object
{
    MANAGED_OBJECT(Widget)
public:
    static managed::Class* RegisterClass();
    static managed::Ref<Widget> Create(const managed::String* name);

    // Overloads of one count told apart by their argument types.
    int32_t Add(int32_t a, int32_t b);
    managed::Ref<managed::String> Add(const managed::String* a, const managed::String* b);
    float Scale(float value, float factor);
    bool TryGet(int32_t key, int32_t& value);
    void Twice(int32_t& value);
    int32_t Sum(managed::Array* values);
    int32_t Describe(const managed::String* prefix, managed::Array* rest);
    QuarnEngine::Vector3 Move(const QuarnEngine::Vector3& by);
    float Apply(const managed::Ref<managed::Delegate>& transformer, float value);
    managed::Ref<managed::String> Name(const managed::Ref<managed::Delegate>& namer, bool flag);
    void Fire(int32_t value);
    void Fail();

    float get_size() const { return m_Size; }
    void set_size(float v) { m_Size = v; }
    Mode get_mode() const { return m_Mode; }
    void set_mode(Mode m) { m_Mode = m; }
    int32_t GetItem(int32_t key) const;
    void SetItem(int32_t key, int32_t value);
    managed::String* get_label() const { return m_Label.Get(); }
    void AddChanged(const managed::Ref<managed::Delegate>& handler);
    void RemoveChanged(const managed::Ref<managed::Delegate>& handler);
    int32_t ChangedCount() const { return m_Changed ? m_Changed->GetInvocationCount() : 0; }

    static managed::Ref<Widget> Combine(Widget* a, Widget* b);
    static double Mul(double a, double b) { return a * b; }
    void Step(double by) { m_Total += by; }
    static bool Same(Widget* a, Widget* b);

    int32_t m_Count = 0;
    float m_Size = 1.0f;
    Mode m_Mode = kModeOff;
    managed::Ref<managed::String> m_Label;
    std::vector<int32_t> m_Items = std::vector<int32_t>(4, 0);
    managed::Ref<managed::Delegate> m_Changed;
    std::string m_Last;
    double m_Total = 0.0;
};

class LazyGadget : public managed::Object
{
    MANAGED_OBJECT(LazyGadget)
public:
    static managed::Class* RegisterClass();
    static managed::Ref<LazyGadget> Make(int32_t value);
    int32_t get_value() const { return m_Value; }
    int32_t m_Value = 0;
};

// The static class's state.
struct Tools
{
    static int32_t s_Counter;
    static int32_t Triple(int32_t v) { return v * 3; }
};
} // namespace BindTest
