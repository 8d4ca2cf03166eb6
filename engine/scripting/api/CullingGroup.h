#pragma once
// QuarnEngine.CullingGroup: the handle of a native culling group (the native pointer, zero
// after disposal, then the state-changed callback). Dispose frees it on the native side. A
// group never disposed is reported and freed by its finaliser, which runs on the main thread
// (the group is released there), never on another thread.
#include "platform/managed/Object.h"

namespace managed
{
class Delegate;
}

namespace QuarnEngine
{
class CullingGroup : public managed::Object
{
    MANAGED_OBJECT(CullingGroup)
public:
    CullingGroup();
    ~CullingGroup() override;
    void* m_Ptr = nullptr;
    // A StateChanged delegate (one culling event record), or null.
    managed::Ref<managed::Delegate> m_OnStateChanged;

    // "QuarnEngine.CullingGroup::Dispose()": the native side frees the group and clears m_Ptr.
    void Dispose();
    // "QuarnEngine.CullingGroup::FinalizerFailure()": the native side reports the group that
    // was never disposed, then frees it as Dispose does.
    void FinalizerFailure();

    // What the native side of FinalizerFailure logs as an error.
    static constexpr const char* kNotDisposedError =
        "Culling group was not disposed. You have to call Dispose explicitly from the main thread. This will likely "
        "result in a crash.";

    // The nested delegate class "CullingGroup+StateChanged".
    static managed::Class* StateChangedClass();

protected:
    void Finalize() override;
};

// Makes the class record in "QuarnEngine.dll" (once).
void RegisterCullingGroup();
} // namespace QuarnEngine
