#pragma once
// Rendering-extension and shader-compiler-extension plug-ins. The plug-in loader adds one
// entry per plug-in entry point during start-up; the engine then sends rendering events to the
// rendering extensions and asks them queries, and asks the shader-compiler extensions'
// configuration which keywords they reserved and which shader and GPU program types they
// handle. The lists are filled on the main thread before they are read and take no lock.
#include <atomic>
#include <cstdint>
#include "engine/graphics/shaders/ShaderKeywordSet.h"

// A rendering extension's event function (event, data) and query function (query, mode).
typedef void (*RenderingExtEventFunc)(int32_t event, void* data);
typedef bool (*RenderingExtQueryFunc)(int32_t query, int32_t mode);
// A shader-compiler extension's event function; event 0 configures it with an
// IQuarnShaderCompilerExtPluginConfigure* as data.
typedef void (*ShaderCompilerExtEventFunc)(int32_t event, void* data);

enum
{
    kShaderCompilerExtEventPluginConfigure = 0,
    // The event SendEventOnRenderThread delivers when the caller names none: the stereo
    // target record of the VR eye textures.
    kRenderingExtEventSetStereoTarget = 0,
};

// Query modes of PluginExtensions::Query.
enum RenderingExtQueryMode : int32_t
{
    kRenderingExtQueryNone = 0, // true when no extension answers true
    kRenderingExtQueryAny = 1,  // true when any extension answers true
    kRenderingExtQueryAll = 2,  // every extension is asked; the answer is false
};

// The configuration interface a shader-compiler extension receives with the configure event
// (as data). Plug-ins call it through its virtual table, so the slot order is fixed: the
// destructor pair, ReserveKeyword, SetGPUProgramTypeMask, SetShaderTypeMask.
class IQuarnShaderCompilerExtPluginConfigure
{
public:
    virtual ~IQuarnShaderCompilerExtPluginConfigure() {}
    virtual void ReserveKeyword(const char* name) = 0;
    virtual void SetGPUProgramTypeMask(uint32_t mask) = 0;
    virtual void SetShaderTypeMask(uint32_t mask) = 0;
};

// The engine's configuration object: reserved keywords and the two type masks.
class QuarnShaderCompilerExtPluginConfigure : public IQuarnShaderCompilerExtPluginConfigure
{
public:
    QuarnShaderCompilerExtPluginConfigure() {}
    ~QuarnShaderCompilerExtPluginConfigure() override {}
    // A null name does nothing; else the keyword's index is set in the reserved set.
    void ReserveKeyword(const char* name) override;
    // OR the mask into the stored one.
    void SetGPUProgramTypeMask(uint32_t mask) override { m_GPUProgramTypeMask |= mask; }
    void SetShaderTypeMask(uint32_t mask) override { m_ShaderTypeMask |= mask; }

    const ShaderKeywordSet& GetReservedKeywords() const { return m_ReservedKeywords; }
    uint32_t GetGPUProgramTypeMask() const { return m_GPUProgramTypeMask; }
    uint32_t GetShaderTypeMask() const { return m_ShaderTypeMask; }
    void Reset();

private:
    friend class PluginExtensions;
    ShaderKeywordSet m_ReservedKeywords;
    uint32_t m_GPUProgramTypeMask = 0;
    uint32_t m_ShaderTypeMask = 0;
};

class PluginExtensions
{
public:
    struct RenderingExtension
    {
        void* plugin;
        RenderingExtEventFunc event;
        RenderingExtQueryFunc query;
    };
    struct ShaderCompilerExtension
    {
        void* plugin;
        ShaderCompilerExtEventFunc event;
        uint32_t gpuProgramTypeMask;
        uint32_t shaderTypeMask;
    };

    // Plug-in loading. Either function may be null.
    static void AddRenderingExtension(void* plugin, RenderingExtEventFunc event, RenderingExtQueryFunc query);
    // Sends the configure event to the plug-in with the process-wide configuration; the
    // entry keeps the program-type and shader-type masks that this plug-in set there.
    static void AddShaderCompilerExtension(void* plugin, ShaderCompilerExtEventFunc event);
    // Runtime clean-up: empties both lists and the configuration.
    static void Clear();

    static int GetRenderingExtensionCount();
    static int GetShaderCompilerExtensionCount();
    // The same question without touching the lists (one atomic load, inline: every pass
    // application asks it).
    static bool HasShaderCompilerExtensions();
    static const RenderingExtension* GetRenderingExtension(int index);
    static const ShaderCompilerExtension* GetShaderCompilerExtension(int index);
    static QuarnShaderCompilerExtPluginConfigure& GetConfiguration();

    // Calls every event function that is set, in list order, with (event, data).
    static void SendEvent(int32_t event, void* data);
    // For every entry with an event function, the device (the main thread's, so a threaded
    // device queues it into its command stream) calls that function with (event, data) on
    // the render thread. Nothing happens while no device exists.
    static void SendEventOnRenderThread(void* data, int32_t event = kRenderingExtEventSetStereoTarget);
    // Mode 1: any answers true; mode 0: none answers true; mode 2 asks every extension and
    // answers false; any other mode, or no extension at all: false without a call.
    static bool Query(int32_t query, int32_t mode);

    // Whether the set shares a bit with the keywords the configuration reserved.
    static bool UsesReservedKeyword(const ShaderKeywordSet& keywords);
    // Whether any shader-compiler extension has bit (type mod 32) in its shader-type or
    // GPU-program-type mask respectively.
    static bool HandlesShaderType(int32_t type);
    static bool HandlesGPUProgramType(int32_t type);
};

namespace pluginextensions_detail
{
// How many shader-compiler extensions are listed, kept beside the list.
extern std::atomic<int> g_ShaderCompilerCount;
} // namespace pluginextensions_detail

inline bool PluginExtensions::HasShaderCompilerExtensions()
{
    return pluginextensions_detail::g_ShaderCompilerCount.load(std::memory_order_acquire) != 0;
}
