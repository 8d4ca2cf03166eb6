#include "engine/scripting/api/Coroutine.h"
#include "engine/scripting/api/Debug.h"
#include "platform/managed/ClassBuilder.h"

namespace QuarnEngine
{
void Coroutine::ReleaseCoroutine()
{
    static managed::InternalCall<void (*)(Coroutine*)> call("QuarnEngine.Coroutine::ReleaseCoroutine()");
    call(this);
}

void Coroutine::Finalize()
{
    managed::Ref<managed::Exception> failure;
    try
    {
        ReleaseCoroutine();
    }
    catch (const managed::ManagedExceptionThrow& thrown)
    {
        failure = thrown.exception;
    }
    YieldInstruction::Finalize();
    if (failure)
        LogFinaliserReleaseFailure(failure.Get());
}

void LogFinaliserReleaseFailure(managed::Exception* failure)
{
    Debug::LogException(failure);
}

void RegisterCoroutine()
{
    static const bool registered = [] {
        RegisterYieldInstructions();
        managed::Image& image = *managed::GetOrCreateImage("QuarnEngine.dll");
        managed::ClassBuilder<Coroutine>(image, "QuarnEngine", "Coroutine")
            .Parent(YieldInstruction::StaticClass())
            .Flags(managed::kClassSealed)
            .Field("m_Ptr", &Coroutine::m_Ptr, managed::Corlib().intPtr, managed::kFieldPrivate)
            .Method("ReleaseCoroutine", &Coroutine::ReleaseCoroutine, managed::kMethodPrivate);
        return true;
    }();
    (void)registered;
}
} // namespace QuarnEngine
