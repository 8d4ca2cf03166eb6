#pragma once
// Outlines of a sprite's shape (closed point lists), used by 2D physics when a sprite stores no
// physics shape: traced from the alpha of a texture rectangle, or the boundary of a triangle mesh.
#include <cstdint>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/geometry/Polygon2D.h"
#include "engine/core/math/Rectf.h"
#include "engine/core/math/Vector2f.h"

class Sprite;

// The message logged when the texture's pixels cannot be read.
extern const char* const kSpriteOutlineUnreadableMessage;

// Traces the texture's alpha inside `rect` (pixels) into outlines in pixels around the rectangle's
// centre shifted by `offset`. Nothing is produced without the texture, for a rectangle outside
// it, or when its pixels cannot be read (logged). `outlines` is replaced.
void GenerateOutlineFromTexture(int32_t textureInstanceID, const Rectf& rect, const Vector2f& offset,
                                int alphaThreshold, int holeDetection, int extrude, float pixelsPerUnit, float detail,
                                Polygon2DPathList& outlines);

// The boundary of a triangle list (edges used by one triangle only), chained into one point list
// of the positions (two floats at each `stride` bytes) of the edges' first vertices. An index at
// or past `vertexCount` gives an empty outline.
void GenerateOutlineFromMesh(const uint16_t* indices, uint32_t indexCount, const uint8_t* positions, uint32_t stride,
                             uint32_t vertexCount, Polygon2DPath& outline);

// The sprite seen by Polygon2D::GenerateFromSprite.
class SpriteShapeAdapter : public SpriteShapeSource
{
public:
    explicit SpriteShapeAdapter(const Sprite& sprite) : m_Sprite(sprite) {}
    const Polygon2DPathList& GetPhysicsShape() const override;
    void GenerateOutline(int alphaTolerance, int holeDetection, int extrusion, float detail,
                         Polygon2DPathList& outPaths) const override;

private:
    const Sprite& m_Sprite;
};
