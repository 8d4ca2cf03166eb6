// The scripting managers' answers to the hooks that lower modules leave for scripts. Hooks
// about a behaviour's managed instance stay absent until script behaviours are built.
#include "engine/object/ClassTypes.h"
#include "engine/object/serialize/SerializedFile.h"
#include "engine/player/services/ComponentRules.h"
#include "engine/player/services/GameObjectQueries.h"
#include "engine/scripting/ManagedRuntimeManager.h"
#include "engine/scripting/ManagedScript.h"
#include "engine/scripting/ScriptingException.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "platform/managed/Runtime.h"

namespace scriptingmanagerhooks_detail
{
ManagedScript* AsScript(Object* object)
{
    return object != nullptr && object->IsDerivedFrom(&TypeStorage::ManagedScript) ? static_cast<ManagedScript*>(object)
                                                                                     : nullptr;
}

Object* FindScriptByClassHook(ScriptingClassPtr klass)
{
    ManagedRuntimeManager* manager = GetManagedRuntimeManagerPtr();
    return manager != nullptr ? manager->FindScriptByClass(klass) : nullptr;
}

Object* FindScriptByNameHook(const char* name)
{
    ManagedRuntimeManager* manager = GetManagedRuntimeManagerPtr();
    return manager != nullptr ? manager->FindScriptByName(name) : nullptr;
}

ScriptingClassPtr GetScriptClassHook(Object* script)
{
    ManagedScript* s = AsScript(script);
    return s != nullptr ? s->GetClass() : nullptr;
}

int GetScriptValidityHook(Object* script)
{
    ManagedScript* s = AsScript(script);
    return s != nullptr ? s->GetScriptType() : kScriptTypeNotInitialized;
}

bool IsEditorScriptHook(Object* script)
{
    ManagedScript* s = AsScript(script);
    return s != nullptr && s->IsEditorScript();
}

const char* GetScriptNameHook(Object* script)
{
    ManagedScript* s = AsScript(script);
    return s != nullptr ? s->GetScriptClassName().c_str() : "";
}

ScriptingClassPtr GetParentTypeDisallowingMultipleInclusionHook(ScriptingClassPtr klass)
{
    return GetManagedAttributeManager().GetParentTypeDisallowingMultipleInclusion(klass);
}

void GetRequiredComponentsHook(ScriptingClassPtr klass, ScriptingClassPtr* output, size_t* count, size_t capacity)
{
    ScriptingArrayPtr types = GetManagedAttributeManager().GetRequiredComponents(klass);
    if (types == nullptr)
        return;
    uint64_t length = ScriptingArrayLength(types);
    for (uint64_t i = 0; i < length && *count < capacity; ++i)
    {
        ScriptingObjectPtr type = ScriptingArrayGetRef(types, int32_t(i));
        output[(*count)++] = type != nullptr ? ScriptingTypeGetClass(type) : nullptr;
    }
}

ScriptingClassPtr GetNativeTypeClassHook(const Type* type)
{
    ManagedRuntimeManager* manager = GetManagedRuntimeManagerPtr();
    return manager != nullptr ? manager->GetManagedClassForNativeType(type) : nullptr;
}

bool IsSubclassOrSameHook(ScriptingClassPtr klass, ScriptingClassPtr parent)
{
    return klass != nullptr && parent != nullptr && ScriptingClassIsSubclassOf(klass, parent);
}

const char* GetClassNameHook(ScriptingClassPtr klass)
{
    return klass != nullptr ? ScriptingClassGetName(klass) : "";
}

const char* GetClassNamespaceHook(ScriptingClassPtr klass)
{
    return klass != nullptr ? ScriptingClassGetNamespace(klass) : "";
}

void RaiseArgumentExceptionHook(const char* message)
{
    RaiseArgumentException("%s", message);
}

void RaiseQuarnExceptionHook(const char* message)
{
    RaiseQuarnException("%s", message);
}

bool GetScriptClassNameHook(Object& object, core::string& out)
{
    ManagedScript* script = AsScript(&object);
    if (script == nullptr)
        return false;
    out = script->GetScriptFullClassName();
    return true;
}
} // namespace scriptingmanagerhooks_detail

void InstallScriptingManagerHooks()
{
    using namespace scriptingmanagerhooks_detail;
    // Only the entries these managers answer: the behaviour module's entries (script assignment,
    // a behaviour's class) stay whichever of the two installs first.
    ComponentRuleScriptHooks rules = GetComponentRuleScriptHooks();
    rules.findScriptByClass = FindScriptByClassHook;
    rules.findScriptByName = FindScriptByNameHook;
    rules.getScriptClass = GetScriptClassHook;
    rules.getScriptValidity = GetScriptValidityHook;
    rules.isEditorScript = IsEditorScriptHook;
    rules.getScriptName = GetScriptNameHook;
    rules.getParentTypeDisallowingMultipleInclusion = GetParentTypeDisallowingMultipleInclusionHook;
    rules.getRequiredComponents = GetRequiredComponentsHook;
    rules.getNativeTypeClass = GetNativeTypeClassHook;
    rules.isSubclassOrSame = IsSubclassOrSameHook;
    rules.getClassName = GetClassNameHook;
    rules.getClassNamespace = GetClassNamespaceHook;
    SetComponentRuleScriptHooks(rules);

    GameObjectQueryHooks queries = GetGameObjectQueryHooks();
    queries.raiseArgumentException = RaiseArgumentExceptionHook;
    queries.raiseQuarnException = RaiseQuarnExceptionHook;
    queries.isSubclassOrSame = IsSubclassOrSameHook;
    SetGameObjectQueryHooks(queries);

    // Keep what a behaviour module installed; add the script-name answer.
    ManagedBehaviourScriptHooks behaviourHooks = GetManagedBehaviourScriptHooks();
    behaviourHooks.getScriptClassName = GetScriptClassNameHook;
    SetManagedBehaviourScriptHooks(behaviourHooks);
}
