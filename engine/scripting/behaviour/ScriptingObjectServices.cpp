#include "engine/scripting/behaviour/ScriptingObjectServices.h"

#include <cmath>
#include <cstring>
#include <vector>
#include "engine/core/log/Log.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/InstanceIDListing.h"
#include "engine/object/TypeRegistry.h"
#include "engine/object/transform/Transform.h"
#include "engine/player/services/BatchDelete.h"
#include "engine/player/services/DelayedCallManager.h"
#include "engine/scripting/ManagedRuntimeManager.h"
#include "engine/scripting/ManagedScript.h"
#include "engine/scripting/ScriptingClassCache.h"
#include "engine/scripting/ScriptingException.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/behaviour/LazyScriptCache.h"
#include "engine/scripting/behaviour/ManagedBehaviour.h"
#include "engine/scripting/serialization/ManagedTransferCommands.h"
#include "platform/managed/Class.h"

namespace objectservices_detail
{
enum QueryKind
{
    kQueryNative = 0,
    kQueryScript = 1,
    kQueryInterface = 2,
};

struct Query
{
    QueryKind kind;
    ScriptingClassPtr klass;
    const Type* nativeType;
};

ManagedBehaviour* AsScript(Component* component)
{
    return component != nullptr && component->GetType() == &TypeStorage::ManagedBehaviour
               ? static_cast<ManagedBehaviour*>(component)
               : nullptr;
}

bool Matches(const Query& q, GameObject& go, int index)
{
    Component* component = go.GetComponentPtrAtIndex(index);
    if (q.kind == kQueryNative)
        return q.nativeType != nullptr && ::IsDerivedFrom(go.GetComponentTypeIndexAtIndex(index), q.nativeType);
    ManagedBehaviour* script = AsScript(component);
    if (q.kind == kQueryScript)
        return script != nullptr && script->GetClass() != nullptr && ScriptingClassIsSubclassOf(script->GetClass(), q.klass);
    ScriptingClassPtr own = nullptr;
    if (script != nullptr)
        own = script->GetClass();
    else
        for (const Type* t = component->GetType(); t != nullptr && own == nullptr; t = t->GetBaseClass())
            own = GetScriptingClassForRuntimeType(t->GetRuntimeTypeIndex());
    return own != nullptr && ScriptingClassIsSubclassOf(own, q.klass);
}

// Visits the game objects of a search in order; answers false to stop.
template <typename Visit>
bool WalkChildren(GameObject& go, bool includeInactive, bool isStart, Visit& visit)
{
    if (!isStart && !go.IsSelfActive() && !includeInactive)
        return true;
    if (!visit(go))
        return false;
    if (Transform* t = go.QueryTransform())
        for (Transform* child : t->GetChildren())
            if (child != nullptr && child->GetGameObjectPtr() != nullptr)
                if (!WalkChildren(*child->GetGameObjectPtr(), includeInactive, false, visit))
                    return false;
    return true;
}

template <typename Visit>
void WalkSearch(const ComponentSearch& request, Visit& visit)
{
    GameObject& go = *request.gameObject;
    if (!request.recursive)
        visit(go);
    else if (request.searchParents == 0)
        WalkChildren(go, request.includeInactive, true, visit);
    else
    {
        for (GameObject* g = &go; g != nullptr;)
        {
            if ((g->IsActive() || request.includeInactive) && !visit(*g))
                return;
            Transform* t = g->QueryTransform();
            Transform* parent = t != nullptr ? t->GetParent() : nullptr;
            g = parent != nullptr ? parent->GetGameObjectPtr() : nullptr;
        }
    }
}

// List<T> layout: header, item array, int32 count, int32 version.
struct ListLayout
{
    void* header[2];
    ScriptingArrayPtr items;
    int32_t count;
    int32_t version;
};

int CallDelayedInvoke(Object* object, void* userData)
{
    ManagedBehaviour* behaviour = static_cast<ManagedBehaviour*>(object);
    char* name = static_cast<char*>(userData);
    // A misspelt name or one whose method takes arguments would otherwise be a timer that fires
    // and does nothing, with nothing to tell the script's author. Told once per invoke: a repeating
    // one at a small rate would otherwise write the same line thousands of times a second. The
    // byte past the name's end (see InvokeDelayed) remembers it was told.
    char& reported = name[std::strlen(name) + 1];
    if (behaviour->HasInstance() && behaviour->GetClass() != nullptr && !behaviour->CallMethodByName(name) &&
        reported == 0)
    {
        reported = 1;
        WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeError, behaviour->GetInstanceID(),
                            "Invoke could not call '%s' on script '%s': it has no method of that name that takes "
                            "no arguments.",
                            name, behaviour->GetScriptClassName().c_str());
    }
    return 1;
}

void FreeInvokeName(void* userData)
{
    QUARN_FREE(kMemScriptingNativeRuntime, userData);
}

bool InvokeNameMatches(void* userData, void* name)
{
    return std::strcmp(static_cast<const char*>(userData), static_cast<const char*>(name)) == 0;
}

ManagedBehaviour* NewScriptObject()
{
    ManagedBehaviour* b = static_cast<ManagedBehaviour*>(
        Object::Produce(&TypeStorage::ManagedBehaviour, 0, kMemBaseObject, kCreateObjectDefault));
    return b;
}

ScriptingClassPtr ClassOfTypeObject(ScriptingObjectPtr typeObject)
{
    return typeObject != nullptr ? ScriptingTypeGetClass(typeObject) : nullptr;
}

// The native type a component query may match by type range. Every script class reaches
// ManagedBehaviour through its bases, and every script component shares that type, so a script
// class is matched by its script class instead; only the script base classes themselves (and a
// class that names a native script type exactly) search the whole ManagedBehaviour range.
const Type* QueryNativeType(ScriptingClassPtr klass)
{
    const Type* type = GetNativeTypeForScriptingClass(klass);
    if (type == nullptr || !type->IsDerivedFrom(&TypeStorage::ManagedBehaviour))
        return type;
    const CoreScriptingClasses& core = GetCoreScriptingClasses();
    if (klass == core.ManagedBehaviour || klass == core.ScriptableObject ||
        std::strcmp(ScriptingClassGetName(klass), type->GetName()) == 0)
        return type;
    return nullptr;
}
} // namespace objectservices_detail

namespace objectservices_detail
{
// A class's answer, kept per thread beside everything it was found with: the class records are
// never freed, so a class, the registry's generation and the core classes name one answer (a
// component query asks it for the same few classes thousands of times a frame, each a walk of
// the class's bases by name).
struct NativeTypeAnswer
{
    ScriptingClassPtr klass = nullptr;
    const TypeRegistry* registry = nullptr;
    uint64_t generation = 0;
    ScriptingClassPtr coreObject = nullptr, coreBehaviour = nullptr, coreScriptable = nullptr;
    const Type* type = nullptr;
};
constexpr size_t kNativeTypeAnswers = 16;
thread_local NativeTypeAnswer t_NativeTypeAnswers[kNativeTypeAnswers];

const Type* FindNativeType(ScriptingClassPtr klass, const CoreScriptingClasses& core, TypeRegistry* registry);
} // namespace objectservices_detail

const Type* GetNativeTypeForScriptingClass(ScriptingClassPtr klass)
{
    using namespace objectservices_detail;
    const CoreScriptingClasses& core = GetCoreScriptingClasses();
    TypeRegistry* registry = GetTypeRegistry();
    const uint64_t generation = TypeRegistry::Generation();
    NativeTypeAnswer& answer = t_NativeTypeAnswers[(reinterpret_cast<uintptr_t>(klass) >> 4) % kNativeTypeAnswers];
    if (klass != nullptr && answer.klass == klass && answer.registry == registry && answer.generation == generation &&
        answer.coreObject == core.Object && answer.coreBehaviour == core.ManagedBehaviour &&
        answer.coreScriptable == core.ScriptableObject)
        return answer.type;
    const Type* type = FindNativeType(klass, core, registry);
    if (klass != nullptr)
        answer = NativeTypeAnswer{klass, registry, generation, core.Object, core.ManagedBehaviour, core.ScriptableObject, type};
    return type;
}

const Type* objectservices_detail::FindNativeType(ScriptingClassPtr klass, const CoreScriptingClasses& core,
                                                  TypeRegistry* registry)
{
    for (ScriptingClassPtr c = klass; c != nullptr && core.Object != nullptr && ScriptingClassIsSubclassOf(c, core.Object);
         c = ScriptingClassGetParent(c))
    {
        const char* name = ScriptingClassGetName(c);
        if (std::strcmp(name, "ScriptableObject") == 0 && std::strcmp(ScriptingClassGetNamespace(c), "QuarnEngine") == 0)
            name = "ManagedBehaviour";
        const Type* type = registry != nullptr ? registry->FindTypeByName(name) : nullptr;
        if (type == nullptr)
            continue;
        const bool nativeIsScript = type->IsDerivedFrom(&TypeStorage::ManagedBehaviour);
        const bool managedIsScript = (core.ManagedBehaviour != nullptr && ScriptingClassIsSubclassOf(c, core.ManagedBehaviour)) ||
                                     (core.ScriptableObject != nullptr && ScriptingClassIsSubclassOf(c, core.ScriptableObject));
        if (nativeIsScript == managedIsScript)
            return type;
    }
    return nullptr;
}

ScriptingObjectPtr GetComponentsImplementation(const ComponentSearch& request)
{
    using namespace objectservices_detail;
    ScriptingClassPtr klass = ClassOfTypeObject(request.type);
    if (klass == nullptr)
        RaiseArgumentException("Type cannot be null.");
    Query q{kQueryScript, klass, QueryNativeType(klass)};
    if (q.nativeType != nullptr)
        q.kind = kQueryNative;
    else if (ScriptingClassIsInterface(klass))
        q.kind = kQueryInterface;

    Component* first = nullptr;
    // A query finds a few components: held in place, on the heap only past that.
    struct MatchList
    {
        Component* inPlace[32];
        std::vector<Component*> more;
        size_t count = 0;
        void push_back(Component* c)
        {
            if (count < 32)
                inPlace[count] = c;
            else
                more.push_back(c);
            ++count;
        }
        size_t size() const { return count; }
        Component* operator[](size_t i) const { return i < 32 ? inPlace[i] : more[i - 32]; }
    } matches;
    auto visit = [&](GameObject& go) {
        for (int i = 0; i < go.GetComponentCount(); ++i)
        {
            if (!Matches(q, go, i))
                continue;
            if (request.firstOnly)
            {
                first = go.GetComponentPtrAtIndex(i);
                return false;
            }
            matches.push_back(go.GetComponentPtrAtIndex(i));
        }
        return true;
    };
    if (request.gameObject != nullptr)
        WalkSearch(request, visit);
    if (request.firstOnly)
        return first != nullptr ? GetScriptingWrapperForObject(first) : nullptr;

    ScriptingClassPtr element = request.typedResult ? klass : GetCoreScriptingClasses().Component;
    const int32_t n = int32_t(matches.size());
    if (request.resultList == nullptr)
    {
        ScriptingArrayPtr array = ScriptingArrayNew(element, sizeof(void*), uint64_t(n));
        for (int32_t i = 0; i < n; ++i)
            ScriptingArraySetRef(array, i, GetScriptingWrapperForObject(matches[size_t(i)]));
        return array;
    }
    ListLayout* list = static_cast<ListLayout*>(request.resultList);
    ScriptingArrayPtr items = list->items;
    if (items == nullptr || int64_t(ScriptingArrayLength(items)) < n)
    {
        items = ScriptingArrayNew(element, sizeof(void*), uint64_t(n));
        StoreManagedReference(&list->items, items);
    }
    for (int32_t i = 0; i < n; ++i)
        ScriptingArraySetRef(items, i, GetScriptingWrapperForObject(matches[size_t(i)]));
    for (int32_t i = n; i < int32_t(ScriptingArrayLength(items)); ++i)
        ScriptingArraySetRef(items, i, nullptr);
    list->count = n;
    ++list->version;
    return nullptr;
}

ScriptingObjectPtr GetComponentByType(GameObject& gameObject, ScriptingObjectPtr typeObject)
{
    ScriptingClassPtr klass = objectservices_detail::ClassOfTypeObject(typeObject);
    if (const Type* type = klass != nullptr ? objectservices_detail::QueryNativeType(klass) : nullptr)
        return GetScriptingWrapperForObject(gameObject.QueryComponentByType(type));
    ComponentSearch request;
    request.gameObject = &gameObject;
    request.type = typeObject;
    request.firstOnly = true;
    request.typedResult = true;
    return GetComponentsImplementation(request);
}

ScriptingObjectPtr GetComponentByName(GameObject& gameObject, const char* name)
{
    using namespace objectservices_detail;
    TypeRegistry* registry = GetTypeRegistry();
    const Type* type = registry != nullptr ? registry->FindTypeByName(name) : nullptr;
    if (type != nullptr && type->IsRegistered() && type->IsDerivedFrom(&TypeStorage::Component))
        return GetScriptingWrapperForObject(gameObject.QueryComponentByType(type));
    ScriptingClassPtr klass = nullptr;
    ManagedRuntimeManager* manager = GetManagedRuntimeManagerPtr();
    if (ManagedScript* script = manager != nullptr ? manager->FindScriptByName(name) : nullptr)
        klass = script->GetClass();
    if (klass == nullptr && name[0] != 0)
        for (int i = 0; i < gameObject.GetComponentCount(); ++i)
            if (ManagedBehaviour* b = AsScript(gameObject.GetComponentPtrAtIndex(i)))
                if (b->GetScriptFullClassName() == name)
                    klass = b->GetClass();
    if (klass == nullptr)
        return nullptr;
    for (int i = 0; i < gameObject.GetComponentCount(); ++i)
        if (ManagedBehaviour* b = AsScript(gameObject.GetComponentPtrAtIndex(i)))
            if (b->HasInstance() && b->GetClass() != nullptr && ScriptingClassIsSubclassOf(b->GetClass(), klass))
                return b->GetInstance();
    return nullptr;
}

ScriptingArrayPtr FindAllObjectsOfType(ScriptingObjectPtr typeObject, int mode)
{
    ScriptingClassPtr klass = objectservices_detail::ClassOfTypeObject(typeObject);
    if (klass == nullptr)
    {
        ErrorString("FindAllObjectsOfType: Invalid Type");
        return nullptr;
    }
    const Type* type = GetNativeTypeForScriptingClass(klass);
    if (type == nullptr)
    {
        WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeError, 0,
                            "FindAllObjectsOfType: The type has to be derived from QuarnEngine.Object. Type is %s.",
                            ScriptingClassGetName(klass));
        return nullptr;
    }
    // Temporary memory for the list; the engine's object list itself is the collection.
    ObjectArray objects(kMemTempAlloc);
    FindObjectsOfType(type, objects, false);
    dynamic_array<ScriptingObjectPtr> wrappers(kMemTempAlloc);
    for (Object* o : objects)
    {
        if ((o->GetHideFlags() & 4) != 0)
            continue;
        if (mode == 1)
        {
            if (o->IsPersistent())
                continue;
            if (o->IsDerivedFrom(&TypeStorage::GameObject) && !static_cast<GameObject*>(o)->IsActive())
                continue;
            if (o->IsDerivedFrom(&TypeStorage::Component))
            {
                Component* c = static_cast<Component*>(o);
                const bool scriptObject = o->GetType() == &TypeStorage::ManagedBehaviour && c->GetGameObjectPtr() == nullptr;
                if (!scriptObject && (c->GetGameObjectPtr() == nullptr || !c->GetGameObjectPtr()->IsActive()))
                    continue;
            }
        }
        ScriptingObjectPtr w = GetScriptingWrapperForObject(o);
        if (w == nullptr || !ScriptingClassIsSubclassOf(ScriptingObjectGetClass(w), klass))
            continue;
        wrappers.push_back(w);
    }
    ScriptingArrayPtr array = ScriptingArrayNew(klass, sizeof(void*), wrappers.size());
    for (size_t i = 0; i < wrappers.size(); ++i)
        ScriptingArraySetRef(array, int32_t(i), wrappers[i]);
    return array;
}

namespace objectservices_detail
{
bool DestroyAllowedInThisMode()
{
    if (IsPlayMode())
        return true;
    ErrorString("Destroy may not be called from edit mode! Use DestroyImmediate instead.\nAlso think twice if you "
                "really want to destroy something in edit mode. Since this will destroy objects permanently.");
    return false;
}

// Object.Destroy on the object registered under `instanceID`.
bool DestroyRegisteredObject(Object* object, int32_t instanceID, float delaySeconds)
{
    // A NaN delay (a script's 0 / 0) is a due time that never comes, and it is not 0 or less,
    // so nothing is disabled either: the object would linger for good without a word.
    if (std::isnan(delaySeconds))
        WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeError, instanceID,
                            "float.NaN has been passed into Destroy as the delay, which will result in '%s' never "
                            "being destroyed.",
                            object->GetName());
    if (delaySeconds <= 0)
    {
        // While nothing has left the instance-id map, the object disabled is still the one
        // registered under its id: the look-ups below are needed only after a removal.
        const uint64_t erasesBefore = GetInstanceIDMapEraseCount();
        auto removedMeanwhile = [erasesBefore] { return GetInstanceIDMapEraseCount() != erasesBefore; };
        if (object->IsDerivedFrom(&TypeStorage::Behaviour))
            static_cast<Behaviour*>(object)->SetEnabled(false);
        else if (object->IsDerivedFrom(&TypeStorage::GameObject))
        {
            // A script's OnDisable may destroy components or children: each component is
            // visited once however the list changes, and the children are looked up again by id.
            auto disableAll = [](GameObject& go) {
                go.VisitEachComponentOnce(
                    [](const ComponentPair& pair, void*) {
                        if (pair.component->IsDerivedFrom(&TypeStorage::Behaviour))
                            static_cast<Behaviour*>(pair.component)->SetEnabled(false);
                        return true;
                    },
                    nullptr);
            };
            GameObject& go = *static_cast<GameObject*>(object);
            disableAll(go);
            if (removedMeanwhile() && FindObjectInInstanceIDMap(instanceID) != &go)
                return true;
            std::vector<int32_t> children;
            if (Transform* t = go.QueryTransform())
                for (Transform* child : t->GetChildren())
                    if (child != nullptr && child->GetGameObjectPtr() != nullptr)
                        children.push_back(child->GetGameObjectPtr()->GetInstanceID());
            for (int32_t id : children)
                if (Object* child = FindObjectInInstanceIDMap(id))
                    if (child->IsDerivedFrom(&TypeStorage::GameObject))
                        disableAll(*static_cast<GameObject*>(child));
        }
        // An OnDisable that destroyed the object itself has done the work.
        if (removedMeanwhile())
        {
            object = FindObjectInInstanceIDMap(instanceID);
            if (object == nullptr)
                return true;
        }
    }
    if (!CheckDestroyAllowed(object))
        return false;
    DestroyObjectDelayed(object, delaySeconds);
    return true;
}
} // namespace objectservices_detail

bool DestroyObjectFromScripting(int32_t instanceID, float delaySeconds)
{
    using namespace objectservices_detail;
    if (!DestroyAllowedInThisMode())
        return false;
    Object* object = PPtrDereference(instanceID);
    return object != nullptr && DestroyRegisteredObject(object, instanceID, delaySeconds);
}

bool DestroyWrappedObjectFromScripting(ScriptingObjectPtr wrapper, float delaySeconds)
{
    using namespace objectservices_detail;
    // A listed object is the one its id finds, so its look-up is spared. Any other (not
    // registered, or its destruction begun while its wrapper still holds it) goes by id.
    Object* held = static_cast<Object*>(ScriptingObjectGetCachedPtr(wrapper));
    if (held == nullptr || !IsListedInInstanceIDMap(*held))
        return DestroyObjectFromScripting(held != nullptr ? held->GetInstanceID() : 0, delaySeconds);
    return DestroyAllowedInThisMode() && DestroyRegisteredObject(held, held->GetInstanceID(), delaySeconds);
}

bool DestroyObjectImmediateFromScripting(Object* object)
{
    if (object == nullptr || !CheckDestroyAllowed(object))
        return false;
    DestroyObjectImmediate(object, false);
    return true;
}

bool UnloadAssetFromScripting(Object* object)
{
    if (object == nullptr)
        return false;
    if (!object->IsPersistent())
    {
        WriteLogEntry("UnloadAsset can only be used on assets;", 0, __FILE__, __LINE__, kLogModeError,
                      object->GetInstanceID());
        return false;
    }
    ManagedBehaviour* script = object->GetType() == &TypeStorage::ManagedBehaviour ? static_cast<ManagedBehaviour*>(object)
                                                                                   : nullptr;
    const bool scriptObject = script != nullptr && script->IsScriptableObjectType();
    if (object->IsDerivedFrom(&TypeStorage::GameObject) || object->IsDerivedFrom(&TypeStorage::AssetBundle) ||
        (object->IsDerivedFrom(&TypeStorage::Component) && !scriptObject))
    {
        WriteLogEntry("UnloadAsset may only be used on individual assets and can not be used on GameObject's / "
                      "Components or AssetBundles",
                      0, __FILE__, __LINE__, kLogModeError, object->GetInstanceID());
        return false;
    }
    if (scriptObject)
        script->DisableScriptableObjectForUnload();
    // Removed from memory only: the persistent manager loads it again on next use.
    const int32_t id = object->GetInstanceID();
    DeleteObjectsByInstanceID(&id, 1);
    return true;
}

ScriptingObjectPtr CreateScriptableObjectFromType(ScriptingObjectPtr typeObject, bool awake)
{
    ScriptingClassPtr klass = objectservices_detail::ClassOfTypeObject(typeObject);
    if (klass == nullptr)
        return nullptr;
    ManagedBehaviour* b = objectservices_detail::NewScriptObject();
    if (b == nullptr)
        return nullptr;
    const int32_t id = b->GetInstanceID();
    b->SetClass(klass, nullptr);
    if (awake && FindObjectInInstanceIDMap(id) == b)
        ResetAndAwakeFromLoad(*b, true);
    return FindObjectInInstanceIDMap(id) == b ? b->GetInstance() : nullptr;
}

ScriptingObjectPtr CreateScriptableObjectByName(const char* className)
{
    ManagedRuntimeManager* manager = GetManagedRuntimeManagerPtr();
    ManagedScript* script = manager != nullptr ? manager->FindScriptByName(className) : nullptr;
    if (script == nullptr)
    {
        ErrorStringMsg("Instance of %s couldn't be created because there is no script with that name.", className);
        return nullptr;
    }
    if (script->GetScriptType() != kScriptTypeScriptableObject)
    {
        ErrorStringMsg("Instance of %s couldn't be created. The the script class needs to derive from ScriptableObject.",
                       className);
        return nullptr;
    }
    if (script->GetClass() == nullptr)
    {
        ErrorStringMsg("Instance of %s couldn't be created. All script needs to successfully compile first!", className);
        return nullptr;
    }
    ManagedBehaviour* b = objectservices_detail::NewScriptObject();
    if (b == nullptr)
        return nullptr;
    const int32_t id = b->GetInstanceID();
    b->SetScript(script->GetInstanceID(), nullptr);
    if (FindObjectInInstanceIDMap(id) == b)
        ResetAndAwakeFromLoad(*b, true);
    return FindObjectInInstanceIDMap(id) == b ? b->GetInstance() : nullptr;
}

void CreateScriptableObjectFromManagedConstructor(ScriptingObjectPtr managedObject)
{
    if (managedObject == nullptr || ScriptingObjectGetCachedPtr(managedObject) != nullptr)
        return;
    ScriptingClassPtr klass = ScriptingObjectGetClass(managedObject);
    const char* ns = ScriptingClassGetNamespace(klass);
    const char* name = ScriptingClassGetName(klass);
    WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeWarning, 0,
                        "%s%s%s must be instantiated using the ScriptableObject.CreateInstance method instead of new %s.",
                        ns, ns[0] != 0 ? "." : "", name, name);
    ManagedBehaviour* b = objectservices_detail::NewScriptObject();
    if (b == nullptr)
        return;
    const int32_t id = b->GetInstanceID();
    b->SetClass(klass, managedObject);
    if (FindObjectInInstanceIDMap(id) == b)
        ResetAndAwakeFromLoad(*b, true);
}

namespace objectservices_detail
{
struct ScriptSend
{
    GameObject* gameObject;
    int32_t gameObjectID;
    const char* methodName;
    ScriptingObjectPtr argument;
    bool found;
};
bool SendToScript(const ComponentPair& pair, void* user)
{
    ScriptSend& send = *static_cast<ScriptSend*>(user);
    ManagedBehaviour* b = AsScript(pair.component);
    if (b == nullptr || !b->HasInstance())
        return true;
    CachedMethod m = FindMethodCached(b->GetClass(), send.methodName);
    if (m.method == nullptr)
        return true;
    b->InvokeMethodOrCoroutineChecked(m.method, m.flags, send.argument);
    send.found = true;
    return FindObjectInInstanceIDMap(send.gameObjectID) == send.gameObject;
}
} // namespace objectservices_detail

bool SendMessage(GameObject& gameObject, const char* methodName, ScriptingObjectPtr argument)
{
    if (!gameObject.IsActive())
        return false;
    if ((GetObjectRestrictionFlags() & kWarnOnSendMessage) != 0)
        WarningString("SendMessage cannot be called during Awake, CheckConsistency, or OnValidate.");
    // Each component once, however receivers remove components before or at their own place.
    objectservices_detail::ScriptSend send{&gameObject, gameObject.GetInstanceID(), methodName, argument, false};
    gameObject.VisitEachComponentOnce(objectservices_detail::SendToScript, &send);
    return send.found;
}

bool SendMessageUpwards(GameObject& gameObject, const char* methodName, ScriptingObjectPtr argument)
{
    bool found = false;
    std::vector<int32_t> chain;
    for (GameObject* g = &gameObject; g != nullptr;)
    {
        chain.push_back(g->GetInstanceID());
        Transform* t = g->QueryTransform();
        Transform* parent = t != nullptr ? t->GetParent() : nullptr;
        g = parent != nullptr ? parent->GetGameObjectPtr() : nullptr;
    }
    for (int32_t id : chain)
        if (Object* o = FindObjectInInstanceIDMap(id))
            found |= SendMessage(*static_cast<GameObject*>(o), methodName, argument);
    return found;
}

bool BroadcastMessage(GameObject& gameObject, const char* methodName, ScriptingObjectPtr argument)
{
    const int32_t goID = gameObject.GetInstanceID();
    bool found = SendMessage(gameObject, methodName, argument);
    if (FindObjectInInstanceIDMap(goID) != &gameObject)
        return found;
    std::vector<int32_t> children;
    if (Transform* t = gameObject.QueryTransform())
        for (Transform* child : t->GetChildren())
            if (child != nullptr && child->GetGameObjectPtr() != nullptr)
                children.push_back(child->GetGameObjectPtr()->GetInstanceID());
    for (int32_t id : children)
        if (Object* o = FindObjectInInstanceIDMap(id))
            found |= BroadcastMessage(*static_cast<GameObject*>(o), methodName, argument);
    return found;
}

void InvokeDelayed(ManagedBehaviour& behaviour, const char* methodName, float delaySeconds, float repeatRate)
{
    if (!(repeatRate > 0.00001f || repeatRate == 0.0f))
        RaiseQuarnException("Invoke repeat rate has to be larger than 0.00001F)");
    DelayedCallManager* manager = GetDelayedCallManagerPtr();
    if (manager == nullptr)
        return;
    // Scheduled all the same (a NaN due time is never), but a timer that silently never calls
    // hides the script's 0 / 0.
    if (std::isnan(delaySeconds))
        WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeError, behaviour.GetInstanceID(),
                            "float.NaN has been passed into Invoke as the delay, which will result in '%s' never "
                            "being called.",
                            methodName);
    const size_t length = std::strlen(methodName);
    // The name, its end, and one byte: whether a missing method was already told (CallDelayedInvoke).
    char* name = static_cast<char*>(QUARN_MALLOC(kMemScriptingNativeRuntime, length + 2));
    if (name == nullptr)
        return; // the memory manager reported it; nothing is scheduled
    std::memcpy(name, methodName, length + 1);
    name[length + 1] = 0;
    manager->CallDelayed(objectservices_detail::CallDelayedInvoke, behaviour.GetInstanceID(), name,
                         objectservices_detail::FreeInvokeName, kRunFixedFrameRate | kRunDynamicFrameRate, delaySeconds,
                         repeatRate);
}

void CancelInvoke(ManagedBehaviour& behaviour, const char* methodName)
{
    if (DelayedCallManager* manager = GetDelayedCallManagerPtr())
        manager->CancelCallDelayed(behaviour.GetInstanceID(), objectservices_detail::CallDelayedInvoke,
                                   objectservices_detail::InvokeNameMatches, const_cast<char*>(methodName));
}

void CancelInvokeAll(ManagedBehaviour& behaviour)
{
    if (DelayedCallManager* manager = GetDelayedCallManagerPtr())
        manager->CancelCallDelayed(behaviour.GetInstanceID(), objectservices_detail::CallDelayedInvoke, nullptr, nullptr);
}

bool IsInvoking(ManagedBehaviour& behaviour, const char* methodName)
{
    DelayedCallManager* manager = GetDelayedCallManagerPtr();
    return manager != nullptr && manager->HasDelayedCall(behaviour.GetInstanceID(), objectservices_detail::CallDelayedInvoke,
                                                         objectservices_detail::InvokeNameMatches,
                                                         const_cast<char*>(methodName));
}

bool IsInvokingAll(ManagedBehaviour& behaviour)
{
    DelayedCallManager* manager = GetDelayedCallManagerPtr();
    return manager != nullptr &&
           manager->HasDelayedCall(behaviour.GetInstanceID(), objectservices_detail::CallDelayedInvoke, nullptr, nullptr);
}
