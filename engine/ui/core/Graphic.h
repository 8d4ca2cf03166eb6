#pragma once
// Graphic: the base of every component that draws on a canvas. It keeps the colour, material
// override and raycast flag, two dirty flags and the links to its rect, canvas renderer and
// canvas; when dirty it queues itself with the rebuild registry and, in the render phase, builds
// its mesh (OnPopulateMesh, then the mesh modifiers on its object) into the shared work mesh and
// hands mesh, material and texture to its canvas renderer. CanvasGraphicTable maps each canvas
// to the graphics drawn under it. Main thread only.
#include <cstdint>
#include <unordered_map>
#include <vector>
#include "engine/scripting/api/Color.h"
#include "engine/scripting/api/Rect.h"
#include "engine/scripting/api/Vector2.h"
#include "engine/ui/core/CanvasRebuildRegistry.h"
#include "engine/ui/core/Tweens.h"
#include "engine/ui/core/UIComponentBase.h"

namespace managed
{
class Delegate;
class Image;
} // namespace managed
namespace QuarnEngine
{
class Camera;
class Canvas;
class CanvasRenderer;
class Material;
class Mesh;
class RectTransform;
class Texture;
} // namespace QuarnEngine

namespace UICore
{
class VertexHelper;

// Replaces the material a graphic renders with (masks and clippable graphics).
class IMaterialAdjuster
{
public:
    virtual managed::Ref<QuarnEngine::Material> AdjustMaterial(QuarnEngine::Material* material) = 0;

protected:
    ~IMaterialAdjuster() = default;
};

// Vetoes UI hits at a screen point (false: not accepted).
class IRaycastFilter
{
public:
    virtual bool IsRaycastAccepted(const QuarnEngine::Vector2& screenPoint, QuarnEngine::Camera* eventCamera) = 0;

protected:
    ~IRaycastFilter() = default;
};

// Edits a graphic's mesh after it was populated (the mesh effects).
class IMeshModifier
{
public:
    virtual void ModifyMesh(QuarnEngine::Mesh* mesh) = 0;
    virtual void ModifyMesh(VertexHelper* helper) = 0;
    // True when ModifyMesh(Mesh*) is exactly: read the mesh into a new helper, ModifyMesh(helper),
    // fill the mesh from it. A legacy rebuild then hands such a modifier a helper holding what the
    // mesh would read back and fills the mesh once, after the last of them.
    virtual bool EditsMeshThroughHelper() const { return false; }

protected:
    ~IMeshModifier() = default;
};

class Graphic : public UIComponentBase, public ICanvasRebuildTarget
{
    MANAGED_OBJECT(Graphic)
public:
    Graphic();
    ~Graphic() override;

    // ---- overridable operations
    virtual QuarnEngine::Color GetColor() { return m_Color; }
    virtual void SetColor(const QuarnEngine::Color& color);
    virtual bool GetRaycastTarget() { return m_RaycastTarget; }
    virtual void SetRaycastTarget(bool value) { m_RaycastTarget = value; }
    virtual void MarkAllDirty();
    virtual void MarkLayoutDirty();
    virtual void MarkVerticesDirty();
    virtual void MarkMaterialDirty();
    virtual managed::Ref<QuarnEngine::Material> GetDefaultMaterial();
    virtual managed::Ref<QuarnEngine::Material> GetMaterial();
    virtual void SetMaterial(QuarnEngine::Material* material);
    virtual managed::Ref<QuarnEngine::Material> GetRenderMaterial();
    virtual managed::Ref<QuarnEngine::Texture> GetMainTexture();
    virtual void ApplyMaterial();
    virtual void ApplyGeometry();
    // Obsolete hook, kept empty.
    virtual void FillVertexList() {}
    // Obsolete mesh form: the helper form into the shared builder, then filled into the mesh.
    virtual void OnPopulateMesh(QuarnEngine::Mesh* mesh);
    // One quad over the pixel-snapped rect.
    virtual void OnPopulateMesh(VertexHelper* helper);
    virtual void SizeToContent() {}
    virtual bool HitTest(const QuarnEngine::Vector2& screenPoint, QuarnEngine::Camera* eventCamera);
    virtual void FadeColor(const QuarnEngine::Color& target, float duration, bool ignoreTimeScale, bool useAlpha);
    virtual void FadeColor(const QuarnEngine::Color& target, float duration, bool ignoreTimeScale, bool useAlpha,
                           bool useRGB);
    virtual void FadeAlpha(float alpha, float duration, bool ignoreTimeScale);

    // ---- ICanvasRebuildTarget
    void Rebuild(RebuildPhase phase) override;
    managed::Ref<QuarnEngine::Transform> GetTransform() override;
    void OnLayoutDone() override {}
    void OnGraphicsDone() override {}
    bool IsGone() const override { return UIComponentBase::IsGone(); }
    managed::Object* GetTargetObject() override { return this; }
    const QuarnEngine::Object* GetEngineObject() override { return this; }

    // ---- hooks of the component base
    void OnEnable() override;
    void OnDisable() override;
    void OnRectTransformDimensionsChange() override;
    void OnBeforeTransformParentChanged() override;
    void OnTransformParentChanged() override;
    void OnDidApplyAnimationProperties() override;
    void OnCanvasHierarchyChanged() override;

    // ---- non-overridable operations
    static managed::Ref<QuarnEngine::Material> GetDefaultUIMaterial();
    bool GetUseLegacyMeshGeneration() const { return m_UseLegacyMeshGeneration; }
    void SetUseLegacyMeshGeneration(bool value) { m_UseLegacyMeshGeneration = value; }
    int32_t GetDepth();
    managed::Ref<QuarnEngine::RectTransform> GetRectTransform();
    managed::Ref<QuarnEngine::Canvas> GetCanvas();
    void FindCanvas();
    managed::Ref<QuarnEngine::CanvasRenderer> GetCanvasRenderer();
    QuarnEngine::Rect GetPixelSnappedRect();
    QuarnEngine::Vector2 SnapPointToPixel(const QuarnEngine::Vector2& point);
    static managed::Ref<QuarnEngine::Mesh> GetWorkMesh();
    static VertexHelper* GetSharedVertexHelper();
    static QuarnEngine::Color AlphaToColor(float alpha) { return QuarnEngine::Color(0, 0, 0, alpha); }
    void AddLayoutDirtyListener(managed::Delegate* action);
    void RemoveLayoutDirtyListener(managed::Delegate* action);
    void AddVerticesDirtyListener(managed::Delegate* action);
    void RemoveVerticesDirtyListener(managed::Delegate* action);
    void AddMaterialDirtyListener(managed::Delegate* action);
    void RemoveMaterialDirtyListener(managed::Delegate* action);
    TweenDriver<ColorTween>& GetColorTweenDriver() { return m_ColorTweenDriver; }

    // The renderer's colour (what FadeColor animates).
    static QuarnEngine::Color GetRendererColor(QuarnEngine::CanvasRenderer* renderer);
    static void SetRendererColor(QuarnEngine::CanvasRenderer* renderer, const QuarnEngine::Color& color);

    // ---- serialized
    managed::Ref<QuarnEngine::Material> m_Material;
    QuarnEngine::Color m_Color = QuarnEngine::Color(1, 1, 1, 1);
    bool m_RaycastTarget = true;
    // ---- not serialized
    managed::Ref<QuarnEngine::RectTransform> m_CachedRectTransform;
    managed::Ref<QuarnEngine::CanvasRenderer> m_CachedCanvasRenderer;
    managed::Ref<QuarnEngine::Canvas> m_CachedCanvas;
    bool m_VerticesDirty = false;
    bool m_MaterialDirty = false;
    managed::Ref<managed::Delegate> m_OnLayoutDirty;
    managed::Ref<managed::Delegate> m_OnVerticesDirty;
    managed::Ref<managed::Delegate> m_OnMaterialDirty;
    TweenDriver<ColorTween> m_ColorTweenDriver;
    bool m_UseLegacyMeshGeneration = true;
    // The mesh modifiers and material adjusters on the graphic's object in component order, found
    // again only after a
    // component anywhere was added, removed, enabled or disabled.
    struct MeshModifierEntry
    {
        QuarnEngine::Component* component;
        IMeshModifier* modifier;
    };
    std::vector<MeshModifierEntry> m_MeshModifiers;
    struct MaterialAdjusterEntry
    {
        QuarnEngine::Component* component;
        IMaterialAdjuster* adjuster;
    };
    std::vector<MaterialAdjusterEntry> m_MaterialAdjusters;
    uint64_t m_MeshModifiersEpoch = ~uint64_t(0);
    void FindMeshModifiers();
    // Calls each modifier in order; after a call that changed components, the rest are found
    // again (those after the one called, if it is still there).
    template <typename Target>
    void ModifyWithModifiers(Target* target);

    // The legacy rebuild's mesh work: the default OnPopulateMesh(Mesh*) leaves its helper in
    // m_LegacyPending (instead of filling) while m_DeferLegacyFill is set.
    void ModifyLegacyMesh(QuarnEngine::Mesh* mesh, VertexHelper* pending);
    bool m_DeferLegacyFill = false;
    VertexHelper* m_LegacyPending = nullptr;

    static managed::Ref<QuarnEngine::Material> s_DefaultMaterial;
    static managed::Ref<QuarnEngine::Texture> s_WhiteTexture;
    static managed::Ref<QuarnEngine::Mesh> s_WorkMesh;

protected:
    void BuildMesh();
    void BuildMeshLegacy();
};

// The graphics drawn under each canvas (enabled ones, kept current by Graphic).
class CanvasGraphicTable : public managed::Object
{
    MANAGED_OBJECT(CanvasGraphicTable)
public:
    typedef IndexedList<managed::Ref<Graphic>> GraphicList;
    ~CanvasGraphicTable() override;
    static CanvasGraphicTable* GetInstance();
    static void AddGraphic(QuarnEngine::Canvas* canvas, Graphic* graphic);
    static void RemoveGraphic(QuarnEngine::Canvas* canvas, Graphic* graphic);
    // The canvas's list, or the shared empty list (never to be added to).
    static const GraphicList& GetGraphics(QuarnEngine::Canvas* canvas);
    // Canvases that hold graphics (a live canvas keeps its emptied list).
    int32_t CanvasCount() const
    {
        int32_t count = 0;
        for (const auto& entry : m_GraphicsByCanvas)
            count += entry.second->Count() != 0 ? 1 : 0;
        return count;
    }
    // Removes the graphic from the entries of destroyed canvases (empty entries go).
    void DropFromDeadCanvases(Graphic* graphic);

    std::unordered_map<QuarnEngine::Canvas*, GraphicList*> m_GraphicsByCanvas;
    // The keys' wrappers, held while they have an entry.
    std::unordered_map<QuarnEngine::Canvas*, managed::Ref<QuarnEngine::Canvas>> m_Keys;
};

// Registers the UI core classes in "QuarnEngine.UI.dll" (queued for the assembly's
// registration) and the native calls they need that the engine does not offer yet.
void RegisterUICoreScripting();
} // namespace UICore
