#include "tools/sample/SampleEventSystem.h"

#include <algorithm>
#include <string>
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/serialize/PersistentManager.h"
#include "engine/object/transform/Transform.h"
#include "engine/scripting/ManagedScript.h"
#include "engine/scripting/behaviour/ManagedBehaviour.h"
#include "engine/ui/core/UIComponentBase.h"
#include "platform/managed/Class.h"
#include "platform/managed/Runtime.h"
#include "tools/content/SerializedFileWriter.h"
#include "tools/sample/SampleCanvas.h"
#include "tools/sample/SampleContent.h"

namespace sampleeventsystem_detail
{
const char kEventsNamespace[] = "QuarnEngine.EventSystems";

managed::Class* EventsClass(const char* name)
{
    managed::Assembly* ui = managed::OpenAssembly(UICore::kUIAssemblyName);
    return ui != nullptr ? ui->image.FindClass(kEventsNamespace, name) : nullptr;
}

// The script local identifier of the class's script, or 0 when it has none.
long long ScriptLocalID(const std::vector<ManagedScript*>& scripts, const char* className)
{
    for (size_t i = 0; i < scripts.size(); ++i)
        if (scripts[i] != nullptr && scripts[i]->GetScriptClassName() == className &&
            scripts[i]->GetNamespace() == kEventsNamespace)
            return samplecontent::kFirstScriptLocalID + (long long)i;
    return 0;
}

bool AddBehaviour(samplecontent::MadeObjects& level, SerializedFileWriter& writer, GameObject& owner,
                  long long local, long long scriptLocal, const std::vector<ManagedScript*>& scripts)
{
    ManagedBehaviour* behaviour = static_cast<ManagedBehaviour*>(level.Make(&TypeStorage::ManagedBehaviour, local));
    if (behaviour == nullptr)
        return false;
    owner.AddComponentInternal(behaviour);
    behaviour->SetScript(scripts[size_t(scriptLocal - samplecontent::kFirstScriptLocalID)]->GetInstanceID());
    // The script lives in the managers' assets file, the scene's first external file.
    writer.AddObject(local, *behaviour, writer.AddScriptType(1, scriptLocal));
    return true;
}
} // namespace sampleeventsystem_detail

namespace samplecontent
{
void AddUIEventScripts(ProjectSettings& settings)
{
    namespace d = sampleeventsystem_detail;
    managed::Class* system = d::EventsClass("EventSystem");
    managed::Class* module = d::EventsClass("StandaloneInputModule");
    managed::Class* raycaster = d::EventsClass("GraphicRaycaster");
    if (system == nullptr || module == nullptr || raycaster == nullptr)
        return;
    if (std::find(settings.assemblies.begin(), settings.assemblies.end(), std::string(UICore::kUIAssemblyName)) ==
        settings.assemblies.end())
        settings.assemblies.push_back(UICore::kUIAssemblyName);
    for (managed::Class* klass : {system, module, raycaster})
        if (std::find(settings.runtimeScripts.begin(), settings.runtimeScripts.end(), klass) ==
            settings.runtimeScripts.end())
            settings.runtimeScripts.push_back(klass);
}

bool AddSceneEventSystem(MadeObjects& level, SerializedFileWriter& writer, const std::vector<ManagedScript*>& scripts)
{
    namespace d = sampleeventsystem_detail;
    const long long systemScript = d::ScriptLocalID(scripts, "EventSystem");
    const long long moduleScript = d::ScriptLocalID(scripts, "StandaloneInputModule");
    const long long raycasterScript = d::ScriptLocalID(scripts, "GraphicRaycaster");
    if (systemScript == 0 || moduleScript == 0 || raycasterScript == 0)
        return true;
    GameObject* canvasObject = dynamic_cast<GameObject*>(FindObjectInInstanceIDMap(
        GetPersistentManager().GetInstanceIDFromPathAndLocalID(level.Stream().c_str(), kCanvasObjectLocalID)));
    if (canvasObject == nullptr)
        return true;
    if (!d::AddBehaviour(level, writer, *canvasObject, kCanvasRaycasterLocalID, raycasterScript, scripts))
        return false;
    GameObject* go = static_cast<GameObject*>(level.Make(&TypeStorage::GameObject, kEventSystemObjectLocalID));
    Transform* transform = static_cast<Transform*>(level.Make(&TypeStorage::Transform, kEventSystemTransformLocalID));
    if (go == nullptr || transform == nullptr)
        return false;
    go->SetName("EventSystem");
    go->SetSelfActive(true);
    go->AddComponentInternal(transform);
    writer.AddObject(kEventSystemObjectLocalID, *go);
    writer.AddObject(kEventSystemTransformLocalID, *transform);
    return d::AddBehaviour(level, writer, *go, kEventSystemLocalID, systemScript, scripts) &&
           d::AddBehaviour(level, writer, *go, kEventSystemModuleLocalID, moduleScript, scripts);
}
} // namespace samplecontent
