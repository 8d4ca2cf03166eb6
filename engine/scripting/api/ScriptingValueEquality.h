#pragma once
// Exact component equality of the scripting API's vector and colour values, as their Equals:
// what the core library's generic list compares with (List<T>.IndexOf, Contains). Included by
// the code that instantiates lists of these values (the UI vertex streams, the particle custom
// data lists); nothing else in the engine compares them with ==.
#include "engine/scripting/api/Color32.h"
#include "engine/scripting/api/Vector2.h"
#include "engine/scripting/api/Vector3.h"
#include "engine/scripting/api/Vector4.h"

namespace QuarnEngine
{
inline bool operator==(const Vector2& a, const Vector2& b)
{
    return a.x == b.x && a.y == b.y;
}
inline bool operator==(const Vector3& a, const Vector3& b)
{
    return a.x == b.x && a.y == b.y && a.z == b.z;
}
inline bool operator==(const Vector4& a, const Vector4& b)
{
    return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w;
}
inline bool operator==(const Color32& a, const Color32& b)
{
    return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a;
}
} // namespace QuarnEngine
