#pragma once
// The billboard asset (class 226): a far-away object drawn as a flat cut-out turned toward the
// camera, showing one of several pre-rendered views chosen in the shader. The asset holds the
// size, the views' texture rectangles, the cut-out shape and the material; the content is a
// counted block shared copy-on-write with render nodes and other users. Also the geometry
// writer, the batch grouping and the per-draw and per-camera shader values of billboards.
#include <atomic>
#include <cstdint>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/geometry/AABB.h"
#include "engine/core/math/Vector2f.h"
#include "engine/core/math/Vector3f.h"
#include "engine/core/math/Vector4f.h"
#include "engine/object/NamedObject.h"

class Material;
class Matrix4x4f;
class ShaderPropertySheet;

struct BillboardData
{
    MemLabelId label;
    std::atomic<int32_t> refCount;
    float width;
    float height;
    float bottom;
    dynamic_array<Vector4f> imageTexCoords; // (x, y, width, height); rotated views negative sizes
    dynamic_array<Vector2f> vertices;
    dynamic_array<uint16_t> indices;

    explicit BillboardData(MemLabelId memLabel);
    static BillboardData* Create(MemLabelId label);
    BillboardData* Clone() const;
    void AddRef() { refCount.fetch_add(1, std::memory_order_relaxed); }
    // The last reference frees the block.
    void Release();
    // A shape the geometry writer can draw: at least one vertex and one triangle, the index count
    // a multiple of 3 and every index below the vertex count.
    bool HasDrawableShape() const;
};

// What an asset tells the renderers that use it.
class BillboardAssetUser
{
public:
    virtual ~BillboardAssetUser() {}
    virtual void OnBillboardAssetDestroyed() = 0;
    virtual void OnBillboardAssetChanged() = 0;
};

struct BillboardAssetUserNode
{
    BillboardAssetUserNode* prev = nullptr;
    BillboardAssetUserNode* next = nullptr;
    BillboardAssetUser* user = nullptr;
    bool IsLinked() const { return next != nullptr; }
    void Unlink();
};

class BillboardAsset : public NamedObject
{
public:
    explicit BillboardAsset(MemLabelId label);
    ~BillboardAsset() override;

    const Type* GetTypeRecord() const override;
    static const Type* GetTypeStatic();
    void CleanupBeforeDestroy() override;
    void PostLoad(int mode) override;
    void Reset() override;
    void Transfer(BinaryWriteTransfer& transfer) override;
    void Transfer(BinaryReadTransfer& transfer) override;
    void Transfer(PPtrRemapTransfer& transfer) override;
    void Transfer(TypeTreeBuildTransfer& transfer) override;
    void Transfer(SwappedBinaryReadTransfer& transfer) override;
    void Transfer(TypeTreeReadTransfer& transfer) override;
    template <class TransferFunction>
    void TransferFields(TransferFunction& transfer);

    // Copy on write: the asset's own block, copied when shared.
    void UnshareData();
    BillboardData& GetWritableData()
    {
        UnshareData();
        return *m_Data;
    }
    const BillboardData& GetData() const { return *m_Data; }
    // One reference raised; the caller releases it.
    BillboardData* AcquireData() const;
    AABB GetLocalBounds() const;
    int32_t GetMaterialID() const { return m_Material.GetInstanceID(); }
    void SetMaterialID(int32_t id) { m_Material = PPtr<Material>(id); }

    void AddUser(BillboardAssetUserNode& node, BillboardAssetUser* user);
    int GetUserCount() const;
    // Tells every user that the asset changed.
    void NotifyUsersChanged();

private:
    // After reading: a shape whose indices do not form triangles of its vertices is dropped.
    void ValidateShape();

    BillboardData* m_Data;
    PPtr<Material> m_Material;
    BillboardAssetUserNode m_Users; // list head, linked to itself when empty
};

AABB GetBillboardLocalBounds(const BillboardData& data);

// One drawn billboard.
struct BillboardInstance
{
    const BillboardData* data;
    Vector3f position;
    Vector4f billboard; // world scale x, world scale y, yaw in [0, 2 pi), 0
};

const uint32_t kBillboardVertexStride = 36;
const uint32_t kBillboardInstancesPerJob = 512;

// Indices of instances [first, end) (each asset index plus the running base vertex), then their
// vertices: position, the asset vertex, the billboard vector (36 bytes each).
void WriteBillboardGeometry(uint8_t* vertexOut, uint16_t* indexOut, const BillboardData& data,
                            const BillboardInstance* instances, uint32_t first, uint32_t end, uint32_t baseVertex);

// The instances a batch group holds at most: floor(65535 / vertex count); 0 for no vertices.
uint32_t GetBillboardGroupCapacity(const BillboardData& data);

// Batch grouping: nodes (their data and billboard vectors, in draw order) into groups. A node
// whose scale x or y is not positive, or whose data has no drawable shape, is left out; the
// first node not yet taken leads a group, which takes the following nodes of the same data up to
// its capacity. `outOrder` lists node indices group by group; `outGroupSizes` the group sizes.
void PlanBillboardGroups(const BillboardData* const* nodeData, const Vector4f* billboards, uint32_t count,
                         dynamic_array<uint32_t>& outOrder, dynamic_array<uint32_t>& outGroupSizes);
// The same over instances already gathered in draw order (their data and billboard vectors).
void PlanBillboardInstanceGroups(const BillboardInstance* instances, uint32_t count, dynamic_array<uint32_t>& outOrder,
                                 dynamic_array<uint32_t>& outGroupSizes);

// The job ranges of a group of n instances: floor(n / 512) jobs, at least 1, of floor(n / jobs)
// instances, the last taking the rest. Writes jobs + 1 starts (the last is n); answers the jobs.
uint32_t ComputeBillboardJobRanges(uint32_t n, dynamic_array<uint32_t>& outStarts);

// The per-draw shader values: "quarn_BillboardInfo", "quarn_BillboardSize",
// "quarn_BillboardImageTexCoords".
void SetBillboardShaderProperties(ShaderPropertySheet& sheet, const BillboardData& data);

// The per-camera vectors of a view matrix: the tangent (horizontal, across the view), the normal
// (horizontal, toward the camera) and the camera's yaw angle in [0, 2 pi).
struct BillboardCameraVectors
{
    Vector3f normal;
    Vector3f tangent;
    float angle;
};
BillboardCameraVectors ComputeBillboardCameraVectors(const Matrix4x4f& view);

// The yaw of a billboard vector from a world rotation's y Euler angle, brought into [0, 2 pi).
float WrapBillboardYaw(float yaw);

// Sets the class implementation of BillboardAsset (before the class tree is numbered).
void RegisterBillboardAssetClass();
