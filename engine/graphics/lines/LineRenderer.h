#pragma once
// The line renderer (class 120, renderer type 6): a list of positions drawn as a ribbon. Before
// each camera renders, the will-render callback schedules one geometry job per visible line, all
// writing into one dynamic vertex chunk; the flatten functions give each line a render node whose
// draw record points into that chunk. Positions and parameters are shared copy-on-write with the
// jobs, so every writer unshares first.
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

// The node record the line draw callbacks read (the chunk, the first vertex, the lit flag and
// the vertex count).
using LineDrawData = LineGeometry;

struct LinePositions
{
    MemLabelId memLabel;
    std::atomic<int32_t> refCount;
    dynamic_array<Vector3f> positions;

    static LinePositions* Create(MemLabelId label);
    static LinePositions* Unshare(LinePositions* block);
    void AddRef() { refCount.fetch_add(1, std::memory_order_relaxed); }
    void Release();
    explicit LinePositions(MemLabelId label);
};

// The most bytes one line's or trail's vertices may take in the shared chunk (offsets are
// 32-bit signed).
const uint64_t kMaxLineVertexBytes = 0x7FFFFFFFu;

class LineRenderer : public Renderer
{
public:
    explicit LineRenderer(MemLabelId label);
    ~LineRenderer() override;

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

    // ---- positions
    int32_t GetPositionCount() const { return int32_t(m_Positions->positions.size()); }
    void SetPositionsCount(int32_t count);
    void SetPosition(int32_t index, const Vector3f& position);
    Vector3f GetPosition(int32_t index) const;
    void SetPositions(const Vector3f* positions, int32_t length);
    int32_t GetPositions(Vector3f* out, int32_t length) const;
    void Simplify(float tolerance);
    const Vector3f* GetPositionData() const { return m_Positions->positions.data(); }

    bool GetUseWorldSpace() const { return m_UseWorldSpace; }
    void SetUseWorldSpace(bool flag);
    bool GetLoop() const { return m_Loop; }
    void SetLoop(bool flag) { m_Loop = flag; }

    // ---- parameters: the block read-only, or the owner's private copy for a write
    const LineParameters& GetParameters() const { return *m_Parameters; }
    LineParameters& GetWritableParameters();
    const LineParameters* GetParametersBlock() const { return m_Parameters; }
    const LinePositions* GetPositionsBlock() const { return m_Positions; }

    // ---- render data of the last will-render call
    const DynamicVBOChunkHandle& GetGeometryHandle() const { return m_GeometryHandle; }
    int32_t GetVertexOffset() const { return m_VertexOffset; }
    bool GetLit() const { return m_Lit; }
    // The draw record of the current positions and render data.
    void FillDrawData(LineDrawData& data) const;
    // False once a line's vertices cannot fit the shared chunk (logged once per renderer).
    bool HasDrawableSize();

    static void UpdateTransforms(RendererUpdateContext* context, uint32_t firstIndex, const TransformAccess* accesses,
                                 uint32_t count);
    static void OnWillRender(void* userData, BaseRenderer** renderers, int count, Camera* camera,
                             const Matrix4x4f& worldToCamera);
    static void FlattenMainThread(RendererCullContext& context, void* userData);
    static void FlattenJob(RendererCullContext& context, void* userData);
    static void InitializeClass();
    static void CleanupClass();

private:
    LinePositions& WritablePositions();

    bool m_UseWorldSpace;
    bool m_Loop;
    bool m_TooLargeLogged;
    LineParameters* m_Parameters;
    LinePositions* m_Positions;
    DynamicVBOChunkHandle m_GeometryHandle;
    int32_t m_VertexOffset;
    bool m_Lit;
};

// Sets the class implementation of LineRenderer (before the class tree is numbered).
void RegisterLineRendererClass();
