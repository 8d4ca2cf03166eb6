#pragma once
// What a camera hands to scene culling (CullingParameters) and what culling hands back to the
// render loops (CullResults): the per-list visible indices, the renderers that want
// "OnWillRenderObject", the per-type visible lists, the visible lights with their shadow-culling
// records and the job fences that guard them. Filled on the main thread and by culling jobs;
// read on the main thread after the fences.
#include <atomic>
#include <cstdint>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/geometry/AABB.h"
#include "engine/core/geometry/Plane.h"
#include "engine/core/math/Matrix4x4f.h"
#include "engine/core/math/Vector3f.h"
#include "engine/graphics/camera/CullingRendererList.h"
#include "engine/graphics/renderer/BaseRenderer.h"
#include "engine/graphics/renderer/SortingGroupData.h"
#include "engine/player/jobs/JobTypes.h"

class Camera;
class CallbackArray;
class Shader;
class RenderNodeQueue;
class RendererScene;
struct RendererSceneNode;

const int kCullingRendererListCount = 5;
// About five microseconds of collection (a node, its renderer's type and a slot or two each).
const uint32_t kMinWillRenderIndicesPerJob = 2000;

// Flags of CullingParameters::cullFlags (and of Camera::CullCustom).
enum CullingFlags : int32_t
{
    kCullFlagForceEvenIfCameraIsNotActive = 1,
    kCullFlagOcclusionCull = 2,
    kCullFlagNeedsLighting = 4,
    kCullFlagStereoCombined = 8,
};


struct CullingParameters
{
    int32_t cullFlags = 0;
    bool orthographic = false;
    Vector3f position;
    float fieldOfView = 0.0f;
    float orthoSize = 0.0f;
    int32_t pixelHeight = 0;
    Matrix4x4f cullingMatrix;
    Plane cullingPlanes[6];
    int32_t cullingPlaneCount = 0;
    uint32_t cullingMask = 0;
    uint64_t sceneMask = 0;
    float layerCullDistances[32] = {};
    // 0 none, 1 planar, 2 radial.
    int32_t layerCullMode = 0;
    int32_t renderPath = 1;
    bool useShadowmask = false;
    void* occlusionData = nullptr;
    CullingRendererList lists[kCullingRendererListCount];
};

// One visible light (200 bytes in the stored form): the light's shared data (a counted
// reference, released through the lighting hooks) and its shadow-culling slot.
struct VisibleLightRecord
{
    void* sharedLight = nullptr;
    bool active = true;
    bool castsShadows = false;
    int32_t shadowType = 0;
    int32_t lightType = 1;
    int32_t shadowCullingIndex = -1;
    uint8_t rest[160] = {};
};

struct ShadowCullingRecord
{
    int32_t lightIndex = 0;
    MinMaxAABB receiverBounds; // empty: +inf / -inf
    void* cullingContext = nullptr;
    void* arrays[5] = {};
};

// The per-frame lighting block shared by every loop of one camera render (counted).
struct SharedRendererScene
{
    std::atomic<int32_t> refCount{1};
    MemLabelId label;
    dynamic_array<VisibleLightRecord> lights;
    // The sorting groups' records, indexed by sorting-group id (copied when the block is made).
    dynamic_array<SortingGroupRecord> sortingGroups;
    void* lightingData = nullptr;
    explicit SharedRendererScene(MemLabelId l) : label(l), lights(l), sortingGroups(l) {}
    void AddRef() { refCount.fetch_add(1, std::memory_order_relaxed); }
    void Release();
};

class CullResults
{
public:
    CullResults();
    ~CullResults();
    CullResults(const CullResults&) = delete;
    CullResults& operator=(const CullResults&) = delete;

    CullingParameters parameters;
    // Per renderer list: the visible indices (filled by scene culling).
    dynamic_array<int32_t> visible[kCullingRendererListCount];
    dynamic_array<BaseRenderer*> willRenderObjects;
    dynamic_array<BaseRenderer*> visibleByType[kRendererTypeCount];
    dynamic_array<VisibleLightRecord> lights;
    dynamic_array<ShadowCullingRecord> shadowCulling;
    dynamic_array<int32_t> lightIndices;
    JobFence sceneCullingFence;
    JobFence willRenderFence;
    JobFence lightCullingFence;
    SharedRendererScene* sharedScene = nullptr;
    // The lighting module's per-camera light list (freed through its hooks).
    void* lightingData = nullptr;
    void* occlusionVisibility = nullptr;
    bool cullingDone = false;
    Shader* replacementShader = nullptr;
    // A cube render's per-face callback and its data (null outside cube renders).
    void (*cubeFaceCallback)(Camera& camera, int32_t face, void* data) = nullptr;
    void* cubeFaceCallbackData = nullptr;
    int32_t replacementTagID = 0;
    int32_t renderPath = 1;
    bool hasShadowCulling = false;
    // Baked occlusion among the visible lights (light culling): the main light's, and any
    // other light's.
    bool mainLightUsesShadowMask = false;
    bool localLightsUseShadowMask = false;
    // The nodes the render loops draw (made from the visible lists before the render).
    RenderNodeQueue* nodeQueue = nullptr;
    // The camera's LOD selection for this pass (copies of the managers' arrays, filled through
    // CameraRenderingHooks::prepareLODData; the lists' `lod` point here).
    CullingLODData lodData;
    dynamic_array<uint8_t> lodMasks[CullingLODData::kMaxManagers];
    dynamic_array<float> lodFades[CullingLODData::kMaxManagers];

    // The renderer scene stays locked from culling until the visible renderers are prepared as
    // render nodes: scripts run in between (culling callbacks, "OnWillRenderObject",
    // "OnPreRender") only queue their additions and removals, so the arrays the visible lists
    // index keep their place. Holding twice locks once; releasing unlocks, and the queue is
    // applied at the scene's next apply point (the destructor releases a hold still there).
    void HoldRendererScene();
    void ReleaseRendererScene();
    bool HoldsRendererScene() const { return m_HeldScene != nullptr; }

    // Light records [first, end): a new shadow-culling record for every active light that
    // casts shadows with a shadow type; -1 for the others.
    void AssignShadowCullingSlots(size_t first, size_t end);
    // The shared block, created on first use (copies the visible lights, one more reference each).
    SharedRendererScene& GetOrCreateSharedScene();
    void SyncAllFences();

private:
    RendererScene* m_HeldScene = nullptr;
};

// The will-render collection: per list one job per thread the list is worth (at least
// kMinWillRenderIndicesPerJob visible indices each), combined into the results' will-render and
// per-type lists in list and index order; the results' willRenderFence tracks them.
void ScheduleWillRenderCollection(CullResults& results);
void SendOnWillRenderObject(const dynamic_array<BaseRenderer*>& renderers);
// The engine-wide culling callbacks: Invoke<CullingParameters*, CullResults*>.
CallbackArray& GetCullingCallbacks();
// Consulted when there are no lights: entries mean lights can still appear (light culling runs).
CallbackArray& GetLightCullingCallbacks();
void InvokeCullingCallbacks(CullingParameters* parameters, CullResults* results);
void PrepareLightCulling(CullingParameters& parameters, CullResults& results);
