// The internal calls behind QuarnEngine.AsyncOperation: the managed object holds one reference
// to its native operation in its pointer field and gives it back from its finaliser.
#include "engine/core/log/Log.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/player/services/AsyncOperation.h"
#include "engine/scripting/ScriptingClassCache.h"
#include "engine/scripting/ScriptingException.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/api/EngineRecords.h"
#include "engine/scripting/bindings/CoreBindings.h"
#include "platform/managed/Runtime.h"

namespace asyncoperationbindings_detail
{
typedef QuarnEngine::AsyncOperation MOperation;

::AsyncOperation& OperationOf(MOperation* self)
{
    if (self == nullptr || self->m_Ptr == nullptr)
        RaiseNullReferenceExceptionFormat("GetRef");
    return *static_cast<::AsyncOperation*>(self->m_Ptr);
}

void InternalDestroy(MOperation* self)
{
    if (self == nullptr || self->m_Ptr == nullptr)
        return;
    ::AsyncOperation* operation = static_cast<::AsyncOperation*>(self->m_Ptr);
    // Cleared first: a second destroy of the same wrapper must not release again.
    self->m_Ptr = nullptr;
    operation->Release();
}
bool GetIsDone(MOperation* self)
{
    return OperationOf(self).IsDone();
}
float GetProgress(MOperation* self)
{
    return OperationOf(self).GetProgress();
}
int32_t GetPriority(MOperation* self)
{
    return OperationOf(self).GetPriority();
}
void SetPriority(MOperation* self, int32_t priority)
{
    if (priority < 0)
    {
        ErrorString("Priority can't be set to negative value");
        priority = 0;
    }
    OperationOf(self).SetPriority(priority);
}
bool GetAllowSceneActivation(MOperation* self)
{
    return OperationOf(self).GetAllowSceneActivation();
}
void SetAllowSceneActivation(MOperation* self, bool allow)
{
    OperationOf(self).SetAllowSceneActivation(allow);
}
// What an authorization request answers when the platform started none: already finished.
class FinishedAuthorizationRequest : public ::AsyncOperation
{
public:
    FinishedAuthorizationRequest() : ::AsyncOperation(kMemDefault) {}
    bool IsDone() override { return true; }
    float GetProgress() override { return 1.0f; }
};

// Typed as the managed Application member resolves it.
managed::Object* RequestUserAuthorization(int32_t mode)
{
    const CoreBindingHooks& hooks = GetCoreBindingHooks();
    ::AsyncOperation* operation =
        hooks.requestUserAuthorization != nullptr ? hooks.requestUserAuthorization(mode) : nullptr;
    if (operation == nullptr)
        operation = QUARN_NEW(FinishedAuthorizationRequest, kMemDefault)();
    const CoreScriptingClasses* core = &GetCoreScriptingClasses();
    ScriptingObjectPtr object = ScriptingObjectNew(core->AsyncOperation);
    if (object == nullptr)
    {
        operation->Release();
        return nullptr;
    }
    // The new managed operation takes the creator's reference.
    MOperation* wrapper = static_cast<MOperation*>(static_cast<managed::Object*>(object));
    wrapper->m_Ptr = operation;
    return wrapper;
}
} // namespace asyncoperationbindings_detail

void RegisterAsyncOperationBindings()
{
    namespace d = asyncoperationbindings_detail;
    using managed::RegisterTypedInternalCall;
    RegisterTypedInternalCall("QuarnEngine.AsyncOperation::InternalDestroy", &d::InternalDestroy);
    RegisterTypedInternalCall("QuarnEngine.AsyncOperation::get_isDone", &d::GetIsDone);
    RegisterTypedInternalCall("QuarnEngine.AsyncOperation::get_progress", &d::GetProgress);
    RegisterTypedInternalCall("QuarnEngine.AsyncOperation::get_priority", &d::GetPriority);
    RegisterTypedInternalCall("QuarnEngine.AsyncOperation::set_priority", &d::SetPriority);
    RegisterTypedInternalCall("QuarnEngine.AsyncOperation::get_allowSceneActivation", &d::GetAllowSceneActivation);
    RegisterTypedInternalCall("QuarnEngine.AsyncOperation::set_allowSceneActivation", &d::SetAllowSceneActivation);
    RegisterTypedInternalCall("QuarnEngine.Application::RequestUserAuthorization", &d::RequestUserAuthorization);
}
