#include "engine/terrain/TerrainCollider.h"

#include <algorithm>
#include <cmath>
#include "engine/core/log/Log.h"
#include "engine/core/math/Matrix4x4f.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/MessageHandler.h"
#include "engine/object/Messages.h"
#include "engine/object/TypeRegistry.h"
#include "engine/object/serialize/CoreValueTransfers.h"
#include "engine/object/serialize/TransferFunctions.h"
#include "engine/object/serialize/TypeTreeReadTransfer.h"
#include "engine/object/transform/Transform.h"
#include "engine/physics/PhysicsManager.h"
#include "engine/physics/PrimitiveColliders.h"
#include "engine/player/services/ComponentRules.h"
#include "engine/terrain/TerrainData.h"
#include "engine/terrain/TerrainDataFormat.h"

namespace terraincollider_detail
{
inline constexpr char kTerrainDataReference[] = "PPtr<TerrainData>";
const char* const kTriggerWarning = "TerrainColliders can no longer act as triggers since Quarn 5.0";
const char* const kUnsupportedCollider = "TerrainCollider: %s is not supported on terrain at the moment.";
const char* const kActorFailed = "Could not create tree colliders. Maybe there are more trees than PhysX can handle?";
const char* const kShapeLimit =
    "Could not create Tree Colliders. You cannot have more than 262143 Colliders enabled in total, including Tree "
    "Colliders. Try to disable some Colliders or merge adjacent Colliders together.";
const char* const kShapeFailed = "Could not create Tree Colliders. Maybe there are more Trees than PhysX can handle?";
const float kHeightSteps = 32766.0f;
const int64_t kTerrainDataDestroyed = 256;

ITerrainPhysics* g_Module = nullptr;

Object* ProduceTerrainCollider(MemLabelId label, int)
{
    return new (label, 16, __FILE__, __LINE__) TerrainCollider(label);
}

void OnTerrainChangedMessage(void* receiver, int, MessageData& data)
{
    static_cast<TerrainCollider*>(static_cast<Object*>(receiver))->OnTerrainChanged(data.intValue);
}

void InitializeTerrainColliderClass()
{
    RegisterColliderMessages(&TypeStorage::TerrainCollider);
    RegisterFieldRename("TerrainCollider", "m_CreateTreeColliders", "m_EnableTreeColliders");
    GetMessageHandler().RegisterMessageCallback(&TypeStorage::TerrainCollider, Messages::kOnTerrainChanged,
                                                OnTerrainChangedMessage, Messages::kOnTerrainChanged.parameterType);
}

// A prefab's collider as a tree collider: its class, its pose relative to the prefab root and
// the layer of its game object.
struct TreeColliderDescription
{
    const Type* type;
    Collider* collider;
    Vector3f translation;
    Quaternionf rotation;
    uint32_t layer;
};

bool IsFinite(const Vector3f& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// The collider's shape frame (its centre, its rotation, for a capsule turned onto its axis)
// relative to the prefab root.
void DescribeRelativeToRoot(Collider& collider, Transform& root, TreeColliderDescription& out)
{
    Transform& t = collider.GetGameObject().GetTransform();
    Vector3f centre;
    Quaternionf rotation;
    collider.GetShapeWorldMatrix(t, centre, rotation);
    out.translation = root.InverseTransformPoint(centre);
    out.rotation = Normalize(Conjugate(root.GetRotation()) * rotation);
}

// Kit geometry of a prefab collider with the tree's extra scale; false when it is not finite.
bool TreeGeometry(const TreeColliderDescription& d, const Vector3f& extra, physx::PxGeometryHolder& out)
{
    if (d.type == &TypeStorage::BoxCollider)
    {
        out.box = physx::PxBoxGeometry(static_cast<BoxCollider*>(d.collider)->ComputeHalfExtents(extra));
        out.type = physx::PxGeometryType::eBOX;
        return out.box.halfExtents.isFinite();
    }
    if (d.type == &TypeStorage::SphereCollider)
    {
        out.sphere = physx::PxSphereGeometry(static_cast<SphereCollider*>(d.collider)->ComputeWorldRadius(extra));
        out.type = physx::PxGeometryType::eSPHERE;
        return std::isfinite(out.sphere.radius);
    }
    float radius = 0.0f, halfHeight = 0.0f;
    static_cast<CapsuleCollider*>(d.collider)->ComputeGeometry(extra, radius, halfHeight);
    out.capsule = physx::PxCapsuleGeometry(radius, halfHeight);
    out.type = physx::PxGeometryType::eCAPSULE;
    return std::isfinite(radius) && std::isfinite(halfHeight);
}
} // namespace terraincollider_detail

void TerrainCollider::RegisterClass()
{
    ClassImplementation implementation;
    implementation.factory = terraincollider_detail::ProduceTerrainCollider;
    implementation.size = int32_t(sizeof(TerrainCollider));
    implementation.initializeClass = &terraincollider_detail::InitializeTerrainColliderClass;
    SetClassImplementation(TypeStorage::TerrainCollider, implementation);
}

TerrainCollider::TerrainCollider(MemLabelId label)
    : Collider(label), m_TerrainData(0), m_EnableTreeColliders(true), m_LinkedHeightmap(nullptr), m_LinkedDataID(0),
      m_TreeActors(label), m_InverseTerrainSize(1.0f, 1.0f, 1.0f)
{
}

TerrainCollider::~TerrainCollider()
{
    // The actors went with the clean-up before destruction (or with the physics object): only
    // the array's storage is freed here.
    m_TreeActors.clear_dealloc();
    Unlink();
}

const Type* TerrainCollider::GetTypeRecord() const
{
    return &TypeStorage::TerrainCollider;
}
const Type* TerrainCollider::GetTypeStatic()
{
    return &TypeStorage::TerrainCollider;
}

void TerrainCollider::Reset()
{
    Collider::Reset();
    m_TerrainData = 0;
    m_EnableTreeColliders = true;
}

void TerrainCollider::CleanupBeforeDestroy()
{
    Unlink();
    Collider::CleanupBeforeDestroy();
}

template <class TransferFunction>
void TerrainCollider::TransferFields(TransferFunction& transfer)
{
    TransferColliderFields(transfer);
    terrainfields::TransferReference<TransferFunction, terraincollider_detail::kTerrainDataReference>(
        transfer, m_TerrainData, "m_TerrainData");
    if constexpr (!std::is_same_v<TransferFunction, PPtrRemapTransfer>)
        transfer.Transfer(m_EnableTreeColliders, "m_EnableTreeColliders");
}

void TerrainCollider::Transfer(BinaryWriteTransfer& transfer) { TransferFields(transfer); }
void TerrainCollider::Transfer(BinaryReadTransfer& transfer) { TransferFields(transfer); }
void TerrainCollider::Transfer(PPtrRemapTransfer& transfer) { TransferFields(transfer); }
void TerrainCollider::Transfer(TypeTreeBuildTransfer& transfer) { TransferFields(transfer); }
void TerrainCollider::Transfer(SwappedBinaryReadTransfer& transfer) { TransferFields(transfer); }
void TerrainCollider::Transfer(TypeTreeReadTransfer& transfer) { TransferFields(transfer); }

void TerrainCollider::SetIsTrigger(bool trigger)
{
    if (trigger)
        WriteLogEntry(terraincollider_detail::kTriggerWarning, 0, __FILE__, __LINE__, kLogModeWarning, GetInstanceID());
}

TerrainData* TerrainCollider::GetTerrainData() const
{
    Object* o = m_TerrainData != 0 ? PPtrDereference(m_TerrainData) : nullptr;
    return o != nullptr && o->Is<TerrainData>() ? static_cast<TerrainData*>(o) : nullptr;
}

void TerrainCollider::SetTerrainData(int32_t terrainDataID)
{
    if (terrainDataID == m_TerrainData)
        return;
    m_TerrainData = terrainDataID;
    Create(nullptr);
}

void TerrainCollider::SetEnableTreeColliders(bool enable)
{
    if (enable == m_EnableTreeColliders)
        return;
    m_EnableTreeColliders = enable;
    if (m_Shape != nullptr)
        Create(nullptr);
}

Vector3f TerrainCollider::TerrainPosition() const
{
    return GetGameObject().GetTransform().GetPosition();
}

void TerrainCollider::Unlink()
{
    if (m_LinkedHeightmap != nullptr)
    {
        Object* data = PPtrDereference(m_LinkedDataID);
        if (data != nullptr && data->Is<TerrainData>() && &static_cast<TerrainData*>(data)->GetHeightmap() == m_LinkedHeightmap)
            m_LinkedHeightmap->RemoveShapeUser(this);
    }
    m_LinkedHeightmap = nullptr;
    m_LinkedDataID = 0;
}

void TerrainCollider::Create(Rigidbody* ignoreBody)
{
    namespace d = terraincollider_detail;
    Cleanup();
    TerrainData* data = GetTerrainData();
    GameObject* go = GetGameObjectPtr();
    if (data == nullptr || go == nullptr || !go->IsActive() || !GetEnabled())
        return;
    ITerrainManager* terrains = GetITerrainManager();
    if (terrains == nullptr)
        return;
    Heightmap& heightmap = data->GetHeightmap();
    physx::PxHeightField* field = static_cast<physx::PxHeightField*>(terrains->GetHeightfieldShape(heightmap));
    if (field == nullptr)
        return;
    float size[3];
    terrains->GetHeightmapSize(heightmap, size);
    m_InverseTerrainSize = Vector3f(1.0f / size[0], 1.0f / size[1], 1.0f / size[2]);
    // A flat terrain of zero height still collides: the kit wants a positive height scale.
    const float heightScale = std::max(heightmap.m_Scale.y / d::kHeightSteps, 1e-12f);
    physx::PxHeightFieldGeometry geometry(field, 0, heightScale, heightmap.m_Scale.x, heightmap.m_Scale.z);
    CreateWithGeometry(geometry, ignoreBody);
    if (m_Shape == nullptr)
        return;
    if (m_LinkedHeightmap != &heightmap)
    {
        Unlink();
        heightmap.AddShapeUser(this);
        m_LinkedHeightmap = &heightmap;
        m_LinkedDataID = data->GetInstanceID();
    }
    if (m_EnableTreeColliders && IsPlayMode())
        CreateTreeColliders();
}

void TerrainCollider::Cleanup()
{
    Collider::Cleanup();
    ReleaseTreeColliders();
    Unlink();
}

void TerrainCollider::TransformChanged(uint32_t mask)
{
    Collider::TransformChanged(mask);
    if (m_Shape != nullptr)
        UpdateTreeColliderPoses();
}

void TerrainCollider::UpdateStaticPose()
{
    UpdateTreeColliderPoses();
}

void TerrainCollider::GetShapeWorldMatrix(const Transform& transform, Vector3f& position, Quaternionf& rotation) const
{
    // Height fields follow the terrain's position only.
    position = transform.GetPosition();
    rotation = Quaternionf::identity();
}

void TerrainCollider::UpdateTreeColliderPoses()
{
    if (m_Shape == nullptr)
        return;
    const Vector3f position = TerrainPosition();
    physx::PxRigidActor* actor = m_Shape->getActor();
    if (actor->getType() == physx::PxActorType::eRIGID_STATIC)
        SetStaticPose(position, Quaternionf::identity());
    if (!terraincollider_detail::IsFinite(position))
        return;
    const physx::PxTransform pose(physx::PxVec3(position.x, position.y, position.z));
    for (physx::PxRigidActor* tree : m_TreeActors)
        if (tree != nullptr)
            tree->setGlobalPose(pose, true);
}

void TerrainCollider::RefreshGeometry()
{
    if (m_Shape == nullptr)
        return;
    physx::PxHeightFieldGeometry geometry;
    if (m_Shape->getHeightFieldGeometry(geometry))
        m_Shape->setGeometry(geometry);
}

void TerrainCollider::OnHeightmapShapeRebuilt(Heightmap&)
{
    Create(nullptr);
}

bool TerrainCollider::GetRaycastTexCoord(const Vector3f& point, float& u, float& v) const
{
    const Vector3f origin = GetGameObjectPtr() != nullptr ? TerrainPosition() : Vector3f();
    u = (point.x - origin.x) * m_InverseTerrainSize.x;
    v = (point.z - origin.z) * m_InverseTerrainSize.z;
    return true;
}

void TerrainCollider::OnTerrainChanged(int64_t flags)
{
    if (flags == terraincollider_detail::kTerrainDataDestroyed)
        Cleanup();
}

void TerrainCollider::ReleaseTreeColliders()
{
    for (physx::PxRigidActor* actor : m_TreeActors)
        if (actor != nullptr)
            actor->release();
    m_TreeActors.clear_dealloc();
}

void TerrainCollider::CreateTreeColliders()
{
    namespace d = terraincollider_detail;
    TerrainData* data = GetTerrainData();
    IPhysics* physicsModule = GetIPhysics();
    physx::PxPhysics* physics = GetPhysicsSDK();
    physx::PxScene* scene = GetPhysicsScene();
    if (data == nullptr || physicsModule == nullptr || physics == nullptr || scene == nullptr || m_Shape == nullptr)
        return;
    TreeDatabase& trees = data->GetTreeStore();
    const size_t prototypeCount = trees.m_TreePrototypes.size();
    // Descriptions of all prototypes in prototype order; first[p] .. first[p + 1] are p's.
    dynamic_array<d::TreeColliderDescription> descriptions(kMemTempAlloc);
    dynamic_array<size_t> first(kMemTempAlloc);
    first.reserve(prototypeCount + 1);
    dynamic_array<Collider*> colliders(kMemTempAlloc);
    for (size_t p = 0; p < prototypeCount; ++p)
    {
        first.push_back(descriptions.size());
        GameObject* prefab = PPtr<GameObject>(trees.m_TreePrototypes[p].prefab).Dereference();
        if (prefab == nullptr)
            continue;
        colliders.clear();
        physicsModule->GetCollidersInHierarchy(*prefab, true, true, &colliders);
        for (Collider* c : colliders)
        {
            if (!c->GetEnabled() || !c->GetGameObject().ComputeActiveInHierarchy())
                continue;
            const Type* type = c->GetTypeRecord();
            if (type != &TypeStorage::BoxCollider && type != &TypeStorage::SphereCollider &&
                type != &TypeStorage::CapsuleCollider)
            {
                WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeWarning, prefab->GetInstanceID(),
                                    d::kUnsupportedCollider, type->GetName());
                continue;
            }
            d::TreeColliderDescription description{type, c, Vector3f(), Quaternionf::identity(), c->GetGameObject().GetLayer()};
            d::DescribeRelativeToRoot(*c, prefab->GetTransform(), description);
            descriptions.push_back(description);
        }
    }
    first.push_back(descriptions.size());
    if (descriptions.empty())
        return;

    const dynamic_array<TreeInstance>& instances = trees.m_TreeInstances;
    const int side = std::max(1, int(std::ceil(std::sqrt(double(instances.size()) / 64.0))));
    m_TreeActors.resize_initialized(size_t(side) * size_t(side), nullptr);
    const Vector3f origin = TerrainPosition();
    const physx::PxTransform actorPose(physx::PxVec3(origin.x, origin.y, origin.z));
    physx::PxMaterial* material = ResolveKitMaterial();
    if (material == nullptr)
    {
        ReleaseTreeColliders();
        return;
    }
    const Vector3f size(1.0f / m_InverseTerrainSize.x, 1.0f / m_InverseTerrainSize.y, 1.0f / m_InverseTerrainSize.z);
    const physx::PxFilterData simulation = m_Shape->getSimulationFilterData();
    const physx::PxFilterData query = m_Shape->getQueryFilterData();
    const int last = side * side - 1;
    for (const TreeInstance& tree : instances)
    {
        const Vector3f& x = tree.position;
        const int cell = std::clamp(int(float(side) * x.x) + int(float(side) * x.z) * side, 0, last);
        physx::PxRigidActor*& actor = m_TreeActors[size_t(cell)];
        if (actor == nullptr)
        {
            actor = physics->createRigidStatic(actorPose);
            if (actor == nullptr)
            {
                ErrorStringObject(d::kActorFailed, GetInstanceID());
                ReleaseTreeColliders();
                return;
            }
            scene->addActor(*actor);
        }
        if (tree.index < 0 || size_t(tree.index) >= prototypeCount)
            continue;
        const float w = tree.widthScale, h = tree.heightScale;
        for (size_t i = first[size_t(tree.index)]; i < first[size_t(tree.index) + 1]; ++i)
        {
            const d::TreeColliderDescription& description = descriptions[i];
            const Vector3f& t = description.translation;
            const Vector3f local(size.x * x.x + t.x * w, size.y * x.y + t.y * h, size.z * x.z + t.z * w);
            if (physics->getNbShapes() >= physx::kPxMaxShapes)
            {
                ErrorStringObject(d::kShapeLimit, GetInstanceID());
                ReleaseTreeColliders();
                return;
            }
            physx::PxGeometryHolder geometry;
            physx::PxShape* shape = nullptr;
            if (d::TreeGeometry(description, Vector3f(w, h, w), geometry))
                shape = actor->createShape(geometry.any(), *material,
                                           physx::PxShapeFlag::eSIMULATION_SHAPE | physx::PxShapeFlag::eSCENE_QUERY_SHAPE |
                                               physx::PxShapeFlag::eVISUALIZATION);
            if (shape == nullptr)
            {
                ErrorStringObject(d::kShapeFailed, GetInstanceID());
                ReleaseTreeColliders();
                return;
            }
            const Quaternionf& q = description.rotation;
            shape->setLocalPose(physx::PxTransform(physx::PxVec3(local.x, local.y, local.z), physx::PxQuat(q.x, q.y, q.z, q.w)));
            shape->setFlags(m_Shape->getFlags());
            shape->setContactOffset(m_Shape->getContactOffset());
            shape->setRestOffset(m_Shape->getRestOffset());
            // Hits on a tree report the terrain collider.
            shape->userData = m_Shape->userData;
            physx::PxFilterData treeSimulation = simulation, treeQuery = query;
            treeSimulation.word0 = (treeSimulation.word0 & ~0xFFu) | (description.layer & 0xFFu);
            treeQuery.word0 = (treeQuery.word0 & ~0xFFu) | (description.layer & 0xFFu);
            shape->setSimulationFilterData(treeSimulation);
            shape->setQueryFilterData(treeQuery);
        }
    }
}

// ---- the terrain physics service ----------------------------------------------------------

void TerrainPhysicsModule::AddTerrainCollider(GameObject& gameObject, Object* terrainData)
{
    Component* added = AddComponentByName(gameObject, "TerrainCollider", nullptr);
    if (added == nullptr || !added->Is<TerrainCollider>())
        return;
    TerrainCollider& collider = *static_cast<TerrainCollider*>(added);
    if (terrainData != nullptr && terrainData->GetInstanceID() != collider.GetTerrainDataID())
        collider.SetTerrainData(terrainData->GetInstanceID());
}

void CreateTerrainPhysicsModule()
{
    namespace d = terraincollider_detail;
    if (d::g_Module != nullptr)
        return;
    d::g_Module = QUARN_NEW(TerrainPhysicsModule, kMemTerrain)();
    SetITerrainPhysics(d::g_Module);
}

void DestroyTerrainPhysicsModule()
{
    namespace d = terraincollider_detail;
    if (d::g_Module == nullptr)
        return;
    SetITerrainPhysics(nullptr);
    QUARN_DELETE(d::g_Module, kMemTerrain);
    d::g_Module = nullptr;
}
