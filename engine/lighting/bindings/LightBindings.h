#pragma once
// The internal calls of QuarnEngine.Light, QuarnEngine.RenderSettings and QuarnEngine.RealtimeGI
// (the GI manager's progress through the lighting services). Command buffers are
// scripting objects of a later module: their native data and wrappers come through
// LightBindingHooks (null: a buffer has no native data, lists wrap to null).
namespace managed
{
class Object;
}

struct LightBindingHooks
{
    void* (*commandBufferOf)(managed::Object* buffer) = nullptr;
    // A new wrapper of a native buffer, holding its own counted reference.
    managed::Object* (*wrapCommandBuffer)(void* buffer) = nullptr;
};
LightBindingHooks& GetLightBindingHooks();

// Registers the internal calls (again: the same entries replaced) and queues the scripting
// classes for the engine assembly.
void RegisterLightingScriptingCalls();
