#include "lua/bind/FrameworkBindClasses.h"
#include "framework/scheduling/FrameTimer.h"
#include "platform/managed/ClassBuilder.h"

namespace VelmoraLua
{
managed::Class* FrameworkBindClasses::FrameTimerClass()
{
    static managed::Class* klass = [] {
        if (VelmoraRuntime::FrameTimer::StaticClass() != nullptr)
            return VelmoraRuntime::FrameTimer::StaticClass();
        managed::Image* image = managed::GetOrCreateImage("VelmoraRuntime.dll");
        return managed::ClassBuilder<VelmoraRuntime::FrameTimer>(*image, "VelmoraRuntime", "FrameTimer").Get();
    }();
    return klass;
}
} // namespace VelmoraLua
