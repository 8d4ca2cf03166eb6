#pragma once
// The Metal native plug-in interface: nine entries giving plug-ins the engine's Metal device,
// its current command buffer and render encoder, and the textures behind render surfaces.
// Registered at start-up in the plug-in interface registry under the identifier below; the
// entries read the device when called, so they are meaningful while the Metal device exists
// and are to be called on the render thread.
#include <cstdint>

struct RenderSurfaceBase;

// The interface identifier, shared by the engine and the plug-ins built for it.
const uint64_t kMetalPluginInterfaceGUIDHigh = 0x992C8EAEEDC7495BULL;
const uint64_t kMetalPluginInterfaceGUIDLow = 0x9C6E2E8B4D3F0A17ULL;

// Objects are the Metal stand-in's (mtl::Bundle, mtl::Device, ...) as void pointers.
struct MetalPluginInterface
{
    void* (*MetalBundle)();
    void* (*MetalDevice)();
    void* (*CurrentCommandBuffer)();
    void* (*CurrentCommandEncoder)();
    void (*EndCurrentCommandEncoder)();
    RenderSurfaceBase* (*RenderBufferSurface)(void* renderBuffer);
    void* (*TextureFromRenderBuffer)(RenderSurfaceBase* surface);
    void* (*AAResolvedTextureFromRenderBuffer)(RenderSurfaceBase* surface);
    void* (*StencilTextureFromRenderBuffer)(RenderSurfaceBase* surface);
};

// The process-wide table (filled by RegisterMetalPluginInterface).
MetalPluginInterface& GetMetalPluginInterface();
// Fills the table and registers it; run by the runtime's start-up registration.
void RegisterMetalPluginInterface();
