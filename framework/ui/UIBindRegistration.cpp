#include "framework/ui/UIBindRegistration.h"
#include "framework/ui/ToggleControls.h"
#include "framework/ui/UIFollowTarget.h"

#include "engine/ui/core/UIComponentBase.h"
#include "framework/ui/EventBinds.h"
#include "framework/ui/ImageBinds.h"
#include "framework/ui/UIBindTables.h"
#include "framework/ui/UIVariable.h"
#include "framework/ui/VariableBinds.h"
#include "framework/ui/components/UIComponentRegistration.h"
#include "framework/ui/effects/UIEffectRegistration.h"
#include "platform/managed/Runtime.h"

namespace VelmoraRuntime
{
void RegisterUIBindClasses()
{
    // The binds derive from the UI's component base: its assembly registers first.
    managed::OpenAssembly(UICore::kUIAssemblyName);
    RegisterUIVariableClasses();
    RegisterUIBindTableClasses();
    RegisterEventBindClasses();
    RegisterVariableBindClasses();
    RegisterImageBindClasses();
    RegisterUIEffectClasses();
    RegisterUIComponentClasses();
    RegisterUIBindScriptCalls();
    // The toggle-driven controls.
    RegisterToggleControlClasses();
    RegisterUIFollowTargetClasses();
}
} // namespace VelmoraRuntime
