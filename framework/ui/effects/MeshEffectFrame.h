#pragma once
// What the framework's mesh effects share: the one-slot vertex list cache, the list-based mesh
// hook (take the graphic's triangle stream, transform it, hand it back), the two ways of
// measuring the area an effect spans, the colour copies beneath a graphic and the colour blend.
// Main thread only.
#include <cstdint>
#include "engine/scripting/api/Color.h"
#include "engine/scripting/api/Color32.h"
#include "engine/scripting/api/UIVertex.h"
#include "engine/scripting/api/Vector2.h"
#include "engine/ui/effects/MeshEffects.h"
#include "platform/managed/List.h"

namespace QuarnEngine
{
class RectTransform;
}
namespace UICore
{
class Text;
}

namespace VelmoraRuntime
{
typedef managed::List<QuarnEngine::UIVertex> UIVertexList;

// One cached list: Get hands it out (or a new one), Release keeps it only while the slot is
// empty. Neither clears the list.
struct VertexListCache
{
    static managed::Ref<UIVertexList> Get();
    static void Release(UIVertexList* list);
    // Whether the slot holds a list (for tests).
    static bool HasCached();
};

// A list borrowed from the cache for a scope; it goes back also when a managed exception
// leaves the scope.
struct BorrowedVertexList
{
    managed::Ref<UIVertexList> list = VertexListCache::Get();
    BorrowedVertexList() = default;
    BorrowedVertexList(const BorrowedVertexList&) = delete;
    BorrowedVertexList& operator=(const BorrowedVertexList&) = delete;
    ~BorrowedVertexList() { VertexListCache::Release(list.Get()); }
};

// The extent an effect works over: top-left (x minimum, y maximum) and bottom-right.
struct EffectBounds
{
    float xMin = 0, yMax = 0, xMax = 0, yMin = 0;
    float Width() const { return xMax - xMin; }
    float Height() const { return yMax - yMin; }
    static EffectBounds FromRect(QuarnEngine::RectTransform* rect);
    // Over every position of the list; z ignored. An empty list gives zeros.
    static EffectBounds FromVertices(const UIVertexList* list);
};

// Stream positions that select corners: text quads run top-left, top-right, bottom-right,
// bottom-right, bottom-left, top-left; simple images bottom-left, top-left, top-right,
// top-right, bottom-right, bottom-left.
struct QuadCorners
{
    static bool TextLeft(int32_t p) { return p == 0 || p == 4 || p == 5; }
    static bool TextTop(int32_t p) { return p == 0 || p == 1 || p == 5; }
    static bool ImageLeft(int32_t p) { return p == 0 || p == 1 || p == 5; }
    static bool ImageTop(int32_t p) { return p == 1 || p == 2 || p == 3; }
};

// Colour copies beneath a graphic: UICore::AppendTintedCopies (engine/ui/effects/MeshEffects.h).
// Blend mode 1 adds, 2 multiplies, anything else takes the effect colour; packed clamped.
QuarnEngine::Color32 BlendEffectColour(QuarnEngine::Color32 vertex, const QuarnEngine::Color& effect, int32_t mode);

// The frame of the list-based effects: inactive effects and empty graphics are left alone; the
// borrowed list goes back to the cache in every case, also when the transformation throws.
class ListMeshEffect : public UICore::BaseMeshEffect
{
    MANAGED_OBJECT(ListMeshEffect)
public:
    using UICore::BaseMeshEffect::ModifyMesh;
    void ModifyMesh(UICore::VertexHelper* helper) override;

    // The first text component on the object, or null.
    managed::Ref<UICore::Text> FindText();
    managed::Ref<QuarnEngine::RectTransform> FindRectTransform();

protected:
    // False leaves the helper untouched.
    virtual bool Preconditions() { return true; }
    // Edits `list` and returns it, returns another list, or null for "leave the mesh as it is".
    virtual managed::Ref<UIVertexList> Transform(UIVertexList* list) = 0;

    // The setter rule: an unchanged value does nothing, a change is stored and marks the vertices.
    template <typename T>
    void Change(T& field, const T& value)
    {
        if (SameValue(field, value))
            return;
        field = value;
        MarkGraphicVertices();
    }
    static bool SameValue(float a, float b) { return a == b; }
    static bool SameValue(int32_t a, int32_t b) { return a == b; }
    static bool SameValue(bool a, bool b) { return a == b; }
    static bool SameValue(const QuarnEngine::Color& a, const QuarnEngine::Color& b)
    {
        return QuarnEngine::Color::Equal(a, b);
    }
    static bool SameValue(const QuarnEngine::Vector2& a, const QuarnEngine::Vector2& b)
    {
        return QuarnEngine::Vector2::Equal(a, b);
    }
    friend struct MeshEffectAccess;
};

} // namespace VelmoraRuntime
