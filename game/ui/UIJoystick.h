#pragma once
// UIJoystick: the on-screen stick over the gesture kit. A touch that starts inside it (fixed
// mode) or anywhere (dynamic mode, which moves the joystick to the touch) drives a stick image
// kept within the radius, optionally turns the background towards it, and reports the stick's
// offset at the start, every event interval of game time while held, and at the end, with a
// pressed/released notification carrying the finger. One finger drives it; a cancel or a scene
// change resets it. Main thread only.
#include <cstdint>
#include "engine/scripting/api/ManagedBehaviour.h"
#include "engine/scripting/api/SceneManager.h"
#include "engine/scripting/api/Vector2.h"

namespace gesture
{
struct Gesture;
}
namespace managed
{
class Delegate;
class Image;
} // namespace managed
namespace QuarnEngine
{
class Canvas;
class GameObject;
class RectTransform;
} // namespace QuarnEngine

namespace VelmoraGame
{
class UIJoystick : public QuarnEngine::ManagedBehaviour
{
    MANAGED_OBJECT(UIJoystick)
public:
    static const char* const kStickName;
    static const char* const kBackgroundName;

    void Awake();
    void Start();
    void Update();
    void OnDestroy();

    void AddStartListener(managed::Delegate* callback);
    void AddRepeatListener(managed::Delegate* callback);
    void AddEndListener(managed::Delegate* callback);
    void AddPressedListener(managed::Delegate* callback);

    void OnTouchStart(const gesture::Gesture& g);
    void OnTouchMove(const gesture::Gesture& g);
    void OnTouchEnd(const gesture::Gesture& g);
    void OnTouchCancel(const gesture::Gesture& g);
    void OnActiveSceneChanged(QuarnEngine::Scene previous, QuarnEngine::Scene next);

    // ---- serialized
    float maxRadius = 80;
    managed::Ref<QuarnEngine::GameObject> root;
    managed::Ref<QuarnEngine::RectTransform> stick;
    managed::Ref<QuarnEngine::RectTransform> background;
    int32_t mode = 0;
    float eventInterval = 0.1f;
    bool rotateBackground = false;
    bool autoHide = false;

    // ---- run time
    managed::Ref<QuarnEngine::Canvas> canvas;
    managed::Ref<QuarnEngine::RectTransform> stickParent;
    bool touching = false;
    float lastEventTime = 0;
    QuarnEngine::Vector2 value = QuarnEngine::Vector2(0, 0);
    QuarnEngine::Vector2 homePosition = QuarnEngine::Vector2(0, 0);
    int32_t finger = -1;
    managed::Ref<managed::Delegate> startListeners;
    managed::Ref<managed::Delegate> repeatListeners;
    managed::Ref<managed::Delegate> endListeners;
    managed::Ref<managed::Delegate> pressedListeners;
    int32_t m_Tokens[4] = {0, 0, 0, 0};
    managed::Ref<managed::Delegate> m_SceneHandler;

    // Back to idle (pressed false, value zero).
    void ReleaseTouch();

private:
    void Report(managed::Delegate* listeners);
    void ReportPressed(bool pressed, int32_t index);
    void MoveHome();
};

// The gesture kit's frame: the input manager's touches fed once a frame after input.
void InstallGestureFrameStep();
void FeedGesturesFromInput();
void RegisterJoystickClasses(managed::Image& image);
} // namespace VelmoraGame
