#pragma once
// The height field a terrain data owns: a square grid of signed 16-bit samples (0 = bottom,
// 32766 = top) with, for every 16 x 16-cell patch of every level of detail, the largest error of
// drawing it coarsely and its lowest and highest height. Level selection and culling read those
// tables; patch vertices, interpolated heights/normals and the physics height field come from here.
// Not thread-safe: the owner changes heights on the main thread.
#include <cstddef>
#include <cstdint>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/geometry/AABB.h"
#include "engine/core/math/Vector3f.h"

class Heightmap;

// The neighbour links of one terrain's renderer (filled by the quadtree renderer): the renderers of
// the terrains on the +z, +x, -z and -x sides. A neighbour whose terrain data is gone answers null.
class TerrainNeighbourLinks
{
public:
    enum Side
    {
        kPlusZ = 0,
        kPlusX = 1,
        kMinusZ = 2,
        kMinusX = 3
    };
    virtual ~TerrainNeighbourLinks() {}
    virtual TerrainNeighbourLinks* GetNeighbour(Side side) const = 0;
    // The heightmap of this renderer's terrain, or null when its terrain data cannot be resolved.
    virtual const Heightmap* GetHeightmap() const = 0;
};

// A user of the physics shape (the terrain collider): told after every rebuild, also when no
// shape could be made.
class HeightmapShapeUser
{
public:
    virtual ~HeightmapShapeUser() {}
    virtual void OnHeightmapShapeRebuilt(Heightmap& heightmap) = 0;
};

class Heightmap
{
public:
    // 11 levels give 32769 samples per side, the most a terrain may have.
    static constexpr int kMaxLevels = 11;
    static constexpr int kPatchSize = 16;
    static constexpr float kMaxHeight = 32766.0f;

    Heightmap();
    ~Heightmap();
    Heightmap(const Heightmap&) = delete;
    Heightmap& operator=(const Heightmap&) = delete;

    // The most levels a heightmap may have (kMaxLevels); tests may lower it. Levels above it are
    // clamped like any out of range.
    static void SetLevelLimit(int levels);
    static int GetLevelLimit();

    // Makes the grid (16 << levels) + 1 square and the tables the right size (levels out of
    // 0..kMaxLevels are clamped with an error naming the owner).
    void EnsureResolution();
    void RefreshPatches(int x, int z, int width, int depth);
    float ComputePatchError(int px, int pz, int level) const;
    void UpdatePatchMinMax(int px, int pz, int level);
    float PatchHeightError(int px, int pz, int level) const;
    Vector3f GetSize() const;
    AABB PatchBounds(int px, int pz, int level) const;

    // 289 vertices, x outer and z inner; a null stream pointer is skipped.
    void WritePatchVertices(void* positions, size_t positionStride, void* normals, size_t normalStride, void* uvs,
                            size_t uvStride, int px, int pz, int level, const TerrainNeighbourLinks* renderer) const;
    void WritePatchPositions(void* positions, size_t positionStride, int px, int pz, int level) const;
    float HeightAcrossNeighbours(int x, int z, const TerrainNeighbourLinks* renderer) const;
    Vector3f NormalAcrossNeighbours(int x, int z, const TerrainNeighbourLinks* renderer) const;
    // u, v in 0..1 over the grid; off it (or not finite) the nearest border answers. Without a
    // grid (levels not yet brought to one) the ground is flat: height 0, normal up.
    float InterpolateHeight(float u, float v) const;
    Vector3f InterpolateNormal(float u, float v) const;
    // The samples fill the grid its width and height name.
    bool HasGrid() const;

    // Rebuilds the physics module's height field (none without a physics module) and tells every
    // shape user in registration order.
    void RebuildPhysicsHeightField();
    void AddShapeUser(HeightmapShapeUser* user);
    void RemoveShapeUser(HeightmapShapeUser* user);
    void* GetPhysicsShape() const { return m_PhysicsShape; }

    // The levels (0..level limit) whose grid holds exactly `count` samples, or -1 when none does.
    static int LevelsHeldBySampleCount(size_t count);
    // The most levels (0..level limit) whose grid holds no more than `count` samples; 0 when even
    // level 0's grid is larger.
    static int LevelsFittingSampleCount(size_t count);
    // Patches over all levels: 1 + sum of 4^k for k = 1..levels.
    static size_t PatchCountForLevels(int levels);
    // Table index of patch (px, pz) of a level.
    size_t PatchIndex(int px, int pz, int level) const;
    int PatchesPerSide(int level) const { return 1 << (m_Levels - level); }

    int16_t GetSample(int x, int z) const { return m_Heights[static_cast<size_t>(x) * m_Height + z]; }
    void SetSample(int x, int z, int16_t h) { m_Heights[static_cast<size_t>(x) * m_Height + z] = h; }

    // The owner's instance id: the object of log entries.
    int32_t m_OwnerInstanceID = 0;

    dynamic_array<int16_t> m_Heights;
    dynamic_array<float> m_PrecomputedError;
    dynamic_array<float> m_MinMaxPatchHeights;
    int32_t m_Width = 0;
    int32_t m_Height = 0;
    int32_t m_Levels = 0;
    float m_Thickness = 1.0f;
    Vector3f m_Scale{1.0f, 1.0f, 1.0f};
    // Set by a read of older data: the tables are recomputed once the heightmap is consistent.
    bool m_NeedsPatchRefresh = false;

    template <class TransferFunction>
    void Transfer(TransferFunction& transfer);
    static const char* GetTypeString() { return "Heightmap"; }

private:
    float SampleHeight(int x, int z) const;
    Vector3f SobelNormal(int x, int z) const;
    void ReleasePhysicsShape();

    dynamic_array<HeightmapShapeUser*> m_ShapeUsers;
    void* m_PhysicsShape = nullptr;
};
