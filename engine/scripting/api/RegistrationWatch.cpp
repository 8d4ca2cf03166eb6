#include "engine/scripting/api/RegistrationWatch.h"

#include "platform/managed/Runtime.h"

namespace QuarnEngine
{
const char RegistrationWatch::kBeginCall[] = "QuarnEngine.Object::Internal_BeginRegistrationWatch";
const char RegistrationWatch::kEndCall[] = "QuarnEngine.Object::Internal_EndRegistrationWatch";

RegistrationWatch::RegistrationWatch()
{
    if (managed::FindInternalCall(kBeginCall) == nullptr || managed::FindInternalCall(kEndCall) == nullptr)
        return;
    // The engine's own signatures: the calls are resolved by them, different ones do not bind.
    static managed::InternalCall<int64_t (*)()> begin(kBeginCall);
    m_Mark = begin();
    m_Open = true;
}

RegistrationWatch::~RegistrationWatch()
{
    if (m_Open)
        BroughtIn(nullptr);
}

bool RegistrationWatch::BroughtIn(managed::Object* object)
{
    if (!m_Open)
        return true;
    m_Open = false;
    static managed::InternalCall<bool (*)(int64_t, managed::Object*)> end(kEndCall);
    return end(m_Mark, object);
}
} // namespace QuarnEngine
