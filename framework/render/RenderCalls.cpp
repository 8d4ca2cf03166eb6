#include "framework/render/RenderCalls.h"

#include "engine/scripting/api/ModuleClasses.h"
#include "framework/utility/EngineCalls.h"
#include "platform/managed/Runtime.h"

namespace VelmoraRuntime
{
namespace RenderCalls
{
managed::Ref<QuarnEngine::Camera> CameraBeside(managed::Object* component)
{
    static managed::InternalCall<managed::Object* (*)(const managed::Object*)> gameObject(
        "QuarnEngine.Component::get_gameObject");
    managed::Object* go = component != nullptr ? gameObject(component) : nullptr;
    if (go == nullptr)
        return managed::Ref<QuarnEngine::Camera>();
    managed::Ref<managed::TypeObject> type = managed::TypeObject::Of(QuarnEngine::Camera::StaticClass());
    managed::Ref<QuarnEngine::Object> found = EngineCalls::GetComponent(static_cast<QuarnEngine::Object*>(go), type.Get());
    return managed::Ref<QuarnEngine::Camera>(dynamic_cast<QuarnEngine::Camera*>(found.Get()));
}
} // namespace RenderCalls
} // namespace VelmoraRuntime
