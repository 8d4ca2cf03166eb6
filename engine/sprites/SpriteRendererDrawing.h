#pragma once
// Sprite renderers (renderer kind 3) as render nodes: the two node builders the culling pass
// calls (the preparing one and the read-only one, which hands unready renderers back), and the
// node callbacks that draw a node alone, a run as dynamic batches (renderer colour and flip baked
// into the vertices) or a run as instances of the sprites' device meshes.
#include <cstdint>
#include "engine/core/math/ColorRGBA.h"

class BaseRenderer;
class GfxDevice;
class Sprite;
class SpriteRenderData;
struct RenderNode;
struct RendererCullContext;
struct SharedMeshData;
struct SpriteDeviceMesh;
struct SpriteSharedMeshReferences;

enum SpriteDrawMode : int32_t
{
    kSpriteDrawModeSimple = 0,
    kSpriteDrawModeSliced = 1,
    kSpriteDrawModeTiled = 2,
};

// What a sprite renderer gives the node builders: filled by the sprite renderer component.
struct SpriteRendererDrawState
{
    Sprite* sprite = nullptr;
    int32_t drawMode = kSpriteDrawModeSimple;
    SpriteRenderData* privateRenderData = nullptr; // sliced and tiled modes
    ColorRGBAf color = ColorRGBAf(1, 1, 1, 1);
    bool flipX = false;
    bool flipY = false;
    uint32_t maskInteraction = 0; // 0 none; 1 and 2 the two stencil modes
    bool geometryJobPending = false;
    uint32_t spriteID = 0; // the run-time id of the sprite drawn (the node's geometry key)
};

// The component side the builders reach through: null entries draw nothing.
struct SpriteRendererHooks
{
    // The draw state of a kind-3 renderer, or null.
    SpriteRendererDrawState* (*getDrawState)(BaseRenderer& renderer) = nullptr;
    // The stencil state of a mask interaction on the device, called before every drawn node or
    // batch: 0 (unmasked) puts back the disabled state, so a masked sprite's state never leaks
    // into the sprites drawn after it. Null sets none. The sprite module installs
    // ApplyMaskInteractionStencil.
    void (*applyMaskInteraction)(GfxDevice& device, uint32_t maskInteraction) = nullptr;
};
void SetSpriteRendererHooks(const SpriteRendererHooks& hooks);
const SpriteRendererHooks& GetSpriteRendererHooks();

// The per-node record in the pass's node data. Without `shared` the record holds one reference
// on each of its meshes; with it the meshes are held by the shared references of the builder
// pass (one count for all records of a mesh, dropped with the last record released).
struct SpriteRenderNodeRecord
{
    SpriteDeviceMesh* deviceMesh;
    SharedMeshData* meshData;
    ColorRGBAf color;
    uint8_t flipX;
    uint8_t flipY;
    uint32_t maskInteraction;
    SpriteSharedMeshReferences* shared = nullptr;
};

struct SpriteRendererDrawing
{
    // Registers renderer kind 3 with both builders; Unregister clears the kind.
    static void RegisterRenderCallbacks();
    static void UnregisterRenderCallbacks();
    static void BuildRenderNodes(RendererCullContext& context, void* userData);
    static void BuildRenderNodesReadOnly(RendererCullContext& context, void* userData);
    static void DrawNode(const RenderNode& node, void* context);
    static void DrawNodes(const RenderNode* nodes, const uint32_t* indices, uint32_t count, void* context);
    static void ReleaseNode(RenderNode& node);
    // ReleaseNode for the kind-3 nodes of nodes[0 .. count) (others are skipped), the users of a
    // shared mesh reference dropped once per run: the meshes are freed by the release that drops
    // their last user, this one or any other. A node released here has nothing left for its
    // own cleanup, and its cleanup is cleared (a later ReleaseRenderNode calls none).
    // Registered as the run form of ReleaseNode (RegisterRenderNodeRunCleanup).
    static void ReleaseNodes(RenderNode* nodes, uint32_t count);
    // Gives a node the record and the three callbacks (builders and tests).
    static void SetNodeCallbacks(RenderNode& node, SpriteRenderNodeRecord* record);
};

// A mesh the drawing can read safely: one sub-mesh whose range lies inside the index bytes, at
// least one index, every index below the vertex count, float positions and 2-float first
// texture coordinates.
bool IsSpriteMeshComplete(const SharedMeshData& mesh);

// The dynamic-batching limits of sprite nodes.
const uint32_t kSpriteBatchMaxVertices = 300;
const uint32_t kSpriteBatchMaxVertexChannels = 900;
const uint32_t kSpriteBatchMaxIndexBytes = 64000;
const uint32_t kSpriteBatchMaxTotalVertices = 65535;
const uint32_t kSpriteBatchMaxTotalIndices = 32000;

// Counts of what the last DrawNodes call on this thread did (tests and the benchmark).
struct SpriteDrawCounters
{
    uint32_t singleDraws = 0;
    uint32_t dynamicBatches = 0;
    uint32_t instancedDraws = 0;
    uint32_t skippedNodes = 0;
};
SpriteDrawCounters& GetSpriteDrawCounters();
