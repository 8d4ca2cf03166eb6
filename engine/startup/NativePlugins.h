#pragma once
// The glue between the graphics device layer and those who listen to it: the engine's
// device-event callbacks and native plug-ins with device-event, render-event or audio-effect
// entry points. The back ends report device creation (event 0) and destruction (event 1)
// through GfxModuleHooks::notifyPluginsGfxDeviceEvent, which InstallNativePluginHooks points
// here.
#include <cstdint>

struct IQuarnInterfaces;

struct NativePluginRecord
{
    void (*deviceEvent)(void* device, int32_t renderer, int32_t eventType) = nullptr;
    void (*renderEvent)(int32_t eventID) = nullptr;
    // Stores a pointer to an array of definition pointers and answers their count.
    int32_t (*audioEffectDefinitions)(void*** definitions) = nullptr;
    // The plug-in's load entry: called once with the native plug-in interface registry when the
    // plug-in joins the list (VR back ends register their device definitions there).
    void (*load)(IQuarnInterfaces* interfaces) = nullptr;
};

// The plug-in list lives from engine initialisation to clean-up; created empty.
void CreateNativePluginList();
void DestroyNativePluginList();
// For a platform that loads plug-ins: appends one entry (dropped when no list exists), then
// calls its load entry.
void AddNativePlugin(const NativePluginRecord& record);

// Event 0 records the renderer type; then the engine's device-event callbacks run in
// registration order, then every plug-in's device-event function (the list is re-read after
// each call).
void NotifyGraphicsDeviceEvent(void* device, int32_t renderer, int32_t eventType);
int32_t GetNativePluginCount();
// 0 when the index is out of range or the entry has no such function; the out pointer is
// then left as the caller set it.
int32_t GetNativePluginAudioEffectDefinitions(int32_t index, void*** definitions);

// Fills the device layer's plug-in hooks (device events, plug-in count and render-event
// lookup) with the functions above, keeping the other hooks.
void InstallNativePluginHooks();
