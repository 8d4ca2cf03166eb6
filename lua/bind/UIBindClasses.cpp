#include "lua/bind/UIBindClasses.h"

#include "engine/scripting/api/Rect.h"
#include "engine/scripting/api/Vector3.h"
#include "framework/assets/AssetID.h"
#include "framework/utility/LinkedListHandle.h"
#include "platform/managed/Class.h"
#include "platform/managed/Runtime.h"

namespace VelmoraLua
{
namespace uibindclasses_detail
{
managed::Class* EngineClass(const char* name)
{
    // Opening runs the assembly's queued class registrations, as the runtime's open does.
    managed::Assembly* engine = managed::OpenAssembly("QuarnEngine.dll");
    return engine != nullptr ? engine->image.FindClass("QuarnEngine", name) : nullptr;
}
} // namespace uibindclasses_detail

namespace UIBindClasses
{
managed::Class* CanvasGroupClass()
{
    return uibindclasses_detail::EngineClass("CanvasGroup");
}

managed::Class* CanvasRendererClass()
{
    return uibindclasses_detail::EngineClass("CanvasRenderer");
}

managed::Class* GraphicClass()
{
    return UIClass("Graphic");
}

managed::Class* UIClass(const char* name)
{
    managed::Assembly* ui = managed::OpenAssembly("QuarnEngine.UI.dll");
    return ui != nullptr ? ui->image.FindClass("QuarnEngine.UI", name) : nullptr;
}

managed::Class* EventSystemsClass(const char* name)
{
    managed::Assembly* ui = managed::OpenAssembly("QuarnEngine.UI.dll");
    return ui != nullptr ? ui->image.FindClass("QuarnEngine.EventSystems", name) : nullptr;
}

void AddTriggerListener(managed::Object* self, int32_t kind, managed::Object* callback)
{
    static managed::InternalCall<void (*)(managed::Object*, int32_t, managed::Object*)> call(
        "QuarnEngine.EventSystems.EventTrigger::AddListener");
    call(self, kind, callback);
}

void AddControlListener(managed::Object* self, const char* callName, managed::Object* callback)
{
    typedef void (*Call)(managed::Object*, managed::Object*);
    const void* fn = managed::ResolveInternalCall(callName, managed::InternalCallSignatureOf<Call>());
    if (fn == nullptr)
        managed::RaiseException("System", "MissingMethodException", callName);
    reinterpret_cast<Call>(const_cast<void*>(fn))(self, callback);
}

managed::Class* GameClass(const char* name)
{
    // Found, not opened: the game registers its assembly itself.
    managed::Image* game = managed::GetOrCreateImage("VelmoraGame.dll");
    return game != nullptr ? game->FindClass("Velmora.Game", name) : nullptr;
}

void EnableRectClipping(managed::Object* self, const QuarnEngine::Rect& rect)
{
    static managed::InternalCall<void (*)(managed::Object*, const QuarnEngine::Rect*)> call(
        "QuarnEngine.CanvasRenderer::INTERNAL_CALL_EnableRectClipping");
    call(self, &rect);
}
managed::Class* FrameworkUIClass(const char* name)
{
    managed::Image* framework = managed::GetOrCreateImage("VelmoraRuntime.dll");
    return framework != nullptr ? framework->FindClass("VelmoraRuntime", name) : nullptr;
}

managed::Ref<managed::Object> NewFrameworkUIObject(const char* name)
{
    managed::Class* klass = FrameworkUIClass(name);
    if (klass == nullptr)
        managed::RaiseException("System", "MissingMethodException", name);
    return klass->CreateInstance();
}

VelmoraRuntime::AssetID GetVariableAsset(managed::Object* self)
{
    static managed::InternalCall<void (*)(managed::Object*, VelmoraRuntime::AssetID*)> call(
        "VelmoraRuntime.UIVariable::GetAsset");
    VelmoraRuntime::AssetID id;
    call(self, &id);
    return id;
}

void SetVariableAsset(managed::Object* self, const VelmoraRuntime::AssetID& id)
{
    static managed::InternalCall<void (*)(managed::Object*, const VelmoraRuntime::AssetID*)> call(
        "VelmoraRuntime.UIVariable::SetAssetId");
    call(self, &id);
}
managed::Ref<VelmoraRuntime::LinkedListHandle> ListenBindEvent(managed::Object* self, managed::String* eventName,
                                                               managed::Object* callback)
{
    static managed::InternalCall<managed::Object* (*)(managed::Object*, managed::String*, managed::Object*)> call(
        "VelmoraRuntime.UIEventTable::ListenEvent");
    return managed::Ref<VelmoraRuntime::LinkedListHandle>(
        dynamic_cast<VelmoraRuntime::LinkedListHandle*>(call(self, eventName, callback)));
}
QuarnEngine::Vector3 WorldToUIPoint(managed::Object* camera, managed::Object* canvas, managed::Object* rect,
                                    const QuarnEngine::Vector3& point)
{
    static managed::InternalCall<void (*)(managed::Object*, managed::Object*, managed::Object*, const QuarnEngine::Vector3*,
                                          QuarnEngine::Vector3*)>
        call("VelmoraRuntime.UIFollowTarget::INTERNAL_CALL_WorldToUIPoint");
    QuarnEngine::Vector3 out(0, 0, 0);
    call(camera, canvas, rect, &point, &out);
    return out;
}
} // namespace UIBindClasses
} // namespace VelmoraLua
