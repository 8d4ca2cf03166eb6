#include "tools/sample/SampleWorld.h"

#include <algorithm>
#include "engine/graphics/renderer/MeshRenderer.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/transform/Transform.h"
#include "engine/physics/PrimitiveColliders.h"
#include "engine/scripting/ManagedScript.h"
#include "engine/scripting/behaviour/ManagedBehaviour.h"
#include "platform/managed/Class.h"
#include "platform/managed/Runtime.h"
#include "tools/content/SerializedFileWriter.h"
#include "game/GameNames.h"
#include "tools/sample/SampleDisplayCube.h"
#include "tools/sample/SampleShaders.h"

namespace samplecontent
{
void AddWorldScripts(ProjectSettings& settings)
{
    managed::Assembly* game = managed::OpenAssembly(gamenames::kGameAssembly);
    for (const char* name : {kGroundMoverClassName, kGameCameraClassName, kPostEffectClassName, kPostEffectQualityClassName})
    {
        managed::Class* klass = game != nullptr ? game->image.FindClass(gamenames::kGameNamespace, name) : nullptr;
        if (klass != nullptr &&
            std::find(settings.runtimeScripts.begin(), settings.runtimeScripts.end(), klass) == settings.runtimeScripts.end())
            settings.runtimeScripts.push_back(klass);
    }
}

bool (*addGameRig)(MadeObjects&, SerializedFileWriter&, const std::vector<ManagedScript*>&, Transform&) = nullptr;


bool AddSampleWorld(MadeObjects& level, SerializedFileWriter& writer, const std::vector<ManagedScript*>& scripts)
{
    // The ground: a thin box over the shadow plane on the game's ground layer (no 3D physics in
    // the program: the walker keeps its height).
    GameObject* ground = static_cast<GameObject*>(level.Make(&TypeStorage::GameObject, kSampleGroundObjectLocalID));
    Transform* groundTransform =
        static_cast<Transform*>(level.Make(&TypeStorage::Transform, kSampleGroundTransformLocalID));
    if (ground == nullptr || groundTransform == nullptr)
        return false;
    ground->SetName(kSampleGroundObjectName);
    ground->SetSelfActive(true);
    ground->SetLayer(uint32_t(gamenames::kGroundLayerIndex));
    ground->AddComponentInternal(groundTransform);
    groundTransform->SetLocalPosition(Vector3f(0.0f, kShadowPlaneHeight - 0.05f, kShadowPlaneCentreZ));
    writer.AddObject(kSampleGroundObjectLocalID, *ground);
    writer.AddObject(kSampleGroundTransformLocalID, *groundTransform);
    if (BoxCollider* box = static_cast<BoxCollider*>(level.Make(&TypeStorage::BoxCollider, kSampleGroundColliderLocalID)))
    {
        box->SetSize(Vector3f(2.0f * kShadowPlaneHalfWidth, 0.1f, 2.0f * kShadowPlaneHalfLength));
        ground->AddComponentInternal(box);
        writer.AddObject(kSampleGroundColliderLocalID, *box);
    }

    // The walker: a small cube at the plane's near corner; the script moves it over the plane.
    const MeshObject walker = AddMeshObject(level, writer, kSampleWalkerObjectLocalID, kSampleWalkerObjectName,
                                            kSampleMeshesFile, kSampleCubeMeshLocalID, kSampleMaterialsFile,
                                            kSampleStandardMaterialLocalID);
    if (walker.renderer == nullptr)
        return false;
    walker.transform->SetLocalPosition(Vector3f(-1.5f, kShadowPlaneHeight + 0.2f, kShadowPlaneCentreZ - 2.5f));
    walker.transform->SetLocalScale(Vector3f(0.4f, 0.4f, 0.4f));
    walker.renderer->SetLightProbeUsage(0);
    GameObject* go = walker.transform->GetGameObjectPtr();
    for (size_t i = 0; i < scripts.size() && go != nullptr; ++i)
    {
        if (scripts[i] == nullptr || scripts[i]->GetScriptClassName() != kGroundMoverClassName ||
            scripts[i]->GetNamespace() != gamenames::kGameNamespace)
            continue;
        ManagedBehaviour* mover =
            static_cast<ManagedBehaviour*>(level.Make(&TypeStorage::ManagedBehaviour, kSampleWalkerMoverLocalID));
        if (mover == nullptr)
            return false;
        go->AddComponentInternal(mover);
        mover->SetScript(scripts[i]->GetInstanceID());
        writer.AddObject(kSampleWalkerMoverLocalID, *mover, writer.AddScriptType(1, kFirstScriptLocalID + (long long)i));
        break;
    }
    return addGameRig == nullptr || addGameRig(level, writer, scripts, *walker.transform);
}
} // namespace samplecontent
