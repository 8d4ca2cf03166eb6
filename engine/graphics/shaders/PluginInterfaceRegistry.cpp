#include "engine/graphics/shaders/PluginInterfaceRegistry.h"
#include <atomic>
#include <map>
#include "engine/core/log/CallbackArray.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/core/memory/STLAllocator.h"
#include "engine/core/utility/RuntimeInitialize.h"
#include "engine/graphics/device/GfxDeviceTypes.h"

namespace plugininterfaceregistry_detail
{
struct GUIDLess
{
    bool operator()(const PluginInterfaceGUID& a, const PluginInterfaceGUID& b) const
    {
        return a.high != b.high ? a.high < b.high : a.low < b.low;
    }
};
typedef std::map<PluginInterfaceGUID, void*, GUIDLess,
                 stl_allocator<std::pair<const PluginInterfaceGUID, void*>, kMemPermanent, 16>>
    InterfaceMap;

InterfaceMap* g_Interfaces = nullptr;
std::atomic<int32_t> g_RendererType(kGfxRendererNone);
std::atomic<int32_t> g_EventIDCounter(0);

void* GetInterfaceThunk(PluginInterfaceGUID guid)
{
    return PluginInterfaceRegistry::GetInterface(guid);
}
void RegisterInterfaceThunk(PluginInterfaceGUID guid, void* ptr)
{
    PluginInterfaceRegistry::RegisterInterface(guid, ptr);
}
void* GetInterfaceSplitThunk(uint64_t high, uint64_t low)
{
    return PluginInterfaceRegistry::GetInterfaceSplit(high, low);
}
void RegisterInterfaceSplitThunk(uint64_t high, uint64_t low, void* ptr)
{
    PluginInterfaceRegistry::RegisterInterfaceSplit(high, low, ptr);
}
PluginInterfaceTable g_Table = {&GetInterfaceThunk, &RegisterInterfaceThunk, &GetInterfaceSplitThunk,
                                &RegisterInterfaceSplitThunk};

int32_t GraphicsGetRenderer()
{
    return GetPluginRendererType();
}
void GraphicsRegisterDeviceEventCallback(QuarnGraphicsDeviceEventCallback callback)
{
    if (callback != nullptr)
        GetGraphicsDeviceEventCallbacks().RegisterRaw(reinterpret_cast<void*>(callback), nullptr, nullptr);
}
void GraphicsUnregisterDeviceEventCallback(QuarnGraphicsDeviceEventCallback callback)
{
    if (callback != nullptr)
        GetGraphicsDeviceEventCallbacks().UnregisterRaw(reinterpret_cast<void*>(callback), nullptr);
}
QuarnGraphicsInterface g_GraphicsInterface = {&GraphicsGetRenderer, &GraphicsRegisterDeviceEventCallback,
                                              &GraphicsUnregisterDeviceEventCallback, &ReserveEventIDRange};

void RuntimeCreateRegistry(void*)
{
    PluginInterfaceRegistry::Create();
}
void RuntimeDestroyRegistry(void*)
{
    PluginInterfaceRegistry::Destroy();
}
RegisterRuntimeInitializeAndCleanup g_PluginInterfaceRegistration(&RuntimeCreateRegistry, &RuntimeDestroyRegistry, 0);
} // namespace plugininterfaceregistry_detail

void PluginInterfaceRegistry::Create()
{
    using namespace plugininterfaceregistry_detail;
    if (g_Interfaces != nullptr)
        return;
    g_Interfaces = QUARN_NEW(InterfaceMap, kMemPermanent)();
    RegisterInterfaceSplit(kQuarnGraphicsInterfaceGUIDHigh, kQuarnGraphicsInterfaceGUIDLow, &g_GraphicsInterface);
}

void PluginInterfaceRegistry::Destroy()
{
    QUARN_DELETE(plugininterfaceregistry_detail::g_Interfaces, kMemPermanent);
}

bool PluginInterfaceRegistry::Exists()
{
    return plugininterfaceregistry_detail::g_Interfaces != nullptr;
}

PluginInterfaceTable* PluginInterfaceRegistry::GetPluginInterfaces()
{
    return &plugininterfaceregistry_detail::g_Table;
}

void* PluginInterfaceRegistry::GetInterface(PluginInterfaceGUID guid)
{
    using namespace plugininterfaceregistry_detail;
    if (g_Interfaces == nullptr)
        return nullptr;
    InterfaceMap::const_iterator it = g_Interfaces->find(guid);
    return it != g_Interfaces->end() ? it->second : nullptr;
}

void* PluginInterfaceRegistry::GetInterfaceSplit(uint64_t high, uint64_t low)
{
    return GetInterface(PluginInterfaceGUID{high, low});
}

void PluginInterfaceRegistry::RegisterInterface(PluginInterfaceGUID guid, void* ptr)
{
    using namespace plugininterfaceregistry_detail;
    if (g_Interfaces == nullptr)
        return;
    g_Interfaces->insert(InterfaceMap::value_type(guid, ptr));
}

void PluginInterfaceRegistry::RegisterInterfaceSplit(uint64_t high, uint64_t low, void* ptr)
{
    RegisterInterface(PluginInterfaceGUID{high, low}, ptr);
}

int PluginInterfaceRegistry::GetInterfaceCount()
{
    using namespace plugininterfaceregistry_detail;
    return g_Interfaces != nullptr ? int(g_Interfaces->size()) : 0;
}

QuarnGraphicsInterface* GetQuarnGraphicsInterface()
{
    return &plugininterfaceregistry_detail::g_GraphicsInterface;
}

CallbackArray& GetGraphicsDeviceEventCallbacks()
{
    return EngineCallbacks::Get()[kGraphicsDeviceEventCallbacks];
}

int32_t GetPluginRendererType()
{
    return plugininterfaceregistry_detail::g_RendererType.load(std::memory_order_acquire);
}

void DispatchGraphicsDeviceEvent(int32_t renderer, int32_t eventType)
{
    if (eventType == 0)
        plugininterfaceregistry_detail::g_RendererType.store(renderer, std::memory_order_release);
    GetGraphicsDeviceEventCallbacks().Invoke<int32_t>(eventType);
}

int32_t ReserveEventIDRange(int32_t count)
{
    return plugininterfaceregistry_detail::g_EventIDCounter.fetch_add(count, std::memory_order_seq_cst) + count;
}
