#include "engine/scripting/api/CullingGroup.h"
#include "engine/scripting/api/Coroutine.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Delegate.h"

namespace QuarnEngine
{
namespace cullinggroup_detail
{
managed::Class* g_StateChangedClass = nullptr;
} // namespace cullinggroup_detail

CullingGroup::CullingGroup()
{
    // The native group may only be freed on the main thread, so the finaliser runs there.
    SetFlags(kFlagReleaseOnMainThread);
}

CullingGroup::~CullingGroup() = default;

void CullingGroup::Dispose()
{
    static managed::InternalCall<void (*)(CullingGroup*)> call("QuarnEngine.CullingGroup::Dispose()");
    call(this);
}

void CullingGroup::FinalizerFailure()
{
    static managed::InternalCall<void (*)(CullingGroup*)> call("QuarnEngine.CullingGroup::FinalizerFailure()");
    call(this);
}

void CullingGroup::Finalize()
{
    managed::Ref<managed::Exception> failure;
    try
    {
        if (m_Ptr != nullptr)
            FinalizerFailure();
    }
    catch (const managed::ManagedExceptionThrow& thrown)
    {
        failure = thrown.exception;
    }
    managed::Object::Finalize();
    if (failure)
        LogFinaliserReleaseFailure(failure.Get());
}

managed::Class* CullingGroup::StateChangedClass()
{
    RegisterCullingGroup();
    return cullinggroup_detail::g_StateChangedClass;
}

void RegisterCullingGroup()
{
    static const bool registered = [] {
        managed::Image& image = *managed::GetOrCreateImage("QuarnEngine.dll");
        managed::Class* group = managed::ClassBuilder<CullingGroup>(image, "QuarnEngine", "CullingGroup")
                                    .Flags(managed::kClassSealed)
                                    .Get();
        managed::Class* stateChanged = managed::CreateClass(&image, "QuarnEngine", "StateChanged");
        stateChanged->parent = managed::Corlib().multicastDelegate;
        stateChanged->flags = managed::kClassSealed;
        stateChanged->declaringClass = group;
        group->nested.push_back(stateChanged);
        cullinggroup_detail::g_StateChangedClass = stateChanged;
        managed::CreateField(group, "m_Ptr", managed::Corlib().intPtr,
                             managed::detail::MemberOffset(&CullingGroup::m_Ptr), managed::kFieldPrivate);
        managed::CreateField(group, "m_OnStateChanged", stateChanged,
                             managed::detail::MemberOffset(&CullingGroup::m_OnStateChanged), managed::kFieldPrivate);
        managed::AddMethod(group, "Dispose", &CullingGroup::Dispose);
        managed::AddMethod(group, "FinalizerFailure", &CullingGroup::FinalizerFailure, managed::kMethodPrivate);
        return true;
    }();
    (void)registered;
}
} // namespace QuarnEngine
