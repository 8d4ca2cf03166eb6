#include "engine/scripting/api/UIVertex.h"
#include <cstddef>
#include "engine/scripting/api/ScriptingApiSupport.h"
#include "platform/managed/ClassBuilder.h"

namespace QuarnEngine
{
static_assert(sizeof(UIVertex) == 76, "UIVertex is 76 bytes");
static_assert(offsetof(UIVertex, color) == 24 && offsetof(UIVertex, uv0) == 28 && offsetof(UIVertex, uv3) == 52,
              "UIVertex keeps the colour after the normal and the texture coordinates in order");
static_assert(offsetof(UIVertex, tangent) == 60, "the tangent comes last");

Color32 UIVertex::DefaultColor() { return Color32(255, 255, 255, 255); }
Vector4 UIVertex::DefaultTangent() { return Vector4(1, 0, 0, -1); }

UIVertex UIVertex::Default()
{
    UIVertex v;
    v.position = Vector3(0, 0, 0);
    v.normal = Vector3(0, 0, -1);
    v.color = DefaultColor();
    v.uv0 = v.uv1 = v.uv2 = v.uv3 = Vector2(0, 0);
    v.tangent = DefaultTangent();
    return v;
}

void RegisterUIVertex(managed::Image& image)
{
    managed::ClassBuilder<UIVertex>(image, "QuarnEngine", "UIVertex")
        .Field("position", &UIVertex::position)
        .Field("normal", &UIVertex::normal)
        .Field("color", &UIVertex::color)
        .Field("uv0", &UIVertex::uv0)
        .Field("uv1", &UIVertex::uv1)
        .Field("uv2", &UIVertex::uv2)
        .Field("uv3", &UIVertex::uv3)
        .Field("tangent", &UIVertex::tangent)
        ;
    static Color32 defaultColor = UIVertex::DefaultColor();
    static Vector4 defaultTangent = UIVertex::DefaultTangent();
    static UIVertex defaultVertex = UIVertex::Default();
    managed::Class* c = managed::ClassOf<UIVertex>();
    AddStaticField(c, "DefaultColor", &defaultColor);
    AddStaticField(c, "DefaultTangent", &defaultTangent);
    AddStaticField(c, "Default", &defaultVertex);
}
} // namespace QuarnEngine
