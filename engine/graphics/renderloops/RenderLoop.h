#pragma once
// The forward render loop: a camera's visible render nodes become render objects (one per
// material slot), split by queue into opaque (below 2501) and transparent lists; each list's
// accepted shader passes are sorted and drawn in jobs of at least 128 items, with the skybox
// between the two lists. Drawing goes through the draw batcher hooks (ForwardRenderHooks);
// lights through the lighting hooks. Main thread, but for the sort job.
#include <cstdint>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/math/Matrix4x4f.h"
#include "engine/core/math/Vector3f.h"

class Camera;
class CullResults;
class GraphicsCaps;
struct Vector4f;
class RenderNodeQueue;
class Shader;
struct RenderNode;
struct SharedMaterialData;
namespace ShaderKit
{
class Pass;
class SubShader;
}

const int32_t kTransparentQueueStart = 2501;
const uint32_t kMinForwardItemsPerJob = 128;

struct RenderObject
{
    Shader* shader = nullptr;
    SharedMaterialData* material = nullptr;
    uint32_t materialKey = 0;
    uint32_t nodeIndex = 0;
    int16_t renderQueue = 0;
    uint16_t subMeshIndex = 0;
    int16_t subShaderIndex = -1;
    uint16_t materialSlot = 0;
    float sortDistance = 0.0f;
    float viewDepth = 0.0f;
    uint32_t meshKey = 0;
    uint32_t sortingKey = 0;
    uint32_t sortingGroup = 0xFFFFF000u;
    // Copied from the node for the comparisons.
    uint32_t lightmapIndices = 0;
    int32_t meshID = 0;
    int32_t shaderID = 0;
    uint16_t staticBatchCount = 0;
    uint16_t staticBatchFirst = 0;
    uint16_t drawOrder = 0;
};

// Bits of RenderPassItem::flags.
enum RenderPassItemFlags : uint32_t
{
    kPassItemIndexMask = 0xFFu,
    kPassItemTypeShift = 8,
    kPassItemFirstPass = 1u << 24,
    kPassItemMultiPass = 1u << 25,
    kPassItemGrabDone = 1u << 26,
    kPassItemLightmappedOrProbe = 1u << 27,
};

struct RenderPassItem
{
    ShaderKit::Pass* pass;
    uint32_t objectIndex;
    uint32_t flags;
    int32_t PassType() const { return int32_t((flags >> kPassItemTypeShift) & 0xFFu); }
};

// Object flags of the forward loop.
enum ForwardObjectFlags : uint32_t
{
    kForwardObjectLightmapped = 1,
    kForwardObjectVertexLit = 2,
    kForwardObjectProbeLit = 4,
    kForwardObjectSubShaderFlagA = 8,
    kForwardObjectSubShaderFlagB = 16,
};

// The per-render state shared by the loops of one camera render.
struct RenderLoopContext
{
    Camera* camera = nullptr;
    Matrix4x4f view;
    Matrix4x4f projection;
    Matrix4x4f worldToCamera;
    float viewDepthRow[4] = {0, 0, 1, 0};
    Vector3f cameraPosition;
    int32_t transparencySortMode = 1;
    Vector3f sortAxis{0.0f, 0.0f, 1.0f};
    bool skipRenderEvents = false;
    bool replacement = false;
    int32_t stackKind = 2;
    RenderNodeQueue* queue = nullptr;
    // What the shadows module prepared for this render (null: no shadows).
    void* shadows = nullptr;
    dynamic_array<RenderObject> opaque;
    dynamic_array<RenderObject> transparent;
    RenderLoopContext();
};

struct SortDistanceResult
{
    float sortDistance;
    float viewDepth;
};
// Mode 1 perspective (-d^2, or with a bias -(s*s*sign(s)), s = sqrt(d^2) + bias), mode 2
// orthographic (z - bias), mode 3 custom axis (-(dot(axis, p) + bias)); larger means nearer.
// The view depth returned is -z.
SortDistanceResult CalculateSortDistance(const RenderLoopContext& context, const Vector3f& position, float bias);

// Whether the forward loop draws a pass of type `passType` (a light mode) for an object.
// Forward item set-ups: 1 each; items that joined the previous item's set-up count 0.
struct ForwardLoopCounters
{
    uint32_t items = 0;
    uint32_t setups = 0;
};
// Counts of the forward loop on this thread since the last reset (tests and statistics).
ForwardLoopCounters& GetForwardLoopCounters();

bool IsPassAccepted(int32_t passType, uint32_t passOptionFlags, uint32_t objectFlags, int32_t additionalLights,
                    bool softVegetation, bool rgbm);
// The loop's RGBM condition: a capability level of at least 3 (shader level 35 or more from
// GetGraphicsShaderLevel of the shader caps) and the caps' RGBM-lightmap flag.
bool UsesRGBMLightmaps(const GraphicsCaps& caps);
// A node's realtime-shadow fade for its light block: 1 - clamp(distance x z + w, 0, 1) with the
// z and w of the shadow fade values for strength 1 (`fadeParams`).
float RealtimeShadowFade(const Vector4f& fadeParams, float distance);
// The two orders of the forward loop (a before b).
bool ForwardOpaqueLess(const RenderObject* objects, bool distanceClassKey, const RenderPassItem& a,
                       const RenderPassItem& b);
bool ForwardTransparentLess(const RenderObject* objects, const RenderPassItem& a, const RenderPassItem& b);
// Sorts the items as the loop does (introspective sort).
void SortForwardPassItems(RenderPassItem* items, size_t count, const RenderObject* objects, bool opaque,
                          bool distanceClassKey);
// The forward jobs' item ranges: job count c, k = max(minimum, n / c + 1) items each; at least
// one job (also for n = 0). Answers the number of jobs; `starts` receives count + 1 offsets.
uint32_t SplitForwardJobs(uint32_t itemCount, uint32_t jobCount, uint32_t minimumPerJob,
                          dynamic_array<uint32_t>& starts);

// Builds the render objects of the queue's nodes into the context's two lists.
void BuildRenderObjects(RenderLoopContext& context, CullResults& results, Shader* replacement, int32_t replacementTag);
void RunRenderLoop(Camera& camera, int32_t renderingPath, CullResults& results, void* shadowCache,
                   bool skipRenderEvents);
void RenderForwardObjects(RenderLoopContext& context, dynamic_array<RenderObject>& objects, CullResults& results,
                          bool opaque, bool noDynamicBatching, bool clearCameraFirst, int32_t setupFlags);
// Events 12/13 around the after-opaque effects, 18/19 around the final ones; with effects the
// camera's current target becomes the one the effects answer.
void RunImageEffectsStep(Camera& camera, bool afterOpaque);
// Runs a camera event's command buffers and the native callbacks that go with it.
void RunRenderLoopCameraEvent(Camera& camera, int32_t event, int32_t nativeEvent);
