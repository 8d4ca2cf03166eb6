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

void RegisterUIVertex(managed::Image& image);
} // namespace QuarnEngine
