#include "tools/sample/SampleNavPatrol.h"

#include <algorithm>
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/scripting/ManagedScript.h"
#include "engine/scripting/api/Vector3.h"
#include "engine/scripting/behaviour/ManagedBehaviour.h"
#include "game/GameNames.h"
#include "game/world/NavPatrol.h"
#include "platform/managed/Class.h"
#include "platform/managed/Runtime.h"
#include "tools/content/SerializedFileWriter.h"
#include "tools/sample/SampleNavAgents.h"

namespace samplenavpatrol_detail
{
managed::Class* PatrolClass()
{
    managed::Assembly* a = managed::OpenAssembly(gamenames::kGameAssembly);
    return a != nullptr ? a->image.FindClass(gamenames::kGameNamespace, "NavPatrol") : nullptr;
}

bool AddPatrol(samplecontent::MadeObjects& level, SerializedFileWriter& writer, GameObject& walker, long long localID,
               int first, const std::vector<ManagedScript*>& scripts)
{
    managed::Class* klass = PatrolClass();
    int index = -1;
    for (size_t i = 0; i < scripts.size() && klass != nullptr; ++i)
        if (scripts[i] != nullptr && scripts[i]->GetScriptClassName() == klass->name &&
            scripts[i]->GetNamespace() == klass->nameSpace)
            index = int(i);
    if (index < 0)
        return true; // a program without the game's classes: the walkers stand
    ManagedBehaviour* b = static_cast<ManagedBehaviour*>(level.Make(&TypeStorage::ManagedBehaviour, localID));
    if (b == nullptr)
        return false;
    walker.AddComponentInternal(b);
    b->SetScript(scripts[size_t(index)]->GetInstanceID());
    auto* patrol = dynamic_cast<VelmoraGame::NavPatrol*>(static_cast<managed::Object*>(b->GetInstance()));
    if (patrol == nullptr)
        return false;
    namespace sc = samplecontent;
    patrol->points = managed::Array::New(managed::ClassOf<QuarnEngine::Vector3>(), sc::kSampleNavPatrolPointCount);
    for (int i = 0; i < sc::kSampleNavPatrolPointCount; ++i)
        patrol->points->Data<QuarnEngine::Vector3>()[i] = QuarnEngine::Vector3{
            sc::kSampleNavPatrolPoints[i][0], sc::kSampleNavPatrolPoints[i][1], sc::kSampleNavPatrolPoints[i][2]};
    patrol->firstPoint = first;
    writer.AddObject(localID, *b, writer.AddScriptType(1, sc::kFirstScriptLocalID + (long long)index));
    return true;
}
} // namespace samplenavpatrol_detail

namespace samplegame
{
void AddNavPatrolContent(samplecontent::ProjectSettings& settings)
{
    managed::Class* klass = samplenavpatrol_detail::PatrolClass();
    if (klass != nullptr &&
        std::find(settings.runtimeScripts.begin(), settings.runtimeScripts.end(), klass) == settings.runtimeScripts.end())
        settings.runtimeScripts.push_back(klass);
    samplecontent::addGameNavPatrol = &samplenavpatrol_detail::AddPatrol;
}
} // namespace samplegame
