#include "engine/graphics/shaders/PluginExtensions.h"
#include <atomic>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/core/utility/RuntimeInitialize.h"
#include "engine/graphics/device/GfxDevice.h"
#include "engine/graphics/device/GfxDeviceSetup.h"
#include "engine/graphics/shaders/ShaderKeywords.h"

namespace pluginextensions_detail
{
static_assert(sizeof(PluginExtensions::RenderingExtension) == 24, "24-byte rendering-extension entries");
static_assert(sizeof(PluginExtensions::ShaderCompilerExtension) == 24, "24-byte shader-compiler entries");

// Created on first use (plug-ins may be added before the runtime initialises) and freed at
// the runtime's clean-up; no static destructor runs after the memory manager is gone.
struct ExtensionLists
{
    dynamic_array<PluginExtensions::RenderingExtension> rendering{kMemPermanent};
    dynamic_array<PluginExtensions::ShaderCompilerExtension> shaderCompiler{kMemPermanent};
    QuarnShaderCompilerExtPluginConfigure configuration;
};
// Render threads select subprograms (and so read the lists) while the main thread may be the
// first to touch them: the lists are published once, whoever comes first.
std::atomic<ExtensionLists*> g_Lists{nullptr};
// Kept beside the list: the shader runtime asks on every pass application.
std::atomic<int> g_ShaderCompilerCount{0};

ExtensionLists& Lists()
{
    ExtensionLists* lists = g_Lists.load(std::memory_order_acquire);
    if (lists == nullptr)
    {
        ExtensionLists* made = QUARN_NEW(ExtensionLists, kMemPermanent)();
        if (g_Lists.compare_exchange_strong(lists, made, std::memory_order_acq_rel, std::memory_order_acquire))
            lists = made;
        else
            QUARN_DELETE(made, kMemPermanent);
    }
    return *lists;
}
dynamic_array<PluginExtensions::RenderingExtension>& RenderingList()
{
    return Lists().rendering;
}
dynamic_array<PluginExtensions::ShaderCompilerExtension>& ShaderCompilerList()
{
    return Lists().shaderCompiler;
}
QuarnShaderCompilerExtPluginConfigure& Configuration()
{
    return Lists().configuration;
}

void RuntimeCleanupExtensions(void*)
{
    PluginExtensions::Clear();
}
RegisterRuntimeInitializeAndCleanup g_PluginExtensionsRegistration(nullptr, &RuntimeCleanupExtensions, 0);
} // namespace pluginextensions_detail

void QuarnShaderCompilerExtPluginConfigure::ReserveKeyword(const char* name)
{
    if (name == nullptr)
        return;
    m_ReservedKeywords.Enable(ShaderKeywords::GetKeywordIndex(name));
}

void QuarnShaderCompilerExtPluginConfigure::Reset()
{
    m_ReservedKeywords.Reset();
    m_GPUProgramTypeMask = 0;
    m_ShaderTypeMask = 0;
}

void PluginExtensions::AddRenderingExtension(void* plugin, RenderingExtEventFunc event, RenderingExtQueryFunc query)
{
    pluginextensions_detail::RenderingList().push_back(RenderingExtension{plugin, event, query});
}

void PluginExtensions::AddShaderCompilerExtension(void* plugin, ShaderCompilerExtEventFunc event)
{
    QuarnShaderCompilerExtPluginConfigure& configuration = pluginextensions_detail::Configuration();
    ShaderCompilerExtension entry{plugin, event, 0, 0};
    if (event != nullptr)
    {
        // The masks this plug-in sets are its own; the configuration keeps the union of all.
        const uint32_t programTypes = configuration.m_GPUProgramTypeMask;
        const uint32_t shaderTypes = configuration.m_ShaderTypeMask;
        configuration.m_GPUProgramTypeMask = 0;
        configuration.m_ShaderTypeMask = 0;
        IQuarnShaderCompilerExtPluginConfigure* published = &configuration;
        event(kShaderCompilerExtEventPluginConfigure, published);
        entry.gpuProgramTypeMask = configuration.m_GPUProgramTypeMask;
        entry.shaderTypeMask = configuration.m_ShaderTypeMask;
        configuration.m_GPUProgramTypeMask |= programTypes;
        configuration.m_ShaderTypeMask |= shaderTypes;
    }
    pluginextensions_detail::ShaderCompilerList().push_back(entry);
    pluginextensions_detail::g_ShaderCompilerCount.store(int(pluginextensions_detail::ShaderCompilerList().size()),
                                                         std::memory_order_release);
}

void PluginExtensions::Clear()
{
    pluginextensions_detail::g_ShaderCompilerCount.store(0, std::memory_order_release);
    pluginextensions_detail::ExtensionLists* lists = pluginextensions_detail::g_Lists.exchange(nullptr);
    QUARN_DELETE(lists, kMemPermanent);
}

int PluginExtensions::GetRenderingExtensionCount()
{
    return int(pluginextensions_detail::RenderingList().size());
}

int PluginExtensions::GetShaderCompilerExtensionCount()
{
    return int(pluginextensions_detail::ShaderCompilerList().size());
}

const PluginExtensions::RenderingExtension* PluginExtensions::GetRenderingExtension(int index)
{
    if (index < 0 || index >= GetRenderingExtensionCount())
        return nullptr;
    return &pluginextensions_detail::RenderingList()[size_t(index)];
}

const PluginExtensions::ShaderCompilerExtension* PluginExtensions::GetShaderCompilerExtension(int index)
{
    if (index < 0 || index >= GetShaderCompilerExtensionCount())
        return nullptr;
    return &pluginextensions_detail::ShaderCompilerList()[size_t(index)];
}

QuarnShaderCompilerExtPluginConfigure& PluginExtensions::GetConfiguration()
{
    return pluginextensions_detail::Configuration();
}

void PluginExtensions::SendEvent(int32_t event, void* data)
{
    const dynamic_array<RenderingExtension>& list = pluginextensions_detail::RenderingList();
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].event != nullptr)
            list[i].event(event, data);
}

void PluginExtensions::SendEventOnRenderThread(void* data, int32_t event)
{
    GfxDevice* device = GetGfxDevice();
    if (device == nullptr)
        return;
    const dynamic_array<RenderingExtension>& list = pluginextensions_detail::RenderingList();
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].event != nullptr)
            device->CallPluginEventWithData(list[i].event, event, data);
}

bool PluginExtensions::Query(int32_t query, int32_t mode)
{
    const dynamic_array<RenderingExtension>& list = pluginextensions_detail::RenderingList();
    if (list.empty())
        return false;
    switch (mode)
    {
    case kRenderingExtQueryAll:
        for (size_t i = 0; i < list.size(); ++i)
            if (list[i].query != nullptr)
                list[i].query(query, mode);
        return false;
    case kRenderingExtQueryAny:
    case kRenderingExtQueryNone:
    {
        bool any = false;
        for (size_t i = 0; i < list.size() && !any; ++i)
            any = list[i].query != nullptr && list[i].query(query, mode);
        return mode == kRenderingExtQueryAny ? any : !any;
    }
    default:
        return false;
    }
}

bool PluginExtensions::UsesReservedKeyword(const ShaderKeywordSet& keywords)
{
    return keywords.Intersects(pluginextensions_detail::Configuration().GetReservedKeywords());
}

bool PluginExtensions::HandlesShaderType(int32_t type)
{
    const uint32_t bit = 1u << (uint32_t(type) & 31u);
    const dynamic_array<ShaderCompilerExtension>& list = pluginextensions_detail::ShaderCompilerList();
    for (size_t i = 0; i < list.size(); ++i)
        if ((list[i].shaderTypeMask & bit) != 0)
            return true;
    return false;
}

bool PluginExtensions::HandlesGPUProgramType(int32_t type)
{
    const uint32_t bit = 1u << (uint32_t(type) & 31u);
    const dynamic_array<ShaderCompilerExtension>& list = pluginextensions_detail::ShaderCompilerList();
    for (size_t i = 0; i < list.size(); ++i)
        if ((list[i].gpuProgramTypeMask & bit) != 0)
            return true;
    return false;
}
