#pragma once
// ExpandableToggle: a toggle that shows and hides a content block below it, at once or with the
// content's height and its layout group's spacing animated (ExpandSettings on a parent), and
// scrolls an expanding item into view inside a scroll view. Main thread only.
#include <cstdint>
#include "engine/ui/controls/Toggle.h"

namespace UICore
{
class LayoutElement;
class LinearLayoutGroup;
} // namespace UICore
namespace UIControls
{
class ScrollRect;
}

namespace VelmoraRuntime
{
class ExpandSettings : public UICore::UIComponentBase
{
    MANAGED_OBJECT(ExpandSettings)
public:
    int32_t mode = 0;
    float duration = 0.3f;
};

// The clock and frame number the animation reads (tests replace them).
struct ExpandClock
{
    float (*deltaTime)() = nullptr;
    int32_t (*frameCount)() = nullptr;
    bool (*isPlaying)() = nullptr;
    static ExpandClock& Get();
};

class ExpandableToggle : public UIControls::Toggle
{
    MANAGED_OBJECT(ExpandableToggle)
public:
    void Awake() override;
    void Update();
    // Applies the toggle's current state again.
    void Refresh() { Apply(GetIsOn()); }
    void Apply(bool on);
    // The content's natural height (its preferred height left to the layout).
    float MeasureContent();
    void BringIntoView();
    bool IsInert() const { return m_Inert; }

    managed::Ref<UICore::LayoutElement> content;
    // ---- run time
    managed::Ref<UICore::LinearLayoutGroup> m_ContentLayout;
    float m_Spacing = 0;
    managed::Ref<ExpandSettings> m_Settings;
    managed::Ref<UIControls::ScrollRect> m_Scroll;
    float m_StartHeight = 0, m_EndHeight = 0, m_StartSpacing = 0, m_EndSpacing = 0;
    bool m_Expanding = false;
    bool m_Started = false;
    bool m_SwitchOn = false;
    float m_TimeLeft = -1;
    float m_Duration = 0;
    int32_t m_ChangeFrame = 0;
    float m_ScrollTarget = -1;
    bool m_Inert = false;
};
} // namespace VelmoraRuntime
