#include "tools/sample/SampleClothAndCart.h"

#include <vector>
#include "engine/cloth/Cloth.h"
#include "engine/core/math/Matrix4x4f.h"
#include "engine/graphics/mesh/Mesh.h"
#include "engine/graphics/renderer/MeshRenderer.h"
#include "engine/graphics/skinning/SkinnedMeshRenderer.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/serialize/PersistentManager.h"
#include "engine/object/transform/Transform.h"
#include "engine/physics/PrimitiveColliders.h"
#include "engine/physics/Rigidbody.h"
#include "engine/vehicles/WheelCollider.h"
#include "tools/content/SerializedFileWriter.h"
#include "tools/sample/SampleContent.h"
#include "tools/sample/SampleDisplayCube.h"
#include "tools/sample/SampleShaders.h"
#include "tools/sample/SampleSkinning.h"

namespace sampleclothandcart_detail
{
using namespace samplecontent;

// An object with its transform under `parent` (or at the root), on the physics layer; not yet
// written.
GameObject* MakeObject(MadeObjects& level, long long first, const char* name, Transform* parent, Transform*& transform)
{
    GameObject* go = static_cast<GameObject*>(level.Make(&TypeStorage::GameObject, first));
    transform = static_cast<Transform*>(level.Make(&TypeStorage::Transform, first + 1));
    if (go == nullptr || transform == nullptr)
        return nullptr;
    go->SetName(name);
    go->SetSelfActive(true);
    go->SetLayerInternal(kSamplePhysicsLayer);
    go->AddComponentInternal(transform);
    if (parent != nullptr)
        transform->SetParent(parent, LocalValuesStay);
    return go;
}

// A cube of the sample's meshes as a child, scaled to `size`, on the physics layer (written).
bool AddShell(MadeObjects& level, SerializedFileWriter& writer, long long first, const char* name, Transform& parent,
              const Vector3f& position, const Vector3f& size)
{
    MeshObject cube = AddMeshObject(level, writer, first, name, kSampleMeshesFile, kSampleCubeMeshLocalID,
                                    kSampleMaterialsFile, kSampleStandardMaterialLocalID, &parent);
    if (cube.transform == nullptr)
        return false;
    cube.transform->SetLocalPosition(position);
    cube.transform->SetLocalScale(size);
    cube.transform->GetGameObject().SetLayerInternal(kSamplePhysicsLayer);
    cube.renderer->SetLightProbeUsage(0);
    return true;
}

bool AddFlag(MadeObjects& level, SerializedFileWriter& writer, Transform& holder)
{
    Transform* transform = nullptr;
    GameObject* go = MakeObject(level, kSampleFlagLocalID, kSampleFlagName, &holder, transform);
    SkinnedMeshRenderer* renderer =
        static_cast<SkinnedMeshRenderer*>(level.Make(&TypeStorage::SkinnedMeshRenderer, kSampleFlagLocalID + 2));
    Cloth* cloth = static_cast<Cloth*>(level.Make(&TypeStorage::Cloth, kSampleFlagLocalID + 3));
    if (go == nullptr || renderer == nullptr || cloth == nullptr)
        return false;
    go->SetSelfActive(false);
    transform->SetLocalPosition(Vector3f(kSampleFlagPosition[0], kSampleFlagPosition[1], kSampleFlagPosition[2]));
    Transform* bone = nullptr;
    GameObject* boneObject = MakeObject(level, kSampleFlagBoneLocalID, "Sample Flag Bone", transform, bone);
    if (boneObject == nullptr)
        return false;
    PersistentManager& pm = GetPersistentManager();
    go->AddComponentInternal(renderer);
    renderer->SetMaterialCount(1);
    renderer->SetMaterial(pm.GetInstanceIDFromPathAndLocalID(kSampleMaterialsFile, kSampleStandardMaterialLocalID), 0);
    renderer->SetLightProbeUsage(0);
    renderer->SetMeshID(pm.GetInstanceIDFromPathAndLocalID(kSampleSkinnedFile, kSampleFlagMeshLocalID));
    dynamic_array<PPtr<Transform>> bones(kMemTempAlloc);
    bones.push_back(PPtr<Transform>(bone));
    renderer->SetBones(bones);
    const float width = float(kSampleFlagColumns - 1) * kSampleFlagSpacing;
    const float height = float(kSampleFlagRows - 1) * kSampleFlagSpacing;
    renderer->SetLocalBounds(AABB(Vector3f(width * 0.5f, -height * 0.5f, 0.0f), Vector3f(width, height, width)));
    go->AddComponentInternal(cloth);
    // A steady breeze across and into the flag with gusts about it; the top row is pinned.
    cloth->m_ExternalAcceleration = Vector3f(1.5f, 0.0f, 2.0f);
    cloth->m_RandomAcceleration = Vector3f(3.0f, 0.5f, 4.0f);
    cloth->m_BendingStiffness = 0.2f;
    cloth->m_Damping = 0.05f;
    cloth->m_SleepThreshold = 0.0f;
    cloth->m_Coefficients.resize_initialized(size_t(kSampleFlagColumns * kSampleFlagRows));
    for (int c = 0; c < kSampleFlagColumns; ++c)
        cloth->m_Coefficients[size_t((kSampleFlagRows - 1) * kSampleFlagColumns + c)].maxDistance = 0.0f;
    writer.AddObject(kSampleFlagLocalID, *go);
    writer.AddObject(kSampleFlagLocalID + 1, *transform);
    writer.AddObject(kSampleFlagLocalID + 2, *renderer);
    writer.AddObject(kSampleFlagLocalID + 3, *cloth);
    writer.AddObject(kSampleFlagBoneLocalID, *boneObject);
    writer.AddObject(kSampleFlagBoneLocalID + 1, *bone);
    // The pole the flag hangs from, just left of its top corner.
    GameObject* pole = nullptr;
    {
        MeshObject m = AddMeshObject(level, writer, kSampleFlagPoleLocalID, "Sample Flag Pole", kSampleMeshesFile,
                                     kSampleCubeMeshLocalID, kSampleMaterialsFile, kSampleStandardMaterialLocalID, &holder);
        if (m.transform == nullptr)
            return false;
        pole = &m.transform->GetGameObject();
        pole->SetLayerInternal(kSamplePhysicsLayer);
        m.transform->SetLocalPosition(
            Vector3f(kSampleFlagPosition[0] - 0.05f, kSampleFlagPosition[1] * 0.5f, kSampleFlagPosition[2]));
        m.transform->SetLocalScale(Vector3f(0.06f, kSampleFlagPosition[1] + 0.1f, 0.06f));
        m.renderer->SetLightProbeUsage(0);
    }
    return pole != nullptr;
}

bool AddCart(MadeObjects& level, SerializedFileWriter& writer, Transform& holder)
{
    Transform* transform = nullptr;
    GameObject* go = MakeObject(level, kSampleCartLocalID, kSampleCartName, &holder, transform);
    BoxCollider* box = static_cast<BoxCollider*>(level.Make(&TypeStorage::BoxCollider, kSampleCartLocalID + 2));
    Rigidbody* body = static_cast<Rigidbody*>(level.Make(&TypeStorage::Rigidbody, kSampleCartLocalID + 3));
    if (go == nullptr || box == nullptr || body == nullptr)
        return false;
    const Vector3f at(kSampleCartPosition[0], kSampleCartPosition[1], kSampleCartPosition[2]);
    transform->SetLocalPosition(at);
    go->AddComponentInternal(box);
    const Vector3f size(1.0f, 0.2f, 1.4f);
    box->SetSize(size);
    go->AddComponentInternal(body);
    body->SetMass(100.0f);
    writer.AddObject(kSampleCartLocalID, *go);
    writer.AddObject(kSampleCartLocalID + 1, *transform);
    writer.AddObject(kSampleCartLocalID + 2, *box);
    writer.AddObject(kSampleCartLocalID + 3, *body);
    if (!AddShell(level, writer, kSampleCartShellLocalID, "Sample Cart Shell", *transform, Vector3f(), size))
        return false;
    const float xs[4] = {-0.45f, 0.45f, -0.45f, 0.45f}, zs[4] = {0.55f, 0.55f, -0.55f, -0.55f};
    for (int w = 0; w < 4; ++w)
    {
        const long long first = kSampleCartWheelsLocalID + 7 * w;
        Transform* wheelTransform = nullptr;
        GameObject* wheelObject = MakeObject(level, first, "Sample Cart Wheel", transform, wheelTransform);
        WheelCollider* wheel = static_cast<WheelCollider*>(level.Make(&TypeStorage::WheelCollider, first + 2));
        if (wheelObject == nullptr || wheel == nullptr)
            return false;
        wheelTransform->SetLocalPosition(Vector3f(xs[w], 0.0f, zs[w]));
        wheelObject->AddComponentInternal(wheel);
        wheel->SetRadius(kSampleCartWheelRadius);
        wheel->SetSuspensionDistance(kSampleCartTravel);
        wheel->SetSuspensionSpring(JointSpring{8000.0f, 900.0f, 0.5f});
        writer.AddObject(first, *wheelObject);
        writer.AddObject(first + 1, *wheelTransform);
        writer.AddObject(first + 2, *wheel);
        // The wheel drawn where it rests: the suspension's rest lies d (1 - t) under the wheel's
        // centre.
        const float rest = -kSampleCartTravel * 0.5f;
        const float d = kSampleCartWheelRadius * 2.0f;
        if (!AddShell(level, writer, first + 3, "Sample Cart Wheel Shell", *wheelTransform, Vector3f(0.0f, rest, 0.0f),
                      Vector3f(0.08f, d, d)))
            return false;
    }
    return true;
}
} // namespace sampleclothandcart_detail

namespace samplecontent
{
void FillSampleFlagMesh(Object& object)
{
    Mesh& mesh = static_cast<Mesh&>(object);
    std::vector<Vector3f> positions, normals;
    std::vector<BoneWeights4> weights;
    std::vector<int32_t> triangles;
    // Rows from the bottom up, the top row at y = 0; the front faces -z (towards the camera).
    for (int r = 0; r < kSampleFlagRows; ++r)
        for (int c = 0; c < kSampleFlagColumns; ++c)
        {
            positions.push_back(Vector3f(float(c) * kSampleFlagSpacing, -float(kSampleFlagRows - 1 - r) * kSampleFlagSpacing, 0.0f));
            normals.push_back(Vector3f(0.0f, 0.0f, -1.0f));
            weights.push_back(BoneWeights4{{1.0f, 0, 0, 0}, {0, 0, 0, 0}});
        }
    for (int r = 0; r + 1 < kSampleFlagRows; ++r)
        for (int c = 0; c + 1 < kSampleFlagColumns; ++c)
        {
            const int32_t a = r * kSampleFlagColumns + c, b = a + 1, cc = a + kSampleFlagColumns, d = cc + 1;
            const int32_t quad[6] = {a, cc, d, a, d, b};
            triangles.insert(triangles.end(), quad, quad + 6);
        }
    mesh.SetVertices(positions.data(), positions.size());
    mesh.SetNormals(normals.data(), normals.size());
    mesh.SetIndicesFrom32(triangles.data(), uint32_t(triangles.size()), 0, kMeshTopologyTriangles, true);
    Matrix4x4f pose;
    pose.SetIdentity();
    mesh.SetBindposes(&pose, 1);
    mesh.SetBoneWeights(weights.data(), weights.size());
    mesh.RecalculateBounds();
}

bool AddSampleClothAndCart(MadeObjects& level, SerializedFileWriter& writer)
{
    namespace d = sampleclothandcart_detail;
    if (TypeStorage::Cloth.GetFactory() == nullptr || TypeStorage::WheelCollider.GetFactory() == nullptr ||
        TypeStorage::SkinnedMeshRenderer.GetFactory() == nullptr)
        return true;
    Transform* holder = nullptr;
    GameObject* go = d::MakeObject(level, kSamplePhysicsHolderLocalID, kSamplePhysicsHolderName, nullptr, holder);
    if (go == nullptr)
        return false;
    writer.AddObject(kSamplePhysicsHolderLocalID, *go);
    writer.AddObject(kSamplePhysicsHolderLocalID + 1, *holder);
    return d::AddFlag(level, writer, *holder) && d::AddCart(level, writer, *holder);
}
} // namespace samplecontent
