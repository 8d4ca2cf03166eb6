#pragma once
// QuarnEngine.UIVertex: the UI vertex record, with the tangent last in memory.
#include "engine/scripting/api/Color32.h"
#include "engine/scripting/api/Vector2.h"
#include "engine/scripting/api/Vector3.h"
#include "engine/scripting/api/Vector4.h"

namespace QuarnEngine
{
struct UIVertex
{
    Vector3 position;
    Vector3 normal;
    Color32 color;
    Vector2 uv0;
    Vector2 uv1;
    Vector2 uv2;
    Vector2 uv3;
    Vector4 tangent;

    static Color32 DefaultColor();
    static Vector4 DefaultTangent();
    static UIVertex Default();
};

// Value equality as the runtime's default for a struct without references: the bytes (the
// record has no padding).
inline bool operator==(const UIVertex& a, const UIVertex& b)
{
    return __builtin_memcmp(&a, &b, sizeof(UIVertex)) == 0;
}

void RegisterUIVertex(managed::Image& image);
} // namespace QuarnEngine
