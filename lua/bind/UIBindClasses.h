#pragma once
// The class records of the canvas module's scripting classes (QuarnEngine.CanvasGroup and
// QuarnEngine.CanvasRenderer), found by name in the engine assembly: this library does not link
// the UI module, and a program without it has no such classes (the lists mark them optional).
#include <cstdint>
#include "platform/managed/Object.h"

namespace managed
{
class Class;
class Object;
} // namespace managed
namespace QuarnEngine
{
struct Rect;
struct Vector3;
} // namespace QuarnEngine
namespace VelmoraRuntime
{
struct AssetID;
class LinkedListHandle;
} // namespace VelmoraRuntime
namespace managed
{
class String;
}

namespace VelmoraLua
{
namespace UIBindClasses
{
managed::Class* CanvasGroupClass();
managed::Class* CanvasRendererClass();
// QuarnEngine.UI.Graphic in "QuarnEngine.UI.dll" (null without the UI library).
managed::Class* GraphicClass();
// A class of "QuarnEngine.UI.dll" by name in the "QuarnEngine.UI" namespace (null without it).
managed::Class* UIClass(const char* name);
// A class of "QuarnEngine.UI.dll" by name in the "QuarnEngine.EventSystems" namespace (null
// without it).
managed::Class* EventSystemsClass(const char* name);
// EventTrigger.AddListener: the callback passes to the trigger's internal call.
void AddTriggerListener(managed::Object* self, int32_t kind, managed::Object* callback);
// A control's listener method (an internal call of the form (self, callback), named in full):
// the callback delegate passes as an object; a missing call raises MissingMethodException.
void AddControlListener(managed::Object* self, const char* callName, managed::Object* callback);
// A class of the game's assembly ("VelmoraGame.dll", namespace "Velmora.Game"), null without it.
managed::Class* GameClass(const char* name);
// CanvasRenderer.EnableRectClipping: the rectangle passes by address to the internal call.
void EnableRectClipping(managed::Object* self, const QuarnEngine::Rect& rect);
// A class of the framework's UI binding in "VelmoraRuntime.dll" (namespace "VelmoraRuntime"),
// null while the program has not registered the binding.
managed::Class* FrameworkUIClass(const char* name);
// A new instance of such a class through its constructor (MissingMethodException without it).
managed::Ref<managed::Object> NewFrameworkUIObject(const char* name);
// UIVariable's asset slot through its internal calls.
VelmoraRuntime::AssetID GetVariableAsset(managed::Object* self);
void SetVariableAsset(managed::Object* self, const VelmoraRuntime::AssetID& id);
// UIEventTable.ListenEvent: the callback delegate passes as an object; the handle comes back.
managed::Ref<VelmoraRuntime::LinkedListHandle> ListenBindEvent(managed::Object* self, managed::String* eventName,
                                                               managed::Object* callback);
// UIFollowTarget.WorldToUIPoint through its internal call (the point passes by address).
QuarnEngine::Vector3 WorldToUIPoint(managed::Object* camera, managed::Object* canvas, managed::Object* rect,
                                    const QuarnEngine::Vector3& point);
} // namespace UIBindClasses
} // namespace VelmoraLua
