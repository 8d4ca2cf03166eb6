#pragma once
// QuarnEngine.SendMouseEvents: once a frame the player calls DoSendMouseEvents by name; every
// camera under the pointer is asked what lies there in three channels (GUI layer, 3D physics,
// 2D physics) and the game objects found get the mouse messages ("OnMouseDown", "OnMouseUp",
// "OnMouseUpAsButton", "OnMouseDrag", "OnMouseEnter", "OnMouseExit", "OnMouseOver") through
// their send-message operation. SetMouseMoved suppresses the hit tests of the next call. Main
// thread only; the static state lives for the run.
#include <cstdint>
#include "platform/managed/Object.h"

namespace managed
{
class Array;
class Class;
} // namespace managed

namespace QuarnEngine
{
class Object;

// The game object hit and the camera it was hit through; both null when empty.
struct MouseHitInfo
{
    managed::Ref<Object> target;
    managed::Ref<Object> camera;

    // Both live engine objects.
    bool IsValid() const;
    void SendMessage(const char* message) const;
    // Same target and same camera by the engine's object equality (destroyed equals null).
    static bool Compare(const MouseHitInfo& a, const MouseHitInfo& b);
};

class SendMouseEvents : public managed::Object
{
    MANAGED_OBJECT(SendMouseEvents)
public:
    static const char* const kMouseDown;
    static const char* const kMouseUp;
    static const char* const kMouseUpAsButton;
    static const char* const kMouseDrag;
    static const char* const kMouseEnter;
    static const char* const kMouseExit;
    static const char* const kMouseOver;

    static void SetMouseMoved();
    // A non-zero argument leaves out cameras that render into a texture.
    static void DoSendMouseEvents(int32_t skipTextureCameras);
    // Empties the static state (program start and tests).
    static void Reset();

private:
    SendMouseEvents() = delete;
    static void SendEvents(int32_t channel, const MouseHitInfo& hit);
};

// The class record in "QuarnEngine.dll" with its two entry points (once).
managed::Class* RegisterSendMouseEventsClass();
} // namespace QuarnEngine
