#pragma once
// The engine's geometry asset. Vertices, indices, sub-meshes, bind poses and bone weights live
// in a shared, reference-counted block (SharedMeshData) that every edit first makes private;
// the device buffers made from it live in a second counted block (MeshBuffers). Both let draw
// records taken on the main thread be used elsewhere without locks.
#include <cstdint>
#include <cstring>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/geometry/AABB.h"
#include "engine/core/geometry/ChannelInfo.h"
#include "engine/core/geometry/VertexChannelLayout.h"
#include "engine/core/math/ColorRGBA.h"
#include "engine/graphics/mesh/MeshCollisionData.h"
#include "engine/graphics/mesh/MeshTypes.h"
#include "engine/object/NamedObject.h"

class GfxBuffer;
class GfxDevice;
class Matrix4x4f;
class Mesh;
class MessageIdentifier;
class VertexFormat;
struct MeshBuffers;
struct MeshDrawStreams;
struct DrawBuffersRange;
struct SharedMeshData;
struct Vector4f;
struct MeshCombineInstance;

// Mesh flag bits.
enum MeshFlags : uint8_t
{
    kMeshVertexDataChanged = 0x01,
    kMeshIndexDataChanged = 0x02,
    kMeshDynamicBuffers = 0x04,
    kMeshSecondBufferUsage = 0x08,
    kMeshColorsInDeviceOrder = 0x10,
};

// What a caller that built a sub-mesh's indices already knows of them: their vertex range
// (every index in [firstVertex, firstVertex + vertexCount)) and, optionally, the exact box of
// the vertices they name. Mesh::SetIndices takes them instead of scanning the indices again.
struct SubMeshIndexFacts
{
    uint32_t firstVertex = 0;
    uint32_t vertexCount = 0;
    const AABB* bounds = nullptr;
};

// Flags of Mesh::SetIndices.
enum MeshSetIndicesFlags : uint32_t
{
    kMeshIndices16Bit = 0x01,
    kMeshIndicesMarkCollisionChanged = 0x04,
    kMeshIndicesResizeOnly = 0x08,
    kMeshIndicesWholeMesh = 0x10,
    kMeshIndicesNoSubMeshBounds = 0x20,
};

// Usage bits of m_MeshUsageFlags.
enum MeshUsageFlags : int32_t
{
    kMeshUsageBakeConvexCollision = 0x2,
    kMeshUsageBakeTriangleCollision = 0x4,
};

// A node in a mesh's user list, owned by the object that draws or uses the mesh.
struct MeshUserNode
{
    MeshUserNode* prev = nullptr;
    MeshUserNode* next = nullptr;
    Mesh* mesh = nullptr;
    Object* owner = nullptr;

    bool IsLinked() const { return mesh != nullptr; }
    void Unlink();
};

// Hears about bounds changes.
class MeshBoundsListener
{
public:
    virtual ~MeshBoundsListener();
    virtual void OnMeshBoundsChanged(Mesh& mesh) = 0;
    void Unlink();

private:
    friend class Mesh;
    MeshBoundsListener* m_Prev = nullptr;
    MeshBoundsListener* m_Next = nullptr;
    Mesh* m_Mesh = nullptr;
};

// A strided view of one channel. Stored layouts may place a channel at any byte offset, so
// elements are read and written by copy, never through a cast pointer.
struct StrideIterator
{
    uint8_t* pointer;
    uint32_t stride;
    bool IsNull() const { return pointer == nullptr; }
    uint8_t* At(size_t i) const { return pointer + size_t(stride) * i; }
    Vector3f LoadVector3(size_t i) const
    {
        Vector3f v;
        std::memcpy(&v, At(i), sizeof(v));
        return v;
    }
    void StoreVector3(size_t i, const Vector3f& v) const { std::memcpy(At(i), &v, sizeof(v)); }
};

class Mesh : public NamedObject
{
public:
    explicit Mesh(MemLabelId label);
    ~Mesh() override;

    // --- Object ------------------------------------------------------------------------------
    void CleanupBeforeDestroy() override;
    void PostLoad(int mode) override;
    // The read-completion slot (before PostLoad): cooks the collision shapes the usage flags ask for.
    void PostLoadThreaded() override { BakeCollisionMeshes(); }
    const Type* GetTypeRecord() const override;
    static const Type* GetTypeStatic();
    bool ClassFlagQuery() const override { return true; }
    void Transfer(BinaryWriteTransfer& transfer) override;
    void Transfer(BinaryReadTransfer& transfer) override;
    void Transfer(PPtrRemapTransfer& transfer) override;
    void Transfer(TypeTreeBuildTransfer& transfer) override;
    void Transfer(SwappedBinaryReadTransfer& transfer) override;
    void Transfer(TypeTreeReadTransfer& transfer) override;
    template <typename TransferFunction> void TransferImpl(TransferFunction& transfer);
    // The collision meshes requested by the usage flags, baked when absent.
    void BakeCollisionMeshes();

    // --- Shared data and layout --------------------------------------------------------------
    void UnshareMeshData();
    SharedMeshData* AcquireSharedMeshData();
    // Takes one reference a holder gave up. A block nobody else holds is kept (one at most) and
    // refilled by the next clear that finds the current data shared, so a mesh handed to a
    // renderer every frame stops allocating; anything else is released.
    void KeepSpareSharedMeshData(SharedMeshData* data);
    // A hint before a refill: asks the cache for the spare block the next shared clear takes (its
    // header, vertices and indices), so that a caller with other work to do first finds it near.
    // Changes nothing.
    void PrefetchSpareForRefill() const;
    SharedMeshData* GetSpareSharedMeshData() const { return m_SpareData; }
    SharedMeshData& GetSharedData() const { return *m_SharedData; }
    StrideIterator GetChannelBegin(int channel, int format, int minDimension) const;
    StrideIterator GetChannelEnd(int channel, int format, int minDimension) const;
    void GetStreamsLayout(uint32_t outMasks[4]) const;
    void ResizeVertices(uint32_t vertexCount, uint32_t wantedChannels, uint32_t reformatChannels,
                        const ChannelFormatAndDimension formats[8], const uint32_t streamLayout[4]);
    void AddChannel(int channel);
    void SetChannelFormat(int channel, int format, int dimension);
    void RemoveChannel(int channel);
    void NotifyUsers(const MessageIdentifier& message);
    void SetChannelsDirty(uint32_t channelMask, bool indicesChanged);
    void RecalculateBounds();
    void RecalculateSubMeshBounds(int subMesh);
    void ComputeSubMeshVertexRange(int subMesh);
    const dynamic_array<MinMaxAABB>& GetCachedBonesBounds();
    void FormatVertices();
    void SwizzleColorsIfNeeded(bool convert);
    void RestoreColorOrder(bool convert);
    void* GetBakedTriangleCollisionMesh();
    void* GetBakedConvexCollisionMesh();
    // Checks what a read left against the buffers (sub-mesh ranges, indices, blend shapes,
    // skin); a failing mesh logs an error and is emptied with its layout kept. True when sound.
    bool ValidateLoadedData();

    void AddUser(MeshUserNode& node, Object* owner);
    // A user that is not an object (an intermediate renderer): it receives no messages, and the
    // mesh going away clears the node's mesh pointer.
    void AddNonObjectUser(MeshUserNode& node);
    void AddBoundsListener(MeshBoundsListener& listener);

    // --- Operations ----------------------------------------------------------------------------
    void SetVertices(const Vector3f* positions, size_t count);
    void SetNormals(const Vector3f* normals, size_t count);
    void SetTangents(const Vector4f* tangents, size_t count);
    void SetUVs(int set, const float* values, int dimension, size_t count);
    void SetColors32(const ColorRGBA32* colors, size_t count);
    void SetColors(const ColorRGBAf* colors, size_t count);
    void ExtractVertexArray(Vector3f* out) const;
    void ExtractColorArray(ColorRGBA32* out) const;
    void ExtractColorArrayFloat(ColorRGBAf* out) const;
    void GetTriangles(dynamic_array<int32_t>& out) const;
    void GetTriangles(dynamic_array<int32_t>& out, int subMesh) const;
    void GetIndices(dynamic_array<int32_t>& out, int subMesh) const;
    bool GetTriangle(int64_t n, uint32_t outIndices[3]) const;
    int GetPrimitiveCount() const;
    bool SetIndices(const void* indices, uint32_t count, int subMesh, int topology, uint32_t flags,
                    const SubMeshIndexFacts* known = nullptr);
    bool SetIndicesFrom32(const int32_t* indices, uint32_t count, int subMesh, int topology, bool calculateBounds);
    bool SetIndicesFrom16(const uint16_t* indices, uint32_t count, int subMesh, int topology, bool calculateBounds);
    void SetSubMeshCount(int count, bool recalculateBounds);
    void Clear(bool keepVertexLayout);
    void SetBounds(const AABB& bounds);
    void RecalculateNormals();
    bool SetBoneWeights(const BoneWeights4* weights, size_t count);
    void SetBindposes(const Matrix4x4f* poses, size_t count);
    void MarkDynamic();
    int GetSubMeshCount() const;
    const uint16_t* GetIndexPointer(int subMesh) const;
    bool IsReadable() const { return m_IsReadable; }
    void CopyTransformedFrom(const Mesh& source, const Matrix4x4f& matrix);
    // Merges the instances' sub-meshes into `target` (MeshCombine.h); false when refused.
    static bool CombineMeshes(const MeshCombineInstance* instances, size_t count, Mesh& target, bool mergeSubMeshes,
                              bool useMatrices);
    void SwapIndexBytes();

    // --- GPU buffers -------------------------------------------------------------------------
    void UpdateGpuBuffers();
    void UploadMeshData(bool markNoLongerReadable);
    void UnshareMeshBuffers();
    void UnloadFromGfxDevice();
    void ReleaseSkinBuffers();
    void ClearSkinCaches();
    bool PrepareVertexStreams(MeshDrawStreams& out, uint32_t shaderChannels, Mesh* additionalStreams);
    const void* GetSkinWeights(int bonesPerVertex);
    GfxBuffer* GetSkinBuffer(int bonesPerVertex);
    DrawBuffersRange GetSubMeshDrawRange(int subMesh, bool stripsConverted) const;
    MeshBuffers& GetMeshBuffers() const { return *m_Buffers; }
    // Appends the triangle-list copies of strip and quad sub-meshes to `indices`, recording
    // their ranges in the (private) sub-meshes.
    void AppendTriangleLists(dynamic_array<uint16_t>& indices);

    // --- Queries -----------------------------------------------------------------------------
    uint32_t GetVertexCount() const;
    uint32_t GetAvailableChannels() const;
    const AABB& GetLocalAABB() const { return m_LocalAABB; }
    void SetLocalAABBDirect(const AABB& box) { m_LocalAABB = box; }
    uint8_t GetMeshFlags() const { return m_MeshFlags; }
    void SetMeshFlags(uint8_t flags) { m_MeshFlags = flags; }
    uint32_t GetMeshID() const { return m_MeshID; }
    uint8_t GetMeshCompression() const { return m_MeshCompression; }
    void SetMeshCompression(uint8_t level) { m_MeshCompression = level; }
    void SetIsReadable(bool readable) { m_IsReadable = readable; }
    void SetKeepVertices(bool keep) { m_KeepVertices = keep; }
    void SetKeepIndices(bool keep) { m_KeepIndices = keep; }
    const BlendShapeData& GetBlendShapeData() const;
    // For changing the shapes: the shared block is made private first.
    BlendShapeData& GetBlendShapeDataForWrite();
    const dynamic_array<uint32_t>& GetBoneNameHashes() const { return m_BoneNameHashes; }
    uint32_t GetRootBoneNameHash() const { return m_RootBoneNameHash; }
    dynamic_array<uint32_t>& GetBoneNameHashesForWrite() { return m_BoneNameHashes; }
    void SetRootBoneNameHash(uint32_t hash) { m_RootBoneNameHash = hash; }
    int32_t GetMeshUsageFlags() const { return m_MeshUsageFlags; }
    void SetMeshUsageFlags(int32_t flags) { m_MeshUsageFlags = flags; }
    bool IsCollisionDataChanged() const { return m_CollisionData.IsGeometryChanged(); }
    MeshCollisionData& GetCollisionData() { return m_CollisionData; }
    int32_t GetOwnerInstanceID() const { return m_OwnerInstanceID; }
    void SetOwnerInstanceID(int32_t id) { m_OwnerInstanceID = id; }
    bool HasBoneWeights() const;
    // The highest bone index the weights use (0 without weights), or -2 for a negative one.
    int GetHighestBoneIndex() { return ComputeHighestBoneIndex(); }
    bool HasBlendShapes() const;

private:
    friend class MeshBoundsListener;
    void NotifyBoundsChanged();
    // `known`: the range the caller vouches holds every index of the sub-mesh (not scanned again).
    void ComputeSubMeshBounds(int subMesh, const SubMeshIndexFacts* known = nullptr);
    // RecalculateBounds with the positions read from `source` (the `count` positions the vertex
    // channel was just given): a block just written is not read back before its stores reach the
    // cache. Read from the block as before when the mesh no longer holds `count` vertices.
    void RecalculateBoundsFrom(const Vector3f* source, size_t count);
    // Re-lays the vertices into the layout GetStreamsLayout asks for.
    void ApplyStreamsLayout();
    // Only collision meshes already made go stale; a mesh being built has none yet.
    void MarkCollisionChanged() { m_CollisionData.MarkGeometryChanged(); }
    void ResetSkinState();
    void SetIndexData(int subMesh, const void* indices, uint32_t count, int topology, uint32_t flags);
    void ReleaseCollisionMeshes();
    void SetColorChannelDefault(int format, int dimension);
    int ComputeHighestBoneIndex();
    void AppendSubMeshTriangles(const SubMesh& subMesh, dynamic_array<int32_t>& out) const;
    bool SubMeshCanGiveTriangles(int subMesh) const;

    SharedMeshData* m_SharedData;
    SharedMeshData* m_SpareData = nullptr; // held by this mesh alone (count 1) when set
    MeshBuffers* m_Buffers;
    uint8_t m_MeshCompression;
    bool m_IsReadable;
    bool m_KeepVertices;
    bool m_KeepIndices;
    uint8_t m_MeshFlags;
    AABB m_LocalAABB;
    dynamic_array<uint32_t> m_BoneNameHashes;
    dynamic_array<MinMaxAABB> m_CachedBonesBounds;
    uint32_t m_RootBoneNameHash;
    int32_t m_HighestBoneIndex;
    GfxBuffer* m_SkinBuffers[3]; // 4, 2 and 1 bones per vertex
    MeshCollisionData m_CollisionData;
    int32_t m_MeshUsageFlags;
    uint32_t m_MeshID;
    MeshUserNode* m_UsersHead;
    MeshBoundsListener* m_ListenersHead;
    int32_t m_OwnerInstanceID;
};

// How a user message reaches its owner; by default the object's message dispatch. Tests and
// tools may route it elsewhere (null restores the default).
typedef void (*MeshUserMessageDelivery)(Object* owner, const MessageIdentifier& message, Mesh& mesh);
void SetMeshUserMessageDelivery(MeshUserMessageDelivery delivery);

// Sets the factory of Mesh (before the class tree is numbered; running it again is harmless).
void RegisterMeshClass();
