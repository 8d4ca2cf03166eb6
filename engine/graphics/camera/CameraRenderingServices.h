#pragma once
// What camera rendering reaches in modules above or beside it: scene and light culling and the
// per-object light values (lighting module), the managed "FireOn..." calls (scripting), the
// command-buffer events, the render settings' skybox and sun, and the draw batcher (mesh
// drawing). Every entry is null until its module fills it; null takes the absent path written
// next to it.
#include <cstddef>
#include <cstdint>

class Camera;
class CullResults;
class GfxDevice;
class Material;
class RenderNodeQueue;
class Shader;
class Texture;
struct CullingParameters;
struct ColorRGBAf;
struct GlobalShaderState;
struct RenderNode;
struct SharedMaterialData;
struct Vector3f;
struct Vector4f;
namespace ShaderKit
{
class Pass;
}

// Bytes of one object's forward light block (the per-object light data of the forward loop).
const int kForwardLightBlockSize = 168;

struct CameraRenderingHooks
{
    // ---- culling (lighting module)
    // Schedules the culling of the parameters' renderer lists into results.visible[] and
    // stores the jobs' fence in results.sceneCullingFence. Null: nothing is visible.
    void (*cullScene)(CullingParameters& parameters, CullResults& results) = nullptr;
    // The number of lights in the light manager's list (null: 0).
    int32_t (*lightCount)() = nullptr;
    // Appends the candidate lights' records (each with one reference taken) to results.lights
    // from index `first`; schedules light culling into results.lightCullingFence. Null: none.
    void (*collectAndCullLights)(CullingParameters& parameters, CullResults& results, size_t first) = nullptr;
    // Drops or takes one reference on a light's shared data (null: nothing is counted; a copy
    // of a record only holds a light while both are present).
    void (*releaseSharedLight)(void* sharedLight) = nullptr;
    void (*retainSharedLight)(void* sharedLight) = nullptr;
    // Frees what collectAndCullLights kept in the results' lightingData (null: nothing kept).
    void (*releaseLightingData)(void* data) = nullptr;
    // Fills the shadow-culling block (null: no shadow casters are culled).
    void (*cullShadowCasters)(Camera& camera, CullResults& results, int32_t shadowProjection,
                              float shadowDistance) = nullptr;
    // Refreshes the per-camera caches' entries for this camera (null: none).
    void (*updatePerCameraCaches)(Camera& camera) = nullptr;
    // The LOD groups' selection for this camera into results.lodData (null: no LOD groups).
    void (*prepareLODData)(Camera& camera, CullResults& results) = nullptr;
    // The intermediate renderers' lists (the global one, the camera's own) into the parameters'
    // lists 1 and 2 (null: none).
    void (*fillIntermediateRendererLists)(Camera& camera, CullingParameters& parameters) = nullptr;
    // The terrain's tree renderers as culling list 3 (null: no trees).
    void (*fillTerrainRendererList)(Camera& camera, CullingParameters& parameters) = nullptr;

    // ---- scripting (null: no managed runtime)
    // 0 "FireOnPreCull", 1 "FireOnPreRender", 2 "FireOnPostRender".
    void (*fireManagedCameraCallback)(int32_t which, Camera& camera) = nullptr;
    // Runs the command buffers of one camera event (null: no command buffers).
    void (*executeCameraEvent)(Camera& camera, int32_t event) = nullptr;
    // The command buffers of one camera event: removes them all; counts them (null: none).
    void (*removeCommandBuffers)(Camera& camera, int32_t event) = nullptr;
    int32_t (*commandBufferCount)(Camera& camera, int32_t event) = nullptr;
    // Draws the camera's GUI layer, halos and lens flares (null: none).
    void (*drawCameraOverlays)(Camera& camera, int32_t which) = nullptr;
    // The real-time GI debug view, drawn after each render of an active camera (null: none).
    void (*drawGIDebugView)(Camera& camera) = nullptr;

    // ---- render settings (lighting module)
    // The render settings' skybox material (null: none).
    Material* (*renderSettingsSkybox)() = nullptr;
    // The sun's final colour and its forward direction; false without a sun.
    bool (*renderSettingsSun)(ColorRGBAf& color, Vector3f& direction) = nullptr;
    // The listed directional lights whose culling mask holds the layer, in list order: the final
    // colours and forward directions of the first `max`; answers how many were written.
    int32_t (*directionalLightsForLayer)(int32_t layer, ColorRGBAf* colors, Vector3f* directions,
                                         int32_t max) = nullptr;
    // Applies fog and ambient into the device's built-in values (null: left as they are).
    void (*applyFogAndAmbient)() = nullptr;
};
CameraRenderingHooks& GetCameraRenderingHooks();

// The forward loop's per-object lights and the draw batcher.
// One reflection probe as the deferred reflections pass draws it.
struct DeferredReflectionProbe
{
    int32_t textureID = 0;
    float decode[4] = {1.0f, 1.0f, 0.0f, 0.0f};
    float center[3] = {0.0f, 0.0f, 0.0f};
    float halfSize[3] = {0.0f, 0.0f, 0.0f};
    float position[3] = {0.0f, 0.0f, 0.0f};
    bool boxProjection = false;
    float blendDistance = 0.0f;
    int32_t importance = 0;
};

struct ForwardRenderHooks
{
    // ---- per-object lights (lighting module). Null: an empty block (no lights), so objects
    // draw their base pass only with the light values cleared.
    // Builds the object's light block (kForwardLightBlockSize bytes) and answers its number of
    // additional (pixel) lights.
    int32_t (*buildForwardLightBlock)(const RenderNode& node, uint32_t nodeIndex, const CullResults& results,
                                      uint32_t objectFlags, int32_t pixelLightCount, float shadowFade,
                                      uint8_t* block) = nullptr;
    void (*setForwardBaseLights)(const uint8_t* block, GfxDevice& device, GlobalShaderState& state) = nullptr;
    void (*setForwardAddLight)(const uint8_t* block, int32_t index, float fade, GfxDevice& device,
                               GlobalShaderState& state) = nullptr;
    void (*setVertexLights)(const uint8_t* block, GfxDevice& device, GlobalShaderState& state) = nullptr;
    void (*clearLightValues)(GfxDevice& device, GlobalShaderState& state) = nullptr;
    // Binds the node's lightmap textures with their keywords before a pass is set up (null:
    // objects draw without lightmaps).
    void (*setLightmapTextures)(const RenderNode& node, GfxDevice& device, GlobalShaderState& state) = nullptr;
    // Whether two objects' light blocks hold the same lights and values, so the second object
    // needs no new set-up (null: never equal; every object is set up).
    bool (*lightBlocksEqual)(const uint8_t* a, const uint8_t* b) = nullptr;
    // The shared light record of a block's main light (index -1) or of its additional light
    // `index` (null answer: none).
    const void* (*blockLight)(const uint8_t* block, int32_t index) = nullptr;
    // The camera's shadow fade values for strength 1 (the stable fit's culling sphere, else the
    // shadow distance), read for the nodes' realtime-shadow fade (null: the fade stays 0).
    Vector4f (*shadowFadeParams)(Camera& camera, bool stableFit, float shadowDistance) = nullptr;

    // ---- draw batcher (mesh drawing). Null: each item applies its pass and calls its node's
    // own draw callback (drawSingle) with the device as the context.
    void* (*openBatcher)(GlobalShaderState& state, RenderNodeQueue& queue, bool dynamicBatching,
                         bool instancing) = nullptr;
    // Answers false when the pass was not applied (the item is skipped).
    bool (*setupPass)(void* batcher, const RenderNode& node, const SharedMaterialData& material, Shader* shader,
                      ShaderKit::Pass& pass, int32_t passIndex, uint32_t objectFlags, bool noBatching) = nullptr;
    void (*add)(void* batcher, uint32_t nodeIndex, int32_t subMesh) = nullptr;
    void (*drawSingle)(void* batcher, uint32_t nodeIndex, int32_t subMesh) = nullptr;
    void (*flush)(void* batcher) = nullptr;
    void (*closeBatcher)(void* batcher) = nullptr;
    // Whether the node can join the pending batch under the current pass set-up (null: never,
    // so every item is set up).
    bool (*canJoin)(void* batcher, uint32_t nodeIndex, uint32_t objectFlags) = nullptr;
    // The node's per-object values before it is added or drawn (lightmap scale-offsets, LOD
    // fade), re-applied only when they change; at a set-up also the LOD-fade keywords and the
    // world-transform sign (null: none).
    void (*setObjectValues)(void* batcher, uint32_t nodeIndex, bool setup) = nullptr;

    // ---- shadows (shadows module). Null: every light draws unshadowed.
    // Before the camera's objects: renders the shadow maps (the camera's target and viewport
    // active again afterwards) and sets the receivers' shadow values; answers what
    // finishShadows releases after the objects (null: no shadows this render).
    void* (*renderShadows)(Camera& camera, CullResults& results) = nullptr;
    void (*finishShadows)(void* shadows) = nullptr;
    // The shadow values the next passes read for one light (a shared light record; null clears
    // them): its map, matrices and keywords when this render drew a map for it, else the
    // shadow keywords cleared. Answers whether the light is drawn shadowed.
    bool (*setupLightShadow)(void* shadows, const void* sharedLight) = nullptr;

    // ---- deferred lights (lighting module). Null: the deferred path has no lights and its
    // surfaces keep the ambient light alone.
    // A visible light's values: position (w 1) or its forward direction (w 0), the spot's
    // direction, final colour, range, type and culling mask; false when it has none.
    bool (*describeDeferredLight)(const void* sharedLight, float position[4], float direction[4], float color[4],
                                  float& range, int32_t& type, uint32_t& cullingMask) = nullptr;
    // A visible light's volume: its local-to-world matrix (column-major), the cotangent of half
    // its spot angle, its cookie size and its bake mode (1: it lights only objects without baked
    // lighting); false when it has none. Null: lights are drawn as screen quads.
    bool (*describeDeferredLightVolume)(const void* sharedLight, float localToWorld[16], float& cotHalfSpotAngle,
                                        float& cookieSize, int32_t& bakeMode) = nullptr;
    // A deferred light's own values: its type keywords on the pass context, and the textures
    // its material samples: its cookie (the render settings' spot cookie when it has none) and
    // the attenuation texture. Null: keywords and textures stay as they are.
    void (*setupDeferredLightValues)(const void* sharedLight, GlobalShaderState& state, Texture*& cookie,
                                     Texture*& attenuation) = nullptr;
    // The render settings' ambient probe as the object light-probe values (null: left as set).
    void (*setAmbientProbeValues)(GfxDevice& device) = nullptr;

    // ---- deferred reflections (reflection probes module). Null: no sky reflection and no
    // probes; the reflections pass draws nothing.
    // The default (sky) reflection cubemap's device texture and decode values; false when there
    // is none (only the black fallback).
    bool (*getDefaultReflection)(int32_t& textureID, float decode[4]) = nullptr;
    // The active cube probes in list order: up to `capacity` written, the count answered.
    size_t (*getReflectionProbes)(DeferredReflectionProbe* out, size_t capacity) = nullptr;
};
ForwardRenderHooks& GetForwardRenderHooks();
