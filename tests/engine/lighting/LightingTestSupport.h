#pragma once
// The object model started once for the lighting tests: native classes numbered, game objects,
// transforms, behaviours and their transfers, the graphics settings and the lighting classes
// registered (so the render settings' class start-up made the light list). Plus a log capture,
// light objects, the project-wide settings a test needs and a null device as the global one.
#include <string>
#include <vector>
#include "engine/core/math/Vector3f.h"

class GameObject;
class GfxDevice;
class GraphicsSettings;
class Light;
class PlayerSettings;
class RenderSettings;

namespace lightingtestsupport
{
// The messages of the log entries made while `f` runs.
std::vector<std::string> CaptureLog(void (*body)(void*), void* context);
template <typename F>
std::vector<std::string> CaptureLogOf(F&& f)
{
    return CaptureLog([](void* c) { (*static_cast<F*>(c))(); }, &f);
}

// An active game object with a transform and a light of the type (reset, post-loaded).
Light* MakeLight(int type, const char* name = "Light", bool active = true);
void DestroyLight(Light* light);
void MoveLight(Light* light, const Vector3f& position);

// Graphics settings in slot 6 with the linear-intensity flag; player settings in slot 0 with
// the colour space. Both are removed by ClearProjectSettings.
GraphicsSettings& UseGraphicsSettings(bool linearIntensity);
PlayerSettings& UseColorSpace(int colorSpace);
void ClearProjectSettings();

// Render settings in slot 25 (reset); removed by ClearRenderSettings.
RenderSettings& UseRenderSettings();
void ClearRenderSettings();

// A null device installed as the engine's device; removed by ClearDevice.
GfxDevice& UseNullDevice();
void ClearDevice();
} // namespace lightingtestsupport
