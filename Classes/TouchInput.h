#pragma once
// Touch input: platform touch events into the engine's touch list. A pool of 128 slots follows
// each finger from began to ended; once per frame UpdateTouchesForFrame publishes the frame's
// list (touchCount, GetTouch), lets the input manager emulate the mouse from it and polls the
// game controllers. Also the per-view processing modes, the touch capability queries, the
// multi-touch switch and the device orientation. Main thread, except the event stamp, which
// the motion queue reads.
#include <cstdint>
#include "engine/player/input/Touch.h"
#include "platform/pal/Touches.h"

namespace pal
{
class View;
}

const int32_t kMaxTouchSlots = 128;

// The four entry points of the main view's touch methods.
void TouchesBegan(const pal::TouchSet& touches, const pal::TouchSet& allTouches);
void TouchesMoved(const pal::TouchSet& touches, const pal::TouchSet& allTouches);
void TouchesEnded(const pal::TouchSet& touches, const pal::TouchSet& allTouches);
void TouchesCancelled(const pal::TouchSet& touches, const pal::TouchSet& allTouches);
void ProcessTouchEvents(const pal::TouchSet& touches, const pal::TouchSet& allTouches);
// The pal touch handler that feeds the four entry points (the main view installs it).
void InstallTouchHandler();

// Once per frame: deferred ends, stationary touches, publish, next stamp, free finished slots,
// then the mouse emulation for display 0 and the game-controller poll.
void UpdateTouchesForFrame();
// Event stamp 1, all slots reset, the acceleration buffer cleared.
void StartTouchInput();
// All slots reset, the acceleration buffer cleared, orientation notifications stopped.
void ResetTouchInput();

uint32_t GetTouchCount();
// Copies the 68-byte record of frame entry index; false when index is not below the count.
bool GetTouch(int32_t index, Touch& out);
// Frame entries with a touch object, neither ended nor cancelled, and not indirect.
int32_t GetActiveTouchCount();
uint32_t GetTouchEventStamp();

// 0: the view's touches are ignored; 1: measured in the main view; other modes: default.
void SetViewTouchProcessing(pal::View* view, int32_t mode);
// The engine's entry that the keyboard registers its toolbars through.
inline void QuarnSetViewTouchProcessing(pal::View* view, int32_t mode)
{
    SetViewTouchProcessing(view, mode);
}

bool IsTouchPressureSupported();
bool IsStylusTouchSupported();
bool IsForceTouchCapable();
bool IsMultiTouchEnabled();
void SetMultiTouchEnabled(bool enabled);

// Starts the orientation notifications when they are not running; the device's orientation.
int32_t GetDeviceOrientation();
void StopOrientationNotifications();

// Fills the input manager's mouse-emulation hooks with the frame list.
void InstallTouchMouseEmulationHooks();

// What a frame and a reset also do in other modules (defaults: ClearAccelerationEvents, the
// input manager's SimulateMouseWithTouches for display 0 when there is an input manager, and
// PollGameControllers). Tests replace them.
struct TouchInputHooks
{
    void (*clearAccelerationBuffer)();
    void (*simulateMouse)();
    void (*pollGameControllers)();
};
TouchInputHooks& GetTouchInputHooks();
void ResetTouchInputHooks();
