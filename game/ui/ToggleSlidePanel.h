#pragma once
// ToggleSlidePanel: side panels opened and closed by the toggle on the same object. Opening
// widens each panel, slides its content left and fades the panel in; closing narrows it, slides
// the content back and fades it out, hiding the content when its slide ends. Every tween is the
// kit's in-out quadratic, independent of the time scale; a change kills the running tweens where
// they are. An optional indicator shows whether any panel is open. Main thread only.
#include <cstdint>
#include <vector>
#include "engine/scripting/api/ManagedBehaviour.h"

namespace DG
{
namespace Tweening
{
class Tween;
}
} // namespace DG
namespace managed
{
class Array;
class Delegate;
class Image;
} // namespace managed
namespace QuarnEngine
{
class GameObject;
}
namespace UIControls
{
class Toggle;
}

namespace VelmoraGame
{
// One panel: the panel resized (and faded through its canvas group when it has one), the content
// slid, and the marker whose own active flag says the panel is open.
class SlidePanelEntry : public managed::Object
{
    MANAGED_OBJECT(SlidePanelEntry)
public:
    managed::Ref<QuarnEngine::GameObject> panel;
    managed::Ref<QuarnEngine::GameObject> content;
    managed::Ref<QuarnEngine::GameObject> marker;
};

class ToggleSlidePanel : public QuarnEngine::ManagedBehaviour
{
    MANAGED_OBJECT(ToggleSlidePanel)
public:
    void Start();
    void OnDestroy();
    void OnToggleChanged(bool isOn);

    // Stops every running tween without completing it.
    void KillTweens();
    // The indicator active exactly when a panel is open.
    void RefreshIndicator();
    bool IsAnyOpen();
    float GetDuration() const { return duration; }

    // Starts the tweens towards open or closed for every complete entry.
    void Animate(bool isOn);

    // ---- serialized
    int32_t expandedWidth = 0;
    int32_t collapsedWidth = 0;
    float duration = 0.5f;
    managed::Ref<QuarnEngine::GameObject> indicator;
    managed::Ref<managed::Array> entries; // SlidePanelEntry[]

    // ---- run time
    std::vector<managed::Ref<DG::Tweening::Tween>> runningTweens;
    managed::Ref<UIControls::Toggle> m_Toggle;
    managed::Ref<managed::Delegate> m_Listener;
};

void RegisterSlidePanelClasses(managed::Image& image);
} // namespace VelmoraGame
