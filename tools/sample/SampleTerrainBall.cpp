#include "tools/sample/SampleTerrainBall.h"

#include <algorithm>
#include <cmath>
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/serialize/PersistentManager.h"
#include "engine/object/transform/Transform.h"
#include "engine/physics/PrimitiveColliders.h"
#include "engine/physics/Rigidbody.h"
#include "engine/graphics/renderer/MeshRenderer.h"
#include "engine/terrain/TerrainCollider.h"
#include "tools/content/SerializedFileWriter.h"
#include "tools/sample/SampleContent.h"
#include "tools/sample/SampleDisplayCube.h"
#include "tools/sample/SampleShaders.h"
#include "tools/sample/SampleTerrain.h"

namespace samplecontent
{
float SampleTerrainSurfaceHeight(float x, float z)
{
    // Bilinear between the four samples around the point (the ball only needs to start near it).
    const float cells = float(16 << kSampleTerrainLevels);
    const float sx = std::clamp((x - kSampleTerrainPosition[0]) / kSampleTerrainSize[0] * cells, 0.0f, cells);
    const float sz = std::clamp((z - kSampleTerrainPosition[2]) / kSampleTerrainSize[2] * cells, 0.0f, cells);
    const int x0 = std::min(int(sx), int(cells) - 1), z0 = std::min(int(sz), int(cells) - 1);
    const float fx = sx - float(x0), fz = sz - float(z0);
    const float h = (SampleTerrainHeight(x0, z0) * (1 - fx) + SampleTerrainHeight(x0 + 1, z0) * fx) * (1 - fz) +
                    (SampleTerrainHeight(x0, z0 + 1) * (1 - fx) + SampleTerrainHeight(x0 + 1, z0 + 1) * fx) * fz;
    return kSampleTerrainPosition[1] + h * kSampleTerrainSize[1];
}

bool AddSampleTerrainBall(MadeObjects& level, SerializedFileWriter& writer)
{
    auto* collider =
        static_cast<TerrainCollider*>(level.Make(&TypeStorage::TerrainCollider, kSampleTerrainColliderLocalID));
    if (collider == nullptr)
        return true;
    PersistentManager& pm = GetPersistentManager();
    // The terrain object AddSampleTerrain made (this list's object; the writer serialises later).
    auto* terrain = dynamic_cast<GameObject*>(
        FindObjectInInstanceIDMap(pm.GetInstanceIDFromPathAndLocalID(level.Stream().c_str(), kSampleTerrainObjectLocalID)));
    auto* sphere = static_cast<SphereCollider*>(level.Make(&TypeStorage::SphereCollider, kSampleBallLocalID + 4));
    auto* body = static_cast<Rigidbody*>(level.Make(&TypeStorage::Rigidbody, kSampleBallLocalID + 5));
    if (terrain == nullptr || sphere == nullptr || body == nullptr)
        return false;
    const MeshObject ball = AddMeshObject(level, writer, kSampleBallLocalID, kSampleBallName, kSampleMeshesFile,
                                          kSampleSphereMeshLocalID, kSampleMaterialsFile, kSampleStandardMaterialLocalID);
    if (ball.renderer == nullptr)
        return false;
    GameObject& go = ball.transform->GetGameObject();
    go.SetLayerInternal(kSampleTerrainLayer);
    ball.transform->SetLocalPosition(
        Vector3f(kSampleBallStart[0],
                 SampleTerrainSurfaceHeight(kSampleBallStart[0], kSampleBallStart[1]) + kSampleBallRadius + 0.3f,
                 kSampleBallStart[1]));
    ball.renderer->SetLightProbeUsage(0);
    go.AddComponentInternal(sphere);
    sphere->SetRadius(kSampleBallRadius);
    go.AddComponentInternal(body);
    body->SetMass(2.0f);
    // Rolling resistance, so that it settles in the valley within a few seconds.
    body->SetDrag(0.6f);
    body->SetAngularDrag(1.0f);
    writer.AddObject(kSampleBallLocalID + 4, *sphere);
    writer.AddObject(kSampleBallLocalID + 5, *body);

    terrain->AddComponentInternal(collider);
    collider->SetEnableTreeColliders(true);
    collider->SetTerrainData(pm.GetInstanceIDFromPathAndLocalID(kSampleTerrainFile, kSampleTerrainDataLocalID));
    writer.AddObject(kSampleTerrainColliderLocalID, *collider);
    return true;
}
} // namespace samplecontent
