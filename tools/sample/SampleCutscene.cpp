#include "tools/sample/SampleCutscene.h"

#include <algorithm>
#include <string>
#include "engine/animation/director/component/PlayableDirector.h"
#include "engine/animation/director/component/bindings/PlayableDirectorBindings.h"
#include "engine/animation/timeline/SequenceAsset.h"
#include "engine/animation/timeline/SequencePlayable.h"
#include "engine/animation/timeline/SequenceTrack.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/serialize/PersistentManager.h"
#include "engine/object/transform/Transform.h"
#include "engine/graphics/renderer/MeshRenderer.h"
#include "engine/physics/PrimitiveColliders.h"
#include "engine/scripting/ManagedScript.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/behaviour/ManagedBehaviour.h"
#include "game/world/interaction/ClickPicker.h"
#include "game/world/interaction/CutscenePlayer.h"
#include "platform/managed/Class.h"
#include "platform/managed/Delegate.h"
#include "platform/managed/Runtime.h"
#include "tools/content/SerializedFileWriter.h"
#include "game/GameNames.h"
#include "tools/sample/SampleCamera.h"
#include "tools/sample/SampleDisplayCube.h"
#include "tools/sample/SampleShaders.h"

namespace samplecutscene_detail
{
using samplecontent::MadeObjects;

constexpr const char* kTimelineAssembly = "QuarnEngine.Timeline.dll";
constexpr const char* kTimelineNamespace = "QuarnEngine.Timeline";

managed::Class* TimelineClass(const char* name)
{
    managed::Assembly* a = managed::OpenAssembly(kTimelineAssembly);
    return a != nullptr ? a->image.FindClass(kTimelineNamespace, name) : nullptr;
}

managed::Class* GameClass(const char* name)
{
    managed::Assembly* a = managed::OpenAssembly(gamenames::kGameAssembly);
    return a != nullptr ? a->image.FindClass(gamenames::kGameNamespace, name) : nullptr;
}

// The index of the script of the class among the written scripts, or -1.
int ScriptIndex(const std::vector<ManagedScript*>& scripts, managed::Class* klass)
{
    for (size_t i = 0; i < scripts.size(); ++i)
        if (scripts[i] != nullptr && klass != nullptr && scripts[i]->GetScriptClassName() == klass->name &&
            scripts[i]->GetNamespace() == klass->nameSpace)
            return int(i);
    return -1;
}

// A behaviour of the script's class (on the object, or a scriptable asset without one),
// written with its script type; null when the script is not there.
ManagedBehaviour* AddBehaviour(MadeObjects& level, SerializedFileWriter& writer, GameObject* go, long long localID,
                               const std::vector<ManagedScript*>& scripts, managed::Class* klass)
{
    const int index = ScriptIndex(scripts, klass);
    if (index < 0)
        return nullptr;
    ManagedBehaviour* b = static_cast<ManagedBehaviour*>(level.Make(&TypeStorage::ManagedBehaviour, localID));
    if (b == nullptr)
        return nullptr;
    if (go != nullptr)
        go->AddComponentInternal(b);
    b->SetScript(scripts[size_t(index)]->GetInstanceID());
    writer.AddObject(localID, *b,
                     writer.AddScriptType(1, samplecontent::kFirstScriptLocalID + (long long)index));
    return b;
}

managed::Object* Instance(ManagedBehaviour* b)
{
    return b != nullptr ? static_cast<managed::Object*>(b->GetInstance()) : nullptr;
}

samplecontent::MeshObject Cube(MadeObjects& level, SerializedFileWriter& writer, long long first, const char* name,
                               const Vector3f& position, float size)
{
    samplecontent::MeshObject m =
        samplecontent::AddMeshObject(level, writer, first, name, samplecontent::kSampleMeshesFile,
                                     samplecontent::kSampleCubeMeshLocalID, samplecontent::kSampleMaterialsFile,
                                     samplecontent::kSampleStandardMaterialLocalID);
    if (m.transform != nullptr)
    {
        m.transform->SetLocalPosition(position);
        m.transform->SetLocalScale(Vector3f(size, size, size));
        m.renderer->SetLightProbeUsage(0);
    }
    return m;
}
} // namespace samplecutscene_detail

namespace samplegame
{
namespace scd = samplecutscene_detail;

void RegisterCutsceneClassesOnce()
{
    static const bool registered = [] {
        RegisterPlayableDirectorClass();
        RegisterPlayableDirectorScriptingCalls();
        QuarnEngine::Timeline::RegisterTimelineAssembly();
        return true;
    }();
    (void)registered;
}

void AddCutsceneScripts(samplecontent::ProjectSettings& settings)
{
    if (std::find(settings.assemblies.begin(), settings.assemblies.end(), scd::kTimelineAssembly) ==
        settings.assemblies.end())
        settings.assemblies.push_back(scd::kTimelineAssembly);
    for (managed::Class* klass :
         {scd::TimelineClass("SequenceAsset"), scd::TimelineClass("PlayableTrack"), scd::GameClass("CutscenePlayer"),
          scd::GameClass("Clickable"), scd::GameClass("ClickableGroup"), scd::GameClass("ClickPicker")})
        if (klass != nullptr &&
            std::find(settings.runtimeScripts.begin(), settings.runtimeScripts.end(), klass) == settings.runtimeScripts.end())
            settings.runtimeScripts.push_back(klass);
}

bool AddSampleCutscene(samplecontent::MadeObjects& level, SerializedFileWriter& writer,
                       const std::vector<ManagedScript*>& scripts)
{
    using QuarnEngine::Timeline::SequenceAsset;
    managed::Class* timelineClass = scd::TimelineClass("SequenceAsset");
    managed::Class* trackClass = scd::TimelineClass("PlayableTrack");
    if (scd::ScriptIndex(scripts, timelineClass) < 0 || scd::ScriptIndex(scripts, trackClass) < 0 ||
        scd::ScriptIndex(scripts, scd::GameClass("CutscenePlayer")) < 0)
        return true; // a program without the timeline or the game's classes has no cutscene

    // The cutscene's holder: the director (paused until played, stopping at its end) and the
    // player.
    GameObject* holder = static_cast<GameObject*>(level.Make(&TypeStorage::GameObject, samplecontent::kCutsceneObjectLocalID));
    Transform* holderTransform =
        static_cast<Transform*>(level.Make(&TypeStorage::Transform, samplecontent::kCutsceneTransformLocalID));
    PlayableDirector* director = static_cast<PlayableDirector*>(
        level.Make(&TypeStorage::PlayableDirector, samplecontent::kCutsceneDirectorLocalID));
    if (holder == nullptr || holderTransform == nullptr || director == nullptr)
        return false;
    holder->SetName(samplecontent::kCutsceneObjectName);
    holder->SetSelfActive(true);
    holder->AddComponentInternal(holderTransform);
    holder->AddComponentInternal(director);
    director->m_InitialState = kDirectorPaused;
    director->playOnEnable = kDirectorPaused;
    director->m_WrapMode = 2; // none: the director stops at the end
    writer.AddObject(samplecontent::kCutsceneObjectLocalID, *holder);
    writer.AddObject(samplecontent::kCutsceneTransformLocalID, *holderTransform);
    writer.AddObject(samplecontent::kCutsceneDirectorLocalID, *director);
    if (scd::AddBehaviour(level, writer, holder, samplecontent::kCutscenePlayerLocalID, scripts,
                          scd::GameClass("CutscenePlayer")) == nullptr)
        return false;

    // The timeline: two actor tracks and a fixed length.
    ManagedBehaviour* timeline =
        scd::AddBehaviour(level, writer, nullptr, samplecontent::kCutsceneTimelineLocalID, scripts, timelineClass);
    ManagedBehaviour* hero =
        scd::AddBehaviour(level, writer, nullptr, samplecontent::kCutsceneHeroTrackLocalID, scripts, trackClass);
    ManagedBehaviour* guard =
        scd::AddBehaviour(level, writer, nullptr, samplecontent::kCutsceneGuardTrackLocalID, scripts, trackClass);
    auto* asset = dynamic_cast<SequenceAsset*>(scd::Instance(timeline));
    if (asset == nullptr || scd::Instance(hero) == nullptr || scd::Instance(guard) == nullptr)
        return false;
    timeline->SetName(samplecontent::kCutsceneTimelineName);
    hero->SetName(samplecontent::kCutsceneHeroTrackName);
    guard->SetName(samplecontent::kCutsceneGuardTrackName);
    asset->m_Tracks = managed::New<SequenceAsset::TrackList>();
    for (ManagedBehaviour* track : {hero, guard})
        asset->m_Tracks->Add(managed::Ref<QuarnEngine::ScriptableObject>(
            static_cast<QuarnEngine::ScriptableObject*>(scd::Instance(track))));
    asset->SetDurationMode(QuarnEngine::Timeline::kLengthFixed);
    asset->SetFixedDuration(samplecontent::kCutsceneLength);

    director->m_PlayableAsset = PPtr<Object>(timeline);

    // The actors the script binds to the tracks, right of the display cube.
    if (scd::Cube(level, writer, samplecontent::kCutsceneHeroLocalID, samplecontent::kCutsceneHeroName,
                  Vector3f(1.3f, 0.2f, -6.5f), 0.3f)
                .transform == nullptr ||
        scd::Cube(level, writer, samplecontent::kCutsceneGuardLocalID, samplecontent::kCutsceneGuardName,
                  Vector3f(1.8f, 0.2f, -6.5f), 0.3f)
                .transform == nullptr)
        return false;

    // The switch: a small cube on the clickable layer, left of the display cube.
    samplecontent::MeshObject sw = scd::Cube(level, writer, samplecontent::kCutsceneSwitchLocalID,
                                             samplecontent::kCutsceneSwitchName, Vector3f(-1.5f, 0.2f, -6.5f), 0.35f);
    if (sw.transform == nullptr)
        return false;
    GameObject* switchObject = sw.transform->GetGameObjectPtr();
    switchObject->SetLayer(uint32_t(gamenames::kClickableLayerIndex));
    if (BoxCollider* box =
            static_cast<BoxCollider*>(level.Make(&TypeStorage::BoxCollider, samplecontent::kCutsceneSwitchColliderLocalID)))
    {
        switchObject->AddComponentInternal(box);
        writer.AddObject(samplecontent::kCutsceneSwitchColliderLocalID, *box);
    }
    // The group first: the clickable registers with its owner when it wakes.
    ManagedBehaviour* group = scd::AddBehaviour(level, writer, switchObject, samplecontent::kCutsceneSwitchGroupLocalID,
                                                scripts, scd::GameClass("ClickableGroup"));
    ManagedBehaviour* clickable = scd::AddBehaviour(level, writer, switchObject,
                                                    samplecontent::kCutsceneSwitchClickableLocalID, scripts,
                                                    scd::GameClass("Clickable"));
    auto* c = dynamic_cast<VelmoraGame::Clickable*>(scd::Instance(clickable));
    auto* g = dynamic_cast<VelmoraGame::ClickableGroup*>(scd::Instance(group));
    if (c == nullptr || g == nullptr)
        return false;
    c->owner = managed::Ref<VelmoraGame::ClickableGroup>(g);

    // The picker on the main camera.
    Object* cameraObject =
        PPtr<Object>(GetPersistentManager().GetInstanceIDFromPathAndLocalID(level.Stream().c_str(),
                                                                            samplecontent::kMainCameraObjectLocalID));
    auto* camera = dynamic_cast<GameObject*>(cameraObject);
    return camera != nullptr && scd::AddBehaviour(level, writer, camera, samplecontent::kCutscenePickerLocalID, scripts,
                                                  scd::GameClass("ClickPicker")) != nullptr;
}
} // namespace samplegame
