#pragma once
// What the device layer needs of modules that are not part of it, as tables of function
// pointers. The platform layer fills GfxPlatformFunctions at start-up; the texture, mesh,
// VR, plug-in and recorder modules fill GfxModuleHooks as they land; tests fill both.
// A null entry takes the absent path written next to it.
#include <cstdint>
#include "engine/graphics/device/GfxDeviceTypes.h"

struct GfxPlatformFunctions
{
    // Start-up, shutdown and queries.
    int32_t (*getSelectedRenderingAPI)() = nullptr; // 2 ES2, 3 ES3, 4 Metal; null: none
    int32_t (*getProcessorCount)() = nullptr;       // null: 1
    double (*getTimeSinceStartup)() = nullptr;      // null: the engine's start-up clock
    int32_t (*getOSVersion)() = nullptr;            // null: 0
    int32_t (*getIOSDeviceGeneration)() = nullptr;  // null: 0
    int32_t (*getVideoMemoryMB)() = nullptr;        // null: 0
    int32_t (*getPhysicalMemoryMB)() = nullptr;     // null: 0 (unknown)
    void (*notifyGfxInited)() = nullptr;            // null: nothing

    // OpenGL ES context.
    bool (*createMasterGraphicsContext)(int32_t api) = nullptr; // null: false
    bool (*makeMasterGraphicsContextCurrent)() = nullptr;       // null: false
    void (*clearCurrentGraphicsContext)() = nullptr;
    void (*releaseMasterGraphicsContext)() = nullptr;
    void* (*getCurrentEAGLContext)() = nullptr; // null: no context
    void (*presentFrameToPlatform)() = nullptr;

    // Metal.
    void (*notifyInitMainDisplayRendering)() = nullptr;
    void* (*getMetalDevice)() = nullptr; // null: Metal not available
    void* (*getMetalCommandQueue)() = nullptr;
    void* (*getMetalBundle)() = nullptr;
    RenderSurfaceBase* (*getMainDisplayColorSurface)() = nullptr;
    RenderSurfaceBase* (*getMainDisplayDepthSurface)() = nullptr;
    void (*setMainDisplayRenderTarget)() = nullptr;
    void* (*acquireDrawableTexture)(RenderSurfaceBase* displaySurface) = nullptr;
    void (*presentDrawableMetal)(void* view) = nullptr;
    void (*notifyPresent)(const void* frameStats) = nullptr;
    void (*startFrameRendering)() = nullptr;
    void (*endFrameRendering)() = nullptr;
};

void SetGfxPlatformFunctions(const GfxPlatformFunctions& functions);
const GfxPlatformFunctions& GetGfxPlatformFunctions();

// The calls with their absent answers.
int32_t GfxGetSelectedRenderingAPI();
int32_t GfxGetProcessorCount();
double GfxGetTimeSinceStartup();
int32_t GfxGetOSVersion();
int32_t GfxGetPhysicalMemoryMB();
void GfxNotifyGfxInited();

// A registered native plug-in's render-event entry (null when it has none).
typedef QuarnRenderingEvent (*GfxPluginRenderEventLookup)(int32_t pluginIndex);

struct GfxModuleHooks
{
    // Textures and render textures.
    void (*setActiveRenderTexture)(void* renderTexture, int mip, int face, int slice, uint32_t flags) = nullptr;
    void (*releaseAllRenderTextures)() = nullptr;
    void (*reloadAllTextures)(bool unload, bool upload) = nullptr;
    void (*executeAsyncUpload)(GfxDevice* device, int kind, int id, uint32_t fence) = nullptr;
    void (*waitForAsyncUpload)(GfxDevice* device, uint32_t fence, const void* object, int kind, int id) = nullptr;

    // Meshes and dynamic geometry.
    void (*createRenderBufferIdMap)() = nullptr;
    void (*destroyRenderBufferIdMap)() = nullptr;
    uint32_t (*advanceDynamicVBOFrame)() = nullptr; // null: a counter of this layer
    void (*setDynamicVBOFrameSentinel)(DynamicVBO* vbo, uint32_t frame) = nullptr;
    void (*deleteDynamicVBO)(DynamicVBO* vbo) = nullptr; // null: the VBO is not freed
    void (*releaseSharedMeshData)(SharedMeshData* data) = nullptr;
    void (*releaseSharedTextureData)(SharedTextureData* data) = nullptr;
    void (*releaseRefCountedObject)(ThreadSharedObject* object) = nullptr;

    // VR device (null: none).
    void* (*getVRDevice)() = nullptr;
    void (*sendVRDeviceEvent)(void* vrDevice, int32_t eventID, void* data) = nullptr;

    // Native plug-ins: the count is read again after every call.
    int32_t (*getPluginCount)() = nullptr;
    GfxPluginRenderEventLookup getPluginRenderEvent = nullptr;
    void (*notifyPluginsGfxDeviceEvent)(void* device, int32_t renderer, int32_t event) = nullptr;

    // The creation function of the threaded recorder: (renderer, flags) -> device. Null:
    // only direct devices are made, a recorder request yields no device.
    GfxDevice* (*createClientDevice)(int32_t renderer, uint32_t flags) = nullptr;
};

void SetGfxModuleHooks(const GfxModuleHooks& hooks);
const GfxModuleHooks& GetGfxModuleHooks();

// Back-end factories registered by the back ends as they land. The OpenGL one maps the
// renderer (8, 11, 17) to its GL level and runs Init.
typedef GfxDevice* (*GfxDeviceFactory)(int32_t renderer);
void RegisterGLESDeviceFactory(GfxDeviceFactory factory);
void RegisterMetalDeviceFactory(GfxDeviceFactory factory);
GfxDeviceFactory GetGLESDeviceFactory();
GfxDeviceFactory GetMetalDeviceFactory();
