#pragma once
// The records a device client hands out before the worker has made the real objects: the
// worker fills their real-object fields when it replays the creation command, and later
// commands carry the record instead of the real object.
#include <atomic>
#include <cstdint>
#include "engine/graphics/device/GfxDeviceTypes.h"
#include "engine/graphics/device/VertexDeclarationCache.h"

class GfxDevice;

// State objects: the caller's description (the cache key), then the real state. The address
// is what CreateXState returns; the description sits where the device state's does.
template <typename Description, typename RealState>
struct StateObjectProxy
{
    Description key;
    const RealState* real;
};
using BlendStateProxy = StateObjectProxy<GfxBlendState, DeviceBlendState>;
using DepthStateProxy = StateObjectProxy<GfxDepthState, DeviceDepthState>;
using StencilStateProxy = StateObjectProxy<GfxStencilState, DeviceStencilState>;
using RasterStateProxy = StateObjectProxy<GfxRasterState, DeviceRasterState>;

// Surface description (copied as one 32-byte block), the real record, the value
// GetRenderSurfaceForTexture stores and the load state (0 nothing pending, 1 cleared,
// 2 drawn to, 3 left after being drawn or cleared).
struct alignas(16) RenderSurfaceProxy : RenderSurfaceBase
{
    RenderSurfaceBase* realSurface;
    int32_t textureValue;
    uint32_t loadState;
};
static_assert(sizeof(RenderSurfaceBase) == 32, "surface descriptions are 32 bytes");
static_assert(sizeof(RenderSurfaceProxy) == 48, "surface proxies are 48 bytes");

enum RenderSurfaceLoadState : uint32_t
{
    kSurfaceLoadNothing = 0,
    kSurfaceLoadCleared = 1,
    kSurfaceLoadDrawn = 2,
    kSurfaceLoadLeft = 3,
};

// A buffer whose real buffer the worker creates; BeginBufferWrite stages into CPU memory.
class ThreadedBuffer : public GfxBuffer
{
public:
    explicit ThreadedBuffer(const GfxBufferDesc& desc)
        : GfxBuffer(desc), real(nullptr), staging(nullptr), stagingOffset(0), stagingSize(0)
    {
    }
    ~ThreadedBuffer() override {}

    GfxBuffer* real;
    uint8_t* staging;
    uint64_t stagingOffset;
    uint64_t stagingSize;
};

// The pose buffer handed out in place of the real one (the pose buffer type is opaque to the
// device layer; callers only pass the pointer back).
struct alignas(16) ThreadedGPUSkinPoseBuffer
{
    virtual ~ThreadedGPUSkinPoseBuffer() {}
    virtual int GetPoseCount() const { return poseCount; }
    int32_t poseCount = 0;
    GPUSkinPoseBuffer* real = nullptr;
};
inline ThreadedGPUSkinPoseBuffer* AsThreadedPoseBuffer(GPUSkinPoseBuffer* p)
{
    return reinterpret_cast<ThreadedGPUSkinPoseBuffer*>(p);
}

// Compute program and constant-buffer handles: the real handle first, the requested size of
// a constant buffer after it.
struct alignas(16) ComputeHandleHolder
{
    void* handle;
    uint32_t size;
};

// A vertex declaration whose real declaration the worker asks the real device for on first use.
class ThreadedVertexDeclaration : public VertexDeclaration
{
public:
    explicit ThreadedVertexDeclaration(const ChannelLayout& layout) : real(nullptr), description(layout) {}
    ~ThreadedVertexDeclaration() override {}

    // The real device's declaration, resolved once.
    VertexDeclaration* Resolve(GfxDevice& device);

    VertexDeclaration* real;
    ChannelLayout description;
};

// The one cache of the process, shared by every client and counted by them.
class ThreadedVertexDeclarationCache : public VertexDeclarationCache
{
public:
    ThreadedVertexDeclarationCache();
    ~ThreadedVertexDeclarationCache() override;

    VertexDeclaration* CreateVertexDeclaration(const ChannelLayout& description) override;
    void DestroyVertexDeclaration(VertexDeclaration* declaration) override;

    // The first reference creates the cache; the last one deletes it.
    static ThreadedVertexDeclarationCache* AddReference();
    static void RemoveReference();
    static ThreadedVertexDeclarationCache* GetShared();
    int32_t GetReferenceCount() const { return m_RefCount.load(std::memory_order_acquire); }

private:
    std::atomic<int32_t> m_RefCount;
};
