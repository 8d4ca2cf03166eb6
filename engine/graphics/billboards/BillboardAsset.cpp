#include "engine/graphics/billboards/BillboardAsset.h"

#include <cmath>
#include <algorithm>
#include <cstring>
#include <new>
#include <type_traits>
#include "engine/core/log/Log.h"
#include "engine/core/math/Matrix4x4f.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/core/utility/RuntimeInitialize.h"
#include "engine/graphics/shaders/FastPropertyName.h"
#include "engine/graphics/shaders/ShaderPropertySheet.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/TypeRegistry.h"
#include "engine/object/serialize/CoreValueTransfers.h"
#include "engine/object/serialize/TransferFunctions.h"
#include "engine/object/serialize/TypeTreeReadTransfer.h"

namespace billboardasset_detail
{
const float kTwoPi = 6.28318530717958647692f;

// The stored forms of the asset's vectors.
struct StoredBillboardVector4
{
    float x = 0, y = 0, z = 0, w = 0;
    static const char* GetTypeString() { return "Vector4f"; }
    template <typename TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(x, "x");
        transfer.Transfer(y, "y");
        transfer.Transfer(z, "z");
        transfer.Transfer(w, "w");
    }
};

struct StoredBillboardVector2
{
    float x = 0, y = 0;
    static const char* GetTypeString() { return "Vector2f"; }
    template <typename TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(x, "x");
        transfer.Transfer(y, "y");
    }
};

int32_t g_InfoName = -1;
int32_t g_SizeName = -1;
int32_t g_ImageTexCoordsName = -1;

void EnsureNames()
{
    if (g_InfoName >= 0 || !FastPropertyName::IsInitialized())
        return;
    FastPropertyName::Init(g_InfoName, "quarn_BillboardInfo");
    FastPropertyName::Init(g_SizeName, "quarn_BillboardSize");
    FastPropertyName::Init(g_ImageTexCoordsName, "quarn_BillboardImageTexCoords");
}

Object* ProduceBillboardAsset(MemLabelId label, int)
{
    return new (label, 16, __FILE__, __LINE__) BillboardAsset(label);
}

void RegisterAtStartUp(void*)
{
    RegisterBillboardAssetClass();
}
RegisterRuntimeInitializeAndCleanup gBillboardAssetRegistration(RegisterAtStartUp, nullptr);

const char kInvalidShape[] =
    "Billboard asset '%s' has an invalid shape (%u vertices, %u indices): indices must form triangles of its "
    "vertices. The shape is dropped.";
} // namespace billboardasset_detail

// ---- data

BillboardData::BillboardData(MemLabelId memLabel)
    : label(memLabel), refCount(1), width(0), height(0), bottom(0), imageTexCoords(memLabel), vertices(memLabel),
      indices(memLabel)
{
}

BillboardData* BillboardData::Create(MemLabelId label)
{
    return QUARN_NEW(BillboardData, label)(label);
}

BillboardData* BillboardData::Clone() const
{
    BillboardData* copy = Create(label);
    copy->width = width;
    copy->height = height;
    copy->bottom = bottom;
    copy->imageTexCoords.assign(imageTexCoords.begin(), imageTexCoords.end());
    copy->vertices.assign(vertices.begin(), vertices.end());
    copy->indices.assign(indices.begin(), indices.end());
    return copy;
}

void BillboardData::Release()
{
    if (refCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
    {
        const MemLabelId memLabel = label;
        BillboardData* self = this;
        QUARN_DELETE(self, memLabel);
    }
}

bool BillboardData::HasDrawableShape() const
{
    if (vertices.empty() || indices.empty() || indices.size() % 3 != 0)
        return false;
    // A batch group holds floor(65535 / vertex count) instances: more vertices than that fit none.
    if (vertices.size() > 65535)
        return false;
    for (uint16_t i : indices)
        if (i >= vertices.size())
            return false;
    return true;
}

AABB GetBillboardLocalBounds(const BillboardData& data)
{
    return AABB(Vector3f(0, data.bottom + data.height * 0.5f, 0),
                Vector3f(data.width * 0.5f, data.height * 0.5f, data.width * 0.5f));
}

// ---- user list

void BillboardAssetUserNode::Unlink()
{
    if (next == nullptr)
        return;
    prev->next = next;
    next->prev = prev;
    prev = nullptr;
    next = nullptr;
}

// ---- asset

BillboardAsset::BillboardAsset(MemLabelId label) : NamedObject(label), m_Data(BillboardData::Create(label))
{
    m_Users.prev = &m_Users;
    m_Users.next = &m_Users;
}

BillboardAsset::~BillboardAsset()
{
    // Users were told in CleanupBeforeDestroy; an asset deleted without it still lets them go.
    BillboardAssetUserNode* node = m_Users.next;
    while (node != &m_Users && node != nullptr)
    {
        BillboardAssetUserNode* following = node->next;
        node->prev = nullptr;
        node->next = nullptr;
        node = following;
    }
    m_Users.prev = &m_Users;
    m_Users.next = &m_Users;
    if (m_Data != nullptr)
        m_Data->Release();
    m_Data = nullptr;
}

const Type* BillboardAsset::GetTypeRecord() const
{
    return &TypeStorage::BillboardAsset;
}

const Type* BillboardAsset::GetTypeStatic()
{
    return &TypeStorage::BillboardAsset;
}

void BillboardAsset::CleanupBeforeDestroy()
{
    // Each node's next link is read after its user heard the call (the user may unlink itself).
    BillboardAssetUserNode* node = m_Users.next;
    while (node != &m_Users && node != nullptr)
    {
        BillboardAssetUserNode* following = node->next;
        if (node->user != nullptr)
            node->user->OnBillboardAssetDestroyed();
        node = following;
    }
    node = m_Users.next;
    while (node != &m_Users && node != nullptr)
    {
        BillboardAssetUserNode* following = node->next;
        node->prev = nullptr;
        node->next = nullptr;
        node = following;
    }
    m_Users.prev = &m_Users;
    m_Users.next = &m_Users;
    NamedObject::CleanupBeforeDestroy();
}

void BillboardAsset::PostLoad(int mode)
{
    NamedObject::PostLoad(mode);
    NotifyUsersChanged();
}

void BillboardAsset::NotifyUsersChanged()
{
    BillboardAssetUserNode* node = m_Users.next;
    while (node != &m_Users && node != nullptr)
    {
        BillboardAssetUserNode* following = node->next;
        if (node->user != nullptr)
            node->user->OnBillboardAssetChanged();
        node = following;
    }
}

void BillboardAsset::Reset()
{
    NamedObject::Reset();
    BillboardData& d = GetWritableData();
    d.width = 0;
    d.height = 0;
    d.bottom = 0;
    d.imageTexCoords.clear();
    d.vertices.clear();
    d.indices.clear();
}

void BillboardAsset::UnshareData()
{
    if (m_Data->refCount.load(std::memory_order_acquire) == 1)
        return;
    BillboardData* copy = m_Data->Clone();
    m_Data->Release();
    m_Data = copy;
}

BillboardData* BillboardAsset::AcquireData() const
{
    m_Data->AddRef();
    return m_Data;
}

AABB BillboardAsset::GetLocalBounds() const
{
    return GetBillboardLocalBounds(*m_Data);
}

void BillboardAsset::AddUser(BillboardAssetUserNode& node, BillboardAssetUser* user)
{
    node.Unlink();
    node.user = user;
    node.prev = m_Users.prev;
    node.next = &m_Users;
    m_Users.prev->next = &node;
    m_Users.prev = &node;
}

int BillboardAsset::GetUserCount() const
{
    int n = 0;
    for (const BillboardAssetUserNode* node = m_Users.next; node != &m_Users && node != nullptr; node = node->next)
        ++n;
    return n;
}

void BillboardAsset::ValidateShape()
{
    BillboardData& d = *m_Data;
    if (d.indices.empty() && d.vertices.empty())
        return;
    if (d.indices.size() % 3 == 0 && (d.indices.empty() || d.HasDrawableShape()))
        return;
    // Stored indices reaching past the vertices would make the drawing read past its chunk.
    WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeError, GetInstanceID(), billboardasset_detail::kInvalidShape,
                        GetName(), uint32_t(d.vertices.size()), uint32_t(d.indices.size()));
    d.vertices.clear();
    d.indices.clear();
}

template <class TransferFunction>
void BillboardAsset::TransferFields(TransferFunction& transfer)
{
    namespace d = billboardasset_detail;
    transfer.SetVersion(2);
    NamedObject::Transfer(transfer);
    const bool reading = transfer.IsReading();
    BillboardData& data = reading ? GetWritableData() : *m_Data;
    transfer.Transfer(data.width, "width");
    transfer.Transfer(data.bottom, "bottom");
    transfer.Transfer(data.height, "height");
    if constexpr (!std::is_same_v<TransferFunction, PPtrRemapTransfer>)
    {
        dynamic_array<d::StoredBillboardVector4> rects(kMemTempAlloc);
        dynamic_array<d::StoredBillboardVector2> vertices(kMemTempAlloc);
        if (!reading)
        {
            for (const Vector4f& r : data.imageTexCoords)
                rects.push_back(d::StoredBillboardVector4{r.x, r.y, r.z, r.w});
            for (const Vector2f& v : data.vertices)
                vertices.push_back(d::StoredBillboardVector2{v.x, v.y});
        }
        transfer.Transfer(rects, "imageTexCoords");
        transfer.Align();
        if (reading)
        {
            data.imageTexCoords.clear();
            for (const d::StoredBillboardVector4& r : rects)
                data.imageTexCoords.push_back(Vector4f(r.x, r.y, r.z, r.w));
        }
        if constexpr (std::is_same_v<TransferFunction, TypeTreeReadTransfer>)
        {
            // Version 1 stored the views' rotation in a byte per view: version 2 keeps it in the
            // signs of the rectangle's width and height.
            if (transfer.IsVersionAtMost(1))
            {
                dynamic_array<uint8_t> rotated(kMemTempAlloc);
                transfer.Transfer(rotated, "rotated");
                transfer.Align();
                const size_t n = rotated.size() < data.imageTexCoords.size() ? rotated.size() : data.imageTexCoords.size();
                for (size_t i = 0; i < n; ++i)
                    if (rotated[i] != 0)
                    {
                        data.imageTexCoords[i].z = -data.imageTexCoords[i].z;
                        data.imageTexCoords[i].w = -data.imageTexCoords[i].w;
                    }
            }
        }
        transfer.Transfer(vertices, "vertices");
        transfer.Align();
        if (reading)
        {
            data.vertices.clear();
            for (const d::StoredBillboardVector2& v : vertices)
                data.vertices.push_back(Vector2f(v.x, v.y));
        }
        transfer.Transfer(data.indices, "indices");
        transfer.Align();
    }
    transfer.Align();
    transfer.Transfer(m_Material, "material");
    if (reading)
        ValidateShape();
}

void BillboardAsset::Transfer(BinaryWriteTransfer& transfer) { TransferFields(transfer); }
void BillboardAsset::Transfer(BinaryReadTransfer& transfer) { TransferFields(transfer); }
void BillboardAsset::Transfer(PPtrRemapTransfer& transfer) { TransferFields(transfer); }
void BillboardAsset::Transfer(TypeTreeBuildTransfer& transfer) { TransferFields(transfer); }
void BillboardAsset::Transfer(SwappedBinaryReadTransfer& transfer) { TransferFields(transfer); }
void BillboardAsset::Transfer(TypeTreeReadTransfer& transfer) { TransferFields(transfer); }

// ---- geometry

namespace billboardasset_detail
{
// The vertex writes of WriteBillboardGeometry; `shape(v, x, y)` reads the shape's vertex v.
template <class Shape>
void WriteBillboardVertices(uint8_t* vertexOut, uint32_t vertexCount, const BillboardInstance* instances,
                            uint32_t first, uint32_t end, Shape shape)
{
    for (uint32_t i = first; i < end; ++i)
    {
        const BillboardInstance& instance = instances[i];
        const float px = instance.position.x, py = instance.position.y, pz = instance.position.z;
        const float bx = instance.billboard.x, by = instance.billboard.y, bz = instance.billboard.z,
                    bw = instance.billboard.w;
        // Stored one float at a time: a vertex gathered on the stack and copied makes the copy
        // wait on the narrower stores before it.
        for (uint32_t v = 0; v < vertexCount; ++v)
        {
            float* out = reinterpret_cast<float*>(vertexOut);
            float x, y;
            shape(v, x, y);
            out[0] = px;
            out[1] = py;
            out[2] = pz;
            out[3] = x;
            out[4] = y;
            out[5] = bx;
            out[6] = by;
            out[7] = bz;
            out[8] = bw;
            vertexOut += kBillboardVertexStride;
        }
    }
}
} // namespace billboardasset_detail

void WriteBillboardGeometry(uint8_t* vertexOut, uint16_t* indexOut, const BillboardData& data,
                            const BillboardInstance* instances, uint32_t first, uint32_t end, uint32_t baseVertex)
{
    namespace d = billboardasset_detail;
    const uint32_t vertexCount = uint32_t(data.vertices.size());
    const uint32_t indexCount = uint32_t(data.indices.size());
    // Shapes of a few dozen vertices are copied into locals first: the output could otherwise
    // alias the asset's indices and floats, reloading each of them for every write.
    const uint32_t kLocal = 64;
    uint16_t shapeIndices[kLocal];
    const bool localIndices = indexCount <= kLocal;
    if (localIndices)
        std::memcpy(shapeIndices, data.indices.data(), sizeof(uint16_t) * indexCount);
    uint32_t base = baseVertex;
    for (uint32_t i = first; i < end; ++i)
    {
        if (localIndices)
            for (uint32_t k = 0; k < indexCount; ++k)
                indexOut[k] = uint16_t(shapeIndices[k] + base);
        else
            for (uint32_t k = 0; k < indexCount; ++k)
                indexOut[k] = uint16_t(data.indices[k] + base);
        indexOut += indexCount;
        base += vertexCount;
    }
    if (vertexCount <= kLocal)
    {
        float shapeX[kLocal], shapeY[kLocal];
        for (uint32_t v = 0; v < vertexCount; ++v)
            shapeX[v] = data.vertices[v].x, shapeY[v] = data.vertices[v].y;
        d::WriteBillboardVertices(vertexOut, vertexCount, instances, first, end, [&](uint32_t v, float& x, float& y) {
            x = shapeX[v];
            y = shapeY[v];
        });
    }
    else
        d::WriteBillboardVertices(vertexOut, vertexCount, instances, first, end, [&](uint32_t v, float& x, float& y) {
            x = data.vertices[v].x;
            y = data.vertices[v].y;
        });
}

uint32_t GetBillboardGroupCapacity(const BillboardData& data)
{
    return data.vertices.empty() ? 0u : uint32_t(65535u / data.vertices.size());
}

namespace billboardasset_detail
{
template <class DataOf, class VectorOf>
void PlanGroups(uint32_t count, DataOf dataOf, VectorOf vectorOf, dynamic_array<uint32_t>& outOrder,
                dynamic_array<uint32_t>& outGroupSizes)
{
    outOrder.clear();
    outGroupSizes.clear();
    dynamic_array<uint8_t> taken(kMemTempAlloc);
    taken.resize_uninitialized(count);
    // Nodes of one asset usually follow each other: its shape is checked once per run.
    const BillboardData* checked = nullptr;
    bool checkedDrawable = false;
    // Every node drawable and of one asset (the usual batch): the groups are runs in draw order.
    bool oneDrawableRun = count != 0;
    for (uint32_t i = 0; i < count; ++i)
    {
        const BillboardData* data = dataOf(i);
        if (data != nullptr && data != checked)
        {
            oneDrawableRun = oneDrawableRun && checked == nullptr;
            checked = data;
            checkedDrawable = checked->HasDrawableShape();
        }
        // Not drawable: a scale that is not positive, or a shape the writer cannot draw.
        const Vector4f& v = vectorOf(i);
        const bool left = data == nullptr || !(v.x > 0.0f) || !(v.y > 0.0f) || !checkedDrawable;
        taken[i] = left ? 1 : 0;
        oneDrawableRun = oneDrawableRun && !left;
    }
    if (oneDrawableRun)
    {
        const uint32_t capacity = GetBillboardGroupCapacity(*checked);
        outOrder.resize_uninitialized(count);
        for (uint32_t i = 0; i < count; ++i)
            outOrder[i] = i;
        for (uint32_t start = 0; start < count; start += capacity)
            outGroupSizes.push_back(std::min(capacity, count - start));
        return;
    }
    for (uint32_t leader = 0; leader < count; ++leader)
    {
        if (taken[leader])
            continue;
        const BillboardData* data = dataOf(leader);
        const uint32_t capacity = GetBillboardGroupCapacity(*data);
        uint32_t size = 0;
        for (uint32_t j = leader; j < count && size < capacity; ++j)
        {
            if (taken[j] || dataOf(j) != data)
                continue;
            taken[j] = 1;
            outOrder.push_back(j);
            ++size;
        }
        outGroupSizes.push_back(size);
    }
}
} // namespace billboardasset_detail

void PlanBillboardGroups(const BillboardData* const* nodeData, const Vector4f* billboards, uint32_t count,
                         dynamic_array<uint32_t>& outOrder, dynamic_array<uint32_t>& outGroupSizes)
{
    billboardasset_detail::PlanGroups(
        count, [nodeData](uint32_t i) { return nodeData[i]; }, [billboards](uint32_t i) -> const Vector4f& { return billboards[i]; },
        outOrder, outGroupSizes);
}

void PlanBillboardInstanceGroups(const BillboardInstance* instances, uint32_t count, dynamic_array<uint32_t>& outOrder,
                                 dynamic_array<uint32_t>& outGroupSizes)
{
    billboardasset_detail::PlanGroups(
        count, [instances](uint32_t i) { return instances[i].data; },
        [instances](uint32_t i) -> const Vector4f& { return instances[i].billboard; }, outOrder, outGroupSizes);
}

uint32_t ComputeBillboardJobRanges(uint32_t n, dynamic_array<uint32_t>& outStarts)
{
    outStarts.clear();
    uint32_t jobs = n / kBillboardInstancesPerJob;
    if (jobs == 0)
        jobs = 1;
    const uint32_t per = n / jobs;
    for (uint32_t k = 0; k < jobs; ++k)
        outStarts.push_back(k * per);
    outStarts.push_back(n);
    return jobs;
}

void SetBillboardShaderProperties(ShaderPropertySheet& sheet, const BillboardData& data)
{
    namespace d = billboardasset_detail;
    d::EnsureNames();
    if (d::g_InfoName < 0)
        return;
    const uint32_t n = uint32_t(data.imageTexCoords.size());
    sheet.Reserve(int32_t(n) + 2);
    const float views = float(n);
    // 1 / (2 pi / n): the views per radian.
    const float perRadian = n != 0 ? 1.0f / (d::kTwoPi / views) : 0.0f;
    sheet.SetVector(d::g_InfoName, Vector4f(views, perRadian, 0, 0), 0);
    sheet.SetVector(d::g_SizeName, Vector4f(data.width, data.height, data.bottom, 0), 0);
    if (n != 0)
        sheet.SetArray(d::g_ImageTexCoordsName, kShaderPropVector, data.imageTexCoords.data(), int32_t(n));
}

BillboardCameraVectors ComputeBillboardCameraVectors(const Matrix4x4f& view)
{
    const Vector3f r0(view.Get(0, 0), view.Get(0, 1), view.Get(0, 2));
    const Vector3f r2(view.Get(2, 0), view.Get(2, 1), view.Get(2, 2));
    Vector3f tangent(-r2.z, 0.0f, r2.x);
    const float t2 = tangent.x * tangent.x + tangent.z * tangent.z;
    if (t2 > 1e-6f)
    {
        const float inv = 1.0f / std::sqrt(t2);
        tangent = Vector3f(tangent.x * inv, 0.0f, tangent.z * inv);
    }
    else
        tangent = r0;
    Vector3f normal(tangent.z, 0.0f, -tangent.x);
    const float n2 = normal.x * normal.x + normal.z * normal.z;
    // A view whose fallback row has no horizontal part either leaves no horizontal normal: the
    // camera's own forward axis (flattened away) is all there is, so face +z.
    if (n2 > 1e-12f)
    {
        const float inv = 1.0f / std::sqrt(n2);
        normal = Vector3f(normal.x * inv, 0.0f, normal.z * inv);
    }
    else
        normal = Vector3f(0, 0, 1);
    float angle = std::atan2(-tangent.x, tangent.z);
    if (angle < 0.0f)
        angle += billboardasset_detail::kTwoPi;
    return BillboardCameraVectors{normal, tangent, angle};
}

float WrapBillboardYaw(float yaw)
{
    const float twoPi = billboardasset_detail::kTwoPi;
    float wrapped = yaw - std::floor(yaw / twoPi) * twoPi;
    // Rounding can land exactly on 2 pi.
    if (wrapped >= twoPi)
        wrapped -= twoPi;
    return wrapped;
}

void RegisterBillboardAssetClass()
{
    ClassImplementation impl;
    impl.factory = billboardasset_detail::ProduceBillboardAsset;
    impl.size = int32_t(sizeof(BillboardAsset));
    SetClassImplementation(TypeStorage::BillboardAsset, impl);
}
