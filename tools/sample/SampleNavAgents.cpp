#include "tools/sample/SampleNavAgents.h"

#include <cmath>
#include "engine/graphics/renderer/MeshRenderer.h"
#include "engine/navigation/components/NavMeshAgent.h"
#include "engine/navigation/components/NavMeshObstacle.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/transform/Transform.h"
#include "tools/content/SerializedFileWriter.h"
#include "tools/sample/SampleContent.h"
#include "tools/sample/SampleDisplayCube.h"
#include "tools/sample/SampleNavigation.h"
#include "tools/sample/SampleShaders.h"

namespace samplenavagents_detail
{
// A game object with its transform at `position` (ids first, first + 1), written.
Transform* AddHolder(samplecontent::MadeObjects& level, SerializedFileWriter& writer, long long first, const char* name,
                     const Vector3f& position)
{
    GameObject* go = static_cast<GameObject*>(level.Make(&TypeStorage::GameObject, first));
    Transform* t = static_cast<Transform*>(level.Make(&TypeStorage::Transform, first + 1));
    if (go == nullptr || t == nullptr)
        return nullptr;
    go->SetName(name);
    go->SetSelfActive(true);
    go->SetLayerInternal(samplecontent::kSampleNavigationLayer);
    go->AddComponentInternal(t);
    t->SetLocalPosition(position);
    writer.AddObject(first, *go);
    writer.AddObject(first + 1, *t);
    return t;
}

// A cube of the sample's meshes (4 ids from first) on the navigation layer.
bool AddCube(samplecontent::MadeObjects& level, SerializedFileWriter& writer, long long first, const char* name,
             Transform* parent, const Vector3f& position, const Quaternionf& rotation, const Vector3f& size)
{
    namespace s = samplecontent;
    s::MeshObject cube = s::AddMeshObject(level, writer, first, name, s::kSampleMeshesFile, s::kSampleCubeMeshLocalID,
                                          s::kSampleMaterialsFile, s::kSampleStandardMaterialLocalID, parent);
    if (cube.transform == nullptr)
        return false;
    cube.transform->SetLocalPosition(position);
    cube.transform->SetLocalRotation(rotation);
    cube.transform->SetLocalScale(size);
    cube.transform->GetGameObject().SetLayerInternal(s::kSampleNavigationLayer);
    cube.renderer->SetLightProbeUsage(0);
    return true;
}

// The ramp's height at x (ground before it, the platform after).
float SurfaceHeight(float x)
{
    namespace s = samplecontent;
    if (x <= s::kSampleRampStartX)
        return 0.0f;
    if (x >= s::kSamplePlatformStartX)
        return s::kSamplePlatformHeight;
    return (x - s::kSampleRampStartX) / (s::kSamplePlatformStartX - s::kSampleRampStartX) * s::kSamplePlatformHeight;
}
} // namespace samplenavagents_detail

namespace samplecontent
{
bool (*addGameNavPatrol)(MadeObjects&, SerializedFileWriter&, GameObject&, long long, int,
                         const std::vector<ManagedScript*>&) = nullptr;

bool AddSampleNavAgents(MadeObjects& level, SerializedFileWriter& writer, const std::vector<ManagedScript*>& scripts)
{
    namespace d = samplenavagents_detail;
    // Programs without the navigation components leave the walkers out.
    if (TypeStorage::NavMeshAgent.GetFactory() == nullptr || TypeStorage::NavMeshObstacle.GetFactory() == nullptr)
        return true;
    long long id = kSampleNavAgentsFirstLocalID;
    const char* names[2] = {kSampleNavWalkerAName, kSampleNavWalkerBName};
    for (int i = 0; i < 2; ++i)
    {
        const Vector3f at(kSampleNavWalkerStartX, d::SurfaceHeight(kSampleNavWalkerStartX), kSampleNavWalkerStartZ[i]);
        Transform* t = d::AddHolder(level, writer, id, names[i], at);
        NavMeshAgent* agent = static_cast<NavMeshAgent*>(level.Make(&TypeStorage::NavMeshAgent, id + 2));
        if (t == nullptr || agent == nullptr)
            return false;
        agent->m_Radius = kSampleNavWalkerRadius;
        agent->m_Height = kSampleNavWalkerHeight;
        agent->m_Speed = 2.0f;
        t->GetGameObject().AddComponentInternal(agent);
        writer.AddObject(id + 2, *agent);
        // The body: a block the agent's size standing on its pivot.
        const float w = 2.0f * kSampleNavWalkerRadius;
        if (!d::AddCube(level, writer, id + 3, i == 0 ? "Nav Walker A Body" : "Nav Walker B Body", t,
                        Vector3f(0.0f, 0.5f * kSampleNavWalkerHeight, 0.0f), Quaternionf::identity(),
                        Vector3f(w, kSampleNavWalkerHeight, w)))
            return false;
        if (addGameNavPatrol != nullptr && !addGameNavPatrol(level, writer, t->GetGameObject(), id + 7, i, scripts))
            return false;
        id += 8;
    }
    // The obstacle: a box beside the walkers that the main script moves across the ramp.
    const float ox = kSampleNavWalkerStartX - 0.6f;
    Transform* ot = d::AddHolder(level, writer, id, kSampleNavObstacleName, Vector3f(ox, d::SurfaceHeight(ox), 1.0f));
    NavMeshObstacle* obstacle = static_cast<NavMeshObstacle*>(level.Make(&TypeStorage::NavMeshObstacle, id + 2));
    if (ot == nullptr || obstacle == nullptr)
        return false;
    obstacle->m_Shape = NavMeshObstacle::kBox;
    obstacle->m_Extents = Vector3f(0.3f, 0.5f, 0.3f);
    obstacle->m_Center = Vector3f(0.0f, 0.5f, 0.0f);
    obstacle->m_Carve = false;
    ot->GetGameObject().AddComponentInternal(obstacle);
    writer.AddObject(id + 2, *obstacle);
    if (!d::AddCube(level, writer, id + 3, "Nav Obstacle Body", ot, Vector3f(0.0f, 0.5f, 0.0f), Quaternionf::identity(),
                    Vector3f(0.6f, 1.0f, 0.6f)))
        return false;
    id += 8;
    // The surface: the ramp as a thin tilted slab and the platform as a block.
    const float run = kSamplePlatformStartX - kSampleRampStartX;
    const float length = std::sqrt(run * run + kSamplePlatformHeight * kSamplePlatformHeight);
    const float angle = std::atan2(kSamplePlatformHeight, run);
    // Turning about -z lifts the slab's +x end.
    const Quaternionf tilt(0.0f, 0.0f, std::sin(0.5f * angle), std::cos(0.5f * angle));
    const float slab = 0.05f;
    const Vector3f rampCentre(kSampleRampStartX + 0.5f * run - 0.5f * slab * std::sin(angle),
                              0.5f * kSamplePlatformHeight - 0.5f * slab * std::cos(angle), 0.0f);
    if (!d::AddCube(level, writer, id, "Nav Ramp", nullptr, rampCentre, tilt,
                    Vector3f(length, slab, 2.0f * kSamplePlatformHalfWidth)))
        return false;
    id += 4;
    const float platform = kSamplePlatformEndX - kSamplePlatformStartX;
    if (!d::AddCube(level, writer, id, "Nav Platform", nullptr,
                    Vector3f(kSamplePlatformStartX + 0.5f * platform, 0.5f * kSamplePlatformHeight, 0.0f),
                    Quaternionf::identity(),
                    Vector3f(platform, kSamplePlatformHeight, 2.0f * kSamplePlatformHalfWidth)))
        return false;
    return id + 4 <= kSampleNavAgentsLastLocalID + 1;
}
} // namespace samplecontent
