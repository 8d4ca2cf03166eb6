#include "engine/scripting/api/ConditionalYield.h"
#include "engine/scripting/api/YieldInstruction.h"
#include "platform/managed/ClassBuilder.h"

namespace QuarnEngine
{
float WaitForRealtimeSeconds::GetRealtimeSinceStartup()
{
    static managed::InternalCall<float (*)()> call("QuarnEngine.Time::get_realtimeSinceStartup()");
    return call();
}

WaitForRealtimeSeconds::WaitForRealtimeSeconds(float time)
{
    float now = GetRealtimeSinceStartup();
    m_Deadline = now + time;
}

bool WaitForRealtimeSeconds::KeepWaiting()
{
    // Strictly below: a zero or NaN wait ends on the first poll.
    return GetRealtimeSinceStartup() < m_Deadline;
}

namespace conditionalyield_detail
{
bool KeepWaitingOf(ConditionalYield* self)
{
    return self->KeepWaiting();
}
} // namespace conditionalyield_detail

void RegisterConditionalYields()
{
    static const bool registered = [] {
        RegisterYieldInstructions();
        managed::Image& image = *managed::GetOrCreateImage("QuarnEngine.dll");
        const uint32_t kVirtual = managed::kMethodPublic | managed::kMethodVirtual;
        managed::Class* base = managed::ClassBuilder<ConditionalYield>(image, "QuarnEngine", "ConditionalYield")
                                   .Interface(managed::Corlib().enumerator)
                                   .SelfMethod("get_keepWaiting", &conditionalyield_detail::KeepWaitingOf,
                                               kVirtual | managed::kMethodAbstract)
                                   .Method("get_Current", &ConditionalYield::get_Current, kVirtual)
                                   .Method("MoveNext", &ConditionalYield::MoveNext, kVirtual)
                                   .Method("Reset", &ConditionalYield::Reset, kVirtual)
                                   .Get();
        managed::ClassBuilder<WaitForRealtimeSeconds>(image, "QuarnEngine", "WaitForRealtimeSeconds")
            .Parent(base)
            .Field("m_Deadline", &WaitForRealtimeSeconds::m_Deadline, managed::kFieldPrivate)
            .Constructor<float>()
            .SelfMethod("get_keepWaiting", &conditionalyield_detail::KeepWaitingOf, kVirtual);
        managed::ClassBuilder<WaitUntil>(image, "QuarnEngine", "WaitUntil")
            .Parent(base)
            .SelfMethod("get_keepWaiting", &conditionalyield_detail::KeepWaitingOf, kVirtual);
        return true;
    }();
    (void)registered;
}
} // namespace QuarnEngine
