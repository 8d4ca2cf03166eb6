#pragma once
// LayoutElement (size overrides for its rect and exclusion from the parent group),
// ContentSizeFitter (sets its rect to the resolved minimum or preferred size inside the layout
// rebuild) and AspectRatioFitter (keeps its rect at a width-to-height ratio, at once).
// Main thread only.
#include <cstdint>
#include "engine/scripting/api/Vector2.h"
#include "engine/ui/core/UIComponentBase.h"
#include "engine/ui/layout/LayoutRebuild.h"

namespace UICore
{
class LayoutElement : public UIComponentBase, public ILayoutSource, public ILayoutExclusion
{
    MANAGED_OBJECT(LayoutElement)
public:
    bool GetExcludeFromLayout() const { return m_ExcludeFromLayout; }
    void SetExcludeFromLayout(bool value);
    float GetMinWidth() const { return m_MinWidth; }
    void SetMinWidth(float value) { SetFloat(m_MinWidth, value); }
    float GetMinHeight() const { return m_MinHeight; }
    void SetMinHeight(float value) { SetFloat(m_MinHeight, value); }
    float GetPreferredWidth() const { return m_PreferredWidth; }
    void SetPreferredWidth(float value) { SetFloat(m_PreferredWidth, value); }
    float GetPreferredHeight() const { return m_PreferredHeight; }
    void SetPreferredHeight(float value) { SetFloat(m_PreferredHeight, value); }
    float GetFlexibleWidth() const { return m_FlexibleWidth; }
    void SetFlexibleWidth(float value) { SetFloat(m_FlexibleWidth, value); }
    float GetFlexibleHeight() const { return m_FlexibleHeight; }
    void SetFlexibleHeight(float value) { SetFloat(m_FlexibleHeight, value); }
    int32_t GetPriority() const { return m_Priority; }
    void SetPriority(int32_t value);

    // ILayoutSource, ILayoutExclusion
    void MeasureWidth() override {}
    void MeasureHeight() override {}
    float MinWidth() override { return m_MinWidth; }
    float PreferredWidth() override { return m_PreferredWidth; }
    float FlexibleWidth() override { return m_FlexibleWidth; }
    float MinHeight() override { return m_MinHeight; }
    float PreferredHeight() override { return m_PreferredHeight; }
    float FlexibleHeight() override { return m_FlexibleHeight; }
    int32_t Priority() override { return m_Priority; }
    bool IsExcluded() override { return m_ExcludeFromLayout; }

    void MarkDirty();
    void OnEnable() override { MarkDirty(); }
    void OnDisable() override { MarkDirty(); }
    void OnBeforeTransformParentChanged() override { MarkDirty(); }
    void OnTransformParentChanged() override { MarkDirty(); }
    void OnDidApplyAnimationProperties() override { MarkDirty(); }

    bool m_ExcludeFromLayout = false;
    float m_MinWidth = -1;
    float m_MinHeight = -1;
    float m_PreferredWidth = -1;
    float m_PreferredHeight = -1;
    float m_FlexibleWidth = -1;
    float m_FlexibleHeight = -1;
    int32_t m_Priority = 1;

private:
    void SetFloat(float& field, float value);
};

enum FitRule : int32_t
{
    kFitNone = 0,
    kFitMinimum = 1,
    kFitPreferred = 2,
};

class ContentSizeFitter : public UIComponentBase, public ILayoutSelfDriver
{
    MANAGED_OBJECT(ContentSizeFitter)
public:
    int32_t GetWidthRule() const { return m_WidthRule; }
    void SetWidthRule(int32_t rule);
    int32_t GetHeightRule() const { return m_HeightRule; }
    void SetHeightRule(int32_t rule);
    managed::Ref<QuarnEngine::RectTransform> GetRect();

    void DriveWidth() override { FitAxis(0); }
    void DriveHeight() override { FitAxis(1); }
    void FitAxis(int32_t axis);
    void MarkDirty();
    void OnEnable() override { MarkDirty(); }
    void OnRectTransformDimensionsChange() override { MarkDirty(); }
    void OnDisable() override;

    int32_t m_WidthRule = kFitNone;
    int32_t m_HeightRule = kFitNone;
    managed::Ref<QuarnEngine::RectTransform> m_Rect;
};

enum AspectRule : int32_t
{
    kAspectNone = 0,
    kAspectHeightFromWidth = 1,
    kAspectWidthFromHeight = 2,
    kAspectFitInsideParent = 3,
    kAspectCoverParent = 4,
};

class AspectRatioFitter : public UIComponentBase, public ILayoutSelfDriver
{
    MANAGED_OBJECT(AspectRatioFitter)
public:
    int32_t GetMode() const { return m_Mode; }
    void SetMode(int32_t mode);
    float GetRatio() const { return m_Ratio; }
    void SetRatio(float ratio);
    managed::Ref<QuarnEngine::RectTransform> GetRect();

    void DriveWidth() override {}
    void DriveHeight() override {}
    QuarnEngine::Vector2 ParentSize();
    float SizeDeltaFor(float size, int32_t axis);
    void Apply();
    void OnEnable() override { Apply(); }
    void OnRectTransformDimensionsChange() override { Apply(); }
    void OnDisable() override;

    int32_t m_Mode = kAspectNone;
    float m_Ratio = 1;
    managed::Ref<QuarnEngine::RectTransform> m_Rect;
};

} // namespace UICore
