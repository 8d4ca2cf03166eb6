#include "engine/scripting/bindings/CoreBindings.h"
#include "engine/core/log/Log.h"
#include "engine/core/math/Quaternionf.h"
#include "engine/core/math/Vector3f.h"
#include "engine/core/threads/Thread.h"
#include "engine/object/Behaviour.h"
#include "engine/object/GameObject.h"
#include "engine/object/TagManager.h"
#include "engine/object/TypeRegistry.h"
#include "engine/object/Type.h"
#include "engine/object/clone/CloneObject.h"
#include "engine/object/serialize/PersistentManager.h"
#include "engine/object/transform/Transform.h"
#include "engine/scripting/ManagedRuntimeManager.h"
#include "engine/scripting/ManagedScript.h"
#include "engine/scripting/ScriptingClassCache.h"
#include "engine/player/services/ComponentRules.h"
#include "engine/player/services/GameObjectQueries.h"
#include "engine/scripting/api/Coroutine.h"
#include "engine/scripting/api/QuarnEngineObject.h"
#include "engine/scripting/api/Quaternion.h"
#include "engine/scripting/api/Vector3.h"
#include "engine/scripting/ScriptingException.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/behaviour/Coroutine.h"
#include "engine/scripting/behaviour/ManagedBehaviour.h"
#include "engine/scripting/behaviour/ScriptingObjectServices.h"
#include "platform/managed/Class.h"
#include "platform/managed/Runtime.h"

namespace objectbindings_detail
{
typedef managed::Object MObj;
typedef managed::TypeObject MType;
typedef managed::String MStr;

CoreBindingHooks g_Hooks;

template <typename T> T& Self(MObj* object)
{
    return *ScriptingObjectToNativeOrThrow<T>(object);
}
inline MObj* M(ScriptingObjectPtr object)
{
    return static_cast<MObj*>(object);
}
// A managed argument without a live native object counts as none.
Object* NativeOrNull(MObj* object)
{
    return static_cast<Object*>(ScriptingObjectGetCachedPtr(object));
}
MObj* Wrap(Object* object)
{
    return object != nullptr ? M(GetScriptingWrapperForObject(object)) : nullptr;
}
Transform& TransformArgument(MObj* parent)
{
    Object* native = static_cast<Object*>(ScriptingObjectGetCachedPtr(parent));
    if (native == nullptr || !native->Is<Transform>())
        ScriptingRaiseNullReferenceForMissingObject();
    return *static_cast<Transform*>(native);
}

// ---- QuarnEngine.Object ---------------------------------------------------------------------
MObj* CloneSingle(MObj* source)
{
    return Wrap(CloneObject(Self<Object>(source)));
}
MObj* CloneSingleWithParent(MObj* source, MObj* parent, bool worldPositionStays)
{
    Object& s = Self<Object>(source);
    return Wrap(CloneObjectWithParent(s, TransformArgument(parent), worldPositionStays));
}
MObj* InstantiateSingle(MObj* source, const QuarnEngine::Vector3* position, const QuarnEngine::Quaternion* rotation)
{
    Object& s = Self<Object>(source);
    return Wrap(InstantiateObject(s, *reinterpret_cast<const Vector3f*>(position),
                                  *reinterpret_cast<const Quaternionf*>(rotation)));
}
MObj* InstantiateSingleWithParent(MObj* source, MObj* parent, const QuarnEngine::Vector3* position,
                                  const QuarnEngine::Quaternion* rotation)
{
    Object& s = Self<Object>(source);
    return Wrap(InstantiateObjectWithParent(s, TransformArgument(parent), *reinterpret_cast<const Vector3f*>(position),
                                            *reinterpret_cast<const Quaternionf*>(rotation)));
}
int32_t OffsetOfInstanceID()
{
    return 8;
}
void EnsureRunningOnMainThread()
{
    if (!CurrentThreadIsMainThread())
        RaiseQuarnException("EnsureRunningOnMainThread can only be called from the main thread");
}
void Destroy(QuarnEngine::Object* object, float delay)
{
    DestroyWrappedObjectFromScripting(object, delay);
}
void DestroyImmediate(MObj* object, bool /*allowDestroyingAssets*/)
{
    DestroyObjectImmediateFromScripting(NativeOrNull(object));
}
managed::Array* FindObjectsOfType(MType* type)
{
    return FindAllObjectsOfType(type, 1);
}
managed::Array* FindObjectsOfTypeIncludingAssets(MType* type)
{
    return FindAllObjectsOfType(type, 0);
}
MStr* GetName(MObj* self)
{
    return ScriptingStringNew(Self<Object>(self).GetName());
}
void SetName(MObj* self, MStr* name)
{
    Object& o = Self<Object>(self);
    o.SetName(ScriptingStringToCoreString(name).c_str());
}
void DontDestroyOnLoad(MObj* object)
{
    Object* native = NativeOrNull(object);
    if (native != nullptr && g_Hooks.dontDestroyOnLoad != nullptr)
        g_Hooks.dontDestroyOnLoad(native);
}
int32_t GetHideFlags(MObj* self)
{
    return int32_t(Self<Object>(self).GetHideFlags());
}
void SetHideFlags(MObj* self, int32_t flags)
{
    Self<Object>(self).SetHideFlags(uint32_t(flags));
}
core::string ScriptFullClassName(Component* behaviour)
{
    return static_cast<ManagedBehaviour*>(behaviour)->GetScriptFullClassName();
}
MStr* ToString(MObj* object)
{
    return ScriptingStringNew(ObjectToString(NativeOrNull(object)).c_str());
}
// A loader that reads an asset and drops it again asks whether its own load brought the asset
// into memory.
int64_t BeginRegistrationWatch()
{
    return int64_t(OpenRegistrationWatch());
}
bool EndRegistrationWatch(int64_t mark, MObj* object)
{
    Object* native = NativeOrNull(object);
    return CloseRegistrationWatch(uint64_t(mark), native != nullptr ? native->GetInstanceID() : 0);
}
bool DoesObjectWithInstanceIDExist(int32_t instanceID)
{
    if (instanceID == 0)
        return false;
    if (FindObjectInInstanceIDMap(instanceID) != nullptr)
        return true;
    PersistentManager* persistent = GetPersistentManagerPtr();
    return persistent != nullptr && persistent->IsObjectAvailable(instanceID);
}

// ---- QuarnEngine.GameObject -----------------------------------------------------------------
// The fast path's answers for engine component classes, keyed by their System.Type object: the
// class's own Type object lives as long as the class, so a hit needs no class lookup. Script
// classes and Type objects other than the class's own are not cached and always go through the
// object services.
struct FastPathCacheEntry
{
    const void* typeObject;
    // The type's index range, held here so that a hit reads no Type record.
    uint32_t typeIndex;
    uint32_t descendantCount;
};
static FastPathCacheEntry g_FastPathCache[64];
inline MObj* WrapFast(Object* object)
{
    if (object == nullptr)
        return nullptr;
    // A strong handle caches its wrapper: no runtime call. Only a strong handle fills the
    // cached target (a weak one leaves it null), so its weakness needs no reading here.
    if (ScriptingObjectPtr cached = object->GetScriptingHandle().GetCachedTarget())
        return M(cached);
    return Wrap(object);
}
// The miss: through the object services, caching the answer for an engine component class.
__attribute__((noinline)) MObj* FindComponentSlow(GameObject& go, MType* typeObject)
{
    if (typeObject == nullptr)
        return M(GetComponentByType(go, typeObject));
    ScriptingClassPtr klass = ScriptingTypeGetClass(typeObject);
    const Type* native = klass != nullptr ? GetNativeTypeForScriptingClass(klass) : nullptr;
    if (native == nullptr || native->IsDerivedFrom(TypeOf<ManagedBehaviour>()) ||
        klass->GetTypeObject() != static_cast<managed::Object*>(typeObject))
        return M(GetComponentByType(go, typeObject));
    FastPathCacheEntry& e = g_FastPathCache[(reinterpret_cast<uintptr_t>(typeObject) >> 4) & 63];
    e.typeIndex = native->GetRuntimeTypeIndex();
    e.descendantCount = native->GetDescendantCount();
    e.typeObject = typeObject;
    return WrapFast(go.QueryComponentByType(native));
}
inline MObj* FindComponentFast(GameObject& go, MType* typeObject)
{
    const FastPathCacheEntry& e = g_FastPathCache[(reinterpret_cast<uintptr_t>(typeObject) >> 4) & 63];
    if (typeObject == nullptr || e.typeObject != typeObject)
        return FindComponentSlow(go, typeObject);
    const int count = go.GetComponentCount();
    for (int i = 0; i < count; ++i)
        if (go.GetComponentTypeIndexAtIndex(i) - e.typeIndex < e.descendantCount)
            return WrapFast(go.GetComponentPtrAtIndex(i));
    return nullptr;
}
// The fast paths' hit, made every frame by scripts and kept a leaf: a cached engine type
// (GameObject::QueryComponentByType's walk inlined) whose component, if any, has its wrapper
// in a strong handle. False for every other case, which the binding's general form answers.
inline bool FindComponentHit(const GameObject& go, MType* typeObject, MObj*& found)
{
    const FastPathCacheEntry& e = g_FastPathCache[(reinterpret_cast<uintptr_t>(typeObject) >> 4) & 63];
    if (typeObject == nullptr || e.typeObject != typeObject)
        return false;
    const int count = go.GetComponentCount();
    for (int i = 0; i < count; ++i)
        if (go.GetComponentTypeIndexAtIndex(i) - e.typeIndex < e.descendantCount)
        {
            const Component* component = go.GetComponentPtrAtIndex(i);
            ScriptingObjectPtr cached =
                component != nullptr ? component->GetScriptingHandle().GetCachedTarget() : nullptr;
            found = M(cached);
            return cached != nullptr;
        }
    found = nullptr;
    return true;
}
// The fast paths' general form (a null receiver, its first read, a cache miss, a wrapper not
// made yet), once the receiver's game object is read.
void AnswerFastPath(GameObject* go, MType* type, MObj** out)
{
    if (go == nullptr)
    {
        if (out != nullptr)
            *out = nullptr;
        ScriptingRaiseNullReferenceForMissingObject();
    }
    MObj* found = FindComponentFast(*go, type);
    if (out != nullptr)
        *out = found;
}
__attribute__((noinline)) void GameObjectFastPathGeneral(MObj* self, MType* type, MObj** out)
{
    AnswerFastPath(static_cast<GameObject*>(ScriptingObjectGetCachedPtr(self)), type, out);
}
void GameObjectFastPath(MObj* self, MType* type, void* slot)
{
    // The managed caller passes the address one word after its result record.
    MObj** out = slot != nullptr ? static_cast<MObj**>(slot) - 1 : nullptr;
    // A receiver whose class passed before (the header bit); any other goes the general way.
    const GameObject* go = static_cast<const GameObject*>(ScriptingObjectGetCachedPtrIfChecked(self));
    MObj* found;
    if (go != nullptr && out != nullptr && FindComponentHit(*go, type, found))
    {
        *out = found;
        return;
    }
    GameObjectFastPathGeneral(self, type, out);
}
MObj* SearchOne(GameObject& go, MType* type, bool recursive, bool includeInactive, int32_t parents)
{
    ComponentSearch s;
    s.gameObject = &go;
    s.type = type;
    s.firstOnly = true;
    s.recursive = recursive;
    s.includeInactive = includeInactive;
    s.searchParents = parents;
    s.typedResult = true;
    return M(GetComponentsImplementation(s));
}
MObj* GetComponent(MObj* self, MType* type)
{
    return SearchOne(Self<GameObject>(self), type, false, true, 0);
}
MObj* GetComponentByNameBinding(MObj* self, MStr* name)
{
    GameObject& go = Self<GameObject>(self);
    return M(GetComponentByName(go, ScriptingStringToCoreString(name).c_str()));
}
MObj* GetComponentInChildren(MObj* self, MType* type, bool includeInactive)
{
    return SearchOne(Self<GameObject>(self), type, true, includeInactive, 0);
}
MObj* GetComponentInParent(MObj* self, MType* type)
{
    return SearchOne(Self<GameObject>(self), type, true, false, 1);
}
managed::Array* GetComponentsInternal(MObj* self, MType* type, bool typedArray, bool recursive, bool includeInactive,
                                      bool reverse, MObj* resultList)
{
    ComponentSearch s;
    s.gameObject = &Self<GameObject>(self);
    s.type = type;
    s.resultList = resultList;
    s.recursive = recursive;
    s.includeInactive = includeInactive;
    s.searchParents = reverse ? 1 : 0;
    s.typedResult = typedArray;
    return reinterpret_cast<managed::Array*>(GetComponentsImplementation(s));
}
MObj* TransformOf(GameObject& go)
{
    if (go.GetComponentCount() == 0)
        return nullptr;
    return Wrap(go.GetComponentPtrAtIndex(0));
}
MObj* GameObjectTransform(MObj* self)
{
    return TransformOf(Self<GameObject>(self));
}
int32_t GetLayer(MObj* self)
{
    return int32_t(Self<GameObject>(self).GetLayer());
}
void SetLayer(MObj* self, int32_t layer)
{
    GameObject& go = Self<GameObject>(self);
    if (uint32_t(layer) >= 32)
    {
        ErrorStringObject("A game object can only be in one layer. The layer needs to be in the range [0...31]",
                          go.GetInstanceID());
        return;
    }
    go.SetLayer(uint32_t(layer));
}
void SetActive(MObj* self, bool active)
{
    Self<GameObject>(self).SetActive(active);
}
bool GetActiveSelf(MObj* self)
{
    return Self<GameObject>(self).IsSelfActive();
}
bool GetActiveInHierarchy(MObj* self)
{
    return Self<GameObject>(self).IsActive();
}
bool GetIsStatic(MObj* self)
{
    Self<GameObject>(self);
    return false;
}
void SetIsStatic(MObj* self, bool)
{
    Self<GameObject>(self);
}
MStr* GetTag(MObj* self)
{
    GameObject& go = Self<GameObject>(self);
    TagManager* tags = GetTagManagerPtr();
    core::string name = tags != nullptr ? tags->TagToString(go.GetTag()) : core::string();
    if (name.empty())
        RaiseQuarnException("GameObject has undefined tag!");
    return ScriptingStringNew(name.c_str());
}
// -1 after logging why the name names no tag.
int32_t TagID(const core::string& name)
{
    TagManager* tags = GetTagManagerPtr();
    return tags != nullptr ? tags->StringToTag(name) : -1;
}
int32_t TagNameToIDLogged(MStr* name, int32_t instanceID)
{
    core::string text = name != nullptr ? ScriptingStringToCoreString(name) : core::string();
    if (text.empty())
    {
        ErrorStringObject("Tag: tag name is null or empty.", instanceID);
        return -1;
    }
    int32_t tag = TagID(text);
    if (tag == -1)
    {
        core::string message = "Tag: " + text + " is not defined.";
        ErrorStringObject(message.c_str(), instanceID);
    }
    return tag;
}
int32_t TagNameToIDChecked(MStr* name)
{
    core::string text = name != nullptr ? ScriptingStringToCoreString(name) : core::string();
    if (text.empty())
        RaiseArgumentException("Tag: tag name is null or empty.");
    int32_t tag = TagID(text);
    if (tag == -1)
        RaiseQuarnException("Tag: %s is not defined.", text.c_str());
    return tag;
}
void SetTag(MObj* self, MStr* name)
{
    GameObject& go = Self<GameObject>(self);
    int32_t tag = TagNameToIDLogged(name, go.GetInstanceID());
    if (tag != -1)
        go.SetTag(uint32_t(tag));
}
bool CompareTagOf(GameObject& go, MStr* name)
{
    int32_t tag = TagNameToIDLogged(name, go.GetInstanceID());
    return tag != -1 && uint32_t(tag) == go.GetTag();
}
bool CompareTag(MObj* self, MStr* name)
{
    return CompareTagOf(Self<GameObject>(self), name);
}
template <typename F> void ForEachTagged(int32_t tag, F&& visit)
{
    ActiveGameObjectLists* lists = GameObject::GetActiveGameObjectLists();
    if (lists == nullptr || !lists->tagged.IsLinked())
        return;
    for (GameObjectListNode* n = lists->tagged.next; n != &lists->tagged; n = n->next)
        if (n->owner != nullptr && n->owner->GetTag() == uint32_t(tag) && !visit(*n->owner))
            return;
}
MObj* FindGameObjectWithTag(MStr* name)
{
    int32_t tag = TagNameToIDChecked(name);
    GameObject* found = nullptr;
    ForEachTagged(tag, [&](GameObject& go) {
        found = &go;
        return false;
    });
    return Wrap(found);
}
managed::Array* FindGameObjectsWithTag(MStr* name)
{
    int32_t tag = TagNameToIDChecked(name);
    dynamic_array<ScriptingObjectPtr> found;
    ForEachTagged(tag, [&](GameObject& go) {
        found.push_back(GetScriptingWrapperForObject(&go));
        return true;
    });
    ScriptingClassPtr klass = GetScriptingClassByName("QuarnEngine.dll", "QuarnEngine", "GameObject");
    return ScriptingArrayFromObjects(found.data(), int(found.size()), klass);
}
// Options 0 asks for a receiver: a message no script took is reported against the object
// (a misspelt method name would otherwise go unnoticed); 1 lets it pass. The engine's own
// callers send through the object services, which report nothing.
const int32_t kSendMessageRequireReceiver = 0;
void SendFromScript(bool (*send)(GameObject&, const char*, ScriptingObjectPtr), const char* kind, GameObject& go,
                    MStr* method, MObj* value, int32_t options)
{
    const core::string name = ScriptingStringToCoreString(method);
    // A send that reached no script ran no script code, so the object is still there to name (a
    // receiver may destroy it, but then the send reached one): no copy of its name per send.
    if (!send(go, name.c_str(), value) && options == kSendMessageRequireReceiver)
        WriteLogEntryFormat(0, "", 0, kLogModeError, go.GetInstanceID(),
                            "%s '%s' to '%s' reached no script with that method.", kind, name.c_str(), go.GetName());
}
void GameObjectSendMessageUpwards(MObj* self, MStr* method, MObj* value, int32_t options)
{
    SendFromScript(SendMessageUpwards, "SendMessageUpwards", Self<GameObject>(self), method, value, options);
}
void GameObjectSendMessage(MObj* self, MStr* method, MObj* value, int32_t options)
{
    SendFromScript(SendMessage, "SendMessage", Self<GameObject>(self), method, value, options);
}
void GameObjectBroadcastMessage(MObj* self, MStr* method, MObj* value, int32_t options)
{
    SendFromScript(BroadcastMessage, "BroadcastMessage", Self<GameObject>(self), method, value, options);
}
// A log entry against a game object: its instance id, no source position.
void LogAgainst(const char* message, int32_t mode, int32_t instanceID)
{
    WriteLogEntry(message, 0, "", 0, mode, instanceID);
}
MObj* AddComponentWithType(MObj* self, MType* type)
{
    return M(AddComponentFromScripting(Self<GameObject>(self), type));
}
void CreateGameObject(MObj* self, MStr* name)
{
    core::string text;
    if (name != nullptr)
        text = ScriptingStringToCoreString(name);
    GameObject* go = CreateGameObjectFromScripting(name != nullptr ? text.c_str() : nullptr);
    if (go != nullptr)
        AttachScriptingWrapper(self, go);
}
MObj* Find(MStr* name)
{
    core::string path = ScriptingStringToCoreString(name);
    Transform* found = FindGameObjectByPath(path.c_str());
    return found != nullptr ? Wrap(found->GetGameObjectPtr()) : nullptr;
}
void GetScene(MObj* self, intptr_t* handle)
{
    *handle = Self<GameObject>(self).GetTransformSceneHandle();
}

// ---- QuarnEngine.Component ------------------------------------------------------------------
MObj* ComponentTransform(const MObj* self)
{
    Component& c = Self<Component>(const_cast<MObj*>(self));
    if (c.GetGameObjectPtr() == nullptr)
        RaiseQuarnException("The component is not attached to any game object!");
    return TransformOf(*c.GetGameObjectPtr());
}
MObj* ComponentGameObject(const MObj* self)
{
    return Wrap(Self<Component>(const_cast<MObj*>(self)).GetGameObjectPtr());
}
GameObject& OwnerOf(MObj* self)
{
    Component& c = Self<Component>(self);
    if (c.GetGameObjectPtr() == nullptr)
        ScriptingRaiseNullReferenceForMissingObject();
    return *c.GetGameObjectPtr();
}
// A component's tag is its game object's.
bool ComponentCompareTag(MObj* self, MStr* name)
{
    return CompareTagOf(OwnerOf(self), name);
}
__attribute__((noinline)) void ComponentFastPathGeneral(MObj* self, MType* type, MObj** out)
{
    Component* c = static_cast<Component*>(ScriptingObjectGetCachedPtr(self));
    AnswerFastPath(c != nullptr ? c->GetGameObjectPtr() : nullptr, type, out);
}
void ComponentFastPath(MObj* self, MType* type, void* slot)
{
    // The managed caller passes the address one word after its result record.
    MObj** out = slot != nullptr ? static_cast<MObj**>(slot) - 1 : nullptr;
    const Component* c = static_cast<const Component*>(ScriptingObjectGetCachedPtrIfChecked(self));
    const GameObject* go = c != nullptr ? c->GetGameObjectPtr() : nullptr;
    MObj* found;
    if (go != nullptr && out != nullptr && FindComponentHit(*go, type, found))
    {
        *out = found;
        return;
    }
    ComponentFastPathGeneral(self, type, out);
}
MObj* ComponentGetComponent(MObj* self, MStr* name)
{
    GameObject& go = OwnerOf(self);
    return M(GetComponentByName(go, ScriptingStringToCoreString(name).c_str()));
}
void ComponentsForList(MObj* self, MType* type, MObj* list)
{
    ComponentSearch s;
    s.gameObject = &OwnerOf(self);
    s.type = type;
    s.resultList = list;
    s.includeInactive = true;
    GetComponentsImplementation(s);
}
void ComponentSendMessageUpwards(MObj* self, MStr* method, MObj* value, int32_t options)
{
    SendFromScript(SendMessageUpwards, "SendMessageUpwards", OwnerOf(self), method, value, options);
}
void ComponentSendMessage(MObj* self, MStr* method, MObj* value, int32_t options)
{
    SendFromScript(SendMessage, "SendMessage", OwnerOf(self), method, value, options);
}
void ComponentBroadcastMessage(MObj* self, MStr* method, MObj* value, int32_t options)
{
    SendFromScript(BroadcastMessage, "BroadcastMessage", OwnerOf(self), method, value, options);
}

// ---- QuarnEngine.Behaviour ------------------------------------------------------------------
bool GetEnabled(MObj* self)
{
    return Self<Behaviour>(self).GetEnabled();
}
void SetEnabled(MObj* self, bool enabled)
{
    Self<Behaviour>(self).SetEnabled(enabled);
}
bool GetIsActiveAndEnabled(MObj* self)
{
    return Self<Behaviour>(self).IsAddedToManager();
}

// ---- QuarnEngine.ManagedBehaviour -----------------------------------------------------------
ManagedBehaviour& Script(MObj* self)
{
    return Self<ManagedBehaviour>(self);
}
void CancelInvokeAllBinding(MObj* self)
{
    CancelInvokeAll(Script(self));
}
bool IsInvokingAllBinding(MObj* self)
{
    return IsInvokingAll(Script(self));
}
void InvokeBinding(MObj* self, MStr* method, float delay)
{
    ManagedBehaviour& b = Script(self);
    InvokeDelayed(b, ScriptingStringToCoreString(method).c_str(), delay, 0.0f);
}
void InvokeRepeatingBinding(MObj* self, MStr* method, float delay, float rate)
{
    ManagedBehaviour& b = Script(self);
    InvokeDelayed(b, ScriptingStringToCoreString(method).c_str(), delay, rate);
}
void CancelInvokeBinding(MObj* self, MStr* method)
{
    ManagedBehaviour& b = Script(self);
    CancelInvoke(b, ScriptingStringToCoreString(method).c_str());
}
bool IsInvokingBinding(MObj* self, MStr* method)
{
    ManagedBehaviour& b = Script(self);
    return IsInvoking(b, ScriptingStringToCoreString(method).c_str());
}
ManagedBehaviour& CoroutineOwner(MObj* self, const char* message)
{
    Object& o = Self<Object>(self);
    if (!o.Is<ManagedBehaviour>())
        RaiseArgumentException("%s", message);
    return static_cast<ManagedBehaviour&>(o);
}
MObj* StartCoroutineAuto(MObj* self, MObj* enumerator)
{
    ThrowIfNull(enumerator);
    ManagedBehaviour& b = CoroutineOwner(self, "Coroutines can only be started from a ManagedBehaviour");
    Coroutine* c = b.StartCoroutineManaged(enumerator);
    return c != nullptr ? M(Coroutine::MakeManaged(c)) : nullptr;
}
MObj* StartCoroutineByName(MObj* self, MStr* method, MObj* value)
{
    ThrowIfNull(method);
    ManagedBehaviour& b = CoroutineOwner(self, "Coroutines can only be started from a ManagedBehaviour");
    core::string name = ScriptingStringToCoreString(method);
    Coroutine* c = b.StartCoroutineByName(name.c_str(), value);
    return c != nullptr ? M(Coroutine::MakeManaged(c)) : nullptr;
}
void StopCoroutineByNameBinding(MObj* self, MStr* method)
{
    ManagedBehaviour& b = Script(self);
    b.StopCoroutineByName(ScriptingStringToCoreString(method).c_str());
}
void StopCoroutineViaEnumerator(MObj* self, MObj* enumerator)
{
    ThrowIfNull(enumerator);
    CoroutineOwner(self, "Coroutines can only be stopped on a ManagedBehaviour").StopCoroutineByEnumerator(enumerator);
}
void StopCoroutineAuto(MObj* self, MObj* coroutine)
{
    void* record = ScriptingObjectGetCachedPtr(coroutine, QuarnEngine::Coroutine::StaticClass());
    ThrowIfNull(record);
    CoroutineOwner(self, "Coroutines can only be stopped on a ManagedBehaviour")
        .StopCoroutineByCoroutine(static_cast<Coroutine*>(record));
}
void StopAllCoroutinesBinding(MObj* self)
{
    Script(self).StopAllCoroutines();
}
bool GetUseGUILayout(MObj* self)
{
    return Script(self).GetUseGUILayout();
}
void SetUseGUILayout(MObj* self, bool value)
{
    Script(self).SetUseGUILayout(value);
}
MStr* GetScriptClassName(MObj* self)
{
    return ScriptingStringNew(Script(self).GetScriptClassName().c_str());
}

// ---- QuarnEngine.ScriptableObject -----------------------------------------------------------
void CreateScriptableObjectBinding(MObj* self)
{
    CreateScriptableObjectFromManagedConstructor(self);
}
MObj* CreateInstanceByName(MStr* className)
{
    return M(CreateScriptableObjectByName(ScriptingStringToCoreString(className).c_str()));
}
MObj* CreateInstanceFromType(MType* type)
{
    return M(CreateScriptableObjectFromType(type, true));
}
} // namespace objectbindings_detail

// The scripting side's AddComponent: logs why and answers null when the type cannot be added.
ScriptingObjectPtr AddComponentFromScripting(GameObject& go, ScriptingObjectPtr type)
{
    namespace d = objectbindings_detail;
    const int32_t goID = go.GetInstanceID();
    ScriptingClassPtr klass = type != nullptr ? ScriptingTypeGetClass(type) : nullptr;
    if (klass == nullptr)
    {
        d::LogAgainst("AddComponent asking for invalid type", kLogModeWarning, goID);
        return nullptr;
    }
    ScriptingClassPtr behaviourClass = GetCoreScriptingClasses().ManagedBehaviour;
    if (behaviourClass != nullptr && klass == behaviourClass)
    {
        d::LogAgainst("AddComponent with ManagedBehaviour is not allowed. Create a class that derives from "
                   "ManagedBehaviour and add it instead.",
                   kLogModeErrorPlain, goID);
        return nullptr;
    }
    core::string error;
    Component* added = nullptr;
    if (behaviourClass != nullptr && ScriptingClassIsSubclassOf(klass, behaviourClass))
    {
        // A script class: its script object, made on first use.
        ManagedRuntimeManager* manager = GetManagedRuntimeManagerPtr();
        if (manager == nullptr || manager->FindScriptByClass(klass) == nullptr)
            CreateManagedScriptForClass(klass);
        added = AddComponent(go, TypeOf<ManagedBehaviour>(), klass, &error);
    }
    else
    {
        const char* name = ScriptingClassGetName(klass);
        // The class's own native type (namespace and parents count), not a type that shares its name.
        const Type* native = GetNativeTypeForScriptingClass(klass);
        if (native == nullptr)
        {
            WriteLogEntryFormat(0, "", 0, kLogModeWarning, goID, "AddComponent asking for \"%s\" which is not a Quarn engine type.",
                                name != nullptr ? name : "");
            return nullptr;
        }
        added = AddComponent(go, native, nullptr, &error);
    }
    if (added != nullptr)
        return d::Wrap(added);
    if (!error.empty())
    {
        // The object model may have destroyed the game object while refusing.
        d::LogAgainst(error.c_str(), kLogModeLog, FindObjectInInstanceIDMap(goID) != nullptr ? goID : 0);
    }
    return nullptr;
}

GameObject* CreateGameObjectFromScripting(const char* name)
{
    return CreateGameObjectWithComponents(name != nullptr ? name : "New Game Object", "Transform", nullptr);
}

void SetCoreBindingHooks(const CoreBindingHooks& hooks)
{
    objectbindings_detail::g_Hooks = hooks;
}
const CoreBindingHooks& GetCoreBindingHooks()
{
    return objectbindings_detail::g_Hooks;
}

void RegisterObjectBindings()
{
    namespace d = objectbindings_detail;
    // Object.ToString names a script component by its script's class.
    GameObjectQueryHooks queries = GetGameObjectQueryHooks();
    queries.getScriptFullClassName = &d::ScriptFullClassName;
    SetGameObjectQueryHooks(queries);
    using managed::RegisterTypedInternalCall;
    RegisterTypedInternalCall("QuarnEngine.Object::Internal_CloneSingle", &d::CloneSingle);
    RegisterTypedInternalCall("QuarnEngine.Object::Internal_CloneSingleWithParent", &d::CloneSingleWithParent);
    RegisterTypedInternalCall("QuarnEngine.Object::INTERNAL_CALL_Internal_InstantiateSingle", &d::InstantiateSingle);
    RegisterTypedInternalCall("QuarnEngine.Object::INTERNAL_CALL_Internal_InstantiateSingleWithParent",
                              &d::InstantiateSingleWithParent);
    RegisterTypedInternalCall("QuarnEngine.Object::GetOffsetOfInstanceIDInCPlusPlusObject", &d::OffsetOfInstanceID);
    RegisterTypedInternalCall("QuarnEngine.Object::EnsureRunningOnMainThread", &d::EnsureRunningOnMainThread);
    RegisterTypedInternalCall("QuarnEngine.Object::Destroy", &d::Destroy);
    RegisterTypedInternalCall("QuarnEngine.Object::DestroyObject", &d::Destroy);
    RegisterTypedInternalCall("QuarnEngine.Object::DestroyImmediate", &d::DestroyImmediate);
    RegisterTypedInternalCall("QuarnEngine.Object::FindObjectsOfType", &d::FindObjectsOfType);
    RegisterTypedInternalCall("QuarnEngine.Object::FindSceneObjectsOfType", &d::FindObjectsOfType);
    RegisterTypedInternalCall("QuarnEngine.Object::FindObjectsOfTypeIncludingAssets",
                              &d::FindObjectsOfTypeIncludingAssets);
    RegisterTypedInternalCall("QuarnEngine.Object::get_name", &d::GetName);
    RegisterTypedInternalCall("QuarnEngine.Object::set_name", &d::SetName);
    RegisterTypedInternalCall("QuarnEngine.Object::DontDestroyOnLoad", &d::DontDestroyOnLoad);
    RegisterTypedInternalCall("QuarnEngine.Object::get_hideFlags", &d::GetHideFlags);
    RegisterTypedInternalCall("QuarnEngine.Object::set_hideFlags", &d::SetHideFlags);
    RegisterTypedInternalCall("QuarnEngine.Object::ToString", &d::ToString);
    RegisterTypedInternalCall("QuarnEngine.Object::DoesObjectWithInstanceIDExist", &d::DoesObjectWithInstanceIDExist);
    RegisterTypedInternalCall("QuarnEngine.Object::Internal_BeginRegistrationWatch", &d::BeginRegistrationWatch);
    RegisterTypedInternalCall("QuarnEngine.Object::Internal_EndRegistrationWatch", &d::EndRegistrationWatch);

    RegisterTypedInternalCall("QuarnEngine.GameObject::GetComponent", &d::GetComponent);
    RegisterTypedInternalCall("QuarnEngine.GameObject::GetComponentFastPath", &d::GameObjectFastPath);
    RegisterTypedInternalCall("QuarnEngine.GameObject::GetComponentByName", &d::GetComponentByNameBinding);
    RegisterTypedInternalCall("QuarnEngine.GameObject::GetComponentInChildren", &d::GetComponentInChildren);
    RegisterTypedInternalCall("QuarnEngine.GameObject::GetComponentInParent", &d::GetComponentInParent);
    RegisterTypedInternalCall("QuarnEngine.GameObject::GetComponentsInternal", &d::GetComponentsInternal);
    RegisterTypedInternalCall("QuarnEngine.GameObject::get_transform", &d::GameObjectTransform);
    RegisterTypedInternalCall("QuarnEngine.GameObject::get_layer", &d::GetLayer);
    RegisterTypedInternalCall("QuarnEngine.GameObject::set_layer", &d::SetLayer);
    RegisterTypedInternalCall("QuarnEngine.GameObject::SetActive", &d::SetActive);
    RegisterTypedInternalCall("QuarnEngine.GameObject::get_activeSelf", &d::GetActiveSelf);
    RegisterTypedInternalCall("QuarnEngine.GameObject::get_activeInHierarchy", &d::GetActiveInHierarchy);
    RegisterTypedInternalCall("QuarnEngine.GameObject::get_isStatic", &d::GetIsStatic);
    RegisterTypedInternalCall("QuarnEngine.GameObject::set_isStatic", &d::SetIsStatic);
    RegisterTypedInternalCall("QuarnEngine.GameObject::get_isStaticBatchable", &d::GetIsStatic);
    RegisterTypedInternalCall("QuarnEngine.GameObject::get_tag", &d::GetTag);
    RegisterTypedInternalCall("QuarnEngine.GameObject::set_tag", &d::SetTag);
    RegisterTypedInternalCall("QuarnEngine.GameObject::CompareTag", &d::CompareTag);
    RegisterTypedInternalCall("QuarnEngine.GameObject::FindGameObjectWithTag", &d::FindGameObjectWithTag);
    RegisterTypedInternalCall("QuarnEngine.GameObject::FindGameObjectsWithTag", &d::FindGameObjectsWithTag);
    RegisterTypedInternalCall("QuarnEngine.GameObject::SendMessageUpwards", &d::GameObjectSendMessageUpwards);
    RegisterTypedInternalCall("QuarnEngine.GameObject::SendMessage", &d::GameObjectSendMessage);
    RegisterTypedInternalCall("QuarnEngine.GameObject::BroadcastMessage", &d::GameObjectBroadcastMessage);
    RegisterTypedInternalCall("QuarnEngine.GameObject::Internal_AddComponentWithType", &d::AddComponentWithType);
    RegisterTypedInternalCall("QuarnEngine.GameObject::Internal_CreateGameObject", &d::CreateGameObject);
    RegisterTypedInternalCall("QuarnEngine.GameObject::Find", &d::Find);
    RegisterTypedInternalCall("QuarnEngine.GameObject::INTERNAL_get_scene", &d::GetScene);

    RegisterTypedInternalCall("QuarnEngine.Component::get_transform", &d::ComponentTransform);
    RegisterTypedInternalCall("QuarnEngine.Component::get_gameObject", &d::ComponentGameObject);
    RegisterTypedInternalCall("QuarnEngine.Component::CompareTag", &d::ComponentCompareTag);
    RegisterTypedInternalCall("QuarnEngine.Component::GetComponentFastPath", &d::ComponentFastPath);
    RegisterTypedInternalCall("QuarnEngine.Component::GetComponent", &d::ComponentGetComponent);
    RegisterTypedInternalCall("QuarnEngine.Component::GetComponentsForListInternal", &d::ComponentsForList);
    RegisterTypedInternalCall("QuarnEngine.Component::SendMessageUpwards", &d::ComponentSendMessageUpwards);
    RegisterTypedInternalCall("QuarnEngine.Component::SendMessage", &d::ComponentSendMessage);
    RegisterTypedInternalCall("QuarnEngine.Component::BroadcastMessage", &d::ComponentBroadcastMessage);

    RegisterTypedInternalCall("QuarnEngine.Behaviour::get_enabled", &d::GetEnabled);
    RegisterTypedInternalCall("QuarnEngine.Behaviour::set_enabled", &d::SetEnabled);
    RegisterTypedInternalCall("QuarnEngine.Behaviour::get_isActiveAndEnabled", &d::GetIsActiveAndEnabled);

    RegisterTypedInternalCall("QuarnEngine.ManagedBehaviour::Internal_CancelInvokeAll", &d::CancelInvokeAllBinding);
    RegisterTypedInternalCall("QuarnEngine.ManagedBehaviour::Internal_IsInvokingAll", &d::IsInvokingAllBinding);
    RegisterTypedInternalCall("QuarnEngine.ManagedBehaviour::Invoke", &d::InvokeBinding);
    RegisterTypedInternalCall("QuarnEngine.ManagedBehaviour::InvokeRepeating", &d::InvokeRepeatingBinding);
    RegisterTypedInternalCall("QuarnEngine.ManagedBehaviour::CancelInvoke", &d::CancelInvokeBinding);
    RegisterTypedInternalCall("QuarnEngine.ManagedBehaviour::IsInvoking", &d::IsInvokingBinding);
    RegisterTypedInternalCall("QuarnEngine.ManagedBehaviour::StartCoroutine_Auto_Internal", &d::StartCoroutineAuto);
    RegisterTypedInternalCall("QuarnEngine.ManagedBehaviour::StartCoroutine", &d::StartCoroutineByName);
    RegisterTypedInternalCall("QuarnEngine.ManagedBehaviour::StopCoroutine", &d::StopCoroutineByNameBinding);
    RegisterTypedInternalCall("QuarnEngine.ManagedBehaviour::StopCoroutineViaEnumerator_Auto",
                              &d::StopCoroutineViaEnumerator);
    RegisterTypedInternalCall("QuarnEngine.ManagedBehaviour::StopCoroutine_Auto", &d::StopCoroutineAuto);
    RegisterTypedInternalCall("QuarnEngine.ManagedBehaviour::StopAllCoroutines", &d::StopAllCoroutinesBinding);
    RegisterTypedInternalCall("QuarnEngine.ManagedBehaviour::get_useGUILayout", &d::GetUseGUILayout);
    RegisterTypedInternalCall("QuarnEngine.ManagedBehaviour::set_useGUILayout", &d::SetUseGUILayout);
    RegisterTypedInternalCall("QuarnEngine.ManagedBehaviour::GetScriptClassName", &d::GetScriptClassName);

    RegisterTypedInternalCall("QuarnEngine.ScriptableObject::Internal_CreateScriptableObject",
                              &d::CreateScriptableObjectBinding);
    RegisterTypedInternalCall("QuarnEngine.ScriptableObject::CreateInstance", &d::CreateInstanceByName);
    RegisterTypedInternalCall("QuarnEngine.ScriptableObject::CreateInstanceFromType", &d::CreateInstanceFromType);
}
