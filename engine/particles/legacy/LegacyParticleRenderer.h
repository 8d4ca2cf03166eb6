#pragma once
// The legacy particle renderer (class 26, renderer type 4): draws the particles of the legacy
// emitter on its game object as four-vertex quads in six render modes, from a snapshot of the
// particles that each camera's render node carries.
#include <atomic>
#include <cstdint>
#include "engine/core/math/Matrix4x4f.h"
#include "engine/core/math/Vector3f.h"
#include "engine/graphics/renderer/Renderer.h"
#include "engine/particles/legacy/LegacyParticles.h"

struct AABB;
struct RendererUpdateContext;
struct TransformAccess;

enum LegacyRenderMode
{
    kLegacyRenderBillboard = 0,
    kLegacyRenderScreenStretched = 1,
    kLegacyRenderSortedBillboard = 2,
    kLegacyRenderStretched = 3,
    kLegacyRenderHorizontalBillboard = 4,
    kLegacyRenderVerticalBillboard = 5,
};

// One frame of the sheet: u, v, width, height.
struct LegacyUVFrame
{
    float u, v, width, height;
};

// A renderer's frame table, made once per sheet and shared by reference with the render nodes
// that draw from it: a node may still be drawn after its renderer made a new table.
struct LegacyUVFrameTable
{
    std::atomic<int32_t> references;
    int32_t count;
    LegacyUVFrame* Frames() { return reinterpret_cast<LegacyUVFrame*>(this + 1); }
};
// A table of `count` frames (its references at 1); null for no frames.
LegacyUVFrameTable* CreateLegacyUVFrameTable(int32_t count);
void RetainLegacyUVFrameTable(LegacyUVFrameTable* table);
void ReleaseLegacyUVFrameTable(LegacyUVFrameTable* table);

struct LegacyParticleVertex
{
    Vector3f position;
    Vector3f normal;
    ColorRGBA32 color;
    float u, v;
};
static_assert(sizeof(LegacyParticleVertex) == 36, "legacy particle vertices are 36 bytes");

// What one render node draws from (no emitter access while drawing).
struct LegacyParticleRenderData
{
    Matrix4x4f localToWorld;
    Matrix4x4f worldToCamera;
    Vector3f cameraVelocity;
    float cameraRotation[4];
    float sizeSlope;
    float sizeOffset;
    float cameraVelocityScale;
    float velocityScale;
    float lengthScale;
    int32_t renderMode;
    int32_t uvCycleFrames;
    bool worldSpace;
    int32_t particleCount;
    const LegacyParticle* particles;
    int32_t uvFrameCount;
    const LegacyUVFrame* uvFrames;
    LegacyUVFrameTable* uvTable; // the frames' table, one reference held by the node
};

class ParticleRenderer : public Renderer
{
public:
    explicit ParticleRenderer(MemLabelId label);
    ~ParticleRenderer() override;

    void PostLoad(int mode) override;
    void CheckConsistency() override;
    void Reset() override;
    const Type* GetTypeRecord() const override;
    static const Type* GetTypeStatic();
    void Transfer(BinaryWriteTransfer& transfer) override;
    void Transfer(BinaryReadTransfer& transfer) override;
    void Transfer(PPtrRemapTransfer& transfer) override;
    void Transfer(TypeTreeBuildTransfer& transfer) override;
    void Transfer(SwappedBinaryReadTransfer& transfer) override;
    void Transfer(TypeTreeReadTransfer& transfer) override;
    template <class TransferFunction>
    void TransferFields(TransferFunction& transfer);
    int32_t AddAsRenderNode(RenderNode* nodes, const RenderNodeSource& source) override;

    void BuildUVFrames();
    // The emitter's box grown by the tails of fast stretched particles.
    void ExtendBoundsForStretch(const ParticleEmitter& emitter, Vector3f& boxMin, Vector3f& boxMax) const;
    // Local and world bounds for a world matrix (zero boxes without particles).
    void ComputeBounds(const Matrix4x4f& worldMatrix, AABB& local, AABB& world) const;
    // Fills a node record from a camera's values (the node's own snapshot pointers aside).
    void FillRenderData(LegacyParticleRenderData& out, const Matrix4x4f& worldToCamera, const Vector3f& cameraVelocity,
                        const float cameraRotation[4], bool orthographic, float farClip, float viewportWidthAtFar) const;

    static void UpdateBoundsAndTransform(RendererUpdateContext* context, uint32_t firstIndex,
                                         const TransformAccess* accesses, uint32_t count);
    static void InitializeClass();
    static void CleanupClass();

    const LegacyUVFrame* GetUVFrames() const { return m_UVFrames; }
    int32_t GetUVFrameCount() const { return m_UVFrameCount; }

    float m_CameraVelocityScale = 0.0f;
    int32_t m_StretchParticles = 0;
    float m_LengthScale = 2.0f;
    float m_VelocityScale = 0.0f;
    float m_MaxParticleSize = 0.25f;
    int32_t m_XTile = 1;
    int32_t m_YTile = 1;
    float m_Cycles = 1.0f;

    const LegacyUVFrameTable* GetUVFrameTable() const { return m_UVTable; }

private:
    LegacyUVFrameTable* m_UVTable = nullptr;
    LegacyUVFrame* m_UVFrames = nullptr;
    int32_t m_UVFrameCount = 0;
};

// Writes 4 x particleCount vertices for the record's particles (LegacyParticleGeometry.cpp).
void BuildLegacyParticleQuads(LegacyParticleVertex* vertices, const LegacyParticleRenderData& record,
                              const LegacyParticle* particles, const LegacyUVFrame* frames);

// The node callbacks: the node's custom data is its LegacyParticleRenderData (the particle
// copy in temporary job memory, freed by the release).
void DrawLegacyParticleNode(const RenderNode& node, void* context);
void ReleaseLegacyParticleNode(RenderNode& node);

void RegisterParticleRendererClass();
