#pragma once
// Status words, polygon references and the records of the tile blob format (little-endian,
// magic 'V','A','N','D', version 16): one 72-byte header, then vertices, polygons, detail
// meshes, detail vertices, detail triangles and the bounding-volume tree, without padding.
#include <cstdint>
#include "engine/core/math/Quaternionf.h"
#include "engine/core/math/Vector3f.h"

typedef uint32_t NavStatus;
typedef uint64_t PolygonRef;

enum : NavStatus
{
    kNavSuccess = 0x40000000u,
    kNavFailure = 0x80000000u,
    kNavInProgress = 0x20000000u,
    kNavWrongMagic = 0x1u,
    kNavWrongVersion = 0x2u,
    kNavOutOfMemory = 0x4u,
    kNavInvalidParam = 0x8u,
    kNavBufferTooSmall = 0x10u,
    kNavOutOfNodes = 0x20u,
    kNavPartialResult = 0x40u,
};

inline bool NavStatusFailed(NavStatus status) { return int32_t(status) < 0; }
inline bool NavStatusSucceeded(NavStatus status) { return (status & kNavSuccess) != 0; }

const uint32_t kNavMeshMagic = 0x444E4156u; // 'V','A','N','D' in memory order
const uint32_t kNavMeshMagicSwapped = 0x56414E44u;
const int32_t kNavMeshVersion = 16;
const int kNavMeshMaxVertsPerPoly = 6;
const uint16_t kNavMeshExternalLink = 0x8000;
const uint8_t kNavMeshLinkInternal = 0xFF;
const uint32_t kNavMeshConnectionTileIndex = 0xFFFFFFFu;
const uint32_t kNavMeshMaxConnections = 65536;
const uint32_t kNavMeshTileFreesData = 1;
const int kNavMeshHeaderSize = 72;

// Reference fields: polygon index 0-15, kind 16-19, tile index 20-47, salt 48-63.
inline uint32_t DecodePolyIndex(PolygonRef ref) { return uint32_t(ref & 0xFFFF); }
inline uint32_t DecodeTileIndex(PolygonRef ref) { return uint32_t((ref >> 20) & 0xFFFFFFF); }
inline uint32_t DecodeSalt(PolygonRef ref) { return uint32_t(ref >> 48); }
inline bool IsConnectionRef(PolygonRef ref) { return (ref & 0xF0000) == 0x10000; }
inline PolygonRef EncodeTileBaseRef(uint32_t tileIndex, uint32_t salt)
{
    return (PolygonRef(tileIndex & 0xFFFFFFF) << 20) | (PolygonRef(salt & 0xFFFF) << 48);
}
inline PolygonRef EncodeConnectionRef(uint32_t slot, uint32_t salt)
{
    return (PolygonRef(salt & 0xFFFF) << 48) | (PolygonRef(kNavMeshConnectionTileIndex) << 20) | (PolygonRef(1) << 16) |
           PolygonRef(slot & 0xFFFF);
}
// Salts are 16 bits and never 0.
inline uint32_t NextSalt(uint32_t salt)
{
    const uint32_t next = (salt + 1) & 0xFFFF;
    return next == 0 ? 1 : next;
}

struct NavMeshTileHeader
{
    uint32_t magic;
    int32_t version;
    int32_t x;
    int32_t y;
    int32_t agentTypeID;
    int32_t polyCount;
    int32_t vertCount;
    int32_t detailMeshCount;
    int32_t detailVertCount;
    int32_t detailTriCount;
    int32_t bvNodeCount;
    float bmin[3];
    float bmax[3];
    float bvQuantFactor;
};
static_assert(sizeof(NavMeshTileHeader) == 72, "tile header layout");

// Edge neighbour codes: 0 solid, 1..0x7FFF internal polygon code - 1, 0x8000 | side a portal
// (side 0 = x + 1, 2 = y + 1, 4 = x - 1, 6 = y - 1).
struct TilePolygon
{
    uint16_t verts[kNavMeshMaxVertsPerPoly];
    uint16_t neis[kNavMeshMaxVertsPerPoly];
    uint32_t flags;
    uint8_t vertCount;
    uint8_t area;
    uint8_t unused[2];
};
static_assert(sizeof(TilePolygon) == 32, "tile polygon layout");

struct PolygonDetail
{
    uint32_t vertBase;
    uint32_t triBase;
    uint16_t vertCount;
    uint16_t triCount;
};
static_assert(sizeof(PolygonDetail) == 12, "polygon detail layout");

// index >= 0: leaf naming a polygon; < 0: inner node whose subtree spans -index nodes.
struct TileBVNode
{
    uint16_t bmin[3];
    uint16_t bmax[3];
    int32_t index;
};
static_assert(sizeof(TileBVNode) == 16, "tree node layout");

// The byte size a header's counts call for (64-bit, so no count overflows it); -1 for a
// negative count.
int64_t NavMeshTileDataSize(const NavMeshTileHeader& header);

struct NavMeshTile
{
    int32_t surfaceID;
    uint32_t salt;
    NavMeshTileHeader* header;
    int32_t* firstLink;
    TilePolygon* polys;
    Vector3f* verts;
    PolygonDetail* detailMeshes;
    Vector3f* detailVerts;
    uint16_t* detailTris; // four words per triangle: a, b, c, edge flags
    TileBVNode* bvTree;
    unsigned char* data;
    int32_t dataSize;
    uint32_t flags;
    int32_t nextFree;
    Quaternionf rotation;
    Vector3f position;
    uint32_t transformed;
};

struct PolygonLink
{
    PolygonRef ref;
    int32_t next;
    uint8_t edge;
    uint8_t side;
    uint8_t bmin;
    uint8_t bmax;
};

struct OffMeshEndpoint
{
    Vector3f pos;
    Vector3f segStart;
    Vector3f segEnd;
    PolygonRef ref;
};

struct OffMeshConnectionRecord
{
    int32_t agentTypeID;
    Vector3f bmin;
    Vector3f bmax;
    OffMeshEndpoint endPoints[2];
    Vector3f axis;
    Vector3f up;
    Vector3f normal;
    float width;
    float costModifier;
    uint8_t bidirectional;
    // 1 while the slot is on the active list: a never-used free slot also has salt 1.
    uint8_t active;
    uint32_t flags;
    uint8_t area;
    uint16_t linkType;
    int32_t userID;
    int32_t firstLink;
    uint32_t salt;
    int32_t next;
};

struct OffMeshConnectionDesc
{
    Vector3f start;
    Vector3f end;
    Vector3f up;
    float width;
    float costModifier;
    int32_t bidirectional;
    uint32_t flags;
    uint8_t area;
    uint16_t linkType;
    int32_t userID;
    int32_t agentTypeID;
};

// Receives the polygons a box collection finds, 1 to 32 at a time.
class NavMeshProcessCallback
{
public:
    virtual ~NavMeshProcessCallback() {}
    virtual void process(const NavMeshTile& tile, const PolygonRef* refs, const TilePolygon* const* polys, int count) = 0;
};
