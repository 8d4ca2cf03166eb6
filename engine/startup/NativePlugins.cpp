#include "engine/startup/NativePlugins.h"
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/graphics/device/GfxDevice.h"
#include "engine/graphics/device/GfxDeviceServices.h"
#include "engine/graphics/device/GfxDeviceSetup.h"
#include "engine/graphics/shaders/PluginInterfaceRegistry.h"
#include "engine/scripting/PluginInterfaces.h"

namespace nativeplugins_detail
{
dynamic_array<NativePluginRecord>* g_Plugins = nullptr;

QuarnRenderingEvent RenderEventAt(int32_t index)
{
    if (g_Plugins == nullptr || index < 0 || static_cast<size_t>(index) >= g_Plugins->size())
        return nullptr;
    return (*g_Plugins)[index].renderEvent;
}
} // namespace nativeplugins_detail

void CreateNativePluginList()
{
    if (nativeplugins_detail::g_Plugins == nullptr)
        nativeplugins_detail::g_Plugins = QUARN_NEW(dynamic_array<NativePluginRecord>, kMemDefault)(kMemDefault);
}

void DestroyNativePluginList()
{
    QUARN_DELETE(nativeplugins_detail::g_Plugins, kMemDefault);
}

void AddNativePlugin(const NativePluginRecord& record)
{
    if (nativeplugins_detail::g_Plugins == nullptr)
        return;
    nativeplugins_detail::g_Plugins->push_back(record);
    if (record.load != nullptr)
        record.load(GetPluginInterfaces());
}

int32_t GetNativePluginCount()
{
    return nativeplugins_detail::g_Plugins ? static_cast<int32_t>(nativeplugins_detail::g_Plugins->size()) : 0;
}

void NotifyGraphicsDeviceEvent(void* device, int32_t renderer, int32_t eventType)
{
    DispatchGraphicsDeviceEvent(renderer, eventType);
    // Indexed walk, count read again each time: a plug-in may add another while it runs.
    for (int32_t i = 0; i < GetNativePluginCount(); ++i)
    {
        void (*fn)(void*, int32_t, int32_t) = (*nativeplugins_detail::g_Plugins)[i].deviceEvent;
        if (fn != nullptr)
            fn(device, renderer, eventType);
    }
}

int32_t GetNativePluginAudioEffectDefinitions(int32_t index, void*** definitions)
{
    if (index < 0 || index >= GetNativePluginCount())
        return 0;
    int32_t (*fn)(void***) = (*nativeplugins_detail::g_Plugins)[index].audioEffectDefinitions;
    return fn ? fn(definitions) : 0;
}

void InstallNativePluginHooks()
{
    GfxModuleHooks hooks = GetGfxModuleHooks();
    hooks.notifyPluginsGfxDeviceEvent = &NotifyGraphicsDeviceEvent;
    hooks.getPluginCount = &GetNativePluginCount;
    hooks.getPluginRenderEvent = &nativeplugins_detail::RenderEventAt;
    SetGfxModuleHooks(hooks);
}
