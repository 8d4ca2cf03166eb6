#include "engine/player/services/ComponentRules.h"

#include <cstdarg>
#include <cstring>
#include "engine/core/log/Log.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/core/utility/StringUtils.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/MessageHandler.h"
#include "engine/object/Messages.h"
#include "engine/object/RequiredComponents.h"
#include "engine/object/TypeRegistry.h"
#include "engine/object/transform/Transform.h"

namespace
{
ComponentRuleScriptHooks gHooks;

const uint32_t kHideFlagNotEditable = 8;
const size_t kMaxScriptRequirements = 64;

struct ComponentAddEntry
{
    const Type* type;
    ScriptingClassPtr scriptClass;
};
typedef dynamic_array<ComponentAddEntry> ComponentAddList;

void SetError(core::string* error, const core::string& text)
{
    if (error != nullptr)
        *error = text;
}

const Type* TypeOfComponent(const Component* component)
{
    return component != nullptr ? component->GetType() : nullptr;
}

bool ComponentDerivesFrom(const Component* component, const Type* type)
{
    return component != nullptr && component->IsDerivedFrom(type);
}

bool IsSubclassOrSame(ScriptingClassPtr klass, ScriptingClassPtr parent)
{
    if (klass == nullptr || parent == nullptr)
        return false;
    if (klass == parent)
        return true;
    return gHooks.isSubclassOrSame != nullptr && gHooks.isSubclassOrSame(klass, parent);
}

const char* ClassName(ScriptingClassPtr klass)
{
    return klass != nullptr && gHooks.getClassName != nullptr ? gHooks.getClassName(klass) : "";
}

Object* FindScriptByClass(ScriptingClassPtr klass)
{
    return klass != nullptr && gHooks.findScriptByClass != nullptr ? gHooks.findScriptByClass(klass) : nullptr;
}

const char* ScriptName(Object* script)
{
    return script != nullptr && gHooks.getScriptName != nullptr ? gHooks.getScriptName(script) : "";
}

ScriptingClassPtr BehaviourClass(Component* component)
{
    return gHooks.getBehaviourClass != nullptr ? gHooks.getBehaviourClass(component) : nullptr;
}

// The class a visited entry or an existing component stands for on the managed side.
ScriptingClassPtr EntryClass(const ComponentAddEntry& entry)
{
    if (entry.scriptClass != nullptr)
        return entry.scriptClass;
    return gHooks.getNativeTypeClass != nullptr ? gHooks.getNativeTypeClass(entry.type) : nullptr;
}

ScriptingClassPtr ComponentClass(Component* component)
{
    if (component->GetType() == &TypeStorage::ManagedBehaviour)
        return BehaviourClass(component);
    return gHooks.getNativeTypeClass != nullptr ? gHooks.getNativeTypeClass(component->GetType()) : nullptr;
}

bool CheckRequiredTypeIsConcrete(GameObject& gameObject, const Type* required, core::string* error)
{
    if (!required->IsAbstract())
        return true;
    if (error != nullptr)
    {
        TypeArray derived(kMemTempAlloc);
        GetTypeRegistry()->FindAllDerivedTypes(required, derived, true);
        core::string list;
        for (size_t i = 0; i < derived.size(); ++i)
        {
            if (i != 0)
                list += " or ";
            list += Format("'%s'", derived[i]->GetName());
        }
        *error = Format("Adding component failed. Add required component of type %s to the game object '%s' first.",
                        list.c_str(), gameObject.GetName());
    }
    return false;
}

bool CheckDisallowMultipleScript(GameObject& gameObject, ScriptingClassPtr scriptClass, core::string* error)
{
    if (gHooks.getParentTypeDisallowingMultipleInclusion == nullptr)
        return true;
    ScriptingClassPtr disallowing = gHooks.getParentTypeDisallowingMultipleInclusion(scriptClass);
    if (disallowing == nullptr)
        return true;
    for (int i = 0; i < gameObject.GetComponentCount(); ++i)
    {
        Component* component = gameObject.GetComponentPtrAtIndex(i);
        if (component == nullptr || component->GetType() != &TypeStorage::ManagedBehaviour)
            continue;
        ScriptingClassPtr existing = BehaviourClass(component);
        if (!IsSubclassOrSame(existing, disallowing))
            continue;
        // Without a script the class name stands for it.
        Object* script = FindScriptByClass(scriptClass);
        const char* name = script != nullptr ? ScriptName(script) : ClassName(scriptClass);
        if (existing == disallowing)
            SetError(error, Format("Can't add '%s' to %s because a '%s' is already added to the game object!", name,
                                   gameObject.GetName(), ClassName(existing)));
        else
            SetError(error, Format("Can't add '%s' to %s because a '%s' is already added to the game object!\nA "
                                   "GameObject can only contain one '%s' component.",
                                   name, gameObject.GetName(), ClassName(existing), ClassName(disallowing)));
        return false;
    }
    return true;
}

bool StartsWithQuarnNamespace(const char* ns)
{
    if (ns == nullptr)
        return false;
    if (strcasecmp(ns, "QuarnEngine") == 0)
        return true;
    return strncmp(ns, "QuarnEngine.", 12) == 0;
}

bool CollectComponentsToAdd(GameObject& gameObject, const Type* type, ScriptingClassPtr scriptClass,
                            ComponentAddList& creation, ComponentAddList& visited, core::string* error);

bool CollectScriptRequirements(GameObject& gameObject, ScriptingClassPtr scriptClass, ComponentAddList& creation,
                               ComponentAddList& visited, core::string* error)
{
    if (gHooks.getRequiredComponents == nullptr)
        return true;
    ScriptingClassPtr required[kMaxScriptRequirements];
    size_t count = 0;
    gHooks.getRequiredComponents(scriptClass, required, &count, kMaxScriptRequirements);
    for (size_t r = 0; r < count; ++r)
    {
        ScriptingClassPtr klass = required[r];
        if (klass == nullptr)
            continue;
        bool satisfied = false;
        for (const ComponentAddEntry& entry : visited)
            if (IsSubclassOrSame(EntryClass(entry), klass))
                satisfied = true;
        for (int i = 0; !satisfied && i < gameObject.GetComponentCount(); ++i)
        {
            Component* component = gameObject.GetComponentPtrAtIndex(i);
            if (component != nullptr && IsSubclassOrSame(ComponentClass(component), klass))
                satisfied = true;
        }
        if (satisfied)
            continue;

        const Type* requiredType = nullptr;
        ScriptingClassPtr requiredClass = nullptr;
        const char* ns = gHooks.getClassNamespace != nullptr ? gHooks.getClassNamespace(klass) : "";
        if (StartsWithQuarnNamespace(ns))
        {
            const Type* native = GetTypeRegistry()->FindTypeByName(ClassName(klass));
            if (native != nullptr && native->IsDerivedFrom(&TypeStorage::Component))
                requiredType = native;
        }
        if (requiredType == nullptr)
        {
            Object* script = FindScriptByClass(klass);
            if (script == nullptr)
                continue; // nothing can stand for it: skipped
            requiredType = &TypeStorage::ManagedBehaviour;
            requiredClass = gHooks.getScriptClass != nullptr ? gHooks.getScriptClass(script) : klass;
        }
        if (!CheckRequiredTypeIsConcrete(gameObject, requiredType, error) ||
            !CollectComponentsToAdd(gameObject, requiredType, requiredClass, creation, visited, error))
            return false;
    }
    return true;
}

bool CollectComponentsToAdd(GameObject& gameObject, const Type* type, ScriptingClassPtr scriptClass,
                            ComponentAddList& creation, ComponentAddList& visited, core::string* error)
{
    if (gameObject.IsBeingDestroyed())
    {
        SetError(error, "Can't add component to object that is being destroyed.");
        return false;
    }
    if (!type->IsDerivedFrom(&TypeStorage::Component))
    {
        SetError(error, Format("Can't add component because '%s' is not derived from Component.", type->GetName()));
        return false;
    }
    if (Component* existing = FindConflictingComponent(gameObject, type))
    {
        SetError(error, Format("Can't add component '%s' to %s because it conflicts with the existing '%s' derived "
                               "component!",
                               type->GetName(), gameObject.GetName(), TypeOfComponent(existing)->GetName()));
        return false;
    }
    ComponentTypeSet conflicts = GetConflictingComponentTypes(type);
    for (const ComponentAddEntry& entry : visited)
        for (size_t c = 0; c < conflicts.count; ++c)
            if (entry.type->IsDerivedFrom(conflicts.types[c]))
            {
                SetError(error, Format("Can't add component '%s' to %s because it conflicts with the '%s' derived "
                                       "component!",
                                       type->GetName(), gameObject.GetName(), conflicts.types[c]->GetName()));
                return false;
            }
    if (!CanAddComponentOfType(gameObject, type))
    {
        SetError(error, Format("Can't add component '%s' to %s because such a component is already added to the "
                               "game object!",
                               type->GetName(), gameObject.GetName()));
        return false;
    }
    if (gameObject.IsPersistent() && (gameObject.GetHideFlags() & kHideFlagNotEditable) != 0)
    {
        SetError(error, Format("Can't add component '%s' to %s because the game object is a generated prefab and "
                               "can only be modified through an AssetPostprocessor.",
                               type->GetName(), gameObject.GetName()));
        return false;
    }
    if (type->IsAbstract())
    {
        SetError(error, Format("Cannot add component of type '%s' because it is abstract. Add component of type that "
                               "is derived from '%s' instead.",
                               type->GetName(), type->GetName()));
        return false;
    }

    visited.push_back(ComponentAddEntry{type, scriptClass});

    ComponentTypeSet required = GetRequiredComponentTypes(type);
    for (size_t r = 0; r < required.count; ++r)
    {
        const Type* requiredType = required.types[r];
        if (gameObject.QueryComponentByType(requiredType) != nullptr)
            continue;
        bool pending = false;
        for (const ComponentAddEntry& entry : visited)
            if (entry.type->IsDerivedFrom(requiredType))
                pending = true;
        if (pending)
            continue;
        if (!CheckRequiredTypeIsConcrete(gameObject, requiredType, error) ||
            !CollectComponentsToAdd(gameObject, requiredType, nullptr, creation, visited, error))
            return false;
    }

    if (type == &TypeStorage::ManagedBehaviour)
    {
        Object* script = FindScriptByClass(scriptClass);
        if (script != nullptr && !CheckScriptCanBeAdded(script, error))
            return false;
        if (!CheckDisallowMultipleScript(gameObject, scriptClass, error))
            return false;
        if (!CollectScriptRequirements(gameObject, scriptClass, creation, visited, error))
            return false;
    }

    creation.push_back(ComponentAddEntry{type, scriptClass});
    return true;
}

Component* ProduceComponent(const Type* type, core::string* error)
{
    Object* object = Object::Produce(type, 0, kMemBaseObject, kCreateObjectDefault);
    if (object == nullptr)
    {
        SetError(error, Format("Failure to create component of type '%s' (0x%08X)", type->GetName(),
                               uint32_t(type->GetPersistentTypeID())));
        return nullptr;
    }
    object->Reset();
    return static_cast<Component*>(object);
}

void FinishAttaching(GameObject& gameObject, Component* component)
{
    MessageData data;
    data.type = &TypeStorage::Component;
    data.pointer = component;
    gameObject.SendMessage(Messages::kOnDidAddComponent, data);
    component->PostLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
}

Component* CreateAndAttachComponent(GameObject& gameObject, const Type* type, ScriptingClassPtr scriptClass,
                                    Object* script, core::string* error)
{
    if (type == &TypeStorage::Transform && gameObject.QueryComponentExactType(&TypeStorage::Transform) != nullptr)
    {
        SetError(error, Format("Can't add a %s component because one is already added.", type->GetName()));
        return nullptr;
    }
    Component* component = ProduceComponent(type, error);
    if (component == nullptr)
        return nullptr;

    if (type->IsDerivedFrom(&TypeStorage::Transform))
    {
        Transform* transform = static_cast<Transform*>(component);
        if (gameObject.QueryComponentByType(&TypeStorage::Transform) != nullptr)
        {
            gameObject.ReplaceTransform(transform);
            transform->ReservedHook();
        }
        else
        {
            gameObject.InsertComponentAtFront(transform);
            transform->Reset();
            transform->ResetToContext();
        }
    }
    else
    {
        gameObject.AddComponentInternal(component);
        if (type->IsDerivedFrom(&TypeStorage::ManagedBehaviour))
        {
            const int32_t id = component->GetInstanceID();
            bool alive = gHooks.assignScriptToBehaviour == nullptr ||
                         gHooks.assignScriptToBehaviour(component, script, scriptClass);
            if (!alive || FindObjectInInstanceIDMap(id) != component)
                return nullptr;
        }
        component->Reset();
        component->ResetToContext();
    }
    FinishAttaching(gameObject, component);
    return component;
}

void AddComponentsByNamesV(GameObject& gameObject, const char* firstName, va_list names)
{
    for (const char* name = firstName; name != nullptr; name = va_arg(names, const char*))
    {
        core::string error;
        if (AddComponentByName(gameObject, name, &error) == nullptr)
            ErrorString(error.c_str());
    }
}
} // namespace

void SetComponentRuleScriptHooks(const ComponentRuleScriptHooks& hooks)
{
    gHooks = hooks;
}

const ComponentRuleScriptHooks& GetComponentRuleScriptHooks()
{
    return gHooks;
}

Component* AddComponent(GameObject& gameObject, const Type* type, ScriptingClassPtr scriptClass, core::string* error)
{
    if (type == nullptr)
        return nullptr;
    ComponentAddList creation(kMemTempAlloc);
    ComponentAddList visited(kMemTempAlloc);
    if (!CollectComponentsToAdd(gameObject, type, scriptClass, creation, visited, error) || creation.empty())
        return nullptr;

    Component* last = nullptr;
    for (const ComponentAddEntry& entry : creation)
    {
        core::string stepError;
        last = CreateAndAttachComponent(gameObject, entry.type, entry.scriptClass, FindScriptByClass(entry.scriptClass),
                                        error != nullptr ? &stepError : nullptr);
        if (error != nullptr && !stepError.empty())
            *error += stepError;
    }
    return last;
}

Component* AddComponentByName(GameObject& gameObject, const char* name, core::string* error)
{
    if (name == nullptr)
        return nullptr;
    if (strncmp(name, "QuarnEngine.", 12) == 0)
        name += 12;
    const Type* type = GetTypeRegistry()->FindTypeByName(name);
    if (type != nullptr && type->IsDerivedFrom(&TypeStorage::Component))
        return AddComponent(gameObject, type, nullptr, error);

    Object* script = gHooks.findScriptByName != nullptr ? gHooks.findScriptByName(name) : nullptr;
    if (script != nullptr && gHooks.getScriptClass != nullptr)
        return AddComponent(gameObject, &TypeStorage::ManagedBehaviour, gHooks.getScriptClass(script), error);

    if (type != nullptr)
        SetError(error, Format("Can't add component because '%s' is not derived from Component.", name));
    else
        SetError(error, Format("Can't add component because class '%s' doesn't exist!", name));
    return nullptr;
}

void AddComponentsByNames(GameObject& gameObject, const char* firstName, ...)
{
    va_list names;
    va_start(names, firstName);
    AddComponentsByNamesV(gameObject, firstName, names);
    va_end(names);
}

GameObject* CreateGameObjectWithHideFlags(const char* name, bool activate, uint32_t hideFlags, const char* firstName,
                                          ...)
{
    Object* object = Object::Produce(&TypeStorage::GameObject, 0, kMemBaseObject, kCreateObjectDefault);
    if (object == nullptr)
        return nullptr;
    GameObject* gameObject = static_cast<GameObject*>(object);
    gameObject->SetHideFlags(hideFlags);
    gameObject->Reset();
    gameObject->SetName(name);
    gameObject->PostLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
    if (activate)
        gameObject->Activate();
    va_list names;
    va_start(names, firstName);
    AddComponentsByNamesV(*gameObject, firstName, names);
    va_end(names);
    return gameObject;
}

Component* CreateComponentUnchecked(GameObject& gameObject, const Type* type)
{
    Object* object = Object::Produce(type, 0, kMemBaseObject, kCreateObjectDefault);
    if (object == nullptr)
        return nullptr;
    Component* component = static_cast<Component*>(object);
    gameObject.AddComponentInternal(component);
    component->Reset();
    component->ResetToContext();
    component->PostLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
    return component;
}

int CountComponentsOfType(const GameObject& gameObject, const Type* type)
{
    int count = 0;
    for (int i = 0; i < gameObject.GetComponentCount(); ++i)
        if (ComponentDerivesFrom(gameObject.GetComponentPtrAtIndex(i), type))
            ++count;
    return count;
}

Component* FindConflictingComponent(const GameObject& gameObject, const Type* type)
{
    ComponentTypeSet conflicts = GetConflictingComponentTypes(type);
    if (conflicts.count == 0)
        return nullptr;
    for (int i = 0; i < gameObject.GetComponentCount(); ++i)
    {
        Component* component = gameObject.GetComponentPtrAtIndex(i);
        for (size_t c = 0; c < conflicts.count; ++c)
            if (ComponentDerivesFrom(component, conflicts.types[c]))
                return component;
    }
    return nullptr;
}

bool CanAddComponentOfType(const GameObject& gameObject, const Type* type)
{
    if (type == nullptr)
        return false;
    if (CountComponentsOfType(gameObject, type) != 0 && !IsMultipleComponentAllowed(type))
        return false;
    return FindConflictingComponent(gameObject, type) == nullptr;
}

bool CanRemoveComponent(Component& component, core::string* error)
{
    GameObject* gameObject = component.GetGameObjectPtr();
    if (gameObject == nullptr || gameObject->GetComponentIndex(&component) < 0)
        return false;
    const Type* type = component.GetType();
    if (type == &TypeStorage::Transform)
    {
        SetError(error, Format("Can't destroy Transform component of '%s'. If you want to destroy the game object, "
                               "please call 'Destroy' on the game object instead. Destroying the transform component "
                               "is not allowed.",
                               gameObject->GetName()));
        return false;
    }
    const bool isScript = type == &TypeStorage::ManagedBehaviour;
    ScriptingClassPtr scriptClass = isScript ? BehaviourClass(&component) : nullptr;
    core::string dependents;
    bool hasDependent = false;
    int sameKind = 0;
    for (int i = 0; i < gameObject->GetComponentCount(); ++i)
    {
        Component* other = gameObject->GetComponentPtrAtIndex(i);
        if (other == nullptr)
            continue;
        const Type* otherType = other->GetType();
        if (GetRequiredComponentTypes(otherType).Contains(type))
        {
            if (hasDependent)
                dependents += ", ";
            dependents += otherType->GetName();
            hasDependent = true;
        }
        if (isScript ? (otherType == type && scriptClass != nullptr && BehaviourClass(other) == scriptClass)
                     : otherType == type)
            ++sameKind;
    }
    if (!hasDependent || sameKind > 1)
    {
        SetError(error, core::string());
        return true;
    }
    if (error != nullptr)
    {
        core::string subject;
        if (isScript)
        {
            Object* script = FindScriptByClass(scriptClass);
            subject = Format("%s (Script)", script != nullptr ? ScriptName(script) : ClassName(scriptClass));
        }
        else
        {
            subject = type->GetName();
        }
        *error = Format("Can't remove %s because %s depends on it", subject.c_str(), dependents.c_str());
    }
    return false;
}

bool CheckScriptCanBeAdded(Object* script, core::string* error)
{
    if (script == nullptr)
    {
        SetError(error, "Can't add script behaviour because the script couldn't be found.");
        return false;
    }
    const int code = gHooks.getScriptValidity != nullptr ? gHooks.getScriptValidity(script) : -1;
    const char* name = ScriptName(script);
    if (code == 0)
        return true;
    if (code == -3)
    {
        SetError(error, Format("Can't add script behaviour %s. The scripts file name does not match the name of the "
                               "class defined in the script!",
                               name));
        return false;
    }
    if (gHooks.isEditorScript != nullptr && gHooks.isEditorScript(script))
        SetError(error, Format("Can't add script behaviour %s because it is an editor script. To attach a script it "
                               "needs to be outside the 'Editor' folder.",
                               name));
    else if (code == -5)
        SetError(error, Format("Can't add script behaviour %s. The script can't be an interface!", name));
    else if (code == -4)
        SetError(error, Format("Can't add script behaviour %s. The script class can't be abstract!", name));
    else if (code == -1)
        SetError(error, Format("Script %s has not finished compilation yet. Please wait until compilation of the "
                               "script has finished and try again.",
                               name));
    else if (code == -6)
        SetError(error, Format("Can't add script behaviour %s. Generic ManagedBehaviours are not supported!", name));
    else
        SetError(error, Format("Can't add script behaviour %s. The script needs to derive from ManagedBehaviour!",
                               name));
    return false;
}

#include "engine/core/utility/RuntimeInitialize.h"
#include "engine/player/services/BatchDelete.h"

namespace
{
// The hook's error text must outlive the call.
core::string gLastHookError;

bool CanRemoveComponentHook(Component* component, const char** error)
{
    gLastHookError.clear();
    const bool allowed = component != nullptr && CanRemoveComponent(*component, &gLastHookError);
    if (error != nullptr)
        *error = gLastHookError.c_str();
    return allowed;
}

void DestroyGameObjectHierarchyHook(GameObject* gameObject)
{
    if (gameObject != nullptr)
        DestroyGameObjectHierarchy(*gameObject);
}

bool AddComponentByNameHook(GameObject* gameObject, const char* className, const char** error)
{
    gLastHookError.clear();
    const bool added = gameObject != nullptr && AddComponentByName(*gameObject, className, &gLastHookError) != nullptr;
    if (error != nullptr)
        *error = gLastHookError.c_str();
    return added;
}

void InstallServicesAtStartup(void*)
{
    InstallComponentRuleServices();
}

void RemoveServicesAtShutdown(void*)
{
    GameObjectServiceHooks hooks = GetGameObjectServiceHooks();
    hooks.canRemoveComponent = nullptr;
    hooks.destroyGameObjectHierarchy = nullptr;
    hooks.addComponentByName = nullptr;
    SetGameObjectServiceHooks(&hooks);
}
} // namespace

static RegisterRuntimeInitializeAndCleanup s_ComponentRuleServices(InstallServicesAtStartup, RemoveServicesAtShutdown);

void InstallComponentRuleServices()
{
    GameObjectServiceHooks hooks = GetGameObjectServiceHooks();
    hooks.canRemoveComponent = CanRemoveComponentHook;
    hooks.destroyGameObjectHierarchy = DestroyGameObjectHierarchyHook;
    hooks.addComponentByName = AddComponentByNameHook;
    SetGameObjectServiceHooks(&hooks);
}
