#pragma once
// The depth pass (every opaque object with its shader's shadow-caster pass, into a depth
// texture) and the replacement pass (every object with the replacement shader's sub-shader whose
// tag value matches its own shader's, into a texture such as the depth-normals texture), over a
// culling result's whole node queue or over a render-object list, and the adding of the forward
// loop's objects to the deferred paths' depth textures. Items are sorted by 64-bit keys on a job
// and drawn in jobs of at least 256 items. Main thread but for the sort.
#include <cstdint>
#include "engine/core/containers/DynamicArray.h"
#include "engine/graphics/renderloops/RenderLoop.h"

class Camera;
class CullResults;
class RenderTexture;
class Shader;
struct GlobalShaderState;

const uint32_t kMinDepthPassItemsPerJob = 256;

// The replacement shader of a culling result (or none) with its tag.
struct ReplacementShaderRecord
{
    Shader* shader = nullptr;
    int32_t tagID = 0;
};

struct DepthPassItem
{
    uint64_t key;
    int32_t nodeIndex;
    int32_t subShaderIndex;
    Shader* shader;
    int32_t materialSlot;
};
static_assert(sizeof(DepthPassItem) == 32, "depth items are 32 bytes");

struct ReplacementPassItem
{
    uint64_t key;
    int32_t nodeIndex;
    int32_t subShaderIndex;
    Shader* shader;
    int32_t materialSlot;
    float lodFade;
    uint32_t sortingKey;
    uint32_t sortingGroup;
    uint16_t drawOrder;
};
static_assert(sizeof(ReplacementPassItem) == 48, "replacement items are 48 bytes");

// The items' sort key: sub-shader (bits 56-63), batched mesh (42-55, all set when the node is not
// statically batched), the depth's top 10 bits (32-41), the material state key >> 1 (24-31), the
// first static-batch sub-mesh (16-23), the mesh id (0-15).
uint64_t MakeDepthPassSortKey(int32_t subShaderIndex, bool staticBatched, uint32_t meshID, float depth,
                              uint32_t materialStateKey, uint32_t firstStaticSubMesh);
// The draw jobs: c = min(jobCount, n / 256 + 1), n / c items each, the last takes the rest.
// Answers c; `starts` receives c + 1 offsets.
uint32_t SplitDepthPassJobs(uint32_t itemCount, uint32_t jobCount, dynamic_array<uint32_t>& starts);
// Orders: depth items by key, then slot; replacement items by sorting key, key, then draw order
// descending.
void SortDepthPassItems(DepthPassItem* items, size_t count);
void SortReplacementPassItems(ReplacementPassItem* items, size_t count);

// The sub-shader of `replacement` whose tag value matches `own`'s (tag 0: the first); without a
// replacement, the active sub-shader of `own`. -1 when none.
int32_t FindReplacementSubShader(Shader* replacement, int32_t tagID, Shader* own);

// Both answer the number of items drawn.
uint32_t RenderDepthPass(CullResults& results, const ReplacementShaderRecord& replacement, bool noDynamicBatching,
                         GlobalShaderState& context);
uint32_t RenderDepthPassForList(const dynamic_array<RenderObject>& objects, CullResults& results,
                                const ReplacementShaderRecord& replacement, bool noDynamicBatching,
                                GlobalShaderState& context);
uint32_t RenderReplacementPass(CullResults& results, Shader* replacement, const char* tagName,
                               GlobalShaderState& context);
uint32_t RenderReplacementPassForList(const dynamic_array<RenderObject>& objects, CullResults& results,
                                      const ReplacementShaderRecord& replacement, GlobalShaderState& context);

// The forward objects join the depth textures of a deferred path.
void AddObjectsToDepthTextures(RenderLoopContext& context, CullResults& results, RenderTexture* depthTexture,
                               RenderTexture* depthNormalsTexture, const dynamic_array<RenderObject>& objects,
                               bool depthIsCopy, bool handBack, bool keepTargets, GlobalShaderState& passContext);
void RenderHandBackObjects(int32_t renderingPath, RenderLoopContext& context, CullResults& results, bool depthIsCopy,
                           RenderTexture* depthTexture, RenderTexture* depthNormalsTexture,
                           dynamic_array<RenderObject>& handBack);

// The camera's depth textures (before its render loop): the depth and depth-normals textures its
// mode asks for, drawn with the two passes into pooled textures and published as
// "_CameraDepthTexture" / "_CameraDepthNormalsTexture".
void RenderCameraDepthTextures(Camera& camera, CullResults& results);
bool RenderCameraDepthTexture(Camera& camera, CullResults& results);
bool RenderCameraDepthNormalsTexture(Camera& camera, CullResults& results);
