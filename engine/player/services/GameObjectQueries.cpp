#include "engine/player/services/GameObjectQueries.h"

#include "engine/core/log/Log.h"
#include "engine/core/utility/StringUtils.h"
#include "engine/object/Behaviour.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/TagManager.h"
#include "engine/object/transform/Transform.h"

namespace
{
GameObjectQueryHooks gQueryHooks;
const uint32_t kMainCameraTag = 5;

void CollectInChildren(GameObject& gameObject, bool testActive, const Type* type, dynamic_array<Component*>& output)
{
    if (!testActive || gameObject.IsActive())
    {
        for (int i = 0; i < gameObject.GetComponentCount(); ++i)
        {
            Component* component = gameObject.GetComponentPtrAtIndex(i);
            if (component != nullptr && component->IsDerivedFrom(type))
                output.push_back(component);
        }
    }
    Transform* transform = gameObject.QueryTransform();
    if (transform == nullptr)
        return;
    for (Transform* child : transform->GetChildren())
        if (child != nullptr && child->GetGameObjectPtr() != nullptr)
            CollectInChildren(*child->GetGameObjectPtr(), testActive, type, output);
}

// The tag manager's index of a name; -1 when unknown or when there is no tag manager.
int32_t TagNameToID(const char* name)
{
    TagManager* tags = GetTagManagerPtr();
    return tags != nullptr ? tags->StringToTag(core::string(name)) : -1;
}

// The tagged list in the order its game objects were linked (the head's newest-first links
// walked backwards).
template <typename Visit>
void ForEachTagged(Visit visit)
{
    ActiveGameObjectLists* lists = GameObject::GetActiveGameObjectLists();
    if (lists == nullptr || lists->tagged.prev == nullptr)
        return;
    for (GameObjectListNode* n = lists->tagged.prev; n != &lists->tagged; n = n->prev)
        if (n->owner != nullptr && !visit(*n->owner))
            return;
}

// The game object an object stands for: itself, or a component's owner.
GameObject* OwningGameObject(Object* object)
{
    if (object == nullptr)
        return nullptr;
    if (object->Is<GameObject>())
        return static_cast<GameObject*>(object);
    if (object->Is<Component>())
        return static_cast<Component*>(object)->GetGameObjectPtr();
    return nullptr;
}
} // namespace

void SetGameObjectQueryHooks(const GameObjectQueryHooks& hooks)
{
    gQueryHooks = hooks;
}

const GameObjectQueryHooks& GetGameObjectQueryHooks()
{
    return gQueryHooks;
}

int32_t TagFromScriptString(const char* name)
{
    if (name == nullptr || name[0] == '\0')
    {
        if (gQueryHooks.raiseArgumentException != nullptr)
            gQueryHooks.raiseArgumentException("Tag: tag name is null or empty.");
        return -1;
    }
    const int32_t tag = TagNameToID(name);
    if (tag < 0)
    {
        if (gQueryHooks.raiseQuarnException != nullptr)
            gQueryHooks.raiseQuarnException(Format("Tag: %s is not defined.", name).c_str());
        return -1;
    }
    return tag;
}

int32_t TagFromScriptStringLogged(const char* name, Object* context)
{
    const int32_t contextID = context != nullptr ? context->GetInstanceID() : 0;
    if (name == nullptr || name[0] == '\0')
    {
        ErrorStringObject("Tag: tag name is null or empty.", contextID);
        return -1;
    }
    const int32_t tag = TagNameToID(name);
    if (tag < 0)
    {
        WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeError, contextID, "Tag: %s is not defined.", name);
        return -1;
    }
    return tag;
}

GameObject* FindGameObjectWithTag(uint32_t tag)
{
    GameObject* found = nullptr;
    ForEachTagged([&](GameObject& go) {
        if (go.GetTag() != tag)
            return true;
        found = &go;
        return false;
    });
    return found;
}

Component* FindMainCamera()
{
    Component* found = nullptr;
    ForEachTagged([&](GameObject& go) {
        if (go.GetTag() != kMainCameraTag)
            return true;
        Component* camera = go.QueryComponentByType(&TypeStorage::Camera);
        if (camera == nullptr || !camera->GetEnabled())
            return true;
        found = camera;
        return false;
    });
    return found;
}

void CollectComponentsInChildren(GameObject& gameObject, bool includeInactive, const Type* type,
                                 dynamic_array<Component*>& output)
{
    CollectInChildren(gameObject, !includeInactive, type, output);
}

void CollectComponentsInChildrenAll(GameObject& gameObject, const Type* type, dynamic_array<Component*>& output)
{
    CollectInChildren(gameObject, false, type, output);
}

Component* GetComponentOfTypeOrScript(GameObject& gameObject, const Type* type, ScriptingClassPtr script)
{
    if (type != &TypeStorage::ManagedBehaviour)
        return gameObject.QueryComponentByType(type);
    if (script == nullptr || gQueryHooks.getBehaviourClass == nullptr)
        return nullptr;
    for (int i = 0; i < gameObject.GetComponentCount(); ++i)
    {
        Component* component = gameObject.GetComponentPtrAtIndex(i);
        if (component == nullptr || !component->IsDerivedFrom(&TypeStorage::ManagedBehaviour))
            continue;
        ScriptingClassPtr klass = gQueryHooks.getBehaviourClass(component);
        if (klass == nullptr)
            continue;
        if (klass == script || (gQueryHooks.isSubclassOrSame != nullptr && gQueryHooks.isSubclassOrSame(klass, script)))
            return component;
    }
    return nullptr;
}

Transform* GetTransformOf(Object* object)
{
    GameObject* gameObject = OwningGameObject(object);
    return gameObject != nullptr ? gameObject->QueryTransform() : nullptr;
}

core::string ObjectToString(Object* object)
{
    if (object == nullptr)
        return core::string("null");
    core::string typeText;
    if (object->GetType() == &TypeStorage::ManagedBehaviour)
    {
        if (gQueryHooks.getScriptFullClassName != nullptr)
            typeText = gQueryHooks.getScriptFullClassName(static_cast<Component*>(object));
    }
    else
    {
        typeText = Format("QuarnEngine.%s", object->GetType()->GetName());
    }
    return Format("%s (%s)", object->GetName(), typeText.c_str());
}

core::string GetHierarchyPath(Object* object)
{
    Transform* transform = GetTransformOf(object);
    core::string path;
    for (Transform* t = transform; t != nullptr; t = t->GetParent())
    {
        core::string name(t->GetName());
        if (t != transform)
            name += "/";
        path = name + path;
    }
    return path;
}

core::string DescribeHierarchyPath(Object* object)
{
    core::string path = GetHierarchyPath(object);
    if (path.empty())
        return path;
    return Format("Scene hierarchy path \"%s\"", path.c_str());
}

int32_t ShaderPropertyIDFromScriptString(const char* name)
{
    if (name == nullptr)
        return -1;
    return gQueryHooks.shaderPropertyNameToID != nullptr ? gQueryHooks.shaderPropertyNameToID(name) : -1;
}
