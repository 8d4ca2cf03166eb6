#pragma once
// ScrollRect: moves a content rectangle inside a smaller view rectangle by primary-button drag,
// the wheel, normalized positions set from code and two optional scrollbars; limits the
// content freely, elastically (rubber band, spring back) or clamped; keeps momentum after a
// drag on unscaled time; reports changes through its position event; shows, hides and lays out
// its scrollbars and resizes the view beside them. All geometry is in the view rectangle's
// local space. Main thread only.
#include <cstdint>
#include <vector>
#include "engine/scripting/api/Bounds.h"
#include "engine/scripting/api/Vector2.h"
#include "engine/scripting/api/Vector3.h"
#include "engine/ui/controls/ControlEvents.h"
#include "engine/ui/controls/Scrollbar.h"
#include "engine/ui/core/CanvasRebuildRegistry.h"
#include "engine/ui/core/UIComponentBase.h"
#include "engine/ui/events/EventDispatch.h"
#include "engine/ui/layout/LayoutRebuild.h"

namespace managed
{
class Array;
}
namespace QuarnEngine
{
class RectTransform;
struct Matrix4x4;
} // namespace QuarnEngine

namespace UIControls
{
enum ScrollBoundsMode : int32_t
{
    kScrollFree = 0,
    kScrollElastic = 1,
    kScrollClamped = 2,
};

enum ScrollbarShowMode : int32_t
{
    kScrollbarAlways = 0,
    kScrollbarWhenScrollable = 1,
    kScrollbarWhenScrollableResizeView = 2,
};

class ScrollRect : public UICore::UIComponentBase,
                   public UIEvents::IDragCandidateReceiver,
                   public UIEvents::IBeginDragReceiver,
                   public UIEvents::IDragReceiver,
                   public UIEvents::IEndDragReceiver,
                   public UIEvents::IScrollReceiver,
                   public UICore::ICanvasRebuildTarget,
                   public UICore::ILayoutSource,
                   public UICore::ILayoutGroupDriver
{
    MANAGED_OBJECT(ScrollRect)
public:
    ScrollRect();
    ~ScrollRect() override;

    // ---- settings (no setter validates its value)
    managed::Ref<QuarnEngine::RectTransform> GetContent() const { return m_ContentRect; }
    void SetContent(QuarnEngine::RectTransform* rect) { m_ContentRect = rect; }
    bool GetScrollHorizontally() const { return m_ScrollHorizontally; }
    void SetScrollHorizontally(bool v) { m_ScrollHorizontally = v; }
    bool GetScrollVertically() const { return m_ScrollVertically; }
    void SetScrollVertically(bool v) { m_ScrollVertically = v; }
    int32_t GetBoundsMode() const { return m_BoundsMode; }
    void SetBoundsMode(int32_t v) { m_BoundsMode = v; }
    float GetSpringTime() const { return m_SpringTime; }
    void SetSpringTime(float v) { m_SpringTime = v; }
    bool GetKeepMomentum() const { return m_KeepMomentum; }
    void SetKeepMomentum(bool v) { m_KeepMomentum = v; }
    float GetMomentumDecay() const { return m_MomentumDecay; }
    void SetMomentumDecay(float v) { m_MomentumDecay = v; }
    float GetWheelSensitivity() const { return m_WheelSensitivity; }
    void SetWheelSensitivity(float v) { m_WheelSensitivity = v; }
    managed::Ref<QuarnEngine::RectTransform> GetViewport() const { return m_ViewportRect; }
    void SetViewport(QuarnEngine::RectTransform* rect);
    managed::Ref<Scrollbar> GetHorizontalBar() const { return m_HorizontalBar; }
    void SetHorizontalBar(Scrollbar* bar);
    managed::Ref<Scrollbar> GetVerticalBar() const { return m_VerticalBar; }
    void SetVerticalBar(Scrollbar* bar);
    int32_t GetHorizontalBarShow() const { return m_HorizontalBarShow; }
    void SetHorizontalBarShow(int32_t mode);
    int32_t GetVerticalBarShow() const { return m_VerticalBarShow; }
    void SetVerticalBarShow(int32_t mode);
    float GetHorizontalBarGap() const { return m_HorizontalBarGap; }
    void SetHorizontalBarGap(float gap);
    float GetVerticalBarGap() const { return m_VerticalBarGap; }
    void SetVerticalBarGap(float gap);
    managed::Ref<ScrollPositionEvent> GetOnPositionChanged() const { return m_OnPositionChanged; }
    void SetOnPositionChanged(ScrollPositionEvent* e) { m_OnPositionChanged = e; }
    QuarnEngine::Vector2 GetVelocity() const { return m_Velocity; }
    // A non-finite component counts as 0 (it would carry the content to no place).
    void SetVelocity(const QuarnEngine::Vector2& v);

    // ---- operations
    void HaltMotion() { m_Velocity = QuarnEngine::Vector2(0, 0); }
    QuarnEngine::Vector2 GetNormalizedPosition();
    void SetNormalizedPosition(const QuarnEngine::Vector2& v);
    float GetNormalizedX();
    float GetNormalizedY();
    void SetNormalizedX(float v) { SetNormalizedOnAxis(v, 0); }
    void SetNormalizedY(float v) { SetNormalizedOnAxis(v, 1); }
    virtual void SetNormalizedOnAxis(float value, int32_t axis);
    virtual void SetContentPosition(QuarnEngine::Vector2 position);
    // Puts the content's local position at `local` with the values and notifications of writing
    // it, in one notification of the content's subtree.
    static void MoveContentTo(QuarnEngine::RectTransform* content, const QuarnEngine::Vector3& local);
    // The per-axis move; `measured` says the bounds are a measure of the rects as they are now.
    void MoveNormalizedOnAxis(float value, int32_t axis, bool measured);
    QuarnEngine::Vector2 ComputeOffset(const QuarnEngine::Vector2& move);
    static QuarnEngine::Vector2 ComputeOffsetFor(const QuarnEngine::Bounds& view, const QuarnEngine::Bounds& content,
                                                 bool horizontal, bool vertical, int32_t mode,
                                                 const QuarnEngine::Vector2& move);
    static float RubberBandDelta(float overshoot, float viewSize);
    static void FitBoundsToView(const QuarnEngine::Bounds& view, const QuarnEngine::Vector2& pivot,
                                QuarnEngine::Vector3& size, QuarnEngine::Vector3& centre);
    static QuarnEngine::Bounds BoundsFromCorners(const QuarnEngine::Vector3* corners,
                                                 const QuarnEngine::Matrix4x4& worldToView);
    QuarnEngine::Bounds GetContentBounds();
    // Measures both boxes; a measure of the same rects and transforms as the last one is skipped.
    void RecomputeBounds();
    // How many measures were taken (and not skipped).
    uint64_t BoundsMeasures() const { return m_BoundsMeasures; }
    // The normalized position on the axis from the bounds as last measured.
    float NormalizedFromBounds(int32_t axis) const;
    void RememberState();
    void EnsureLayoutSettled();
    managed::Ref<QuarnEngine::RectTransform> GetViewRect();
    managed::Ref<QuarnEngine::RectTransform> GetOwnRect();
    bool IsActive() override;
    // The motion step, once per frame (engine message).
    void LateUpdate();
    const QuarnEngine::Bounds& GetViewBounds() const { return m_ViewBounds; }
    const QuarnEngine::Bounds& GetContentBoundsCached() const { return m_ContentBounds; }
    bool IsDragging() const { return m_IsDragging; }

    // ---- input
    void OnDragCandidate(UIEvents::PointerEventInfo* payload) override;
    void OnBeginDrag(UIEvents::PointerEventInfo* payload) override;
    void OnDrag(UIEvents::PointerEventInfo* payload) override;
    void OnEndDrag(UIEvents::PointerEventInfo* payload) override;
    void OnScroll(UIEvents::PointerEventInfo* payload) override;

    // ---- scrollbars and layout passes
    void MarkLayoutDirty();
    void MarkLayoutAndCacheDirty();
    void OnHorizontalBarValue(float v) { SetNormalizedOnAxis(v, 0); }
    void OnVerticalBarValue(float v) { SetNormalizedOnAxis(v, 1); }
    bool NeedsHorizontalScroll();
    bool NeedsVerticalScroll();
    void UpdateBarVisibility();
    static void ApplyBarVisibility(bool needed, bool axisOn, int32_t mode, Scrollbar* bar);
    void SyncScrollbars(const QuarnEngine::Vector2& offset);
    void RefreshCachedLayoutData();
    void LayoutBars();

    // ---- hooks
    void OnEnable() override;
    void OnDisable() override;
    void OnDestroy() override;
    void OnRectTransformDimensionsChange() override;

    // ---- ICanvasRebuildTarget
    void Rebuild(UICore::RebuildPhase phase) override;
    managed::Ref<QuarnEngine::Transform> GetTransform() override;
    void OnLayoutDone() override {}
    void OnGraphicsDone() override {}
    bool IsGone() const override { return UIComponentBase::IsGone(); }
    managed::Object* GetTargetObject() override { return this; }

    // ---- ILayoutSource: reports nothing
    void MeasureWidth() override {}
    void MeasureHeight() override {}
    float MinWidth() override { return -1; }
    float PreferredWidth() override { return -1; }
    float FlexibleWidth() override { return -1; }
    float MinHeight() override { return -1; }
    float PreferredHeight() override { return -1; }
    float FlexibleHeight() override { return -1; }
    int32_t Priority() override { return -1; }
    // ---- ILayoutGroupDriver
    void DriveWidth() override;
    void DriveHeight() override;

    // ---- serialized
    managed::Ref<QuarnEngine::RectTransform> m_ContentRect;
    bool m_ScrollHorizontally = true;
    bool m_ScrollVertically = true;
    int32_t m_BoundsMode = kScrollElastic;
    float m_SpringTime = 0.1f;
    bool m_KeepMomentum = true;
    float m_MomentumDecay = 0.135f;
    float m_WheelSensitivity = 1.0f;
    managed::Ref<QuarnEngine::RectTransform> m_ViewportRect;
    managed::Ref<Scrollbar> m_HorizontalBar;
    managed::Ref<Scrollbar> m_VerticalBar;
    int32_t m_HorizontalBarShow = kScrollbarAlways;
    int32_t m_VerticalBarShow = kScrollbarAlways;
    float m_HorizontalBarGap = 0;
    float m_VerticalBarGap = 0;
    managed::Ref<ScrollPositionEvent> m_OnPositionChanged;
    // ---- run time
    QuarnEngine::Vector2 m_DragStartCursor = QuarnEngine::Vector2(0, 0);
    QuarnEngine::Vector2 m_DragStartContentPos = QuarnEngine::Vector2(0, 0);
    managed::Ref<QuarnEngine::RectTransform> m_ViewRectCache;
    QuarnEngine::Bounds m_ContentBounds;
    QuarnEngine::Bounds m_ViewBounds;
    QuarnEngine::Vector2 m_Velocity = QuarnEngine::Vector2(0, 0);
    bool m_IsDragging = false;
    QuarnEngine::Vector2 m_LastContentPos = QuarnEngine::Vector2(0, 0);
    QuarnEngine::Bounds m_LastContentBounds;
    QuarnEngine::Bounds m_LastViewBounds;
    bool m_LayoutSettled = false;
    managed::Ref<QuarnEngine::RectTransform> m_OwnRect;
    managed::Ref<managed::Array> m_CornerBuffer;
    // Scrollbar arrangement (refreshed before every layout pass). The driven-property record has
    // no effect at run time and is not kept.
    managed::Ref<QuarnEngine::RectTransform> m_HorizontalBarRect;
    managed::Ref<QuarnEngine::RectTransform> m_VerticalBarRect;
    bool m_HorizontalBarResizesView = false;
    bool m_VerticalBarResizesView = false;
    float m_HorizontalBarHeight = 0;
    float m_VerticalBarWidth = 0;

    // What the last measure read: both rects, the content's pivot and every local transform from
    // each rect up to its root (the boxes are a function of these alone).
    std::vector<uint32_t> m_MeasuredInputs;
    std::vector<uint32_t> m_InputsScratch;
    bool m_MeasureKnown = false;
    uint64_t m_BoundsMeasures = 0;

private:
    bool ReadMeasureInputs(QuarnEngine::RectTransform* view, std::vector<uint32_t>& out);
    void AddBarListener(Scrollbar* bar, bool horizontal);
    void RemoveBarListener(Scrollbar* bar, bool horizontal);
    void RefreshBoxesUnfitted();
};

void RegisterScrollRectClasses(managed::Image& image);
} // namespace UIControls
