#pragma once
// The reflection probes manager (one per process): the list of enabled probes, the flat probe
// data rendering reads (a box and a render record per cube probe, and the default reflection
// record), the choice of two probes and their blend factor for each renderer, the pooled
// capture textures and the refresh queues the probes fill. Capturing and cube filtering come
// from the camera module through ReflectionProbeCaptureHooks (null: nothing is captured and a
// probe keeps showing its baked or previous texture). Main thread.
#include <cstddef>
#include <cstdint>
#include <deque>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/geometry/AABB.h"
#include "engine/core/math/Vector4f.h"
#include "engine/core/memory/STLAllocator.h"

class Camera;
class RenderTexture;
class ReflectionProbe;
class Texture;
class Transform;
struct RenderNode;
struct ReflectionProbeState;

// One pooled pair of capture textures: A receives the capture, B the filtering.
struct ReflectionProbeTexturePair
{
    uint64_t key[2] = {0, 0};
    bool free = false;
    // Frame steps begun since the pair was freed: one left unused a whole frame is destroyed.
    uint32_t idleUpdates = 0;
    RenderTexture* capture = nullptr;
    RenderTexture* filtered = nullptr;
    bool ownsTextures = true;
};

// One cube probe's render record (128 bytes).
struct ReflectionProbeRenderRecord
{
    uint32_t textureID;       // device texture of the probe's texture, or the black cube
    float decode[4];
    float boxOffset[3];
    float blendDistance;
    float localToWorld[16];   // translation (elements 12..14) is the probe position
    int32_t importance;
    int32_t textureInstanceID; // 0 when none
    uint8_t boxProjection;
    uint8_t pad0[3];
    int32_t probeInstanceID;
    uint8_t valid;
    uint8_t pad1[3];
    int64_t sceneHandle;
};
static_assert(sizeof(ReflectionProbeRenderRecord) == 128, "render records are 128 bytes");

// One half of a renderer's probe data (60 bytes).
struct ReflectionProbeShaderRecord
{
    float center[3];
    float halfExtents[3];
    uint32_t textureID;
    float decode[4];
    float position[3];
    float boxProjection; // 1 or 0
};
static_assert(sizeof(ReflectionProbeShaderRecord) == 60, "probe shader records are 60 bytes");

// A renderer's probe data: two probes and the first one's blend factor (124 bytes).
struct RendererReflectionProbes
{
    ReflectionProbeShaderRecord probes[2];
    float blend;
};
static_assert(sizeof(RendererReflectionProbes) == 124, "renderer probe data is 124 bytes");

// The flat probe data; cameras take a copy of it when they cull.
struct ReflectionProbeData
{
    dynamic_array<AABB> boxes;                         // one per cube probe
    dynamic_array<ReflectionProbeRenderRecord> records; // same index as its box
    RendererReflectionProbes defaultRecord;
    ReflectionProbeData();
    void CopyFrom(const ReflectionProbeData& other);
};

// The first probe's blend factor from the first two candidates (importance, box, weight each;
// a missing second is importance -1, a zero box and weight 0) and the renderer's volume.
float ComputeReflectionProbeBlend(int32_t i0, const AABB& b0, float w0, int32_t i1, const AABB& b1, float w1,
                                  float volume, uint32_t usage);

// Zeroes the record, texture ids included (renderers without probe data).
void ClearProbeData(RendererReflectionProbes& record);

// What captures need from the camera module. Face masks: bit i is cube face i (+X, -X, +Y, -Y,
// +Z, -Z). Every entry may be null; a null capture leaves the probe's texture as it was.
struct ReflectionProbeCaptureHooks
{
    // Renders the masked faces of `camera`'s view into the cube texture (camera placed and set
    // up by the probe).
    bool (*renderCubeFaces)(Camera& camera, RenderTexture& target, uint32_t faceMask) = nullptr;
    // Renders the camera once into its target texture (flat probes).
    bool (*renderCamera)(Camera& camera) = nullptr;
    // The texture's own filtering of the masked faces (mip generation); false: nothing more.
    bool (*filterTexture)(RenderTexture& texture, uint32_t faceMask) = nullptr;
    // The cube filtering from A into B (glossy mip chain); lastPass on the second step.
    bool (*filterCube)(RenderTexture& source, RenderTexture& destination, uint32_t faceMask, bool lastPass) = nullptr;
    // Copies one render texture into another of the same size and format.
    bool (*copyTexture)(RenderTexture& source, RenderTexture& destination) = nullptr;
    // Whether the real-time GI system reports its data ready (null: ready).
    bool (*isGIDataReady)() = nullptr;
};
ReflectionProbeCaptureHooks& GetReflectionProbeCaptureHooks();
// Fills the empty capture entries with the camera's cube and flat renders and the capture's
// mip generation (the manager's registration does it).
void InstallReflectionProbeCameraCapture();

// One queued refresh step.
struct ReflectionProbeRefreshRecord
{
    enum Kind : int32_t
    {
        kRender = 0,
        kFilter = 1,
        kFilterAndFinish = 2,
        kAllAtOnce = 3,
    };
    ReflectionProbe* probe;
    uint32_t faceMask;
    int32_t kind;
};

typedef std::deque<ReflectionProbeRefreshRecord, stl_allocator<ReflectionProbeRefreshRecord, kMemRenderer>>
    ReflectionProbeRefreshQueue;

// What the script query answers per probe.
struct ReflectionProbeBlendEntry
{
    ReflectionProbe* probe;
    float weight;
};

class ReflectionProbes
{
public:
    ReflectionProbes();
    ~ReflectionProbes();

    // ---- probe list
    void AddProbe(ReflectionProbe* probe);
    void RemoveProbe(ReflectionProbe* probe);
    const dynamic_array<ReflectionProbe*>& GetProbes() const { return m_Probes; }
    bool ContainsProbe(const ReflectionProbe* probe) const;

    // ---- probe data
    void SetDefaultReflection(int32_t cubemapInstanceID, float intensity);
    int32_t GetDefaultReflectionCubemap() const { return m_DefaultCubemap; }
    float GetDefaultReflectionIntensity() const { return m_DefaultIntensity; }
    // The default cubemap, or the built-in black cube with `usedBlack` set when it does not resolve.
    Texture* GetDefaultReflectionTexture(bool& usedBlack) const;
    Vector4f GetDefaultDecodeValues(const Texture* texture) const;
    void RebuildProbeData();
    const ReflectionProbeData& GetProbeData() const { return m_Data; }
    void CopyProbeData(ReflectionProbeData& out) const { out.CopyFrom(m_Data); }
    // Rewrites one probe's render record (its texture changed).
    void UpdateProbeRecord(ReflectionProbe& probe);
    // With one reflection bounce: every record shows the black cube during captures.
    void BlackOutProbeRecords();

    // ---- selection
    // Bounds to use, forced index and its importance, and the anchoring probe (or null).
    static ReflectionProbe* ResolveRendererProbeAnchor(Transform* anchor, const AABB& rendererBounds, AABB& outBounds,
                                                       int32_t& forcedIndex, int32_t& forcedImportance);
    static void ComputeRendererProbes(const ReflectionProbeData& data, const AABB& bounds, int32_t forcedIndex,
                                      int32_t forcedImportance, uint32_t usage, RendererReflectionProbes& out);
    void GetClosestProbes(const AABB& rendererBounds, Transform* anchor, uint32_t usage,
                          dynamic_array<ReflectionProbeBlendEntry>& out) const;

    // ---- capture textures
    ReflectionProbeTexturePair* AcquirePair(const ReflectionProbe& probe);
    void ReleasePair(ReflectionProbeTexturePair* pair);
    void PurgeFreePairs(bool destroyTextures);
    // At each frame step: destroys the pairs left free since the step before.
    void PurgeIdlePairs();
    size_t GetPairCount() const { return m_Pairs.size(); }
    Camera* GetCaptureCamera();

    // ---- refresh queues
    void QueueRefresh(ReflectionProbe& probe, uint32_t faceMask, int32_t kind);
    // The once-a-frame step after the cameras: every-frame probes request their refresh, the
    // data is rebuilt, ready immediate records run, one time-sliced step runs.
    void Update();
    // Every listed probe requests an all-at-once refresh with force.
    void ForceRefreshAll();
    const ReflectionProbeRefreshQueue& GetTimeSlicedQueue() const { return m_TimeSliced; }
    const dynamic_array<ReflectionProbeRefreshRecord>& GetImmediateList() const { return m_Immediate; }
    bool IsQueueingAllowed() const { return m_QueueingAllowed; }

    // The engine-wide count of captures in progress (nested captures are refused by it).
    static int32_t GetCaptureDepth();
    static void ChangeCaptureDepth(int32_t delta);

private:
    void DropFreePairs(bool destroyTextures, uint32_t minimumIdleUpdates);
    // False when an end asked for stopped it before its last step (EndRequest.h): the record is
    // to run again.
    bool RunRecord(const ReflectionProbeRefreshRecord& record);
    void RemoveQueuedRecords(const ReflectionProbe* probe);
    void WriteRenderRecord(const ReflectionProbe& probe, ReflectionProbeRenderRecord& record) const;
    void BuildDefaultRecord();

    dynamic_array<ReflectionProbe*> m_Probes;
    ReflectionProbeData m_Data;
    int32_t m_DefaultCubemap = 0;
    float m_DefaultIntensity = 1.0f;
    int32_t m_CameraID = 0;
    int32_t m_RealtimeProbesSetting = -1;
    bool m_QueueingAllowed = true;
    dynamic_array<ReflectionProbeTexturePair*> m_Pairs;
    dynamic_array<ReflectionProbeRefreshRecord> m_Immediate;
    ReflectionProbeRefreshQueue m_TimeSliced;
};

// Null before CreateReflectionProbes and after DestroyReflectionProbes.
ReflectionProbes* GetReflectionProbes();
void CreateReflectionProbes();
void DestroyReflectionProbes();

// The renderer-side forms: the 124-byte data of a render node (the node's probe bounds, forced
// probe and usage) and the draw batcher's slot values from it.
void ComputeNodeReflectionProbes(const ReflectionProbeData& data, const RenderNode& node, RendererReflectionProbes& out);
void ToReflectionProbeState(const RendererReflectionProbes& probes, ReflectionProbeState& out);

// Fills the lighting services, the camera frame hook and the render node hooks with the manager.
void RegisterReflectionProbesManager();
