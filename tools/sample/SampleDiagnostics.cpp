#include "tools/sample/SampleDiagnostics.h"

#include <algorithm>
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/transform/Transform.h"
#include "engine/scripting/ManagedScript.h"
#include "engine/scripting/behaviour/ManagedBehaviour.h"
#include "framework/diagnostics/DiagnosticsSystem.h"
#include "platform/managed/Class.h"
#include "tools/content/SerializedFileWriter.h"
#include "tools/sample/SampleContent.h"

namespace samplegame
{
void AddDiagnosticsScripts(samplecontent::ProjectSettings& settings)
{
    managed::Class* klass = VelmoraRuntime::RegisterDiagnosticsSystemClass();
    if (std::find(settings.runtimeScripts.begin(), settings.runtimeScripts.end(), klass) == settings.runtimeScripts.end())
        settings.runtimeScripts.push_back(klass);
}

bool AddSampleDiagnostics(samplecontent::MadeObjects& level, SerializedFileWriter& writer,
                          const std::vector<ManagedScript*>& scripts)
{
    namespace sc = samplecontent;
    managed::Class* klass = VelmoraRuntime::RegisterDiagnosticsSystemClass();
    int index = -1;
    for (size_t i = 0; i < scripts.size(); ++i)
        if (scripts[i] != nullptr && scripts[i]->GetScriptClassName() == klass->name &&
            scripts[i]->GetNamespace() == klass->nameSpace)
            index = int(i);
    if (index < 0)
        return false;
    const long long first = sc::kSampleDiagnosticsLocalID;
    GameObject* go = static_cast<GameObject*>(level.Make(&TypeStorage::GameObject, first));
    Transform* t = static_cast<Transform*>(level.Make(&TypeStorage::Transform, first + 1));
    ManagedBehaviour* b = static_cast<ManagedBehaviour*>(level.Make(&TypeStorage::ManagedBehaviour, first + 2));
    if (go == nullptr || t == nullptr || b == nullptr)
        return false;
    go->SetName(sc::kSampleDiagnosticsName);
    // Active only once written: an active holder would wake the component in the generator,
    // whose release build destroys it and starts its log capture.
    go->SetSelfActive(false);
    go->AddComponentInternal(t);
    go->AddComponentInternal(b);
    b->SetScript(scripts[size_t(index)]->GetInstanceID());
    auto* d = dynamic_cast<VelmoraRuntime::DiagnosticsSystem*>(static_cast<managed::Object*>(b->GetInstance()));
    if (d == nullptr)
        return false;
    d->destroyOnRelease = false;
    d->hotspot->SetHotKeys({sc::kSampleDiagnosticsHotKey});
    d->hotspot->SetHotSpots({QuarnEngine::Rect(0, 0, 0.012f, 0.012f)});
    // The read-outs in the lower corners, clear of the showcase's tab bar along the top.
    d->fpsConfig->dockAnchor = 3;
    d->memoryConfig->dockAnchor = 4;
    // One line; the memory page shows the script heap.
    d->memoryConfig->dockScriptHeap = false;
    go->SetSelfActive(true);
    writer.AddObject(first, *go);
    writer.AddObject(first + 1, *t);
    writer.AddObject(first + 2, *b, writer.AddScriptType(1, sc::kFirstScriptLocalID + (long long)index));
    return true;
}
} // namespace samplegame
