#pragma once
// RenderingCommandBuffer: a recorded stream of rendering commands that cameras and lights
// replay at fixed points of their render loops. Reference counted (the scripting wrapper,
// every event-list entry and every handed-out wrapper hold one); the stream format and its
// execution are in CommandBufferExecute.cpp, the ids in CommandBufferFormat.h.
// Executed and cleaned up on the main thread; reference counts change atomically.
#include <atomic>
#include <cstdint>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/containers/String.h"
#include "engine/core/memory/MemoryLabels.h"

class RenderTexture;
class Material;
class ShaderPropertySheet;
class RenderNodeQueue;
class Texture;
struct GlobalShaderState;
struct SharedMaterialData;

// How a command names a texture: a built-in kind, a temporary texture's name, or an object.
struct CommandTextureRef
{
    int32_t type;
    int32_t nameID;
    int32_t instanceID;
};

struct TempRTPair
{
    int32_t nameID;
    RenderTexture* texture;
};

const int kBuiltinRenderTextureCount = 20;

class RenderingCommandBuffer
{
public:
    // A new named buffer with one reference and an empty stream.
    RenderingCommandBuffer(MemLabelId label, const char* name);
    // A copy with one reference: stream, node count, property blocks (one more reference each),
    // acquired materials, own temporaries, the active list and the name; no built-in textures.
    RenderingCommandBuffer(MemLabelId label, const RenderingCommandBuffer& other);
    ~RenderingCommandBuffer();
    RenderingCommandBuffer(const RenderingCommandBuffer&) = delete;
    RenderingCommandBuffer& operator=(const RenderingCommandBuffer&) = delete;

    // Creates a buffer with the given label (reference count 1).
    static RenderingCommandBuffer* Create(MemLabelId label, const char* name);
    void AddRef() { m_RefCount.fetch_add(1, std::memory_order_relaxed); }
    // Drops one reference; the last one destroys and frees the buffer.
    void Release();
    int32_t GetRefCount() const { return m_RefCount.load(std::memory_order_acquire); }

    // Empties the stream, the node count and the property blocks.
    void Clear();

    // Replays the stream (flags bit 0: skip the restore step); `sharedTempRTs` or none.
    void Execute(GlobalShaderState& state, RenderNodeQueue* queue, uint32_t flags,
                 dynamic_array<TempRTPair>* sharedTempRTs);
    // Returns this buffer's own temporary textures and unpins its materials (nothing while a run
    // of the buffer is under way: the outermost run's caller cleans up).
    void CleanupAfterExecution();

    TempRTPair* FindTempRTPair(int32_t nameID);
    bool ResolveTexture(int32_t type, int32_t nameID, const char* commandName, RenderTexture*& out);
    Texture* ResolveTextureRef(const CommandTextureRef& ref, const char* commandName);
    SharedMaterialData* AcquireMaterial(Material* material);

    // The stream and its recording side (the test writer and scripts append commands).
    dynamic_array<uint8_t>& GetStream() { return m_Stream; }
    const dynamic_array<uint8_t>& GetStream() const { return m_Stream; }
    int32_t GetNodeCount() const { return m_NodeCount; }
    void SetNodeCount(int32_t count) { m_NodeCount = count; }
    // Adds a property block (one reference taken) and answers its index.
    int32_t AddPropertyBlock(ShaderPropertySheet* block);
    ShaderPropertySheet* GetPropertyBlock(int32_t index) const;
    size_t GetPropertyBlockCount() const { return m_PropertyBlocks.size(); }
    const char* GetName() const { return m_Name.c_str(); }
    void SetName(const char* name) { m_Name = name; }
    MemLabelId GetMemLabel() const { return m_Label; }
    dynamic_array<TempRTPair>* GetActiveTempRTs() const { return m_ActiveTempRTs; }
    const dynamic_array<TempRTPair>& GetOwnTempRTs() const { return m_OwnTempRTs; }
    size_t GetAcquiredMaterialCount() const { return m_AcquiredMaterials.size(); }
    RenderTexture* GetBuiltinTexture(int i) const { return m_BuiltinTextures[i]; }

private:
    friend struct CommandBufferExecutor;
    MemLabelId m_Label;
    std::atomic<int32_t> m_RefCount{1};
    dynamic_array<uint8_t> m_Stream;
    int32_t m_NodeCount = 0;
    dynamic_array<ShaderPropertySheet*> m_PropertyBlocks;
    dynamic_array<SharedMaterialData*> m_AcquiredMaterials;
    RenderTexture* m_BuiltinTextures[kBuiltinRenderTextureCount] = {};
    dynamic_array<TempRTPair> m_OwnTempRTs;
    dynamic_array<TempRTPair>* m_ActiveTempRTs = nullptr;
    // Runs under way: a callback may run the buffer again (another camera holding it rendered
    // from inside an event); the clean-up waits for the outermost run's caller.
    int32_t m_ExecuteDepth = 0;
    core::string m_Name;
};

// What execution needs of modules that are not built yet. Null entries take the absent path
// noted at each.
struct CommandBufferHooks
{
    // The material blit of the image-effect module. Null: nothing is drawn.
    void (*materialBlit)(Texture* source, RenderTexture* destination, int32_t depthSlice, SharedMaterialData* material,
                         const char* materialName, int32_t pass, uint32_t flags) = nullptr;
    // The plain blit with scale and offset. Null: a unit-scale, zero-offset copy between two
    // render textures (or into the back buffer) goes through the device's colour resolve;
    // anything else draws nothing.
    void (*blit)(Texture* source, RenderTexture* destination, const float scale[2], const float offset[2]) = nullptr;
    // The built-in texture table of the current camera's render loop (types 5 to 19). Null: none.
    RenderTexture* (*renderLoopBuiltinTexture)(int32_t type) = nullptr;
    // Procedural draws (immediate and procedural drawing). Null: nothing is drawn.
    void (*drawProcedural)(int32_t topology, int32_t vertexCount, int32_t instanceCount) = nullptr;
    void (*drawProceduralIndirect)(int32_t topology, int32_t argsBuffer, int32_t argsOffset) = nullptr;
    // A compute buffer's device handle from the value a command carries. Null: the value is
    // the handle itself.
    uint32_t (*computeBufferHandle)(int64_t value) = nullptr;
};
CommandBufferHooks& GetCommandBufferHooks();
