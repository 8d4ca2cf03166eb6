#include "tests/engine/scripting/ScriptingTestSupport.h"
#include <gtest/gtest.h>
#include "engine/core/threads/Thread.h"
#include "engine/object/ObjectModel.h"
#include "engine/object/TypeRegistry.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/TextAsset.h"
#include "engine/scripting/api/ApiRegistration.h"
#include "platform/managed/ClassBuilder.h"
#include "tests/engine/object/TestClassImplementation.h"

namespace scriptingtest
{
std::atomic<int> Camera::made{0};

namespace
{
float GetFieldOfViewBinding(ScriptingObjectPtr self)
{
    return ScriptingObjectToNativeOrThrow<TestCamera>(self)->fieldOfView;
}

void RegisterTests(managed::Image& image)
{
    using namespace managed;
    Class* object = QuarnEngine::RegisterObjectClass();
    ClassBuilder<Camera>(image, "Tests", "Camera")
        .Parent(object)
        .Method("get_fieldOfView", &Camera::get_fieldOfView)
        .Method("Explode", &Camera::Explode)
        .Method("Sum", &Camera::Sum)
        .Method("Scale", &Camera::Scale)
        .Method("IsWide", &Camera::IsWide)
        .Method(".ctor", &Camera::Construct)
        .Method("MakeTwin", &Camera::MakeTwin);
    Class* outer = ClassBuilder<Base>(image, "Tests", "Base").Method("Foo", &Base::Foo).Method("Bar", &Base::Bar);
    ClassBuilder<Derived>(image, "Tests", "Derived")
        .Parent(outer)
        .NestedIn(outer)
        .Method("Foo", static_cast<void (Derived::*)(int32_t)>(&Derived::Foo))
        .Method("Bar", static_cast<void (Derived::*)(int32_t)>(&Derived::Bar));
    ClassBuilder<WideMode>(image, "Tests", "WideMode");
    ClassBuilder<Settings>(image, "Tests", "Settings").Field("mode", &Settings::mode);
    RegisterTypedInternalCall("Tests.Camera::get_fieldOfView", &GetFieldOfViewBinding);
}

} // namespace

float Camera::get_fieldOfView()
{
    static managed::InternalCall<float (*)(ScriptingObjectPtr)> binding("Tests.Camera::get_fieldOfView(Tests.Camera)");
    return binding(this);
}

void EnsureStarted()
{
    static bool started = [] {
        Thread::mainThreadId = Thread::GetCurrentThreadID();
        InitializeObjectModelRuntime();
        SetTestImplementation<TestCamera>(TypeStorage::Camera);
        SetTestImplementation<TestScriptOwner>(TypeStorage::ManagedBehaviour);
        RegisterScriptingNativeClasses();
        RegisterAndNumberNativeClasses();
        managed::Initialize("Quarn Domain");
        QuarnEngine::RegisterQuarnEngineApiClasses();
        managed::AddAssemblyRegistration("QuarnEngine.dll", &RegisterTests);
        ScriptingAddLoadedImage(&managed::OpenAssembly("QuarnEngine.dll")->image);
        SetScriptingClassForRuntimeType(TypeStorage::Camera.GetRuntimeTypeIndex(), CameraClass());
        SetScriptingClassForRuntimeType(TypeStorage::Object.GetRuntimeTypeIndex(), QuarnEngine::RegisterObjectClass());
        return true;
    }();
    (void)started;
}

managed::Class* CameraClass()
{
    return Camera::StaticClass();
}

std::string CaptureLog(void (*body)(void*), void* context)
{
    ::testing::internal::CaptureStdout();
    body(context);
    return ::testing::internal::GetCapturedStdout();
}
} // namespace scriptingtest
