#pragma once
// Object builders and the frame driver of the canvas drawing tests (their own program: it owns
// the process's object model with shaders and materials beside the UI classes).
class Camera;
class GameObject;
namespace UI
{
class Canvas;
class CanvasRenderer;
class RectTransform;
} // namespace UI

namespace canvastestsupport_draw
{
GameObject* MakeUIObject(const char* name, GameObject* parent = nullptr);
UI::Canvas* AddCanvas(GameObject* go, int renderMode = 0);
UI::CanvasRenderer* AddRenderer(GameObject* go);
Camera* MakeCamera(const char* name);
UI::RectTransform& RectOf(GameObject* go);
// One frame through the player loop (fitting, the canvas update and the batch builds).
void Frame();
} // namespace canvastestsupport_draw
