#pragma once
// How a sprite renderer draws its sprite: what "OnSpriteTilingPropertyChange" carries from the
// sprite renderer and what the 2D box and polygon colliders keep to follow sliced and tiled
// sprites. Border (left, bottom, right, top) and sizes in units, pivot normalised, draw mode 0
// simple / 1 sliced / 2 tiled. Without a sprite every field but drawMode is zero.
#include <cmath>
#include <cstdint>
#include "engine/core/math/Vector2f.h"
#include "engine/core/math/Vector4f.h"

struct SpriteTilingProperty
{
    Vector4f border = Vector4f(0, 0, 0, 0);
    Vector2f pivot = Vector2f(0, 0);
    Vector2f oldSize = Vector2f(0, 0); // the sprite's own size
    Vector2f newSize = Vector2f(0, 0); // the drawn size
    int32_t drawMode = 0;
    bool adaptiveTiling = false;
    float adaptiveTilingThreshold = 0.0f;

    // Every field but the threshold bit-for-bit equal, the thresholds within 1e-6.
    bool Equals(const SpriteTilingProperty& o) const
    {
        return border.x == o.border.x && border.y == o.border.y && border.z == o.border.z && border.w == o.border.w &&
               pivot.x == o.pivot.x && pivot.y == o.pivot.y && oldSize.x == o.oldSize.x && oldSize.y == o.oldSize.y &&
               newSize.x == o.newSize.x && newSize.y == o.newSize.y && drawMode == o.drawMode &&
               adaptiveTiling == o.adaptiveTiling &&
               std::fabs(adaptiveTilingThreshold - o.adaptiveTilingThreshold) <= 1e-6f;
    }

    // The stored form (defined where it is transferred: the 2D colliders).
    static const char* GetTypeString() { return "SpriteTilingProperty"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer);
};
// The sprite module's name for the same record.
typedef SpriteTilingProperty SpriteTilingInfo;
