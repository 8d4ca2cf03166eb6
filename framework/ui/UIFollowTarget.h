#pragma once
// UIFollowTarget keeps a UI element over a point of the 3-D world (a name plate over a
// character): each late update the target's world position is projected by the world camera,
// converted through the canvas's camera (none for an overlay canvas) into the follower's parent
// rectangle and set as the follower's local position, so the element sits over the target
// whatever the parent's space. WorldToUIPoint is the conversion itself, for scripts.
// LegacyToggleSprite is the old sprite swap on a toggle's target image. Main thread only.
#include <cstdint>
#include "engine/scripting/api/ManagedBehaviour.h"
#include "engine/scripting/api/Vector3.h"

namespace managed
{
class Image;
}
namespace QuarnEngine
{
class Camera;
class Canvas;
class RectTransform;
class Transform;
} // namespace QuarnEngine
namespace UIControls
{
class Toggle;
}
namespace UICore
{
class Image;
}

namespace VelmoraRuntime
{
class UIFollowTarget : public QuarnEngine::ManagedBehaviour
{
    MANAGED_OBJECT(UIFollowTarget)
public:
    void Awake();
    void Start();
    void LateUpdate();
    // Places the element over the target once (nothing while a reference is missing).
    void Follow();
    // The world point in the rectangle's local space (z 0); camera, canvas and rectangle are
    // asserted. A canvas render mode other than 0, 1 or 2 gives (0, 0, 0).
    static QuarnEngine::Vector3 WorldToUIPoint(QuarnEngine::Camera* camera, QuarnEngine::Canvas* canvas,
                                               QuarnEngine::RectTransform* rect, const QuarnEngine::Vector3& point);

    managed::Ref<QuarnEngine::Transform> Target;
    managed::Ref<QuarnEngine::Camera> WorldCamera;
    managed::Ref<QuarnEngine::Canvas> Canvas;
    managed::Ref<QuarnEngine::RectTransform> m_Rect;

private:
    void DefaultCamera();
};

class LegacyToggleSprite : public QuarnEngine::ManagedBehaviour
{
    MANAGED_OBJECT(LegacyToggleSprite)
public:
    void Start();
    void OnDestroy();
    void OnToggleChanged(bool isOn);

    managed::Ref<QuarnEngine::Object> ToggledSprite;
    managed::Ref<UIControls::Toggle> m_Toggle;
    managed::Ref<UICore::Image> m_Image;
    managed::Ref<QuarnEngine::Object> m_NormalSprite;
};

void RegisterUIFollowTargetClasses();
} // namespace VelmoraRuntime
