#include "engine/scripting/api/YieldInstruction.h"
#include "platform/managed/ClassBuilder.h"

namespace QuarnEngine
{
void RegisterYieldInstructions()
{
    static const bool registered = [] {
        managed::Image& image = *managed::GetOrCreateImage("QuarnEngine.dll");
        managed::Class* base =
            managed::ClassBuilder<YieldInstruction>(image, "QuarnEngine", "YieldInstruction").Constructor<>().Get();
        managed::ClassBuilder<WaitForEndOfFrame>(image, "QuarnEngine", "WaitForEndOfFrame").Parent(base).Constructor<>();
        managed::ClassBuilder<WaitForFixedUpdate>(image, "QuarnEngine", "WaitForFixedUpdate")
            .Parent(base)
            .Constructor<>();
        managed::ClassBuilder<WaitForSeconds>(image, "QuarnEngine", "WaitForSeconds")
            .Parent(base)
            .Flags(managed::kClassSealed)
            .Field("m_Delay", &WaitForSeconds::m_Delay, managed::kFieldPrivate)
            .Constructor<float>();
        return true;
    }();
    (void)registered;
}
} // namespace QuarnEngine
