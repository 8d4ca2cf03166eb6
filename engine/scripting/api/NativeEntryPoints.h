#pragma once
// The static managed methods the native engine calls by name to hand results to scripts:
// culling-group state changes (CullingGroup.SendEvents), the display list (Display), layout
// measuring (QuarnEngine.CSSLayout.Native), the scriptable render loop
// (RenderPipelineManager) and font texture rebuilds (Font); and the placeholder class of a
// script object whose class failed to load.
#include <cstdint>
#include "engine/scripting/api/QuarnEngineObject.h"
#include "engine/scripting/api/Vector3.h"
#include "platform/managed/Runtime.h"

namespace managed
{
class Delegate;
}

namespace QuarnEngine
{
class CullingGroup;

// The 8-byte culling event record, passed by value as the native side laid it out.
struct CullingGroupEvent
{
    uint8_t bytes[8];
};
static_assert(sizeof(CullingGroupEvent) == 8, "the culling event record is 8 bytes");

struct CullingGroupEntryPoints
{
    // A null group raises NullReferenceException; each record goes to the callback read
    // again from the group (so a callback that replaces itself hands the next record on).
    static void SendEvents(CullingGroup* group, intptr_t events, int32_t count);
};

class Display : public managed::Object
{
    MANAGED_OBJECT(Display)
public:
    explicit Display(intptr_t nativeDisplay = 0) : m_NativeDisplay(nativeDisplay) {}
    intptr_t m_NativeDisplay;

    // The class statics: the array, the main display, the displays-updated callback. One
    // placeholder display (pointer zero) until the native side sends the list.
    static managed::Ref<managed::Array> GetDisplays();
    static managed::Ref<Display> GetMain();
    static void SetDisplaysUpdated(const managed::Ref<managed::Delegate>& callback);

    // An empty array raises IndexOutOfRangeException and changes nothing.
    static void RecreateDisplayList(managed::Array* nativeDisplays);
    static void FireDisplaysUpdated();

    // (native display key) -> the system or rendering size of that display's surface; the
    // relative mouse position is always (0, 0) with result 0.
    static void GetSystemExtImpl(intptr_t nativeDisplay, int32_t* width, int32_t* height);
    static void GetRenderingExtImpl(intptr_t nativeDisplay, int32_t* width, int32_t* height);
    static int32_t RelativeMouseAtImpl(int32_t x, int32_t y, int32_t* rx, int32_t* ry);
    int32_t get_systemWidth() const;
    int32_t get_systemHeight() const;
    int32_t get_renderingWidth() const;
    int32_t get_renderingHeight() const;
    // (x, y) relative to the display under the point, and that display's index in z.
    static Vector3 RelativeMouseAt(Vector3 inputMouseCoordinates);
};

struct LayoutSize
{
    float width;
    float height;
};

// "QuarnEngine.CSSLayout.Native": measure callbacks per native layout node, held weakly.
struct LayoutNative
{
    // `callback` must be a LayoutMeasureCallback; the map holds it through a weak handle.
    static void SetMeasureFunction(intptr_t node, const managed::Ref<managed::Delegate>& callback);
    static void RemoveMeasureFunction(intptr_t node);
    static void CSSNodeMeasureInvoke(intptr_t node, float width, int32_t widthMode, float height, int32_t heightMode,
                                     intptr_t result);
};
// (node pointer, width, width mode, height, height mode) -> LayoutSize.
managed::Class* LayoutMeasureCallbackClass();

struct ScriptableRenderContext
{
    intptr_t m_Ptr;
};

class RenderPipelineInstance : public managed::Object
{
    MANAGED_OBJECT(RenderPipelineInstance)
public:
    virtual bool IsDisposed() = 0;
    virtual void Render(ScriptableRenderContext context, managed::Array* cameras) = 0;
};

class RenderPipelineSource : public managed::Object
{
    MANAGED_OBJECT(RenderPipelineSource)
public:
    virtual void ReleaseInstances() = 0;
    virtual managed::Ref<RenderPipelineInstance> CreatePipeline() = 0;
};

struct RenderPipelineManager
{
    static managed::Ref<RenderPipelineSource> GetCurrentSource();
    static managed::Ref<RenderPipelineInstance> GetCurrentPipeline();
    static void SetCurrentPipeline(const managed::Ref<RenderPipelineInstance>& pipeline);
    static void CleanupRenderPipeline();
    static void PreparePipeline(RenderPipelineSource* source);
    static void DoRenderLoop_Internal(RenderPipelineSource* source, managed::Array* cameras, intptr_t renderLoop);
};

class Font : public Object
{
    MANAGED_OBJECT(Font)
public:
    // The font's own rebuild callback (no arguments), or null.
    managed::Ref<managed::Delegate> m_FontTextureRebuildCallback;

    static void AddTextureRebuilt(const managed::Ref<managed::Delegate>& handler);
    static void RemoveTextureRebuilt(const managed::Ref<managed::Delegate>& handler);
    static void InvokeTextureRebuilt_Internal(Font* font);
};
// The class of Font.TextureRebuilt's handlers: one Font argument.
managed::Class* FontTextureRebuiltClass();

class FailedToLoadScriptObject : public Object
{
    MANAGED_OBJECT(FailedToLoadScriptObject)
};

void RegisterNativeEntryPoints(managed::Image& image);
} // namespace QuarnEngine
