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
};
} // namespace VelmoraLua
