#pragma once
// Shadow map rendering: once a ShadowMapJobHeader's set-up job has run, the camera's render loop
// draws the light's casters with their shadow-caster passes into a temporary "Shadowmap" render
// texture (per cascade tile, per cube face or once for a spot light), split over render jobs
// that each own a scratch record, and gets the texture back. Main thread; the jobs run through
// the device's asynchronous execution (one after the other on this system).
#include <atomic>
#include <cstdint>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/math/Matrix4x4f.h"
#include "engine/graphics/shadows/ShadowMapSetup.h"

class DrawBatcher;
class GfxDevice;
class RenderTexture;
class ShaderPropertySheet;
struct GlobalShaderState;
struct RenderNode;
namespace ShaderKit
{
class Pass;
}

// Pass masks handed to the light events.
enum ShadowPassMasks : uint32_t
{
    kShadowPassCubeFaces = 63,    // faces +X .. -Z are bits 0 to 5
    kShadowPassCascade0 = 64,     // cascades 0 to 3 are bits 6 to 9
    kShadowPassAllCascades = 960,
    kShadowPassSpot = 1024,
};

// Light events of shadow rendering.
enum ShadowLightEvents : int32_t
{
    kLightEventBeforeShadowMap = 0,
    kLightEventAfterShadowMap = 1,
    kLightEventBeforeScreenspaceMask = 2,
    kLightEventAfterScreenspaceMask = 3,
    kLightEventBeforeShadowMapPass = 4,
    kLightEventAfterShadowMapPass = 5,
};

// Batch break causes of the caster loop.
enum ShadowBatchBreaks : uint32_t
{
    kShadowBreakFadeOrRendererGroup = 1,
    kShadowBreakTwoSided = 9,
    kShadowBreakMaterial = 10,
};

struct ShadowMapJobHeaderScratch
{
    ShadowMapJobHeaderScratch(const GlobalShaderState& passContext, bool batching);
    ~ShadowMapJobHeaderScratch();
    ShadowMapJobHeaderScratch(const ShadowMapJobHeaderScratch&) = delete;
    ShadowMapJobHeaderScratch& operator=(const ShadowMapJobHeaderScratch&) = delete;
    void Release();

    std::atomic<int32_t> refCount{1};
    GfxDevice* device = nullptr;
    ShaderPropertySheet* properties = nullptr;
    GlobalShaderState* passContext = nullptr;
    uint32_t counters[2] = {0, 0};
    uint8_t batchFlags[2] = {1, 1};
    dynamic_array<ShadowCasterRange> ranges;
    bool dynamicBatching = false;
    int32_t passIndex = 0;
};

// What shadow rendering reaches in modules not built yet; null entries take the absent path.
struct ShadowRenderHooks
{
    // The temporary shadow map (null: the render-texture pool).
    RenderTexture* (*getTemporary)(int32_t width, int32_t height, int32_t depthFormat, int32_t colorFormat,
                                   bool cube) = nullptr;
    void (*releaseTemporary)(RenderTexture* texture) = nullptr;
    // Applies a caster's shadow-caster pass (null when its shader has none) and starts the
    // batch (null hook: the material's pass through the draw batcher). False skips the caster.
    bool (*setupCasterPass)(DrawBatcher& batcher, GlobalShaderState& passContext, const ShadowCasterEntry& entry,
                            ShaderKit::Pass* pass, int32_t passIndex) = nullptr;
    // Runs one command buffer of a light event (null: no command-buffer module).
    void (*executeCommandBuffer)(void* buffer, GlobalShaderState& passContext) = nullptr;
    // One reference more and one less on a light's command buffer, held while its event runs
    // (null: the buffers are not counted).
    void (*retainCommandBuffer)(void* buffer) = nullptr;
    void (*releaseCommandBuffer)(void* buffer) = nullptr;
    // The billboard renderers' camera values (null: no billboard module).
    void (*saveBillboardState)() = nullptr;
    void (*setBillboardParameters)(const Matrix4x4f& view, const Vector3f& position, bool faceCamera) = nullptr;
    void (*restoreBillboardState)() = nullptr;
    // The device's asynchronous render job count for a number of ranges (null: 1).
    int32_t (*asyncJobCount)(int32_t rangeCount) = nullptr;
};
ShadowRenderHooks& GetShadowRenderHooks();

// Runs the light event's command buffers whose pass mask meets `mask`, with the context's
// inside-render-events flag set meanwhile.
void FireShadowLightEvent(const SharedLightData& light, int32_t event, uint32_t mask, GlobalShaderState& passContext);

RenderTexture* RenderShadowMap(ShadowMapJobHeader& header, GlobalShaderState& passContext, uint32_t renderTargetFlags);
void AssignCasterRanges(ShadowMapJobHeaderScratch& scratch, const ShadowCasterRange* ranges, uint32_t count);
void PrepareShadowJobs(ShadowMapJobHeaderScratch** scratches, int32_t count, const GlobalShaderState& passContext);
void ShadowCasterRenderJob(ShadowMapJobHeaderScratch& scratch, const ShadowMapJobHeader& header);

// One caster draw: sort key, range and entry.
struct ShadowCasterDraw
{
    uint64_t key;
    uint32_t range;
    uint32_t entry;
};
// The 64-bit key of one draw (depth from the camera's world-to-clip matrix).
uint64_t MakeShadowCasterSortKey(const RenderNode& node, const ShadowCasterEntry& entry, uint32_t subMesh,
                                 const Matrix4x4f& worldToClip);
// Draws one job's casters; `faceMasks` (point lights) holds a 6-bit face mask per range.
// Answers the number of draws.
uint32_t RenderShadowCasters(int32_t index, const CameraCullingParameters& shadowCull, GlobalShaderState& passContext,
                             const ShadowCasterRange* ranges, uint32_t rangeCount, const ShadowCasterEntry* entries,
                             const RenderNode* nodes, bool batching, const uint8_t* faceMasks);
