#pragma once
// The mesh-tree instances of a terrain split by halving planes into leaves of at most a given
// number of trees (trees at one position stay together), so the trees near a camera are found
// quickly and whole far leaves are drawn as one pre-built billboard mesh. And the billboard quads
// of a list of trees. Main thread only.
#include <cstdint>
#include <memory>
#include <vector>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/math/Rectf.h"
#include "engine/core/math/Vector3f.h"

class Mesh;
struct TreeDatabase;

struct TreeSpatialNode
{
    TreeDatabase* database = nullptr;
    dynamic_array<int32_t> instances{kMemTerrain}; // a leaf's trees; empty in an inner node
    Vector3f boundsMin{0.0f, 0.0f, 0.0f};
    Vector3f boundsMax{0.0f, 0.0f, 0.0f};
    Mesh* billboardMesh = nullptr; // owned by the tree renderer while the leaf is drawn whole
    int8_t currentBucket = 0;
    int8_t wantedBucket = 0;
    int32_t listedState = 0; // 1 listed this frame, -1 listed last frame only, 0 not listed
    Vector3f splitNormal{0.0f, 0.0f, 0.0f};
    float splitDistance = 0.0f;
    std::unique_ptr<TreeSpatialNode> left;
    std::unique_ptr<TreeSpatialNode> right;

    bool IsLeaf() const { return left == nullptr && right == nullptr; }
    // Sets the node's bounds and, past `leafSize` trees, splits it across the wider horizontal
    // extent of the trees' positions.
    static void Split(TreeSpatialNode& node, const Vector3f& terrainPosition, const Vector3f& terrainSize,
                      size_t leafSize);
};

// The instances whose prototype is a mesh tree, split; null when there are none.
std::unique_ptr<TreeSpatialNode> BuildTreeSpatialTree(TreeDatabase& database, const Vector3f& terrainPosition,
                                                      const Vector3f& terrainSize, size_t leafSize);

// The world position of a tree instance on its terrain.
Vector3f TreeWorldPosition(const Vector3f& normalisedPosition, const Vector3f& terrainPosition,
                           const Vector3f& terrainSize);

// The view direction of each of the nine buckets around a leaf (4: the camera is over the leaf).
extern const Vector3f kTreeViewDirections[9];
// The bucket of a camera at (x, z) around a leaf's x/z rectangle.
int TreeViewBucket(float cameraX, float cameraZ, const Vector3f& boundsMin, const Vector3f& boundsMax);

// An 8-bit colour channel product taken to linear space (sRGB decoding; above 1 by a power of 2.2).
float TreeGammaToLinear(float v);

// Meshes index their vertices with 16 bits (at most 65535 vertices) and a billboard takes four:
// past this many trees the indices would wrap and draw wrong triangles, so a mesh holds at most
// this many (callers draw the rest in further meshes).
constexpr size_t kMaxBillboardTreesPerMesh = 65535 / 4;

// Writes four billboard vertices per tree of `list` (position, colour, atlas and corner
// coordinates), at most kMaxBillboardTreesPerMesh, with the mesh bounds; `writeIndices` also
// writes two triangles per tree as sub-mesh 0. Returns the number of trees written.
size_t WriteTreeBillboardQuads(Mesh& mesh, const TreeDatabase& database, const std::vector<Rectf>& slots,
                               const Vector3f& terrainPosition, const Vector3f& terrainSize, const int32_t* list,
                               size_t count, bool writeIndices, int colorSpace);
// The two triangles per tree (quad `order[k]`) in the given order as sub-mesh 0.
void SetTreeBillboardIndices(Mesh& mesh, const int32_t* order, size_t count);
