#pragma once
// Masking of UI graphics: ClippableGraphic (the graphic base that takes part in stencil masks and
// rect clipping), Mask (a graphic's shape written into the stencil, popped after its children),
// StencilMaterialCache (the stencil variants of base materials, shared with use counts),
// MaskSearch (the hierarchy searches of both mechanisms), ObjectDestroyer, and the rect clipping
// of RectMask2D with its RectClipper. Main thread only.
#include <cstdint>
#include <memory>
#include <vector>
#include "engine/scripting/api/ModuleClasses.h"
#include "engine/scripting/api/Rect.h"
#include "engine/scripting/api/RectTransform.h"
#include "engine/scripting/api/Vector3.h"
#include "engine/ui/core/Graphic.h"

namespace managed
{
class Delegate;
class Image;
} // namespace managed
namespace QuarnEngine
{
class GameObject;
}
namespace UI
{
class CanvasRenderer;
class CanvasRendererMoveWatch;
}

namespace UICore
{
class RectMask2D;

// A graphic a rect mask clips and culls.
class IClipTarget
{
public:
    virtual managed::Object* GetClipTargetObject() = 0;
    virtual void RefreshClipping() = 0;
    virtual managed::Ref<QuarnEngine::RectTransform> GetClipRectTransform() = 0;
    virtual void ApplyCull(const QuarnEngine::Rect& clipRect, bool valid) = 0;
    virtual void ApplyClipRect(const QuarnEngine::Rect& clipRect, bool valid) = 0;

protected:
    ~IClipTarget() = default;
};

// A graphic whose stencil test follows the masks above it.
class IMaskTarget
{
public:
    virtual void RefreshMasking() = 0;

protected:
    ~IMaskTarget() = default;
};

class ClippableGraphic : public Graphic, public IMaterialAdjuster, public IClipTarget, public IMaskTarget
{
    MANAGED_OBJECT(ClippableGraphic)
public:
    ClippableGraphic();
    ~ClippableGraphic() override;

    // Listeners are called with one bool (true: culled).
    managed::Ref<managed::Delegate> GetOnCullChanged() const { return m_OnCullChanged; }
    void SetOnCullChanged(managed::Delegate* listeners);
    bool GetAcceptsMasks() const { return m_AcceptsMasks; }
    void SetAcceptsMasks(bool value);

    managed::Ref<QuarnEngine::Material> AdjustMaterial(QuarnEngine::Material* baseMaterial) override;
    void ApplyCull(const QuarnEngine::Rect& clipRect, bool valid) override;
    void UpdateCull(bool culled);
    void ApplyClipRect(const QuarnEngine::Rect& clipRect, bool valid) override;
    QuarnEngine::Rect GetRootCanvasRect();
    void RefreshClipping() override { UpdateClipParent(); }
    void RefreshMasking() override;
    managed::Object* GetClipTargetObject() override { return this; }
    managed::Ref<QuarnEngine::RectTransform> GetClipRectTransform() override { return GetRectTransform(); }
    void UpdateClipParent();
    // Obsolete; does nothing.
    void OnParentMaskChanged() {}

    void OnEnable() override;
    void OnDisable() override;
    void OnTransformParentChanged() override;
    void OnCanvasHierarchyChanged() override;

    bool m_StencilDirty = true;
    managed::Ref<QuarnEngine::Material> m_MaskedMaterial;
    managed::Ref<RectMask2D> m_ClipParent;
    bool m_AcceptsMasks = true;
    managed::Ref<managed::Delegate> m_OnCullChanged;
    int32_t m_StencilValue = 0;
    QuarnEngine::Vector3 m_CornerScratch[4];
};

class Mask : public UIComponentBase, public IMaterialAdjuster, public IRaycastFilter
{
    MANAGED_OBJECT(Mask)
public:
    managed::Ref<QuarnEngine::RectTransform> GetRectTransform();
    managed::Ref<Graphic> GetGraphic();
    bool GetDrawMaskGraphic() const { return m_DrawMaskGraphic; }
    void SetDrawMaskGraphic(bool value);
    virtual bool IsMaskingActive();
    managed::Ref<QuarnEngine::Material> AdjustMaterial(QuarnEngine::Material* baseMaterial) override;
    bool IsRaycastAccepted(const QuarnEngine::Vector2& screenPoint, QuarnEngine::Camera* eventCamera) override;
    void OnEnable() override;
    void OnDisable() override;
    // Obsolete ("Not used anymore."); does nothing.
    void OnSiblingGraphicChanged() {}

    managed::Ref<QuarnEngine::RectTransform> m_CachedRectTransform;
    bool m_DrawMaskGraphic = true;
    managed::Ref<Graphic> m_CachedGraphic;
    managed::Ref<QuarnEngine::Material> m_MaskMaterial;
    managed::Ref<QuarnEngine::Material> m_PopMaterial;
};

// Stencil operations and compare functions used here (the engine's enumeration values).
enum : int32_t
{
    kStencilKeep = 0,
    kStencilZero = 1,
    kStencilReplace = 2,
    kCompareEqual = 3,
    kCompareAlways = 8,
};

struct StencilEntry
{
    managed::Ref<QuarnEngine::Material> m_BaseMaterial;
    managed::Ref<QuarnEngine::Material> m_VariantMaterial;
    int32_t m_UseCount = 0;
    int32_t m_StencilId = 0;
    int32_t m_Operation = kStencilKeep;
    int32_t m_Compare = kCompareAlways;
    int32_t m_ReadMask = 0;
    int32_t m_WriteMask = 0;
    bool m_AlphaClip = false;
    int32_t m_ColorMask = 0;
};

struct StencilMaterialCache
{
    static managed::Ref<QuarnEngine::Material> Add(QuarnEngine::Material* baseMaterial, int32_t stencilId,
                                                   int32_t operation, int32_t compare, int32_t colorMask,
                                                   int32_t readMask, int32_t writeMask);
    static managed::Ref<QuarnEngine::Material> Add(QuarnEngine::Material* baseMaterial, int32_t stencilId,
                                                   int32_t operation, int32_t compare, int32_t colorMask)
    {
        return Add(baseMaterial, stencilId, operation, compare, colorMask, 255, 255);
    }
    static void Remove(QuarnEngine::Material* variant);
    static void ClearAll();
    static std::vector<StencilEntry>& Entries();
};

struct MaskSearch
{
    static managed::Ref<QuarnEngine::Transform> FindSortingRoot(QuarnEngine::Transform* start);
    static int32_t CountStencilDepth(QuarnEngine::Transform* start, QuarnEngine::Transform* stopAfter);
    static bool IsSelfOrDescendant(QuarnEngine::Transform* ancestor, QuarnEngine::Transform* candidate);
    static managed::Ref<RectMask2D> FindRectMaskFor(IClipTarget* target);
    static void CollectRectMasks(RectMask2D* clipper, std::vector<managed::Ref<RectMask2D>>& result);
    static void NotifyStencilChanged(QuarnEngine::Component* component);
    static void NotifyRectMaskChanged(QuarnEngine::Component* component);
};

struct ObjectDestroyer
{
    static void Destroy(managed::Object* object);
    static void DestroyNow(managed::Object* object);
};

// Measures a rect transform in the space of a canvas.
class RectClipper
{
public:
    QuarnEngine::Rect GetCanvasRect(QuarnEngine::RectTransform* rect, QuarnEngine::Canvas* canvas);
    QuarnEngine::Vector3 m_WorldCorners[4];
    QuarnEngine::Vector3 m_CanvasCorners[4];
};

class RectMask2D : public UIComponentBase, public IClipProvider, public IClipRectSource, public IRaycastFilter
{
    MANAGED_OBJECT(RectMask2D)
public:
    managed::Ref<QuarnEngine::RectTransform> GetRectTransform();
    QuarnEngine::Rect GetCanvasRect() override;
    void ApplyClipping() override;
    managed::Object* GetClipperObject() override { return this; }
    void AddTarget(IClipTarget* target);
    void RemoveTarget(IClipTarget* target);
    bool IsRaycastAccepted(const QuarnEngine::Vector2& screenPoint, QuarnEngine::Camera* eventCamera) override;
    void OnEnable() override;
    void OnDisable() override;
    void OnTransformParentChanged() override;
    void OnCanvasHierarchyChanged() override;

    int32_t TargetCount() const { return int32_t(m_Targets.size()); }
    bool HasTarget(IClipTarget* target) const;
    const std::vector<managed::Ref<RectMask2D>>& GetMaskChain() const { return m_MaskChain; }

    struct TargetRef
    {
        IClipTarget* target = nullptr;
        managed::Ref<managed::Object> holder;
        // The target as a graphic (looked up once), and the renderer its clip rect was given to.
        ClippableGraphic* graphic = nullptr;
        managed::Ref<managed::Object> clippedRenderer;
        // Watches that renderer: a settled target (a graphic whose renderer was the one
        // remembered, alive and not moved at its last look) is looked at again only once the
        // watch tells that its renderer moved or went away, or the rect or the set changes.
        std::shared_ptr<UI::CanvasRendererMoveWatch> watch;
        bool settled = false;
    };
    // How often the targets were given the clip rect, and how many culls were worked out.
    uint64_t ClipsApplied() const { return m_ClipsApplied; }
    uint64_t CullsApplied() const { return m_CullsApplied; }
    // How often the rect was measured in the canvas's space (and not taken from the last measure).
    uint64_t CanvasRectMeasures() const { return m_CanvasRectMeasures; }
    // How many targets the clipping steps looked at one by one (a step with nothing changed looks
    // at none).
    uint64_t TargetsVisited() const { return m_TargetsVisited; }

    RectClipper m_Clipper;
    managed::Ref<QuarnEngine::RectTransform> m_CachedRectTransform;
    std::vector<TargetRef> m_Targets;
    bool m_ChainDirty = true;
    std::vector<managed::Ref<RectMask2D>> m_MaskChain;
    QuarnEngine::Rect m_LastClipRect = QuarnEngine::Rect(0, 0, 0, 0);
    bool m_LastClipValid = false;
    bool m_ForceApply = false;
    // The outermost canvas above (the space of the clip rect), looked up again after the events
    // that can change it (those that also dirty the chain).
    managed::Ref<QuarnEngine::Canvas> m_TopCanvas;
    bool m_TopCanvasDirty = true;
    uint64_t m_ClipsApplied = 0;
    uint64_t m_CullsApplied = 0;
    // The last rect in the canvas's space and what its measure read (see GetCanvasRect).
    managed::Ref<QuarnEngine::Transform> m_TopCanvasTransform;
    QuarnEngine::Rect m_CanvasRect = QuarnEngine::Rect(0, 0, 0, 0);
    std::vector<uint32_t> m_CanvasRectInputs;
    std::vector<uint32_t> m_InputsScratch;
    bool m_CanvasRectKnown = false;
    uint64_t m_CanvasRectMeasures = 0;
    // Set by the targets' renderer watches; cleared when the step looks at the targets.
    bool m_TargetMoved = false;
    // Every target settled at the last look.
    bool m_AllSettled = false;
    uint64_t m_TargetsVisited = 0;

private:
    TargetRef* FindTargetRef(size_t at, IClipTarget* target);
    void RememberRenderer(size_t at, IClipTarget* target, managed::Object* renderer);
    void WatchRenderer(size_t at, IClipTarget* target, UI::CanvasRenderer* renderer, bool settled);
};

// Registers the masking classes in the UI assembly (queued with the UI core's registration).
void RegisterUIMaskingClasses(managed::Image& image);
} // namespace UICore
