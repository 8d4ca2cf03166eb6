#pragma once
// The trail renderer (class 96, renderer type 5): records its transform's world position as it
// moves (no closer than the minimum vertex distance), ages the points by its lifetime in a ring
// that grows in age order and never shrinks, keeps their box, and can destroy its game object
// once the last point expired. Each camera pass builds all visible trails in parallel geometry
// jobs into one dynamic vertex chunk; the strip starts at the object and ends at the oldest point.
#include <atomic>
#include <cstdint>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/math/Vector3f.h"
#include "engine/graphics/device/GfxDeviceTypes.h"
#include "engine/graphics/renderer/ImmediateDrawing.h"
#include "engine/graphics/renderer/Renderer.h"

struct LineParameters;
struct RendererUpdateContext;
struct TransformAccess;
class Matrix4x4f;
class Camera;
class RendererScene;
class Object;

// A trail node's record for the strip draw callbacks: the line record.
using TrailNodeData = LineGeometry;

struct TrailPoint
{
    float x, y, z;
    float time;
};
static_assert(sizeof(TrailPoint) == 16, "trail points are 16 bytes");

struct TrailPointBuffer
{
    MemLabelId memLabel;
    std::atomic<int32_t> refCount;
    dynamic_array<TrailPoint> points;

    static TrailPointBuffer* Create(MemLabelId label);
    static TrailPointBuffer* Unshare(TrailPointBuffer* block);
    void AddRef() { refCount.fetch_add(1, std::memory_order_relaxed); }
    void Release();
    explicit TrailPointBuffer(MemLabelId label);
};

// The clock, play-mode test and delayed destruction the trails use (tests replace them).
struct TrailRendererHooks
{
    double (*currentTime)() = nullptr;
    bool (*isPlayMode)() = nullptr;
    void (*destroyDelayed)(Object* object, float delay) = nullptr;
};
TrailRendererHooks& GetTrailRendererHooks();

class TrailRenderer : public Renderer
{
public:
    explicit TrailRenderer(MemLabelId label);
    ~TrailRenderer() override;

    const Type* GetTypeRecord() const override;
    static const Type* GetTypeStatic();
    void PostLoad(int mode) override;
    void CheckConsistency() override;
    void Reset() override;
    void Transfer(BinaryWriteTransfer& transfer) override;
    void Transfer(BinaryReadTransfer& transfer) override;
    void Transfer(PPtrRemapTransfer& transfer) override;
    void Transfer(TypeTreeBuildTransfer& transfer) override;
    void Transfer(SwappedBinaryReadTransfer& transfer) override;
    void Transfer(TypeTreeReadTransfer& transfer) override;
    template <class TransferFunction>
    void TransferFields(TransferFunction& transfer);
    int32_t AddAsRenderNode(RenderNode* nodes, const RenderNodeSource& source) override;
    void OnAddedToScene() override;
    void OnRemovedFromScene() override;

    // ---- points
    void AddPosition(const Vector3f& position);
    void RemoveExpiredPoints(bool allowAutodestruct);
    void Clear();
    int32_t GetPositionCount() const { return m_Count; }
    Vector3f GetPosition(int32_t index) const;
    int32_t GetPositions(Vector3f* out, int32_t capacity) const;
    int32_t GetRingSize() const { return int32_t(m_Points->points.size()); }
    int32_t GetHead() const { return m_Head; }
    int32_t GetStart() const { return m_Start; }
    const TrailPointBuffer* GetPointBuffer() const { return m_Points; }
    const Vector3f& GetBoundsMin() const { return m_BoundsMin; }
    const Vector3f& GetBoundsMax() const { return m_BoundsMax; }

    float GetTime() const { return m_Time; }
    void SetTime(float t) { m_Time = t; }
    float GetMinVertexDistance() const { return m_MinVertexDistance; }
    void SetMinVertexDistance(float d) { m_MinVertexDistance = d; }
    bool GetAutodestruct() const { return m_Autodestruct; }
    void SetAutodestruct(bool on) { m_Autodestruct = on; }

    const LineParameters& GetParameters() const { return *m_Parameters; }
    LineParameters& GetWritableParameters();
    const LineParameters* GetParametersBlock() const { return m_Parameters; }

    // ---- render data of the last preparation
    const DynamicVBOChunkHandle& GetGeometryHandle() const { return m_GeometryHandle; }
    int32_t GetVertexOffset() const { return m_VertexOffset; }
    bool GetLit() const { return m_Lit; }
    void FillNodeData(TrailNodeData& data) const;

    // Recording: the changed transforms of the trail system (or of one renderer's transform).
    static void UpdateTransformPoints(const TransformAccess* accesses, uint32_t count);
    static void UpdateAllTransformPoints();
    static RendererUpdateContext* PrepareTransformUpdate(RendererScene* scene, MemLabelId label);
    static RendererUpdateContext* PrepareTransformUpdateOne(RendererScene* scene, Renderer& renderer, MemLabelId label);
    static void UpdateTransformInfoJob(RendererUpdateContext* context, uint32_t firstIndex,
                                       const TransformAccess* accesses, uint32_t count);
    static void PrepareGeometry(void* userData, BaseRenderer** renderers, int count, Camera* camera,
                                const Matrix4x4f& cameraMatrix);
    static void CullAddNodes(RendererCullContext& context, void* userData);
    static void CullAddLoadedNodes(RendererCullContext& context, void* userData);
    static int GetTransformSystem();
    static void InitializeClass();
    static void CleanupClass();

private:
    TrailPointBuffer& WritablePoints();
    void RecordAt(const Vector3f& worldPosition);
    bool HasDrawableSize();

    uint8_t m_BoundsDirty;
    uint8_t m_HadLivePoints;
    bool m_TooLargeLogged;
    TrailPointBuffer* m_Points;
    int32_t m_Head;
    int32_t m_Start;
    int32_t m_Count;
    Vector3f m_BoundsMin;
    Vector3f m_BoundsMax;
    LineParameters* m_Parameters;
    float m_Time;
    float m_MinVertexDistance;
    bool m_Autodestruct;
    DynamicVBOChunkHandle m_GeometryHandle;
    int32_t m_VertexOffset;
    bool m_Lit;
};

// Sets the class implementation of TrailRenderer (before the class tree is numbered).
void RegisterTrailRendererClass();
