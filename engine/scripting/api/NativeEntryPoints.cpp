#include "engine/scripting/api/NativeEntryPoints.h"
#include <map>
#include <mutex>
#include "engine/scripting/api/CullingGroup.h"
#include "engine/scripting/api/EventCalls.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Delegate.h"
#include "platform/managed/DelegateBinding.h"

namespace QuarnEngine
{
namespace nativeentrypoints_detail
{
managed::Class* g_LayoutMeasureCallback = nullptr;
managed::Class* g_FontTextureRebuilt = nullptr;
managed::Class* g_LayoutSize = nullptr;

// Class statics live for the process (reachable from the pointer, never torn down).
struct DisplayStatics
{
    managed::Ref<managed::Array> displays;
    managed::Ref<Display> main;
    managed::Ref<managed::Delegate> onDisplaysUpdated;
};
DisplayStatics& Displays()
{
    static DisplayStatics* statics = []
    {
        auto* s = new DisplayStatics;
        s->main = managed::New<Display>(0);
        s->displays = managed::Array::New(Display::StaticClass(), 1);
        s->displays->SetRef(0, s->main.Get());
        return s;
    }();
    return *statics;
}

struct LayoutStatics
{
    std::mutex mutex;
    std::map<intptr_t, uint32_t> measureFunctions; // node -> weak handle
};
LayoutStatics& Layout()
{
    static LayoutStatics* statics = new LayoutStatics;
    return *statics;
}

struct PipelineStatics
{
    managed::Ref<RenderPipelineSource> source;
    managed::Ref<RenderPipelineInstance> pipeline;
};
PipelineStatics& Pipelines()
{
    static PipelineStatics* statics = new PipelineStatics;
    return *statics;
}

DelegateSlot& TextureRebuilt()
{
    static DelegateSlot* slot = new DelegateSlot;
    return *slot;
}

managed::Ref<managed::Array> GetDisplaysStatic()
{
    return Display::GetDisplays();
}
managed::Ref<Display> GetMainStatic()
{
    return Display::GetMain();
}
void SetCurrentPipelineStatic(RenderPipelineInstance* p)
{
    RenderPipelineManager::SetCurrentPipeline(managed::Ref<RenderPipelineInstance>(p));
}
void AddRebuilt(managed::Delegate* d)
{
    Font::AddTextureRebuilt(managed::Ref<managed::Delegate>(d));
}
void RemoveRebuilt(managed::Delegate* d)
{
    Font::RemoveTextureRebuilt(managed::Ref<managed::Delegate>(d));
}
} // namespace nativeentrypoints_detail

// ---- culling ------------------------------------------------------------------------------
void CullingGroupEntryPoints::SendEvents(CullingGroup* group, intptr_t events, int32_t count)
{
    if (group == nullptr)
        managed::ThrowNullReference();
    if (!group->m_OnStateChanged)
        return;
    for (int32_t i = 0; i < count; ++i)
    {
        managed::Ref<managed::Delegate> callback = group->m_OnStateChanged;
        if (!callback)
            managed::ThrowNullReference();
        void* args[1] = {reinterpret_cast<void*>(events + intptr_t(sizeof(CullingGroupEvent)) * i)};
        callback->Call(args);
    }
}

// ---- displays -----------------------------------------------------------------------------
managed::Ref<managed::Array> Display::GetDisplays()
{
    return nativeentrypoints_detail::Displays().displays;
}

managed::Ref<Display> Display::GetMain()
{
    return nativeentrypoints_detail::Displays().main;
}

void Display::SetDisplaysUpdated(const managed::Ref<managed::Delegate>& callback)
{
    nativeentrypoints_detail::Displays().onDisplaysUpdated = callback;
}

void Display::RecreateDisplayList(managed::Array* nativeDisplays)
{
    if (nativeDisplays == nullptr)
        managed::ThrowNullReference();
    // Checked before anything changes: an empty list would otherwise leave no displays and a
    // stale main display behind the error.
    if (nativeDisplays->GetLength() == 0)
        managed::RaiseException("System", "IndexOutOfRangeException", "Index was outside the bounds of the array.");
    nativeentrypoints_detail::DisplayStatics& s = nativeentrypoints_detail::Displays();
    uint64_t count = nativeDisplays->GetLength();
    managed::Ref<managed::Array> fresh = managed::Array::New(Display::StaticClass(), count);
    const intptr_t* pointers = nativeDisplays->Data<intptr_t>();
    for (uint64_t i = 0; i < count; ++i)
        fresh->SetRef(int64_t(i), managed::New<Display>(pointers[i]).Get());
    s.displays = fresh;
    s.main = static_cast<Display*>(fresh->GetRef(0));
}

void Display::FireDisplaysUpdated()
{
    managed::Ref<managed::Delegate> callback = nativeentrypoints_detail::Displays().onDisplaysUpdated;
    if (callback)
        callback->Call(nullptr);
}

// ---- layout measuring ---------------------------------------------------------------------
void LayoutNative::SetMeasureFunction(intptr_t node, const managed::Ref<managed::Delegate>& callback)
{
    nativeentrypoints_detail::LayoutStatics& s = nativeentrypoints_detail::Layout();
    RemoveMeasureFunction(node);
    if (!callback)
        return;
    uint32_t handle = managed::GCHandleNew(callback.Get(), managed::kGCHandleKindWeak);
    std::lock_guard<std::mutex> lock(s.mutex);
    s.measureFunctions[node] = handle;
}

void LayoutNative::RemoveMeasureFunction(intptr_t node)
{
    nativeentrypoints_detail::LayoutStatics& s = nativeentrypoints_detail::Layout();
    uint32_t handle = managed::kInvalidGCHandle;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        auto it = s.measureFunctions.find(node);
        if (it == s.measureFunctions.end())
            return;
        handle = it->second;
        s.measureFunctions.erase(it);
    }
    managed::GCHandleFree(handle);
}

void LayoutNative::CSSNodeMeasureInvoke(intptr_t node, float width, int32_t widthMode, float height, int32_t heightMode,
                                        intptr_t result)
{
    nativeentrypoints_detail::LayoutStatics& s = nativeentrypoints_detail::Layout();
    managed::Ref<managed::Object> target;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        auto it = s.measureFunctions.find(node);
        if (it == s.measureFunctions.end())
            return;
        target = managed::GCHandleGetTarget(it->second);
    }
    if (!target || target->GetClass() != LayoutMeasureCallbackClass())
        return;
    void* args[5] = {&node, &width, &widthMode, &height, &heightMode};
    managed::Ref<managed::Object> size = static_cast<managed::Delegate*>(target.Get())->Call(args);
    if (!size)
        managed::ThrowNullReference();
    const LayoutSize& measured = managed::Unbox<LayoutSize>(size.Get());
    float* out = reinterpret_cast<float*>(result);
    out[0] = measured.width;
    out[1] = measured.height;
}

managed::Class* LayoutMeasureCallbackClass()
{
    return nativeentrypoints_detail::g_LayoutMeasureCallback;
}

// ---- render pipelines ---------------------------------------------------------------------
managed::Ref<RenderPipelineSource> RenderPipelineManager::GetCurrentSource()
{
    return nativeentrypoints_detail::Pipelines().source;
}

managed::Ref<RenderPipelineInstance> RenderPipelineManager::GetCurrentPipeline()
{
    return nativeentrypoints_detail::Pipelines().pipeline;
}

void RenderPipelineManager::SetCurrentPipeline(const managed::Ref<RenderPipelineInstance>& pipeline)
{
    nativeentrypoints_detail::Pipelines().pipeline = pipeline;
}

void RenderPipelineManager::CleanupRenderPipeline()
{
    nativeentrypoints_detail::PipelineStatics& s = nativeentrypoints_detail::Pipelines();
    if (s.source)
        s.source->ReleaseInstances();
    s.source = nullptr;
    s.pipeline = nullptr;
}

void RenderPipelineManager::PreparePipeline(RenderPipelineSource* source)
{
    nativeentrypoints_detail::PipelineStatics& s = nativeentrypoints_detail::Pipelines();
    if (source != s.source.Get())
    {
        if (s.source)
            CleanupRenderPipeline();
        s.source = source;
    }
    if (!s.source)
        return;
    if (s.pipeline && !s.pipeline->IsDisposed())
        return;
    s.pipeline = s.source->CreatePipeline();
}

void RenderPipelineManager::DoRenderLoop_Internal(RenderPipelineSource* source, managed::Array* cameras,
                                                  intptr_t renderLoop)
{
    PreparePipeline(source);
    managed::Ref<RenderPipelineInstance> pipeline = nativeentrypoints_detail::Pipelines().pipeline;
    if (!pipeline)
        return;
    ScriptableRenderContext context{renderLoop};
    pipeline->Render(context, cameras);
}

// ---- fonts --------------------------------------------------------------------------------
void Font::AddTextureRebuilt(const managed::Ref<managed::Delegate>& handler)
{
    nativeentrypoints_detail::TextureRebuilt().Add(handler, FontTextureRebuiltClass());
}

void Font::RemoveTextureRebuilt(const managed::Ref<managed::Delegate>& handler)
{
    nativeentrypoints_detail::TextureRebuilt().Remove(handler, FontTextureRebuiltClass());
}

void Font::InvokeTextureRebuilt_Internal(Font* font)
{
    managed::Ref<managed::Delegate> handlers = nativeentrypoints_detail::TextureRebuilt().Load();
    if (handlers)
    {
        void* args[1] = {font};
        handlers->Call(args);
    }
    if (font == nullptr)
        managed::ThrowNullReference();
    managed::Ref<managed::Delegate> own = font->m_FontTextureRebuildCallback;
    if (own)
        own->Call(nullptr);
}

managed::Class* FontTextureRebuiltClass()
{
    return nativeentrypoints_detail::g_FontTextureRebuilt;
}

// ---- registration -------------------------------------------------------------------------
void RegisterNativeEntryPoints(managed::Image& image)
{
    namespace d = nativeentrypoints_detail;
    const managed::CorlibClasses& k = managed::Corlib();

    RegisterCullingGroup();
    managed::Class* cullingEvent = managed::ClassBuilder<CullingGroupEvent>(image, "QuarnEngine", "CullingGroupEvent");
    managed::AddMethod(CullingGroup::StaticClass(), "SendEvents", &CullingGroupEntryPoints::SendEvents,
                       managed::kMethodPrivate)
        ->parameters[1] = k.intPtr;
    (void)cullingEvent;

    managed::ClassBuilder<Display>(image, "QuarnEngine", "Display")
        .Flags(managed::kClassSealed)
        .Field("m_NativeDisplay", &Display::m_NativeDisplay, k.intPtr, managed::kFieldPrivate)
        .Method("get_displays", &d::GetDisplaysStatic)
        .Method("get_main", &d::GetMainStatic)
        .Method("RecreateDisplayList", &Display::RecreateDisplayList, managed::kMethodPrivate)
        .Method("FireDisplaysUpdated", &Display::FireDisplaysUpdated, managed::kMethodPrivate);

    managed::Class* display = Display::StaticClass();
    d::DisplayStatics& displays = d::Displays();
    AddStaticReference(display, "s_Displays", display->GetArrayClass(), &displays.displays);
    AddStaticReference(display, "s_MainDisplay", display, &displays.main);
    AddStaticReference(display, "s_OnDisplaysUpdated", k.multicastDelegate, &displays.onDisplaysUpdated);

    managed::Class* measureMode = managed::CreateClass(&image, "QuarnEngine.CSSLayout", "LayoutMeasureMode");
    measureMode->kind = managed::kClassKindEnum;
    measureMode->typeCode = managed::kTypeValueType;
    measureMode->instanceSize = 4;
    measureMode->parent = k.enumType;
    measureMode->elementClass = k.int32;
    d::g_LayoutSize = managed::ClassBuilder<LayoutSize>(image, "QuarnEngine.CSSLayout", "LayoutSize")
                          .Field("width", &LayoutSize::width)
                          .Field("height", &LayoutSize::height);
    managed::Class* measureParameters[5] = {k.intPtr, k.single, measureMode, k.single, measureMode};
    d::g_LayoutMeasureCallback = managed::DefineDelegateType(&image, "QuarnEngine.CSSLayout", "LayoutMeasureCallback",
                                                             d::g_LayoutSize, measureParameters, 5);
    managed::Class* native = managed::CreateClass(&image, "QuarnEngine.CSSLayout", "Native");
    native->flags |= managed::kClassAbstract | managed::kClassSealed;
    managed::Method* invoke = managed::AddMethod(native, "CSSNodeMeasureInvoke", &LayoutNative::CSSNodeMeasureInvoke,
                                                 managed::kMethodPrivate);
    invoke->parameters[0] = k.intPtr;
    invoke->parameters[2] = measureMode;
    invoke->parameters[4] = measureMode;
    invoke->parameters[5] = k.intPtr;

    const char* rendering = "QuarnEngine.Experimental.Rendering";
    managed::ClassBuilder<ScriptableRenderContext>(image, rendering, "ScriptableRenderContext")
        .Field("m_Ptr", &ScriptableRenderContext::m_Ptr, k.intPtr, managed::kFieldPrivate);
    managed::Class* instance = managed::ClassBuilder<RenderPipelineInstance>(image, rendering, "RenderPipelineInstance",
                                                                             managed::kClassKindInterface)
                                   .Method("IsDisposed", &RenderPipelineInstance::IsDisposed,
                                           managed::kMethodPublic | managed::kMethodVirtual | managed::kMethodAbstract)
                                   .Method("Render", &RenderPipelineInstance::Render,
                                           managed::kMethodPublic | managed::kMethodVirtual | managed::kMethodAbstract);
    instance->parent = nullptr;
    managed::Class* source = managed::ClassBuilder<RenderPipelineSource>(image, rendering, "RenderPipelineSource",
                                                                         managed::kClassKindInterface)
                                 .Method("ReleaseInstances", &RenderPipelineSource::ReleaseInstances,
                                         managed::kMethodPublic | managed::kMethodVirtual | managed::kMethodAbstract)
                                 .Method("CreatePipeline", &RenderPipelineSource::CreatePipeline,
                                         managed::kMethodPublic | managed::kMethodVirtual | managed::kMethodAbstract);
    source->parent = nullptr;
    managed::Class* manager = managed::CreateClass(&image, rendering, "RenderPipelineManager");
    manager->flags |= managed::kClassAbstract | managed::kClassSealed;
    AddStaticReference(manager, "s_CurrentSource", source, &d::Pipelines().source);
    AddStaticReference(manager, "s_CurrentPipeline", instance, &d::Pipelines().pipeline);
    managed::AddMethod(manager, "get_currentPipeline", &RenderPipelineManager::GetCurrentPipeline);
    managed::AddMethod(manager, "set_currentPipeline", &d::SetCurrentPipelineStatic, managed::kMethodPrivate);
    managed::AddMethod(manager, "CleanupRenderPipeline", &RenderPipelineManager::CleanupRenderPipeline,
                       managed::kMethodPrivate);
    managed::AddMethod(manager, "PreparePipeline", &RenderPipelineManager::PreparePipeline, managed::kMethodPrivate);
    managed::AddMethod(manager, "DoRenderLoop_Internal", &RenderPipelineManager::DoRenderLoop_Internal,
                       managed::kMethodPrivate)
        ->parameters[2] = k.intPtr;

    managed::Class* font = managed::ClassBuilder<Font>(image, "QuarnEngine", "Font")
                               .Parent(RegisterObjectClass())
                               .Flags(managed::kClassSealed)
                               .Get();
    managed::Class* ownCallback =
        managed::DefineDelegateType(&image, "QuarnEngine", "TextureRebuildCallback", nullptr, nullptr, 0);
    ownCallback->declaringClass = font;
    font->nested.push_back(ownCallback);
    managed::CreateField(font, "m_FontTextureRebuildCallback", ownCallback,
                         managed::detail::MemberOffset(&Font::m_FontTextureRebuildCallback), managed::kFieldPrivate);
    managed::Class* rebuiltParameters[1] = {font};
    d::g_FontTextureRebuilt =
        managed::DefineDelegateType(&image, "QuarnEngine", "TextureRebuiltHandler", nullptr, rebuiltParameters, 1);
    AddStaticReference(font, "s_TextureRebuilt", d::g_FontTextureRebuilt, d::TextureRebuilt().Storage());
    managed::AddMethod(font, "add_TextureRebuilt", &d::AddRebuilt)->parameters[0] = d::g_FontTextureRebuilt;
    managed::AddMethod(font, "remove_TextureRebuilt", &d::RemoveRebuilt)->parameters[0] = d::g_FontTextureRebuilt;
    managed::AddMethod(font, "InvokeTextureRebuilt_Internal", &Font::InvokeTextureRebuilt_Internal,
                       managed::kMethodPrivate);

    managed::ClassBuilder<FailedToLoadScriptObject>(image, "QuarnEngine", "FailedToLoadScriptObject")
        .Parent(RegisterObjectClass());
}
} // namespace QuarnEngine
