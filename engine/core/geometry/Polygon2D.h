#pragma once
// A set of closed 2D paths under one memory label (collider shapes, sprite outlines).
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/math/Vector2f.h"
#include "engine/core/memory/MemoryLabels.h"

typedef dynamic_array<Vector2f> Polygon2DPath;
typedef dynamic_array<Polygon2DPath> Polygon2DPathList;

// What Polygon2D needs of a sprite: its physics shape and its generated outline.
class SpriteShapeSource
{
public:
    virtual ~SpriteShapeSource() {}
    // The sprite's physics shape paths; may be empty.
    virtual const Polygon2DPathList& GetPhysicsShape() const = 0;
    // The outline in sprite units; extrusion < 0 means the sprite's own.
    virtual void GenerateOutline(int alphaTolerance, int holeDetection, int extrusion, float detail,
                                 Polygon2DPathList& outPaths) const = 0;
};

class Polygon2D
{
public:
    explicit Polygon2D(MemLabelId label = kMemPhysics2D);

    int GetPathCount() const { return static_cast<int>(m_Paths.size()); }
    const Polygon2DPath& GetPath(int index) const { return m_Paths[index]; }
    MemLabelId GetMemoryLabel() const { return m_Label; }
    const Polygon2DPathList& GetPaths() const { return m_Paths; }

    void SetPathCount(int count);
    void SetPath(int index, const Polygon2DPath& points);
    void GenerateFromSprite(const SpriteShapeSource& sprite, const Vector2f& offset, int alphaTolerance,
                            int holeDetection, float detail);
    void CreateRegularPolygon(int sideCount, const Vector2f& radii, const Vector2f& center);
    void SetDefaultSquare();
    void ZeroNonFinitePoints();

private:
    void SetPathPoints(Polygon2DPath& path, const Vector2f* points, size_t count);

    Polygon2DPathList m_Paths;
    MemLabelId m_Label;
};
