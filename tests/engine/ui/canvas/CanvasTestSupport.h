#pragma once
// The object model started once for the canvas tests: game objects, rect transforms, behaviours
// and their transfers, tags, cameras, textures and the UI classes registered, the canvas player-
// loop slots installed and a stand-in screen. Plus object builders, a frame driver running the
// real player loop, and a log capture.
#include <string>
#include <vector>
#include "engine/core/math/Vector3f.h"

class GameObject;
class Camera;
class Transform;
namespace UI
{
class Canvas;
class CanvasGroup;
class CanvasRenderer;
class RectTransform;
} // namespace UI

namespace canvastestsupport
{
std::vector<std::string> CaptureLog(void (*body)(void*), void* context);
template <typename F>
std::vector<std::string> CaptureLogOf(F&& f)
{
    return CaptureLog([](void* c) { (*static_cast<F*>(c))(); }, &f);
}

// The screen's size (the screen manager of the tests).
void UseScreen(int width, int height);
// Display records for displays 1 .. n (index 0 answers the screen).
void UseDisplays(const std::vector<std::pair<int, int>>& sizes);

// An active game object with a rect transform, under `parent` when given.
GameObject* MakeUIObject(const char* name, GameObject* parent = nullptr);
UI::Canvas* AddCanvas(GameObject* go, int renderMode = 0);
UI::CanvasRenderer* AddRenderer(GameObject* go);
UI::CanvasGroup* AddGroup(GameObject* go);
Camera* MakeCamera(const char* name);
void Destroy(GameObject* go);
UI::RectTransform& RectOf(GameObject* go);

// One frame through the player loop (fitting in slots 25 and 75, slot 76 calling hooks 115
// and 116 as the core does).
void Frame();
} // namespace canvastestsupport
