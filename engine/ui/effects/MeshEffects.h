#pragma once
// Mesh effects: BaseMeshEffect ties an IMeshModifier component to the graphic on its object;
// Shadow adds one offset, tinted copy of the geometry behind it, Outline four, PositionAsUV1
// copies vertex positions into the second texture coordinate. They run inside the graphic's
// rebuild, in component order. Main thread only.
#include <cstdint>
#include "engine/scripting/api/Color.h"
#include "engine/scripting/api/Color32.h"
#include "engine/scripting/api/UIVertex.h"
#include "engine/scripting/api/Vector2.h"
#include "engine/ui/core/Graphic.h"
#include "platform/managed/List.h"

namespace managed
{
class Image;
}

namespace UICore
{
// Appends an unchanged copy of each entry of [start, end) and turns the entry into a copy moved by
// (x, y) in `color`; with `useGraphicAlpha` its alpha is the colour's times the vertex's / 255.
void AppendTintedCopies(managed::List<QuarnEngine::UIVertex>* verts, int32_t start, int32_t end, float x, float y,
                        QuarnEngine::Color32 color, bool useGraphicAlpha);

class BaseMeshEffect : public UIComponentBase, public IMeshModifier
{
    MANAGED_OBJECT(BaseMeshEffect)
public:
    managed::Ref<Graphic> GetGraphic();
    void OnEnable() override;
    void OnDisable() override;
    void OnDidApplyAnimationProperties() override;
    // Through a builder made from the mesh; the builder is released also when the work fails.
    // Final: a legacy rebuild relies on it being only that (see EditsMeshThroughHelper).
    void ModifyMesh(QuarnEngine::Mesh* mesh) final;
    void ModifyMesh(VertexHelper* helper) override = 0;
    bool EditsMeshThroughHelper() const final { return true; }

    managed::Ref<Graphic> m_Graphic;

protected:
    void MarkGraphicVertices();
};

class Shadow : public BaseMeshEffect
{
    MANAGED_OBJECT(Shadow)
public:
    QuarnEngine::Color GetEffectColor() const { return m_EffectColor; }
    void SetEffectColor(const QuarnEngine::Color& value);
    QuarnEngine::Vector2 GetEffectDistance() const { return m_EffectDistance; }
    void SetEffectDistance(QuarnEngine::Vector2 value);
    bool GetUseGraphicAlpha() const { return m_UseGraphicAlpha; }
    void SetUseGraphicAlpha(bool value);
    void AppendShadowCopies(managed::List<QuarnEngine::UIVertex>* verts, QuarnEngine::Color32 color, int32_t start,
                            int32_t end, float x, float y);
    void ApplyShadow(managed::List<QuarnEngine::UIVertex>* verts, QuarnEngine::Color32 color, int32_t start,
                     int32_t end, float x, float y)
    {
        AppendShadowCopies(verts, color, start, end, x, y);
    }
    using BaseMeshEffect::ModifyMesh;
    void ModifyMesh(VertexHelper* helper) override;

    QuarnEngine::Color m_EffectColor = QuarnEngine::Color(0, 0, 0, 0.5f);
    QuarnEngine::Vector2 m_EffectDistance = QuarnEngine::Vector2(1, -1);
    bool m_UseGraphicAlpha = true;
};

class Outline : public Shadow
{
    MANAGED_OBJECT(Outline)
public:
    using BaseMeshEffect::ModifyMesh;
    void ModifyMesh(VertexHelper* helper) override;
};

class PositionAsUV1 : public BaseMeshEffect
{
    MANAGED_OBJECT(PositionAsUV1)
public:
    using BaseMeshEffect::ModifyMesh;
    void ModifyMesh(VertexHelper* helper) override;
};

void RegisterMeshEffectClasses(managed::Image& image);
} // namespace UICore
