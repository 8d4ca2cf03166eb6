#pragma once
// Native and managed classes for the scripting tests, and the start-up they need.
#include <atomic>
#include <string>
#include "engine/object/BaseClasses.h"
#include "engine/object/ClassTypes.h"
#include "engine/scripting/api/QuarnEngineObject.h"
#include "platform/managed/Runtime.h"

// A native component with a managed wrapper class "Tests.Camera".
class TestCamera : public Behaviour
{
public:
    explicit TestCamera(MemLabelId label) : Behaviour(label) {}
    void AddToManager() override {}
    void RemoveFromManager() override {}
    const Type* GetTypeRecord() const override { return &TypeStorage::Camera; }
    static const Type* GetTypeStatic() { return &TypeStorage::Camera; }
    float fieldOfView = 60;
    // Holds its wrapper weakly, as some owners do.
    void HoldWrapperWeakly(ScriptingObjectPtr wrapper) { GetScriptingHandleForWrite().Acquire(wrapper, kGCHandleWeak); }
};

// A component whose managed instance only its script makes.
class TestScriptOwner : public Behaviour
{
public:
    explicit TestScriptOwner(MemLabelId label) : Behaviour(label) {}
    void AddToManager() override {}
    void RemoveFromManager() override {}
    const Type* GetTypeRecord() const override { return &TypeStorage::ManagedBehaviour; }
    static const Type* GetTypeStatic() { return &TypeStorage::ManagedBehaviour; }
    bool HasOwnScriptingObject() const override { return true; }
};

namespace scriptingtest
{
class Camera : public QuarnEngine::Object
{
    MANAGED_OBJECT(Camera)
public:
    static std::atomic<int> made;
    Camera() { ++made; }
    float get_fieldOfView();
    void Explode() { managed::RaiseException("System", "InvalidOperationException", "boom"); }
    int32_t Sum(int32_t a, int32_t b) { return a + b; }
    float Scale(float f) { return f * 2; }
    bool IsWide() { return get_fieldOfView() > 90; }
    void Construct() { constructed = true; }
    void MakeTwin(managed::Object** out) { *out = managed::KeepLocal(managed::New<Camera>()); }
    bool constructed = false;
};

class Base : public managed::Object
{
    MANAGED_OBJECT(Base)
public:
    void Foo() {}
    static void Bar() {}
};

class Derived : public Base
{
    MANAGED_OBJECT(Derived)
public:
    void Foo(int32_t) {}
    void Bar(int32_t) {}
};

enum class WideMode : int64_t
{
    Off,
    On
};
struct Settings : public managed::Object
{
    MANAGED_OBJECT(Settings)
public:
    WideMode mode = WideMode::Off;
};

// Creates the object model and the test assembly once per program.
void EnsureStarted();
managed::Class* CameraClass();
std::string CaptureLog(void (*body)(void*), void* context);
template <typename F>
std::string CaptureLogOf(F&& f)
{
    return CaptureLog([](void* c) { (*static_cast<F*>(c))(); }, &f);
}
} // namespace scriptingtest
