#include "engine/animation/director/bindings/ManagedPlayableHandles.h"

#include <string>
#include "engine/animation/director/bindings/ManagedPlayables.h"
#include "engine/scripting/ScriptingException.h"
#include "platform/managed/Class.h"
#include "platform/managed/Runtime.h"

namespace QuarnEngine
{
namespace Playables
{
const char* const kInputIndexNegativeMessage = "Index must be greater than 0";

bool ManagedHandles::EqualsObject(const PlayableHandle& self, const managed::Object* other)
{
    const managed::BoxedValue* boxed = dynamic_cast<const managed::BoxedValue*>(other);
    if (boxed == nullptr || boxed->GetClass() != managed::ClassOf<PlayableHandle>())
        return false;
    return Equals(self, *static_cast<const PlayableHandle*>(boxed->GetValue()));
}

int32_t ManagedHandles::GetHashCode(const PlayableHandle& handle)
{
    return int32_t(uint32_t(reinterpret_cast<uintptr_t>(handle.node))) ^ handle.version;
}

int32_t ManagedHandles::GetHashCode(const PlayableOutputHandle& handle)
{
    return int32_t(uint32_t(reinterpret_cast<uintptr_t>(handle.node))) ^ handle.version;
}

void ManagedHandles::CheckInputIndex(const PlayableHandle& handle, int32_t index, bool acceptAny)
{
    if (index == -1 && acceptAny)
        return;
    if (index < 0)
        RaiseIndexOutOfRangeException("%s", kInputIndexNegativeMessage);
    const int32_t count = PlayableOps::GetInputCount(handle);
    if (index < count)
        return;
    const std::string message = "InputIndex " + std::to_string(index) + " is greater than the number of available inputs (" +
                                std::to_string(count) + ").";
    RaiseIndexOutOfRangeException("%s", message.c_str());
}

namespace managedplayablehandles_detail
{
managed::Object* PlayableTypeOf(const PlayableHandle& handle)
{
    static managed::InternalCall<managed::Object* (*)(PlayableHandle&)> call(
        "QuarnEngine.Playables.PlayableHandle::INTERNAL_CALL_GetPlayableTypeOf");
    PlayableHandle h = handle;
    return call(h);
}

managed::Object* TypeObjectOf(managed::Class* klass)
{
    return klass != nullptr ? klass->GetTypeObject() : nullptr;
}
} // namespace managedplayablehandles_detail

PlayableHandle ManagedHandles::CheckWrapperType(const PlayableHandle& handle, managed::Class* wrapperType)
{
    if (IsValid(handle) && !IsPlayableOfType(handle, wrapperType))
        RaiseManagedException("System", "InvalidCastException", "%s",
                              "Incompatible handle: Trying to assign a playable data of a different type.");
    return handle;
}

PlayableOutputHandle ManagedHandles::CheckOutputWrapperType(const PlayableOutputHandle& handle,
                                                            managed::Class* wrapperType)
{
    if (IsValid(handle) && !IsOutputOfType(handle, wrapperType))
        RaiseManagedException("System", "InvalidCastException", "%s",
                              "Can't set handle: the playable output is not of the correct type.");
    return handle;
}

bool ManagedHandles::IsValid(const PlayableHandle& handle)
{
    return PlayableOps::IsValid(handle);
}

bool ManagedHandles::IsValid(const PlayableOutputHandle& handle)
{
    static managed::InternalCall<bool (*)(PlayableOutputHandle&)> call(
        "QuarnEngine.Playables.PlayableOutputHandle::INTERNAL_CALL_IsValidInternal");
    PlayableOutputHandle h = handle;
    return call(h);
}

bool ManagedHandles::IsPlayableOfType(const PlayableHandle& handle, managed::Class* type)
{
    return managedplayablehandles_detail::PlayableTypeOf(handle) == managedplayablehandles_detail::TypeObjectOf(type);
}

bool ManagedHandles::IsOutputOfType(const PlayableOutputHandle& handle, managed::Class* type)
{
    static managed::InternalCall<managed::Object* (*)(PlayableOutputHandle&)> call(
        "QuarnEngine.Playables.PlayableOutputHandle::INTERNAL_CALL_GetPlayableOutputTypeOf");
    PlayableOutputHandle h = handle;
    return call(h) == managedplayablehandles_detail::TypeObjectOf(type);
}

bool ManagedHandles::Connect(PlayableGraphHandle graph, PlayableHandle source, int32_t sourceOutputPort,
                             PlayableHandle destination, int32_t destinationInputPort)
{
    return PlayableOps::Connect(graph, source, sourceOutputPort, destination, destinationInputPort);
}
} // namespace Playables
} // namespace QuarnEngine
