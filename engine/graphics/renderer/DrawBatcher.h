#pragma once
// The render loops' draw batcher: after a shader pass is set up, (node, sub-mesh) items are
// collected while consecutive nodes can be drawn together and submitted through the nodes'
// batch-draw callback, or one at a time through their single-draw callback. Beside it, the
// per-object built-in values the loops update between objects (lightmap scale-offsets, LOD
// fade, light-probe coefficients, probe occlusion) with change checks that avoid needless
// batch breaks, and the light-probe lookups renderers and lights use. One batcher per job.
#include <cstdint>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/math/Vector4f.h"
#include "engine/graphics/renderer/BaseRenderer.h"
#include "engine/graphics/renderer/MeshRenderNodes.h"
#include "engine/graphics/shaders/ShaderPropertySheet.h"

class GfxDevice;
class Shader;
class ShaderPropertySheet;
class DynamicPropertySheet;
class ShaderSubProgram;
struct GlobalShaderState;
struct SharedMaterialData;
namespace ShaderKit
{
class Pass;
}

struct DrawBatcherItem
{
    uint32_t nodeIndex;
    uint32_t subMesh; // sub-mesh index and flags
};

// Break reasons of DrawBatcher::GetBreakReason.
enum DrawBatcherBreakReason : uint32_t
{
    kBatchBreakNone = 0,
    kBatchBreakKeywordFlags = 1,
    kBatchBreakPerRendererValues = 12,
    kBatchBreakNotInstanceable = 13,
};

// DrawKeyChanged's state word bits.
enum DrawKeyStateBits : uint32_t
{
    kDrawKeySubShaderMask = 0x7FFFu,
    kDrawKeyMirrored = 1u << 15,
    kDrawKeyLodFade = 1u << 16,
    kDrawKeyNegativeLodFade = 1u << 17,
    kDrawKeyShadowed = 1u << 18,
};

struct DrawKey
{
    const SharedMaterialData* material;
    const Shader* shader;
    int32_t pass;
    uint32_t state;
    uint32_t lightmapIndices; // static in the low 16 bits, dynamic in the high 16
    uint32_t stencilOrLights;
};
// 0 when the keys agree, else the cause (3 material, 4 pass, 5 mirroring, 6 shadowing, 1 other
// state, 14 lightmaps, 8 stencil layer bits).
uint32_t DrawKeyChanged(const DrawKey& key, const DrawKey& previous);

// The result of applying a pass (what SetupPass needs of the shader system).
struct DrawBatcherPassInfo
{
    int32_t channelMask = -1;          // -1: the pass could not be applied
    uint32_t disableBatchingMode = 0;  // 0 no, 1 always, 2 when LOD fading
    bool materialInstancing = false;   // the material enables instancing
    bool passSupportsInstancing = false;
    const InstancingLayout* layout = nullptr; // the pass's instanced property layout
    // The material's values: what an instance without its own value of a per-instance property
    // reads (the caller keeps the material data alive until the batcher has flushed).
    const ShaderPropertySheet* baseSheet = nullptr;
};

class DrawBatcher
{
public:
    DrawBatcher(GlobalShaderState* passContext, GfxDevice& device, const RenderNode* nodes, bool dynamicBatching,
                bool instancingRequested, bool threaded);
    ~DrawBatcher();
    DrawBatcher(const DrawBatcher&) = delete;
    DrawBatcher& operator=(const DrawBatcher&) = delete;

    // Applies the pass through the material data (SharedMaterialData::ApplyPass) and records it.
    void SetupPass(GlobalShaderState& state, const SharedMaterialData& data, Shader* shader, ShaderKit::Pass& pass,
                   int passIndex, uint32_t objectFlags, bool batchingDisabled);
    // The recording half of SetupPass, for a pass applied by the caller (who flushes first:
    // pending items must not be drawn with the new pass).
    void SetupPassApplied(int32_t passIndex, const DrawBatcherPassInfo& info, uint32_t objectFlags, bool batchingDisabled);
    void Add(const DrawBatcherItem& item);
    void Flush(uint32_t reason = 0);
    uint32_t GetBreakReason(const RenderNode& node, uint32_t objectFlags);
    // Draws one node outside the pending batch (the pass is applied by the caller first).
    void DrawSingle(int32_t passIndex, const DrawBatcherPassInfo& info, uint32_t nodeIndex, uint32_t subMesh,
                    bool drawAlone);

    // Per-object values written into the batcher's sheet, applied before the next draw.
    ShaderPropertySheet& GetObjectProperties();
    void MarkObjectPropertiesPending() { m_ObjectPropertiesPending = true; }
    GfxDevice& GetDevice() const { return m_Device; }
    bool IsDrawingInstanced() const { return m_Instanced; }
    uint32_t GetPendingCount() const { return uint32_t(m_Items.size()); }
    // The pass the last set-up recorded (-1 when it could not be applied) and its channels.
    int32_t GetPass() const { return m_Pass; }
    uint32_t GetChannelMask() const { return m_ChannelMask; }
    // Counts of submissions (tests and statistics).
    uint32_t GetBatchSubmits() const { return m_BatchSubmits; }
    uint32_t GetSingleSubmits() const { return m_SingleSubmits; }

private:
    void Submit();
    void ApplyObjectProperties();
    static void SetInstancingKeywords(GlobalShaderState* context, bool instancingOn, uint32_t objectFlags);
    bool NodeCompatible(const RenderNode& node) const;

    GlobalShaderState* m_PassContext;
    GfxDevice& m_Device;
    const RenderNode* m_Nodes;
    DynamicPropertySheet* m_ObjectProperties;
    bool m_ObjectPropertiesPending;
    dynamic_array<DrawBatcherItem> m_Items;
    bool m_DynamicBatching;
    bool m_InstancingOption;
    bool m_Threaded;
    RenderNodeDrawFunction m_DrawSingle;
    RenderNodeDrawBatchFunction m_DrawBatch;
    uint32_t m_BatchMode;
    uint32_t m_BatchKey;
    int32_t m_Pass;
    uint32_t m_PassFlags;
    uint32_t m_ChannelMask;
    bool m_Instanced;
    const InstancingLayout* m_Layout;
    const ShaderPropertySheet* m_BaseSheet;
    // The layout SetupPass builds from the applied variants, and those variants.
    InstancingLayout m_OwnLayout;
    const ShaderSubProgram* m_LayoutPrograms[6];
    int32_t m_ContentHash;
    int32_t m_LayoutHash;
    uint8_t m_State;
    uint32_t m_BatchSubmits;
    uint32_t m_SingleSubmits;
};

// Fills the forward render loop's draw-batcher hooks with batchers over the loop's render node
// queue (mesh drawing start-up); entries already installed are kept.
void RegisterForwardBatcherHooks();
// The batcher the forward hooks hand out (over `nodes`; closed with the hooks' closeBatcher),
// with the lightmap and LOD-fade defaults written to the device.
void* OpenForwardBatcher(GlobalShaderState& state, GfxDevice& device, const RenderNode* nodes, bool dynamicBatching,
                         bool instancing);

// Sets the w component of quarn_WorldTransformParams: -1 mirrored, else 1.
void SetWorldTransformSign(GfxDevice& device, bool mirrored);

// Per-object caches a loop keeps beside its batcher.
struct PerObjectLightingCache
{
    float probeCoefficients[27];
    Vector4f probeOcclusion;
    float lodFade;
    int16_t probeVolumeIndex;
    bool defaultLightmapST;
    PerObjectLightingCache();
};

// Light-probe data of a lighting snapshot: tetrahedra and baked coefficients through the
// lighting module's hook; realtime coefficients optional.
struct ProbeOcclusionRecord
{
    int32_t lightID[4];
    float occlusion[4];
    int8_t channel[4];
};
struct LightingSnapshot
{
    float ambient[27];
    float realtimeGIScale = 1.0f;
    const float* bakedCoefficients = nullptr; // 27 per probe
    uint32_t probeCount = 0;
    const float* realtimeCoefficients = nullptr; // 27 per probe or null
    const ProbeOcclusionRecord* occlusion = nullptr; // one per probe or null
    uint32_t flags = 0; // bit 0 probes exist, bit 1 and tetrahedra exist
    void* probeData = nullptr; // handed to the tetrahedron lookup
    LightingSnapshot();
};

// The lighting module's tetrahedral lookup (its probe interpolation); null: no probes (-1).
struct ProbeLookupHooks
{
    // Fills weights[4] and extra, answers the tetrahedron reached from `hint` (-1 when none);
    // `corners` receives the tetrahedron's four probe indices (the fourth negative for an outer cell).
    int32_t (*findTetrahedron)(void* probeData, const Vector3f& position, int32_t hint, float weights[4], float& extra,
                               int32_t corners[4]) = nullptr;
    // The probe indices of a tetrahedron.
    void (*tetrahedronCorners)(void* probeData, int32_t tetrahedron, int32_t corners[4]) = nullptr;
};
ProbeLookupHooks& GetProbeLookupHooks();

bool FindProbeTetrahedron(const LightingSnapshot& snapshot, const Vector3f& position, int32_t hint,
                          LightProbeSample& out);
void MakeSingleProbeRecord(int32_t probeIndex, LightProbeSample& out);
float GetProbeOcclusionForLight(const LightingSnapshot& snapshot, const LightProbeSample& sample, int32_t lightID);
float GetSingleProbeOcclusionForLight(const LightingSnapshot& snapshot, int32_t probeIndex, int32_t lightID);

// Per-object values through the batcher.
// `lightmapCount` sizes the baked lightmap table, `dynamicLightmapCount` the real-time one (-1:
// the same size).
void SetLightmapScaleOffsets(DrawBatcher& batcher, PerObjectLightingCache& cache, const RenderNode& node,
                             uint32_t lightmapCount, int64_t dynamicLightmapCount = -1);
void SetLodFade(DrawBatcher& batcher, PerObjectLightingCache& cache, float value);
// Writes the LOD-fade vector on the device and the pass context's LOD-fade keywords.
void SetLodFadeState(GfxDevice& device, GlobalShaderState* passContext, float value);
// The LOD-fade built-in vector for a value.
Vector4f MakeLodFadeVector(float value);
void SetLightProbeCoefficients(DrawBatcher& batcher, PerObjectLightingCache& cache, const LightingSnapshot& snapshot,
                               const RenderNode& node, bool probeLit, bool singleProbe);
void ComputeLightProbeCoefficients(const LightingSnapshot& snapshot, const RenderNode& node, bool probeLit,
                                   bool singleProbe, float out[27]);
void SetProbeOcclusion(DrawBatcher& batcher, PerObjectLightingCache& cache, const LightingSnapshot& snapshot,
                       const RenderNode& node, bool enabled, bool singleProbe);
Vector4f ComputeProbeOcclusion(const LightingSnapshot& snapshot, const RenderNode& node, bool enabled, bool singleProbe);
void InitLightProbeState(PerObjectLightingCache& cache, GfxDevice& device);
void ApplyLightProbeCoefficients(DrawBatcher& batcher, const float coefficients[27]);

// ---- light-probe volumes

struct LightProbeVolumeRecord
{
    uint32_t textureID = 0;
    float texelSize = 1.0f;
    Vector3f center = Vector3f(0, 0, 0);
    Vector3f extent = Vector3f(1e30f, 1e30f, 1e30f); // unbounded
    Matrix4x4f worldToVolume;
    uint8_t mode = 1;
    LightProbeVolumeRecord() { worldToVolume.SetIdentity(); }
};
struct LightProbeVolumeState
{
    dynamic_array<LightProbeVolumeRecord> volumes;
    bool usable = false;
    uint32_t defaultTexture3D = 0; // the engine's default 3D texture
    LightProbeVolumeState();
};
// Empties the list; volumes are usable when probes exist, the device supports volumes and the
// active tier enables them.
void InitLightProbeVolumeState(LightProbeVolumeState& state, bool hasLightProbes, bool deviceSupportsVolumes,
                               bool tierEnablesVolumes);
// The renderer's proxy volume component lookup (the lighting module's; null: none).
struct LightProbeVolumeHooks
{
    int32_t (*volumeIndexOnGameObject)(int32_t gameObjectInstanceID) = nullptr;
    // The volumes' records for a forward job (null: volumes are not bound per object).
    void (*fillState)(LightProbeVolumeState& state) = nullptr;
};
LightProbeVolumeHooks& GetLightProbeVolumeHooks();
// -1 unless volumes are usable and the renderer uses a probe volume (light-probe usage 2): its
// own game object's volume first (renderer component types), else the override object's.
int32_t GetLightProbeVolumeIndex(const LightProbeVolumeState& state, const BaseRenderer& renderer);
void SetLightProbeVolume(DrawBatcher& batcher, PerObjectLightingCache& cache, const LightProbeVolumeState& state,
                         const RenderNode& node);

// ---- reflection probes

struct ReflectionProbeSlot
{
    int32_t textureID;
    Vector4f decode;
    Vector3f center;
    Vector3f halfSize;
    Vector4f position; // w: box projection
};
struct ReflectionProbeState
{
    ReflectionProbeSlot slots[2];
    float blend; // slot 0's weight against slot 1
    void Clear();
    bool operator==(const ReflectionProbeState& other) const;
};
void InitReflectionProbeState(ReflectionProbeState& state, GfxDevice& device);
// Applies an object's two probes when they differ from the last applied ones.
void SetReflectionProbes(DrawBatcher& batcher, ReflectionProbeState& last, const ReflectionProbeState& object);
// Writes the two probe slots into the device's built-ins at once (no batch involved).
void WriteReflectionProbeSlots(GfxDevice& device, const ReflectionProbeState& state);
// Writes one built-in matrix of the device by its name (nothing for an unknown name).
void WriteBuiltinMatrixByName(GfxDevice& device, const char* name, const Matrix4x4f& matrix);
// A drawn node's two probes for the forward loop (the reflection probes module's; null: the
// probe slots are left as they are).
struct ReflectionProbeNodeHooks
{
    bool (*nodeProbes)(const RenderNode& node, ReflectionProbeState& out) = nullptr;
};
ReflectionProbeNodeHooks& GetReflectionProbeNodeHooks();
