#include "tests/engine/scripting/api/coroutines/CoroutineTestSupport.h"
#include "engine/core/threads/Thread.h"
#include "engine/scripting/api/ComputeBuffer.h"
#include "engine/scripting/api/Coroutine.h"
#include "engine/scripting/api/CullingGroup.h"
#include "platform/managed/Runtime.h"

namespace coroutinetest
{
NativeCalls& Natives()
{
    static NativeCalls calls;
    return calls;
}

namespace support_detail
{
void ReleaseCoroutine(QuarnEngine::Coroutine* self)
{
    NativeCalls& n = Natives();
    n.releaseCoroutine++;
    n.lastReleasedPtr = self->m_Ptr;
    if (!CurrentThreadIsMainThread())
        n.releaseOnMainThread = false;
    if (n.releaseRaises)
        managed::RaiseException("System", "InvalidOperationException", "release failed");
}
float GetRealtime()
{
    return Natives().realtime.load();
}
void DestroyBuffer(QuarnEngine::ComputeBuffer* buffer)
{
    Natives().destroyBuffer++;
    (void)buffer;
}
void CullingDispose(QuarnEngine::CullingGroup* group)
{
    Natives().cullingDispose++;
    group->m_Ptr = nullptr;
}
void CullingFinalizerFailure(QuarnEngine::CullingGroup* group)
{
    NativeCalls& n = Natives();
    n.cullingFinalizerFailure++;
    if (!CurrentThreadIsMainThread())
        n.cullingFinalizerOnMainThread = false;
    group->m_Ptr = nullptr;
}
} // namespace support_detail

void EnsureStarted()
{
    static bool started = [] {
        apitest::EnsureApiStarted();
        namespace d = support_detail;
        managed::RegisterTypedInternalCall("QuarnEngine.Coroutine::ReleaseCoroutine", &d::ReleaseCoroutine);
        managed::RegisterTypedInternalCall("QuarnEngine.Time::get_realtimeSinceStartup", &d::GetRealtime);
        managed::RegisterTypedInternalCall("QuarnEngine.ComputeBuffer::DestroyBuffer", &d::DestroyBuffer);
        managed::RegisterTypedInternalCall("QuarnEngine.CullingGroup::Dispose", &d::CullingDispose);
        managed::RegisterTypedInternalCall("QuarnEngine.CullingGroup::FinalizerFailure", &d::CullingFinalizerFailure);
        return true;
    }();
    (void)started;
}

void ResetNatives()
{
    NativeCalls& n = Natives();
    n.releaseCoroutine = 0;
    n.lastReleasedPtr = nullptr;
    n.releaseOnMainThread = true;
    n.releaseRaises = false;
    n.destroyBuffer = 0;
    n.cullingDispose = 0;
    n.cullingFinalizerFailure = 0;
    n.cullingFinalizerOnMainThread = true;
    n.realtime = 0;
    apitest::NativeLog().clear();
}
} // namespace coroutinetest
