#pragma once
// QuarnEngine.Coroutine: the handle of a native coroutine (one field, the native pointer,
// marshalled as that pointer; the native side fills it). Released on the main thread: its
// finaliser asks the native side to release the coroutine, which must accept one that
// has already finished.
#include <cstddef>
#include "engine/scripting/api/YieldInstruction.h"

namespace managed
{
class Exception;
}

namespace QuarnEngine
{
class Coroutine : public YieldInstruction
{
    MANAGED_OBJECT(Coroutine)
public:
    Coroutine() { SetFlags(kFlagReleaseOnMainThread); }
    void* m_Ptr = nullptr;

    // "QuarnEngine.Coroutine::ReleaseCoroutine()".
    void ReleaseCoroutine();

protected:
    void Finalize() override;
};

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(offsetof(Coroutine, m_Ptr) == 16, "the native coroutine pointer follows the header");
#pragma GCC diagnostic pop

// A managed exception a native release raised inside a finaliser: written to the exception
// log once the base finaliser has run (a destructor cannot rethrow).
void LogFinaliserReleaseFailure(managed::Exception* failure);

// Makes the class record in "QuarnEngine.dll" (once; the yield instructions first).
void RegisterCoroutine();
} // namespace QuarnEngine
