#pragma once
// The particle system renderer (class 199, renderer type 7): draws the ParticleSystem of its game
// object. It holds the render settings and the vertex stream lists, resolves up to four meshes,
// takes the particles' world bounds from the system, and hands render nodes that carry a copy of
// the current camera batch's draw data (ParticleGeometry.h) to the render loops.
#include <cstdint>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/math/Vector3f.h"
#include "engine/graphics/device/GfxDeviceTypes.h"
#include "engine/graphics/mesh/Mesh.h"
#include "engine/graphics/renderer/Renderer.h"

class VertexFormat;
class ParticleSystem;
struct SharedMeshData;
struct RendererUpdateContext;
struct TransformAccess;

enum ParticleRenderMode : uint16_t
{
    kParticleRenderBillboard = 0,
    kParticleRenderStretched = 1,
    kParticleRenderHorizontal = 2,
    kParticleRenderVertical = 3,
    kParticleRenderMesh = 4,
    kParticleRenderNone = 5,
};

enum ParticleRenderAlignment : int32_t
{
    kParticleAlignView = 0,
    kParticleAlignWorld = 1,
    kParticleAlignLocal = 2,
    kParticleAlignFacing = 3,
    kParticleAlignVelocity = 4,
};

enum
{
    kParticleStreamListBytes = 46,
    kParticleMaxStreams = 45,
    kParticleStreamListEnd = 45,
    kParticleMaxMeshes = 4,
    kParticleMaxMeshChunks = 8,
};

// The settings block every camera batch copies into its build records.
struct ParticleRenderSettings
{
    uint16_t m_RenderMode;
    uint16_t m_SortMode;
    float m_MinParticleSize;
    float m_MaxParticleSize;
    float m_CameraVelocityScale;
    float m_VelocityScale;
    float m_LengthScale;
    float m_SortingFudge;
    float m_NormalDirection;
    int32_t m_RenderAlignment;
    Vector3f m_Pivot;
    bool m_UseCustomVertexStreams;
    bool layoutBuiltForCustom;
    bool needsNoiseSum;
    bool needsNoiseImpulse;
    uint32_t streamLayoutHash;
    int32_t trailLightingKey;
    uint8_t m_VertexStreams[kParticleStreamListBytes];
    uint8_t activeStreams[kParticleStreamListBytes];
    uint16_t vertexStride;
    uint16_t extraStreamBytes;
    uint16_t uvStreamCount;
    float maxMeshExtent;
    Mesh* resolvedMeshes[kParticleMaxMeshes];
    VertexFormat* vertexFormat; // the shared format of the active layout
};

// Meshes of mesh particles and the vertex chunks they are drawn in.
struct ParticleMeshTable
{
    uint16_t meshCount;
    uint16_t chunkCount;
    int32_t largestMeshVertexCount;
    int32_t chunkEndParticle[kParticleMaxMeshChunks];
    int32_t chunkEndVertex[kParticleMaxMeshChunks];
    int32_t chunkEndIndex[kParticleMaxMeshChunks];
    struct Entry
    {
        int32_t indexCount;
        const uint16_t* indices;
        SharedMeshData* meshData; // one reference held
    } meshes[kParticleMaxMeshes];
};

// Where one renderer's geometry of the current camera batch lies in the dynamic buffers.
struct ParticleDrawData
{
    DynamicVBOChunkHandle chunk;
    uint32_t vertexByteOffset;
    uint32_t indexByteOffset;
    uint32_t particleCount;
    ParticleMeshTable meshTable;
    VertexFormat* vertexFormat;
    uint32_t vertexStride;
    DynamicVBOChunkHandle trailChunk;
    uint32_t trailVertexCount;
    uint32_t trailVertexByteOffset;
    bool trailLightingData;
};

// A render node's copy of the draw data.
struct ParticleNodeData
{
    ParticleDrawData draw;
    int32_t renderMode;
};

class ParticleSystemRenderer : public Renderer
{
public:
    explicit ParticleSystemRenderer(MemLabelId label);
    ~ParticleSystemRenderer() override;

    const Type* GetTypeRecord() const override;
    static const Type* GetTypeStatic();
    void CleanupBeforeDestroy() override;
    void PostLoad(int mode) override;
    void CheckConsistency() override;
    void Reset() override;
    void ResetToContext() override;
    void Transfer(BinaryWriteTransfer& transfer) override;
    void Transfer(BinaryReadTransfer& transfer) override;
    void Transfer(PPtrRemapTransfer& transfer) override;
    void Transfer(TypeTreeBuildTransfer& transfer) override;
    void Transfer(SwappedBinaryReadTransfer& transfer) override;
    void Transfer(TypeTreeReadTransfer& transfer) override;
    template <class TransferFunction>
    void TransferFields(TransferFunction& transfer);
    void BecameVisible() override;
    void BecameInvisible() override;
    int32_t AddAsRenderNode(RenderNode* nodes, const RenderNodeSource& source) override;

    void InitializeDefaults();
    void UpdateCachedMeshes();
    void UpdateMaskInteractionProperty();
    void OnMeshDeleted(Mesh* mesh);

    ParticleRenderSettings& GetSettings() { return m_Settings; }
    const ParticleRenderSettings& GetSettings() const { return m_Settings; }
    ParticleDrawData& GetDrawData() { return m_DrawData; }
    const ParticleDrawData& GetDrawData() const { return m_DrawData; }
    const dynamic_array<uint16_t>& GetMeshTriangleIndices(int k) const { return m_MeshTriangleIndices[k]; }
    int32_t GetMeshID(int slot) const { return m_Mesh[slot].GetInstanceID(); }
    void SetMeshID(int slot, int32_t instanceID) { m_Mesh[slot] = PPtr<Mesh>(instanceID); }
    const MeshUserNode& GetMeshUserNode(int k) const { return m_MeshUserNodes[k]; }
    int32_t GetMaskInteraction() const { return m_MaskInteraction; }
    void SetMaskInteraction(int32_t value);
    Vector3f GetParticleBoundsCenter() const { return m_ParticleBoundsCenter; }
    Vector3f GetParticleBoundsExtents() const { return m_ParticleBoundsExtents; }
    void SetParticleBounds(const Vector3f& center, const Vector3f& extents);

    // The render node fields of steps 4 and 5 of node making (draw data copy, callbacks, keys).
    void FillNodeData(RenderNode& node, ParticleNodeData* data) const;

    // Renderer type 7's bulk node builders and its transform update job.
    static void FlattenParticleRenderers(RendererCullContext& context, void* userData);
    static void FlattenParticleRenderersLoadedOnly(RendererCullContext& context, void* userData);
    static void UpdateParticleRendererTransforms(RendererUpdateContext* context, uint32_t firstIndex,
                                                 const TransformAccess* accesses, uint32_t count);
    static void InitializeClass();
    static void CleanupClass();

private:
    // Waits for the geometry jobs when they may read this renderer's strip-copied index lists.
    void WaitForMeshJobReaders();
    ParticleRenderSettings m_Settings;
    MeshUserNode m_MeshUserNodes[kParticleMaxMeshes];
    dynamic_array<uint16_t> m_MeshTriangleIndices[kParticleMaxMeshes];
    PPtr<Mesh> m_Mesh[kParticleMaxMeshes];
    Vector3f m_ParticleBoundsCenter;
    Vector3f m_ParticleBoundsExtents;
    ParticleDrawData m_DrawData;
    int32_t m_MaskInteraction;
};

// The renderer on the game object of a system (null when there is none).
ParticleSystemRenderer* FindParticleSystemRenderer(ParticleSystem& system);
ParticleSystem* FindParticleSystemOf(ParticleSystemRenderer& renderer);

// Robust world-to-local 3x3 inverse of the transform update (pseudo-inverse for singular input).
void InvertParticleBoundsMatrix3x3(const float in[9], float out[9]);

// Sets the class implementation of ParticleSystemRenderer and fills the particle system's
// renderer hooks (before the class tree is numbered; running it again is harmless).
void RegisterParticleSystemRendererClass();
// QuarnEngine.ParticleSystemRenderer::get_renderMode (called by the class registration).
void RegisterParticleSystemRendererScriptingCalls();
