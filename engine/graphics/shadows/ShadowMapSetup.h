#pragma once
// Shadow map set-up: for every light that casts real-time shadows in a camera, the shadow map's
// size, formats and layout, the light's casters gathered per shadow-caster pass, and (on a worker
// job) the shadow projections: up to four cascades in one texture for a directional light, six
// cube faces for a point light, one perspective for a spot light. The result is a counted
// ShadowMapJobHeader that shadow map rendering and the receivers' shader values read once its
// job fence is done.
#include <atomic>
#include <cstdint>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/geometry/AABB.h"
#include "engine/core/math/Matrix4x4f.h"
#include "engine/core/math/Vector3f.h"
#include "engine/core/math/Vector4f.h"
#include "engine/lighting/CameraCulling.h"
#include "engine/player/jobs/JobTypes.h"

class RenderNodeQueue;
struct RenderNode;
class Shader;
struct SharedLightData;
struct SharedMaterialData;
struct ShadowCasterCullingOutput;

// Render-texture formats and depth formats the set-up chooses between.
enum ShadowMapFormats : int32_t
{
    kShadowColorFormatARGB32 = 0,
    kShadowColorFormatDepth = 1,
    kShadowColorFormatShadowmap = 3,
    kShadowColorFormatRGFloat = 12,
    kShadowColorFormatRFloat = 14,
    kShadowColorFormatRHalf = 15,
    kShadowDepthFormat16 = 1,
    kShadowDepthFormat24 = 2,
};

enum
{
    kMaxShadowCascades = 4,
    kShadowCubeFaceCount = 6,
};

// Every setting the shadow code reads of the quality level, the graphics tier, the device's
// capabilities and the build: one snapshot per camera render (tests fill it themselves).
struct ShadowSettingsSnapshot
{
    // Quality level.
    int32_t shadows = 2;
    int32_t shadowResolution = 2;
    int32_t shadowProjection = 1;
    int32_t shadowCascades = 1;
    float shadowDistance = 15.0f;
    float shadowNearPlaneOffset = 3.0f;
    float shadowCascade2Split = 1.0f / 3.0f;
    Vector3f shadowCascade4Split{1.0f / 15.0f, 0.2f, 7.0f / 15.0f};
    // Graphics tier.
    bool useCascadedShadowMaps = false;
    bool prefer32BitShadowMaps = false;
    // Build.
    bool hasShadows = true;
    bool hasSoftShadows = true;
    // Device.
    int32_t maxRenderTextureSize = 4096;
    int32_t maxCubeMapSize = 4096;
    int32_t graphicsMemoryMB = 512;
    bool renderTextureShadows = true; // the three capabilities shadows need
    bool nativeShadowMaps = true;
    bool pointShadowsNeed32BitColor = false;
    bool supportedColorFormats[26] = {};
    bool usesReverseZ = false;
    bool clipDepthMinusOneToOne = true;
    bool softShadowFiltering = true;
    bool disableSoftShadows = false;
    bool forceShadowmapFiltering = false;
    ShadowSettingsSnapshot();
};
// From the current quality level, tier, capabilities and build settings.
ShadowSettingsSnapshot GetCurrentShadowSettings();

struct ShadowCasterEntry
{
    int32_t subMeshIndex = 0;
    int32_t subShaderIndex = 0;
    Shader* shader = nullptr;
    const SharedMaterialData* material = nullptr;
};

struct ShadowCasterRange
{
    AABB bounds;
    int32_t nodeIndex = 0;
    uint32_t cascadeMask = 1;
    uint32_t firstEntry = 0;
    uint32_t endEntry = 0;
};

struct ShadowCascadeInfo
{
    bool valid = false;
    Matrix4x4f worldToLight;
    Matrix4x4f view;
    Matrix4x4f projection;
    Matrix4x4f viewProjection;
    Matrix4x4f worldToShadow;
    float nearSplit = 0.0f;
    float farSplit = 0.0f;
    float texelSizeX = 0.0f;
    float texelSizeY = 0.0f;
    float lightNear = 0.0f;
    float lightFar = 0.0f;
    Vector3f sphereCenter;
    float sphereRadius = 0.0f;
    Vector4f cullingSphere;
};

// The copy of the light's values the set-up job takes.
struct ShadowLightValues
{
    int32_t type = 1;
    float range = 10.0f;
    int32_t shadowKind = 0;
    float bias = 0.05f;
    float normalBias = 0.4f;
    float nearPlane = 0.2f;
    float cotHalfSpotAngle = 1.0f;
    Vector3f position;
    Vector3f direction{0.0f, 0.0f, 1.0f};
    Matrix4x4f localToWorld;
    Matrix4x4f worldToLocal;
};

struct ShadowMapJobHeader
{
    ShadowMapJobHeader(const SharedLightData& light, const CameraCullingParameters& shadowCull,
                       const MinMaxAABB* receiverBounds);
    ~ShadowMapJobHeader();
    ShadowMapJobHeader(const ShadowMapJobHeader&) = delete;
    ShadowMapJobHeader& operator=(const ShadowMapJobHeader&) = delete;
    void AddRef() { refCount.fetch_add(1, std::memory_order_relaxed); }
    // The release that reaches 0 destroys the header.
    void Release();

    std::atomic<int32_t> refCount{1};
    const SharedLightData* lightData;
    const MinMaxAABB* receiverBounds;
    int32_t shadowProjection = 1;
    int32_t width = 0;
    int32_t height = 0;
    bool isCube = false;
    int32_t resolutionShift = 0;
    int32_t customResolution = -1;
    float nearPlaneOffset = 3.0f;
    int32_t colorFormat = kShadowColorFormatShadowmap;
    int32_t depthFormat = kShadowDepthFormat16;
    MinMaxAABB casterBounds;
    CameraCullingParameters shadowCull;
    dynamic_array<ShadowCasterRange> casterRanges;
    dynamic_array<ShadowCasterEntry> casterEntries;
    ShadowLightValues light;
    RenderNodeQueue* casterQueue = nullptr;
    // The caster queue's nodes (tests may hand nodes of their own).
    const RenderNode* casterNodes = nullptr;
    // Replacement shader of the camera (null: the materials' shaders) and its tag.
    Shader* replacementShader = nullptr;
    int32_t replacementTag = 0;
    Matrix4x4f worldToShadow[kMaxShadowCascades];
    JobFence setupFence;
    ShadowCascadeInfo cascades[kMaxShadowCascades];
    Vector4f cascadeSpheres[kMaxShadowCascades];
    float splitDistances[5] = {};
    float splitFractions[5] = {};
    int32_t cascadeColumns = 1;
    int32_t cascadeRows = 1;
    int32_t cascadeViewportWidth = 0;
    int32_t cascadeViewportHeight = 0;
    int32_t cascadesSetUp = 0;
    int32_t cascadeCount = 1;
    Matrix4x4f faceViews[kShadowCubeFaceCount];
    Matrix4x4f faceProjections[kShadowCubeFaceCount];
    Vector3f faceDirections[kShadowCubeFaceCount];
    Matrix4x4f spotView;
    Matrix4x4f spotProjection;
    bool cascadedShadows = false;
    bool buildHasShadows = true;
    bool buildHasSoftShadows = true;
    bool reversedDepth = false;
    int32_t qualityShadows = 0;
    float qualityShadowDistance = 0.0f;
    // The device values the rendering reads.
    ShadowSettingsSnapshot settings;
};

// ---- sizes
// The colour format a point light's cube is drawn in; -1 when the device has none.
int32_t ChoosePointShadowColorFormat(const ShadowSettingsSnapshot& settings);
// The largest face a custom resolution gives a point light's cube: the largest power of two whose
// six faces and depth buffer, in the formats the cube uses, cost no more than the largest 2D map
// (min(8192, the device's render-texture size) at the same depth format), and never below the
// quality level's point size.
int32_t GetShadowCubeFaceLimit(const ShadowSettingsSnapshot& settings);
int32_t GetShadowMapSizeLimit(int32_t lightType, int32_t customResolution, int32_t resolutionShift,
                              const ShadowSettingsSnapshot& settings);
int32_t CalculateShadowMapSize(const CameraCullingParameters& shadowCull, int32_t lightType,
                               const float screenFraction[2], int32_t resolutionShift, int32_t customResolution,
                               const ShadowSettingsSnapshot& settings);
// 3 minus the light's resolution (the quality level's when the light's is -1), clamped to 0..3.
int32_t ComputeShadowResolutionShift(int32_t lightResolution, int32_t qualityResolution);
uint32_t NextPowerOfTwo(uint32_t n);

// Split distances and fractions for `cascadeCount` cascades (entries above the count up to
// index 4 repeat the previous one times 1.01).
void ComputeShadowSplits(float nearClip, float shadowDistance, int32_t cascadeCount,
                         const ShadowSettingsSnapshot& settings, float distances[5], float fractions[5]);
// The number of cascades a light gets in a camera.
int32_t GetShadowCascadeCount(int32_t lightType, bool orthographic, const ShadowSettingsSnapshot& settings);

// Negates the third row under reversed depth.
void FlipProjectionDepth(bool reversed, const Matrix4x4f& in, Matrix4x4f& out);

// ---- scheduling and the set-up job
// Null when the receiver bounds are empty, when no caster survives or when a point light finds
// no usable format. `casters` is the light's synced caster culling output; the caller owns the
// one reference of the header.
ShadowMapJobHeader* ScheduleShadowMapJob(const ShadowCasterCullingOutput& casters, const CameraCullingParameters& camera,
                                         const SharedLightData& light, const MinMaxAABB* receiverBounds,
                                         const ShadowSettingsSnapshot& settings, const float screenFraction[2],
                                         Shader* replacementShader = nullptr, int32_t replacementTag = 0);
// The job body (also run directly by tests).
void ShadowMapSetupJob(ShadowMapJobHeader* header);
// The cube-face table (x, y and z axes of each face).
void GetCubeFaceAxes(int32_t face, Vector3f& x, Vector3f& y, Vector3f& z);
// Cascade masks of every caster range.
void ComputeCasterCascadeMasks(ShadowCasterRange* ranges, int32_t rangeCount, const ShadowCascadeInfo* cascades,
                               int32_t cascadeCount, const Matrix4x4f& lightRotation, const Vector3f& lightDirection,
                               const CameraCullingParameters& shadowCull, int32_t projectionMode);
// Hooks for the set-up's engine-wide events (null: none registered).
struct ShadowMapHooks
{
    // Called with the light's visible caster lists before the casters are gathered.
    void (*shadowCastersCulled)(const ShadowCasterCullingOutput& casters, const SharedLightData& light) = nullptr;
};
ShadowMapHooks& GetShadowMapHooks();
