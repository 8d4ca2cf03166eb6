#pragma once
// Drawing of mesh render nodes: a run of nodes that share a shader pass is drawn as GPU
// instances, as merged draws of a static batch, as dynamic batches built on worker jobs into the
// dynamic VBO, or one by one. The nodes' draw callbacks receive a RenderNodeDrawContext (or, from
// callers that only have one, a bare GfxDevice) as their context pointer.
#include <cstdint>
#include "engine/core/containers/DynamicArray.h"
#include "engine/graphics/device/GfxDeviceTypes.h"
#include "engine/graphics/renderer/BaseRenderer.h"

class GfxDevice;
class GpuProgramParameters;
class ShaderPropertySheet;
struct MeshRenderingData;

// Per-instance built-in arrays (flag bits of an instancing layout).
enum InstancingBuiltinBits : uint32_t
{
    kInstancingLODFadeArray = 1u << 0,
    kInstancingSpriteFlipArray = 1u << 1,
    kInstancingSpriteColorArray = 1u << 2,
    kInstancingObjectToWorldArray = 1u << 3,
    kInstancingWorldToObjectArray = 1u << 4,
};

struct InstancingProperty
{
    int32_t nameId;
    int32_t kind; // 1 scalar, 2 vector, 3 matrix; 0 = not per instance
    bool operator<(const InstancingProperty& other) const { return nameId < other.nameId; }
};

struct InstancingLayout
{
    int32_t maxInstanceCount = 0; // 0: no instancing
    uint32_t builtinFlags = 0;
    dynamic_array<InstancingProperty> properties;
    int32_t perInstancePropertyCount = 0;
    int32_t perInstanceByteSize = 0;

    bool IsInstanced() const { return maxInstanceCount > 0; }
    void Clear();
};

// What the render loop hands a node's draw callback. The tag tells it apart from a bare device.
const uint64_t kRenderNodeDrawContextTag = 0xFFFF8D7AC0DE0001ull; // never a user-space address
struct RenderNodeDrawContext
{
    uint64_t tag = kRenderNodeDrawContextTag;
    GfxDevice* device = nullptr;
    int32_t pass = 0;
    uint32_t channelMask = 0xFF; // the vertex channels the pass reads
    uint32_t subMesh = 0;        // single draws: the node's sub-mesh
    const uint32_t* subMeshes = nullptr; // batch draws: one per node index (null: all 0)
    bool dynamicBatching = false;
    bool threaded = false;
    const InstancingLayout* instancing = nullptr; // set when the pass draws instanced
    const ShaderPropertySheet* baseSheet = nullptr; // the batch's base values for instanced properties
};

// The context a callback received: the record itself, or a default record around a device
// (the engine's device when the pointer is null).
const RenderNodeDrawContext& ResolveRenderNodeDrawContext(void* context, RenderNodeDrawContext& fallback);

// The mesh render-node callbacks (stored in nodes by mesh renderer preparation).
void DrawMeshRenderNode(const RenderNode& node, void* context);
void DrawMeshRenderNodes(const RenderNode* nodes, const uint32_t* indices, uint32_t count, void* context);
void ReleaseMeshRenderNode(RenderNode& node);
// Gives a node the mesh callbacks and its rendering data.
void SetMeshRenderNodeCallbacks(RenderNode& node, MeshRenderingData* data);

// The channel mask with the texture-coordinate channels between the lowest and highest used
// ones (bits 2 to 6) filled in.
uint32_t FillBatchChannelMask(uint32_t channelMask);
// The per-mesh dynamic batching test: at most 300 vertices and 900 vertex-channels.
bool MeshFitsDynamicBatch(uint32_t vertexCount, uint32_t channelMask);
// The dynamic-batch vertex budget per job: max(4000, 32000 / workers), one worker for 0.
uint32_t DynamicBatchVertexBudget(uint32_t workerCount);
// LOD fade value as instances see it: -fade at or below 0, else min(floor(16 fade), 15) / 16.
float QuantizeInstanceLODFade(float fade);

void BuildInstancingLayout(InstancingLayout& layout, const GpuProgramParameters* const parameters[6]);
bool MatchesInstancingLayout(const InstancingLayout& layout, const ShaderPropertySheet& sheet);
void DrawInstancedNodes(const InstancingLayout& layout, const RenderNode* nodes, const uint32_t* indices,
                        uint32_t count, const RenderNodeDrawContext& context);
// What an instanced draw of one node binds, for node kinds that are not meshes.
struct InstancedNodeDraw
{
    GfxBuffer* indexBuffer;
    VertexStreamSource streams[6];
    int streamCount;
    VertexDeclaration* vertexDeclaration;
    DrawBuffersRange range;
};
typedef bool (*InstancedNodeDrawDataFunction)(const RenderNode& node, uint32_t channelMask, InstancedNodeDraw& out);
// A node's entries of the sprite arrays: the flip signs (x, y, 0, 0) and the renderer colour.
typedef void (*InstancedNodeSpriteValuesFunction)(const RenderNode& node, float flip[4], float color[4]);
// The same instancing with the draw description of each draw's first node from `drawData` and,
// when the layout has the sprite arrays, each node's entries from `spriteValues` (null, or for
// the default form: no flip and white).
void DrawInstancedNodes(const InstancingLayout& layout, const RenderNode* nodes, const uint32_t* indices,
                        uint32_t count, const RenderNodeDrawContext& context, InstancedNodeDrawDataFunction drawData,
                        InstancedNodeSpriteValuesFunction spriteValues = nullptr);

// Draws prepared mesh buffers instanced with the per-instance values of a property block. The
// instance count is the length of the block's "quarn_ObjectToWorldArray", else its longest array
// of a per-instance property, else 1. Instance k reads element k of the block's array (past a
// shorter array's end, `base`), a single value of the block or `base` for every instance, else
// zero; "quarn_WorldToObjectArray" is the inverse of the object-to-world matrix when the block
// has none. Draws in chunks of the layout's maximum instance count and answers the number of
// draws (0 when the layout is not instanced).
uint32_t DrawInstancedWithProperties(GfxDevice& device, const InstancingLayout& layout, const ShaderPropertySheet* block,
                                     const ShaderPropertySheet* base, GfxBuffer* indexBuffer,
                                     const VertexStreamSource* streams, int streamCount,
                                     VertexDeclaration* vertexDeclaration, const DrawBuffersRange& range,
                                     uint32_t channelMask);

// Counts of what the last DrawMeshRenderNodes call on this thread did (tests and the benchmark).
struct MeshDrawCounters
{
    uint32_t singleDraws = 0;
    uint32_t staticBatches = 0;
    uint32_t dynamicBatches = 0;
    uint32_t dynamicBatchJobs = 0;
    uint32_t instancedDraws = 0;
    uint32_t skippedNodes = 0;
};
MeshDrawCounters& GetMeshDrawCounters();

// Names of the per-instance arrays and the two intermediate-renderer pools, set up at start-up.
void InitializeMeshRenderNodes();
void CleanupMeshRenderNodes();
// The pools ("InstancedMeshIntermediateRenderer", "IndirectMeshIntermediateRenderer"); null
// before start-up. Blocks of 360 bytes.
void* AllocateIntermediateRendererBlock(bool indirect);
void FreeIntermediateRendererBlock(bool indirect, void* block);

// Static batch and dynamic batch limits.
const uint32_t kStaticBatchMaxIndices = 0x60000;
const uint32_t kDynamicBatchMaxVertices = 300;
const uint32_t kDynamicBatchMaxVertexChannels = 900;
const uint32_t kDynamicBatchMaxIndices = 32000;
const uint32_t kDynamicBatchMaxNodesPerJob = 64;
