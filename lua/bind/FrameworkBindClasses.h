#pragma once
// Class records the framework lists need but does not register itself: made once, on first
// use, unless the framework has registered the class by then.
namespace managed
{
class Class;
}

namespace VelmoraLua
{
struct FrameworkBindClasses
{
    // VelmoraRuntime.FrameTimer in "VelmoraRuntime.dll".
    static managed::Class* FrameTimerClass();
    // The asset manager's yield objects in "VelmoraRuntime.dll" (each concrete request class,
    // so any request a script receives has a class): the object, scene, manifest and
    // download requests, the remote index with its request, and the bindings' Reset wait.
    // Answers LoadObjectRequest's class.
    static managed::Class* AssetRequestClasses();
    // The caches' WaitForRequest in "VelmoraRuntime.dll".
    static managed::Class* CacheRequestClass();
};
} // namespace VelmoraLua
