#pragma once
// The native side of the scripting API's object services: component searches by managed type
// or by name, finding all loaded objects of a managed type, messages by method name to the
// scripts of a game object and its relatives, delayed and repeated calls on a behaviour,
// destroying and unloading objects on request of a script, and script objects made by class
// or name. Main thread only.
#include <cstdint>
#include "engine/core/containers/String.h"
#include "engine/scripting/ScriptingTypes.h"

class GameObject;
class ManagedBehaviour;
class Object;
class Type;

struct ComponentSearch
{
    GameObject* gameObject = nullptr;
    ScriptingObjectPtr type = nullptr; // a System.Type object
    ScriptingObjectPtr resultList = nullptr; // a List<T> or null
    bool recursive = false;
    bool firstOnly = false;
    bool includeInactive = false;
    int32_t searchParents = 0;
    bool typedResult = false;
};

ScriptingObjectPtr GetComponentsImplementation(const ComponentSearch& request);
ScriptingObjectPtr GetComponentByType(GameObject& gameObject, ScriptingObjectPtr typeObject);
ScriptingObjectPtr GetComponentByName(GameObject& gameObject, const char* name);
const Type* GetNativeTypeForScriptingClass(ScriptingClassPtr klass);

ScriptingArrayPtr FindAllObjectsOfType(ScriptingObjectPtr typeObject, int mode);
bool DestroyObjectFromScripting(int32_t instanceID, float delaySeconds);
// Object.Destroy on a script's reference: the engine object the wrapper holds (none for null, a
// destroyed object or a value that is no engine wrapper).
bool DestroyWrappedObjectFromScripting(ScriptingObjectPtr wrapper, float delaySeconds);
bool DestroyObjectImmediateFromScripting(Object* object);
bool UnloadAssetFromScripting(Object* object);
// A component of the System.Type `typeObject` added for a script (a script class gets its script
// object first); null after logging why against the game object.
ScriptingObjectPtr AddComponentFromScripting(GameObject& gameObject, ScriptingObjectPtr typeObject);
// A game object named `name` ("New Game Object" for null) with a Transform.
GameObject* CreateGameObjectFromScripting(const char* name);

ScriptingObjectPtr CreateScriptableObjectFromType(ScriptingObjectPtr typeObject, bool awake);
ScriptingObjectPtr CreateScriptableObjectByName(const char* className);
void CreateScriptableObjectFromManagedConstructor(ScriptingObjectPtr managedObject);

bool SendMessage(GameObject& gameObject, const char* methodName, ScriptingObjectPtr argument);
bool SendMessageUpwards(GameObject& gameObject, const char* methodName, ScriptingObjectPtr argument);
bool BroadcastMessage(GameObject& gameObject, const char* methodName, ScriptingObjectPtr argument);
inline bool SendMessage(GameObject& gameObject, const core::string& methodName, ScriptingObjectPtr argument)
{
    return SendMessage(gameObject, methodName.c_str(), argument);
}

void InvokeDelayed(ManagedBehaviour& behaviour, const char* methodName, float delaySeconds, float repeatRate);
void CancelInvoke(ManagedBehaviour& behaviour, const char* methodName);
void CancelInvokeAll(ManagedBehaviour& behaviour);
bool IsInvoking(ManagedBehaviour& behaviour, const char* methodName);
bool IsInvokingAll(ManagedBehaviour& behaviour);
