#pragma once
// NavMeshData (class 238): one agent type's baked navigation mesh as tile blobs, the settings
// they were built with, height meshes and terrain heightmaps for precise heights, generated
// off-mesh links and the placement of the whole in the world; moved by the six transfer kinds.
#include <cstdint>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/geometry/AABB.h"
#include "engine/core/math/Quaternionf.h"
#include "engine/core/math/Vector3f.h"
#include "engine/core/utility/Hash128.h"
#include "engine/navigation/settings/NavMeshSettings.h"
#include "engine/object/NamedObject.h"

struct NavMeshTileData
{
    dynamic_array<uint8_t> m_MeshData; // a tile blob, header first
    Hash128 m_Hash;

    NavMeshTileData() : m_MeshData(kMemDynamicArray), m_Hash() {}
    static const uint64_t kMinimumStreamSize = 20;
    static const char* GetTypeString() { return "NavMeshTileData"; }
    template <typename TransferFunction>
    void Transfer(TransferFunction& transfer);
};

// A terrain the data was baked over: where it stands and its terrain data (an instance id).
struct HeightmapData
{
    Vector3f position;
    int32_t terrainData = 0;

    static const uint64_t kMinimumStreamSize = 24;
    static const char* GetTypeString() { return "HeightmapData"; }
    template <typename TransferFunction>
    void Transfer(TransferFunction& transfer);
};

// A node of a height mesh's bounding-volume tree: a leaf (i >= 0) holds n triangles from i; an
// inner node (i < 0) is followed by its subtree of -i - 1 nodes.
struct HeightMeshBVNode
{
    Vector3f min;
    Vector3f max;
    int32_t i = 0;
    int32_t n = 0;

    static const uint64_t kMinimumStreamSize = 32;
    static const char* GetTypeString() { return "HeightMeshBVNode"; }
    template <typename TransferFunction>
    void Transfer(TransferFunction& transfer);
};

struct HeightMeshData
{
    dynamic_array<Vector3f> m_Vertices;
    dynamic_array<int32_t> m_Indices; // three per triangle
    dynamic_array<HeightMeshBVNode> m_Nodes;
    AABB m_Bounds;

    HeightMeshData() : m_Vertices(kMemDynamicArray), m_Indices(kMemDynamicArray), m_Nodes(kMemDynamicArray),
                       m_Bounds(Vector3f(0, 0, 0), Vector3f(0, 0, 0)) {}
    static const uint64_t kMinimumStreamSize = 36;
    static const char* GetTypeString() { return "HeightMeshData"; }
    template <typename TransferFunction>
    void Transfer(TransferFunction& transfer);
};

struct AutoOffMeshLinkData
{
    Vector3f m_Start;
    Vector3f m_End;
    float m_Radius = 0.0f;
    uint16_t m_LinkType = 0;
    uint8_t m_Area = 0;
    uint8_t m_LinkDirection = 0; // non-zero: both ways

    static const uint64_t kMinimumStreamSize = 32;
    static const char* GetTypeString() { return "AutoOffMeshLinkData"; }
    template <typename TransferFunction>
    void Transfer(TransferFunction& transfer);
};

// What CleanupBeforeDestroy asks of the navigation manager and the build manager (filled by
// them; null: nothing shows the data).
struct NavMeshDataDestroyHooks
{
    void (*unloadSurfacesOf)(NavMeshData& data) = nullptr;
    void (*removeInstancesOf)(NavMeshData& data) = nullptr;
    void (*cancelBuildOperationsFor)(NavMeshData& data) = nullptr;
};
NavMeshDataDestroyHooks& GetNavMeshDataDestroyHooks();

class NavMeshData : public NamedObject
{
public:
    explicit NavMeshData(MemLabelId label);
    ~NavMeshData() override;

    void CleanupBeforeDestroy() override;
    void PostLoad(int) override {}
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

    // Drops the tiles at removeIndices, keeps the rest in order at the front, appends newTiles
    // (emptied) and reports their positions. Tiles with no bytes are dropped too. False, with
    // nothing changed, when an index is outside the tile list.
    bool UpdateTiles(const dynamic_array<int32_t>& removeIndices, dynamic_array<NavMeshTileData>& newTiles,
                     dynamic_array<int32_t>& addedIndices);

    static void RegisterClassImplementation();

    dynamic_array<NavMeshTileData> m_NavMeshTiles;
    NavMeshBuildSettings m_NavMeshBuildSettings;
    dynamic_array<HeightmapData> m_Heightmaps;
    dynamic_array<HeightMeshData> m_HeightMeshes;
    dynamic_array<AutoOffMeshLinkData> m_OffMeshLinks;
    AABB m_SourceBounds;
    Quaternionf m_Rotation;
    Vector3f m_Position;
    int32_t m_AgentTypeID;
};

// A tile blob read from the other byte order, converted in place (header first, then arrays);
// each step that fails is logged and reading goes on.
void ConvertNavMeshTileFromOtherByteOrder(dynamic_array<uint8_t>& data, int32_t contextInstanceID);
