#pragma once
// The device half of a mesh: the counted buffer set made from its CPU data, and the record
// renderers place in per-frame memory to draw a mesh from the render thread or jobs.
#include <atomic>
#include <cstdint>
#include "engine/core/memory/MemoryLabels.h"
#include "engine/graphics/device/GfxDeviceTypes.h"

class Mesh;
class VertexFormat;
struct SharedMeshData;

struct MeshBuffers
{
    MemLabelId label;
    std::atomic<int32_t> refCount;
    GfxBuffer* indexBuffer;
    VertexStreamSource streams[4];
    VertexFormat* vertexFormat;

    static MeshBuffers* Create(MemLabelId label);
    void AddRef() { refCount.fetch_add(1, std::memory_order_relaxed); }
    // Frees the block (memory only) at count 0; its device buffers are the mesh's to release.
    void Release();
};

// A skinned vertex buffer held by a skinned renderer and drawn in place of stream 0.
struct SkinnedVertexBuffer
{
    MemLabelId label;
    std::atomic<int32_t> refCount;
    GfxBuffer* buffer;

    static SkinnedVertexBuffer* Create(MemLabelId label, GfxBuffer* buffer);
    void AddRef() { refCount.fetch_add(1, std::memory_order_relaxed); }
    void Release();
};

// What a draw needs: index buffer, at most four streams and the declaration.
struct MeshDrawStreams
{
    GfxBuffer* indexBuffer;
    int32_t streamCount;
    VertexStreamSource streams[4];
    VertexDeclaration* vertexDeclaration;

    void Clear()
    {
        indexBuffer = nullptr;
        streamCount = 0;
        for (VertexStreamSource& s : streams)
            s = VertexStreamSource{nullptr, 0};
        vertexDeclaration = nullptr;
    }
};

struct MeshRenderingData
{
    SharedMeshData* sharedData;
    SharedMeshData* additionalSharedData;
    MeshBuffers* buffers;
    MeshBuffers* additionalBuffers;
    int32_t instanceID;
    SkinnedVertexBuffer* skinnedBuffer;
    SkinnedVertexBuffer* previousSkinnedBuffer;

    // Main thread: takes one reference on each block.
    void Init(Mesh& mesh, Mesh* additionalStreams, int32_t instanceID, SkinnedVertexBuffer* current,
              SkinnedVertexBuffer* previous);
    // Any thread: drops them.
    void Release();
    bool PrepareVertexStreams(uint32_t& shaderChannels, MeshDrawStreams& out, bool withPreviousFrameStream) const;
    bool PrepareDraw(uint32_t shaderChannels, int subMesh, MeshDrawStreams& out, DrawBuffersRange& range) const;
};

// The draw range of one sub-mesh of a snapshot (the rule of Mesh::GetSubMeshDrawRange).
DrawBuffersRange GetSubMeshDrawRange(const SharedMeshData& data, int subMesh, bool stripsConverted);

// What the mesh code asks of the device beyond its interface. Null entries: every dimension
// of every vertex format is taken (the OpenGL ES back end's own table when that device runs),
// and both topology queries answer false.
struct MeshDeviceHooks
{
    int32_t (*vertexFormatDimensionMask)(int32_t format) = nullptr;
    bool (*queryTopologyFeature)(int32_t query) = nullptr;
};
void SetMeshDeviceHooks(const MeshDeviceHooks& hooks);
const MeshDeviceHooks& GetMeshDeviceHooks();
int32_t GetVertexFormatDimensionMask(int32_t format);
bool MeshStripsConverted();

// The physics module's creation of collision meshes from their cooked bytes. Null entries
// (no physics module): baked collision meshes are skipped.
struct MeshPhysicsHooks
{
    void* (*createMeshFromCookedData)(const void* data, size_t size, bool convex) = nullptr;
    void (*releaseCollisionMesh)(void* mesh) = nullptr;
    void* (*bakeCollisionMesh)(Mesh& mesh, bool convex) = nullptr;
};
void SetMeshPhysicsHooks(const MeshPhysicsHooks& hooks);
const MeshPhysicsHooks& GetMeshPhysicsHooks();

// The mesh module's entries in the device layer's hook table (the shared-data release).
struct GfxModuleHooks;
void FillMeshModuleHooks(GfxModuleHooks& hooks);
