#include "framework/ui/UIBindRegistration.h"

#include "framework/ui/EventBinds.h"
#include "framework/ui/ImageBinds.h"
#include "framework/ui/UIBindTables.h"
#include "framework/ui/UIVariable.h"
#include "framework/ui/VariableBinds.h"

namespace VelmoraRuntime
{
void RegisterUIBindClasses()
{
    RegisterUIVariableClasses();
    RegisterUIBindTableClasses();
    RegisterEventBindClasses();
    RegisterVariableBindClasses();
    RegisterImageBindClasses();
    RegisterUIBindScriptCalls();
}
} // namespace VelmoraRuntime
