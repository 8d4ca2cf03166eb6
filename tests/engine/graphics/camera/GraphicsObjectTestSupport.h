#pragma once
// The object model started once for the camera and settings tests (their own program): native
// classes numbered, game objects, transforms, behaviours and their transfers, the camera and
// the two settings managers registered, and a camera manager. Plus a log capture and a
// stand-in screen manager of a chosen size.
#include <string>
#include "engine/graphics/settings/ScreenManager.h"

class GameObject;
class Camera;
namespace Quarn
{
class Renderer;
}

namespace graphicsobjecttestsupport
{
// The console output of the log entries made while `f` runs.
std::string CaptureLog(void (*body)(void*), void* context);
template <typename F>
std::string CaptureLogOf(F&& f)
{
    return CaptureLog([](void* c) { (*static_cast<F*>(c))(); }, &f);
}

class SizedScreenManager : public ScreenManager
{
public:
    int32_t GetWidth() override { return width; }
    int32_t GetHeight() override { return height; }
    void ReapplyResolution() override { ++reapplied; }
    int32_t width = 800;
    int32_t height = 600;
    int reapplied = 0;
};
// Installs a screen manager of the given size as the engine's (kept until the next call).
SizedScreenManager& UseScreen(int32_t width, int32_t height);
// Removes the screen manager.
void NoScreen();

// An active game object with a transform and a camera (registered with the camera manager).
Camera* MakeCameraObject(const char* name, bool active = true);
void DestroyGameObjectOf(Camera* camera);
// A game object with a transform and a mesh renderer (no mesh), on `layer`, loaded and activated
// when `active`; the renderer joins the scene once the scene's pending changes are applied.
Quarn::Renderer* MakeMeshRendererObject(const char* name, int layer = 0, bool active = true);
// Registers the renderer classes and the test renderer kind (tests/engine/graphics/renderer).
void RegisterRendererTestKind();
} // namespace graphicsobjecttestsupport
