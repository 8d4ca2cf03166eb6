// The internal calls of QuarnEngine.Canvas, QuarnEngine.UISystemProfilerApi and
// QuarnEngine.RectTransformUtility. An instance call first resolves the managed object to its
// native canvas; without one it raises the scripting null-reference exception and does nothing
// else. Objects are returned as their managed wrappers (null for none).
#include <cstring>
#include "engine/core/containers/String.h"
#include "engine/graphics/camera/Camera.h"
#include "engine/graphics/shaders/Material.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/transform/RectTransform.h"
#include "engine/scripting/ScriptingException.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/api/Rect.h"
#include "engine/scripting/api/Vector2.h"
#include "engine/ui/batching/CanvasDrawing.h"
#include "engine/ui/batching/RectTransformUtility.h"
#include "engine/ui/batching/bindings/CanvasScriptCalls.h"
#include "engine/ui/canvas/Canvas.h"
#include "engine/ui/canvas/CanvasManager.h"
#include "platform/managed/Runtime.h"

namespace canvasscriptcalls_detail
{
typedef managed::Object MObj;

UI::Canvas& Self(MObj* object)
{
    Object* native = object != nullptr ? static_cast<Object*>(ScriptingObjectGetCachedPtr(object)) : nullptr;
    if (native == nullptr || !native->Is<UI::Canvas>())
        ScriptingRaiseNullReferenceForMissingObject();
    return *static_cast<UI::Canvas*>(native);
}

template <class T>
T* NativeOf(MObj* object, const Type* type)
{
    Object* native = object != nullptr ? static_cast<Object*>(ScriptingObjectGetCachedPtr(object)) : nullptr;
    return native != nullptr && native->IsDerivedFrom(type) ? static_cast<T*>(native) : nullptr;
}

MObj* Wrap(Object* object)
{
    return object != nullptr ? static_cast<MObj*>(GetScriptingWrapperForObject(object)) : nullptr;
}

int32_t GetRenderMode(MObj* self) { return Self(self).GetRenderMode(); }
void SetRenderMode(MObj* self, int32_t mode) { Self(self).SetRenderMode(mode); }
bool GetIsRootCanvas(MObj* self) { return Self(self).IsRootCanvas(); }
MObj* GetWorldCamera(MObj* self) { return Wrap(Self(self).GetWorldCamera()); }
void SetWorldCamera(MObj* self, MObj* camera)
{
    UI::Canvas& canvas = Self(self);
    Camera* native = NativeOf<Camera>(camera, &TypeStorage::Camera);
    canvas.SetWorldCamera(native != nullptr ? native->GetInstanceID() : 0);
}
void GetPixelRect(MObj* self, QuarnEngine::Rect* out)
{
    const Rectf r = UI::Canvas::GetPixelRect(&Self(self));
    *out = QuarnEngine::Rect(r.x, r.y, r.width, r.height);
}
float GetScaleFactor(MObj* self) { return Self(self).GetScaleFactor(); }
void SetScaleFactor(MObj* self, float v) { Self(self).SetScaleFactor(v); }
float GetReferencePixelsPerUnit(MObj* self) { return Self(self).GetReferencePixelsPerUnit(); }
void SetReferencePixelsPerUnit(MObj* self, float v) { Self(self).SetReferencePixelsPerUnit(v); }
bool GetOverridePixelPerfect(MObj* self) { return Self(self).GetOverridePixelPerfect(); }
void SetOverridePixelPerfect(MObj* self, bool on)
{
    UI::Canvas& canvas = Self(self);
    if (canvas.GetOverridePixelPerfect() != on)
        canvas.SetOverridePixelPerfect(on);
}
bool GetPixelPerfect(MObj* self) { return Self(self).GetPixelPerfect(); }
void SetPixelPerfect(MObj* self, bool on) { Self(self).SetPixelPerfect(on); }
float GetPlaneDistance(MObj* self) { return Self(self).GetPlaneDistance(); }
void SetPlaneDistance(MObj* self, float v) { Self(self).SetPlaneDistance(v); }
int32_t GetRenderOrder(MObj* self)
{
    UI::Canvas& canvas = Self(self);
    const UI::CanvasManager* manager = UI::GetCanvasManager();
    return manager != nullptr ? manager->GetRenderOrder(&canvas) : -1;
}
bool GetOverrideSorting(MObj* self) { return Self(self).GetOverrideSorting(); }
void SetOverrideSorting(MObj* self, bool on) { Self(self).SetOverrideSorting(on); }
int32_t GetSortingOrder(MObj* self) { return Self(self).GetSortingOrder(); }
void SetSortingOrder(MObj* self, int32_t order) { Self(self).SetSortingOrder(int16_t(order)); }
int32_t GetTargetDisplay(MObj* self) { return Self(self).GetTargetDisplay(); }
void SetTargetDisplay(MObj* self, int32_t display) { Self(self).SetTargetDisplay(display); }
float GetNormalizedSortingGridSize(MObj* self) { return Self(self).GetNormalizedSortingGridSize(); }
void SetNormalizedSortingGridSize(MObj* self, float v) { Self(self).SetNormalizedSortingGridSize(v); }
int32_t GetSortingLayerID(MObj* self) { return Self(self).GetSortingLayerID(); }
void SetSortingLayerID(MObj* self, int32_t id) { Self(self).SetSortingLayerID(id); }
int32_t GetCachedSortingLayerValue(MObj* self) { return int32_t(Self(self).GetCachedSortingLayerValue()); }
int32_t GetAdditionalShaderChannels(MObj* self) { return Self(self).GetAdditionalShaderChannels(); }
void SetAdditionalShaderChannels(MObj* self, int32_t flags) { Self(self).SetAdditionalShaderChannels(flags); }
ScriptingStringPtr GetSortingLayerName(MObj* self) { return ScriptingStringNew(Self(self).GetSortingLayerName().c_str()); }
void SetSortingLayerName(MObj* self, ScriptingStringPtr name)
{
    UI::Canvas& canvas = Self(self);
    canvas.SetSortingLayerName(ScriptingStringToCoreString(name));
}
MObj* GetRootCanvas(MObj* self) { return Wrap(Self(self).GetRootCanvas()); }
MObj* GetDefaultCanvasMaterial() { return Wrap(UI::GetDefaultCanvasMaterial()); }
MObj* GetETC1SupportedCanvasMaterial() { return Wrap(UI::GetETC1SupportedCanvasMaterial()); }

// The profiler markers of the UI system: accepted and ignored.
void ProfilerSample(int32_t) {}
void ProfilerMarker(ScriptingStringPtr, MObj*) {}

bool RectangleContainsScreenPoint(MObj* rect, const QuarnEngine::Vector2* point, MObj* camera)
{
    return UI::RectTransformUtility::RectangleContainsScreenPoint(
        NativeOf<UI::RectTransform>(rect, &TypeStorage::RectTransform), Vector2f(point->x, point->y),
        NativeOf<Camera>(camera, &TypeStorage::Camera));
}
void PixelAdjustPoint(const QuarnEngine::Vector2* point, MObj* element, MObj* canvas, QuarnEngine::Vector2* out)
{
    const Vector2f r = UI::RectTransformUtility::PixelAdjustPoint(
        Vector2f(point->x, point->y), NativeOf<Transform>(element, &TypeStorage::Transform),
        NativeOf<UI::Canvas>(canvas, &TypeStorage::Canvas));
    out->x = r.x;
    out->y = r.y;
}
void PixelAdjustRect(MObj* rect, MObj* canvas, QuarnEngine::Rect* out)
{
    const Rectf r = UI::RectTransformUtility::PixelAdjustRect(NativeOf<UI::RectTransform>(rect, &TypeStorage::RectTransform),
                                                              NativeOf<UI::Canvas>(canvas, &TypeStorage::Canvas));
    *out = QuarnEngine::Rect(r.x, r.y, r.width, r.height);
}
// The call table is keyed by the name before its parameter list: the full managed name is kept
// here for the reader and cut at the parenthesis.
template <typename R, typename... A>
void RegisterByManagedName(const char* fullName, R (*function)(A...))
{
    const char* paren = std::strchr(fullName, '(');
    const core::string key(fullName, paren != nullptr ? size_t(paren - fullName) : std::strlen(fullName), kMemString);
    managed::RegisterTypedInternalCall(key.c_str(), function);
}
} // namespace canvasscriptcalls_detail

namespace UI
{
void RegisterCanvasDrawingScriptCalls()
{
    namespace d = canvasscriptcalls_detail;
    d::RegisterByManagedName("QuarnEngine.Canvas::get_renderMode()", &d::GetRenderMode);
    d::RegisterByManagedName("QuarnEngine.Canvas::set_renderMode(QuarnEngine.RenderMode)", &d::SetRenderMode);
    d::RegisterByManagedName("QuarnEngine.Canvas::get_isRootCanvas()", &d::GetIsRootCanvas);
    d::RegisterByManagedName("QuarnEngine.Canvas::get_worldCamera()", &d::GetWorldCamera);
    d::RegisterByManagedName("QuarnEngine.Canvas::set_worldCamera(QuarnEngine.Camera)", &d::SetWorldCamera);
    d::RegisterByManagedName("QuarnEngine.Canvas::INTERNAL_get_pixelRect(QuarnEngine.Rect&)", &d::GetPixelRect);
    d::RegisterByManagedName("QuarnEngine.Canvas::get_scaleFactor()", &d::GetScaleFactor);
    d::RegisterByManagedName("QuarnEngine.Canvas::set_scaleFactor(System.Single)", &d::SetScaleFactor);
    d::RegisterByManagedName("QuarnEngine.Canvas::get_referencePixelsPerUnit()", &d::GetReferencePixelsPerUnit);
    d::RegisterByManagedName("QuarnEngine.Canvas::set_referencePixelsPerUnit(System.Single)",
                              &d::SetReferencePixelsPerUnit);
    d::RegisterByManagedName("QuarnEngine.Canvas::get_overridePixelPerfect()", &d::GetOverridePixelPerfect);
    d::RegisterByManagedName("QuarnEngine.Canvas::set_overridePixelPerfect(System.Boolean)", &d::SetOverridePixelPerfect);
    d::RegisterByManagedName("QuarnEngine.Canvas::get_pixelPerfect()", &d::GetPixelPerfect);
    d::RegisterByManagedName("QuarnEngine.Canvas::set_pixelPerfect(System.Boolean)", &d::SetPixelPerfect);
    d::RegisterByManagedName("QuarnEngine.Canvas::get_planeDistance()", &d::GetPlaneDistance);
    d::RegisterByManagedName("QuarnEngine.Canvas::set_planeDistance(System.Single)", &d::SetPlaneDistance);
    d::RegisterByManagedName("QuarnEngine.Canvas::get_renderOrder()", &d::GetRenderOrder);
    d::RegisterByManagedName("QuarnEngine.Canvas::get_overrideSorting()", &d::GetOverrideSorting);
    d::RegisterByManagedName("QuarnEngine.Canvas::set_overrideSorting(System.Boolean)", &d::SetOverrideSorting);
    d::RegisterByManagedName("QuarnEngine.Canvas::get_sortingOrder()", &d::GetSortingOrder);
    d::RegisterByManagedName("QuarnEngine.Canvas::set_sortingOrder(System.Int32)", &d::SetSortingOrder);
    d::RegisterByManagedName("QuarnEngine.Canvas::get_targetDisplay()", &d::GetTargetDisplay);
    d::RegisterByManagedName("QuarnEngine.Canvas::set_targetDisplay(System.Int32)", &d::SetTargetDisplay);
    d::RegisterByManagedName("QuarnEngine.Canvas::get_normalizedSortingGridSize()", &d::GetNormalizedSortingGridSize);
    d::RegisterByManagedName("QuarnEngine.Canvas::set_normalizedSortingGridSize(System.Single)",
                              &d::SetNormalizedSortingGridSize);
    d::RegisterByManagedName("QuarnEngine.Canvas::get_sortingLayerID()", &d::GetSortingLayerID);
    d::RegisterByManagedName("QuarnEngine.Canvas::set_sortingLayerID(System.Int32)", &d::SetSortingLayerID);
    d::RegisterByManagedName("QuarnEngine.Canvas::get_cachedSortingLayerValue()", &d::GetCachedSortingLayerValue);
    d::RegisterByManagedName("QuarnEngine.Canvas::get_additionalShaderChannels()", &d::GetAdditionalShaderChannels);
    d::RegisterByManagedName(
        "QuarnEngine.Canvas::set_additionalShaderChannels(QuarnEngine.AdditionalCanvasShaderChannels)",
        &d::SetAdditionalShaderChannels);
    d::RegisterByManagedName("QuarnEngine.Canvas::get_sortingLayerName()", &d::GetSortingLayerName);
    d::RegisterByManagedName("QuarnEngine.Canvas::set_sortingLayerName(System.String)", &d::SetSortingLayerName);
    d::RegisterByManagedName("QuarnEngine.Canvas::get_rootCanvas()", &d::GetRootCanvas);
    d::RegisterByManagedName("QuarnEngine.Canvas::GetDefaultCanvasMaterial()", &d::GetDefaultCanvasMaterial);
    d::RegisterByManagedName("QuarnEngine.Canvas::GetETC1SupportedCanvasMaterial()",
                              &d::GetETC1SupportedCanvasMaterial);
    d::RegisterByManagedName(
        "QuarnEngine.UISystemProfilerApi::BeginSample(QuarnEngine.UISystemProfilerApi/SampleType)", &d::ProfilerSample);
    d::RegisterByManagedName(
        "QuarnEngine.UISystemProfilerApi::EndSample(QuarnEngine.UISystemProfilerApi/SampleType)", &d::ProfilerSample);
    d::RegisterByManagedName("QuarnEngine.UISystemProfilerApi::AddMarker(System.String,QuarnEngine.Object)",
                              &d::ProfilerMarker);
    d::RegisterByManagedName("QuarnEngine.RectTransformUtility::INTERNAL_CALL_RectangleContainsScreenPoint("
                              "QuarnEngine.RectTransform,QuarnEngine.Vector2&,QuarnEngine.Camera)",
                              &d::RectangleContainsScreenPoint);
    d::RegisterByManagedName("QuarnEngine.RectTransformUtility::INTERNAL_CALL_PixelAdjustPoint(QuarnEngine.Vector2&,"
                              "QuarnEngine.Transform,QuarnEngine.Canvas,QuarnEngine.Vector2&)",
                              &d::PixelAdjustPoint);
    d::RegisterByManagedName("QuarnEngine.RectTransformUtility::INTERNAL_CALL_PixelAdjustRect(QuarnEngine.RectTransform,"
                              "QuarnEngine.Canvas,QuarnEngine.Rect&)",
                              &d::PixelAdjustRect);
}
} // namespace UI
