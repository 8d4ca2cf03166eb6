#pragma once
// The deferred shading path of a camera's opaque objects: sorted objects write their surfaces
// into a G-buffer of four targets ("Deferred GBuffer"; five with baked occlusion) over the
// "Deferred Depth" texture, every visible light adds its light into the lighting buffer from a
// screen quad that reads them, and
// the final pass resolves the lighting buffer into the camera's target. Objects without a
// deferred pass go back to the forward loop through the hand-back list. Main thread but for the
// sort and preparation job.
#include <cstdint>
#include "engine/core/containers/DynamicArray.h"
#include "engine/graphics/renderloops/RenderLoop.h"

class Camera;
class CullResults;
class GfxDevice;
class RenderNodeQueue;
struct GlobalShaderState;
class RenderTexture;
class Texture;
struct CameraStackState;
struct RenderSurfaceBase;
typedef RenderSurfaceBase* RenderSurfaceHandle;
class Material;
struct RenderNode;

// Stencil bits of the layers some light excludes: layers of the mask take the bits 3, 2, 1, 0 in
// layer order; later layers keep -1; the count counts every layer of the mask.
struct LayerStencilBits
{
    uint32_t layerMask = 0;
    int32_t bits[32];
    int32_t count = 0;
    LayerStencilBits();
};
// From the visible lights' culling masks (the mask is the complement of the AND of the non-zero
// ones; 0 without lights), limited to the layers in `occupiedLayers`: a layer no object of the
// frame is on needs no bit, so the four bits go to layers that have surfaces to keep unlit.
void ComputeLayerStencilBits(const uint32_t* lightCullingMasks, size_t lightCount, LayerStencilBits& out,
                             uint32_t occupiedLayers = 0xFFFFFFFFu);
// The same from the culling results' visible lights.
void ComputeVisibleLightStencilBits(const CullResults& results, LayerStencilBits& out,
                                    uint32_t occupiedLayers = 0xFFFFFFFFu);
// The layers of the objects' nodes (32 and above count as none).
uint32_t OccupiedLayers(const dynamic_array<RenderObject>& objects, const RenderNode* nodes);
// Objects on a layer some light excludes that got no stencil bit (more than four such layers)
// would be lit by that light anyway: they leave the G-buffer (sub-shader -1) for the hand-back
// list, whose forward drawing honours every light's culling mask. Returns how many moved.
size_t HandBackObjectsOfUnmarkedLayers(const dynamic_array<RenderObject>& objects, dynamic_array<int32_t>& subShaders,
                                       const RenderNode* nodes, const LayerStencilBits& layers,
                                       dynamic_array<RenderObject>& handBack);

// The G-buffer order (true when a goes first).
bool CompareDeferredObjects(const RenderNode* nodes, bool sortByDistance, const RenderObject& a, const RenderObject& b);
// The deferred sub-shader of an object (its own, else the shader's sub-shader of the render path:
// 4 deferred shading, 3 the legacy pre-pass); -1 when none.
int32_t DeferredSubShaderIndex(const RenderObject& object, int32_t renderPath = 4);
// Draws the passes of light mode `lightMode` of the objects whose sub-shader is not -1, batched;
// with `layers` each object writes its stencil reference (`DeferredObjectStencilRef`).
// Only the objects [begin, end) are drawn (end clipped to the list).
void RenderDeferredSurfacePass(const dynamic_array<RenderObject>& objects, const dynamic_array<int32_t>& subShaders,
                               RenderNodeQueue& queue, GlobalShaderState& context, GfxDevice& device,
                               bool dynamicBatching, int32_t lightMode, const LayerStencilBits* layers,
                               size_t begin = 0, size_t end = size_t(-1));

// The G-buffer's render jobs: `jobCount` jobs (the device's render job count, at least 1) of
// max(minimum, n / jobCount + 1) objects each; the last may be shorter, and jobs past the end
// are not made. Returns the number of jobs and the size of each.
int32_t SplitDeferredRenderJobs(size_t objectCount, int32_t jobCount, size_t minimumPerJob, size_t& perJob);
// Counts of the G-buffer jobs the device ran (ExecuteJobs stores itself into each job): the
// number of ExecuteJobs calls, jobs run and objects the jobs covered.
struct DeferredGBufferJobCounters
{
    uint32_t executes = 0;
    uint32_t jobs = 0;
    uint32_t objects = 0;
};
DeferredGBufferJobCounters& GetDeferredGBufferJobCounters();

// The occlusion-target mode of a deferred render: 0 without baked occlusion among the visible
// lights; with it, 1 (a fifth G-buffer target holds the baked occlusion) when the device has at
// least five simultaneous render targets, else 2 (lightmapped objects are drawn forward).
int32_t DeferredOcclusionTargetMode(bool mainLightUsesShadowMask, bool localLightsUseShadowMask, int32_t maxMRTs);
// Whether an object with a deferred sub-shader still goes to the forward loop for the
// occlusion-target mode: mode 2 and a static lightmap index other than 0xFFFF.
bool DeferredHandsBackForOcclusion(uint16_t staticLightmapIndex, int32_t occlusionTargetMode);

// The G-buffer pass's stencil state: read 0xFF, write 0xCF, compare always, replace on pass.
// The object's reference: 128, plus 64 when it has no baked lighting, plus its layer's bit.
uint8_t DeferredObjectStencilRef(bool lightmapped, int32_t layerStencilBit);

// Renders the deferred part of `opaque`; the objects to draw forward land in `handBack`.
// False when a G-buffer target could not be made: nothing was drawn and the caller draws the
// opaque list forward for this frame.
bool RenderDeferredShading(RenderLoopContext& context, const dynamic_array<RenderObject>& opaque,
                           dynamic_array<RenderObject>& handBack, CullResults& results);
// The "Deferred Depth" copy of the active depth buffer, made on the OpenGL ES 3 level devices
// only (null elsewhere: the depth buffer is sampled as it is).
RenderTexture* CopyDepthForSampling(CameraStackState* stack, int32_t width, int32_t height, int32_t depthFormat);
// Whether the hand-back objects join the deferred depth: the device samples depth textures and
// the camera asked for depth (`depthRequested`) or the first visible light is a shadowed
// directional one.
bool ForwardObjectsJoinDeferredDepth(Camera& camera, const CullResults& results, bool& depthRequested);
// Adds the hand-back objects to the deferred depth buffer: all of them when the camera asked for
// depth, else only shadow receivers with a shadow-caster pass.
void RenderForwardObjectsDepth(RenderLoopContext& context, CullResults& results,
                               const dynamic_array<RenderObject>& handBack, RenderSurfaceHandle color,
                               RenderSurfaceHandle depth, bool depthRequested);
// "Camera DepthNormals" packed from "_CameraDepthTexture" and "_CameraNormalsTexture" by the
// combine shader (pooled; null without the shader), published as "_CameraDepthNormalsTexture".
RenderTexture* RenderDepthNormalsTexture();
// A built-in temporary of the camera's stack (point filtering, created; null when it cannot be).
RenderTexture* MakeDeferredBuiltinTexture(CameraStackState* stack, int32_t kind, int32_t width, int32_t height,
                                          int32_t depthFormat, int32_t colorFormat, bool srgb, const char* name);
// A texture on the shared pass context's properties (nothing for a null texture).
void SetDeferredGlobalTexture(const char* name, Texture* texture);
// The material of a built-in shader setting, kept in `cache` (null when the shader is missing or
// has fewer than `minimumPasses` passes).
Material* GetBuiltinLoopMaterial(int32_t feature, Material*& cache, int32_t minimumPasses);
// The graphics settings' deferred material (null when its shader is missing or has fewer than 2
// passes).
Material* GetDeferredShadingMaterial();
