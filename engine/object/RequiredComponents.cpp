#include "engine/object/RequiredComponents.h"

#include "engine/object/ClassTypes.h"

namespace
{
// Classes of components that are not part of this system: never registered, so readers skip
// their rows.
Type kUnregisteredClass[6];

const NativeRequiredComponent kNativeRequiredComponentTable[] = {
    {&TypeStorage::BillboardRenderer, &TypeStorage::Transform},
    {&TypeStorage::Camera, &TypeStorage::Transform},
    {&TypeStorage::FlareLayer, &TypeStorage::Camera},
    {&TypeStorage::Halo, &TypeStorage::Transform},
    {&TypeStorage::MeshFilter, &TypeStorage::Transform},
    {&TypeStorage::SkinnedMeshRenderer, &TypeStorage::Transform},
    {&TypeStorage::Renderer, &TypeStorage::Transform},
    {&TypeStorage::TrailRenderer, &TypeStorage::Transform},
    {&TypeStorage::LineRenderer, &TypeStorage::Transform},
    {&TypeStorage::MeshRenderer, &TypeStorage::Transform},
    {&TypeStorage::GUIElement, &TypeStorage::Transform},
    {&TypeStorage::GUITexture, &TypeStorage::Transform},
    {&TypeStorage::GUILayer, &TypeStorage::Camera},
    {&TypeStorage::Light, &TypeStorage::Transform},
    {&TypeStorage::SpriteRenderer, &TypeStorage::Transform},
    {&TypeStorage::SpriteRenderer, &TypeStorage::Transform},
    {&TypeStorage::SortingGroup, &TypeStorage::Transform},
    {&TypeStorage::ParticleSystem, &TypeStorage::Transform},
    {&TypeStorage::ParticleSystemRenderer, &TypeStorage::Transform},
    {&TypeStorage::ParticleSystemRenderer, &TypeStorage::Transform},
    {&TypeStorage::WorldParticleCollider, &TypeStorage::Transform},
    {&TypeStorage::Rigidbody, &TypeStorage::Transform},
    {&TypeStorage::Joint, &TypeStorage::Rigidbody},
    {&kUnregisteredClass[0], &TypeStorage::Rigidbody},
    {&kUnregisteredClass[1], &TypeStorage::Rigidbody},
    {&kUnregisteredClass[2], &TypeStorage::Rigidbody},
    {&kUnregisteredClass[3], &TypeStorage::Rigidbody},
    {&kUnregisteredClass[4], &TypeStorage::Rigidbody},
    {&TypeStorage::ConstantForce, &TypeStorage::Rigidbody},
    {&TypeStorage::Collider, &TypeStorage::Transform},
    {&TypeStorage::BoxCollider, &TypeStorage::Transform},
    {&TypeStorage::SphereCollider, &TypeStorage::Transform},
    {&TypeStorage::MeshCollider, &TypeStorage::Transform},
    {&TypeStorage::CapsuleCollider, &TypeStorage::Transform},
    {&TypeStorage::CharacterController, &TypeStorage::Transform},
    {&TypeStorage::Rigidbody2D, &TypeStorage::Transform},
    {&TypeStorage::Collider2D, &TypeStorage::Transform},
    {&TypeStorage::CircleCollider2D, &TypeStorage::Transform},
    {&TypeStorage::BoxCollider2D, &TypeStorage::Transform},
    {&TypeStorage::EdgeCollider2D, &TypeStorage::Transform},
    {&TypeStorage::CapsuleCollider2D, &TypeStorage::Transform},
    {&TypeStorage::CompositeCollider2D, &TypeStorage::Rigidbody2D},
    {&TypeStorage::CompositeCollider2D, &TypeStorage::Transform},
    {&TypeStorage::PolygonCollider2D, &TypeStorage::Transform},
    {&TypeStorage::Joint2D, &TypeStorage::Transform},
    {&TypeStorage::Joint2D, &TypeStorage::Rigidbody2D},
    {&TypeStorage::AnchoredJoint2D, &TypeStorage::Transform},
    {&TypeStorage::AnchoredJoint2D, &TypeStorage::Rigidbody2D},
    {&TypeStorage::SpringJoint2D, &TypeStorage::Transform},
    {&TypeStorage::SpringJoint2D, &TypeStorage::Rigidbody2D},
    {&TypeStorage::DistanceJoint2D, &TypeStorage::Transform},
    {&TypeStorage::DistanceJoint2D, &TypeStorage::Rigidbody2D},
    {&TypeStorage::FrictionJoint2D, &TypeStorage::Transform},
    {&TypeStorage::FrictionJoint2D, &TypeStorage::Rigidbody2D},
    {&TypeStorage::HingeJoint2D, &TypeStorage::Transform},
    {&TypeStorage::HingeJoint2D, &TypeStorage::Rigidbody2D},
    {&TypeStorage::RelativeJoint2D, &TypeStorage::Transform},
    {&TypeStorage::RelativeJoint2D, &TypeStorage::Rigidbody2D},
    {&TypeStorage::SliderJoint2D, &TypeStorage::Transform},
    {&TypeStorage::SliderJoint2D, &TypeStorage::Rigidbody2D},
    {&TypeStorage::TargetJoint2D, &TypeStorage::Transform},
    {&TypeStorage::TargetJoint2D, &TypeStorage::Rigidbody2D},
    {&TypeStorage::FixedJoint2D, &TypeStorage::Transform},
    {&TypeStorage::FixedJoint2D, &TypeStorage::Rigidbody2D},
    {&TypeStorage::WheelJoint2D, &TypeStorage::Transform},
    {&TypeStorage::WheelJoint2D, &TypeStorage::Rigidbody2D},
    {&TypeStorage::ConstantForce2D, &TypeStorage::Rigidbody2D},
    {&TypeStorage::WheelCollider, &TypeStorage::Transform},
    {&TypeStorage::Cloth, &TypeStorage::Transform},
    {&TypeStorage::Cloth, &TypeStorage::SkinnedMeshRenderer},
    {&TypeStorage::AudioListener, &TypeStorage::Transform},
    {&TypeStorage::AudioSource, &TypeStorage::Transform},
    {&TypeStorage::AudioReverbZone, &TypeStorage::Transform},
    {&TypeStorage::AudioLowPassFilter, &TypeStorage::AudioBehaviour},
    {&TypeStorage::AudioHighPassFilter, &TypeStorage::AudioBehaviour},
    {&TypeStorage::AudioDistortionFilter, &TypeStorage::AudioBehaviour},
    {&TypeStorage::AudioEchoFilter, &TypeStorage::AudioBehaviour},
    {&TypeStorage::AudioChorusFilter, &TypeStorage::AudioBehaviour},
    {&TypeStorage::AudioReverbFilter, &TypeStorage::AudioBehaviour},
    {&kUnregisteredClass[5], &TypeStorage::Transform},
    {&TypeStorage::TextMesh, &TypeStorage::Transform},
    {&TypeStorage::TextMesh, &TypeStorage::MeshRenderer},
    {&TypeStorage::Canvas, &TypeStorage::RectTransform},
    {&TypeStorage::TerrainCollider, &TypeStorage::Transform},
    {&TypeStorage::VideoPlayer, &TypeStorage::Transform},
    {&TypeStorage::EllipsoidParticleEmitter, &TypeStorage::Transform},
    {&TypeStorage::ParticleAnimator, &TypeStorage::Transform},
    {&TypeStorage::ParticleRenderer, &TypeStorage::Transform},
    {&TypeStorage::SpriteMask, &TypeStorage::Transform},
};
static_assert(sizeof(kNativeRequiredComponentTable) / sizeof(kNativeRequiredComponentTable[0]) == 89,
              "the native requirement table has 89 rows");
} // namespace

NativeRequiredComponents GetNativeRequiredComponents()
{
    return NativeRequiredComponents{kNativeRequiredComponentTable, 89};
}

// ---- rule tables ------------------------------------------------------------------------

#include <algorithm>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/core/utility/RuntimeInitialize.h"
#include "engine/object/TypeRegistry.h"

namespace
{
typedef dynamic_array<const Type*> SortedTypes;

// Keyed by runtime type index: every registered class has one below kMaxRuntimeTypeCount.
struct ComponentRequirementTables
{
    SortedTypes required[kMaxRuntimeTypeCount];
    SortedTypes conflicts[kMaxRuntimeTypeCount];
    SortedTypes multipleAllowed;
    bool built = false;

    ComponentRequirementTables() : multipleAllowed(kMemManager)
    {
        for (uint32_t i = 0; i < kMaxRuntimeTypeCount; ++i)
        {
            required[i].set_memory_label(kMemManager);
            conflicts[i].set_memory_label(kMemManager);
        }
    }
};

ComponentRequirementTables* gTables = nullptr;

void InsertSorted(SortedTypes& set, const Type* type)
{
    const Type** end = set.data() + set.size();
    const Type** at = std::lower_bound(set.data(), end, type);
    if (at != end && *at == type)
        return;
    set.insert(at, type);
}

bool ContainsSorted(const Type* const* types, size_t count, const Type* type)
{
    return std::binary_search(types, types + count, type);
}

// Adds `value` to the set of `type` and of every class derived from it.
void InsertForDescendants(SortedTypes* sets, const Type* type, const Type* value)
{
    const RuntimeTypeArray& runtimeTypes = GetRuntimeTypeArray();
    const uint32_t begin = type->runtimeTypeIndex;
    const uint32_t end = begin + type->descendantCount;
    for (uint32_t i = begin; i < end && i < runtimeTypes.count; ++i)
        if (runtimeTypes.types[i] != nullptr)
            InsertSorted(sets[i], value);
}

void AddConflict(const Type& a, const Type& b)
{
    if (a.IsRegistered() && b.IsRegistered())
        InsertForDescendants(gTables->conflicts, &a, &b);
}

void AddMultipleAllowed(const Type& type)
{
    if (type.IsRegistered())
        InsertSorted(gTables->multipleAllowed, &type);
}

void CreateTables(void*)
{
    if (gTables == nullptr)
        gTables = QUARN_NEW(ComponentRequirementTables, kMemManager)();
}

void DestroyTables(void*)
{
    if (gTables != nullptr)
        QUARN_DELETE(gTables, kMemManager);
}
} // namespace

static RegisterRuntimeInitializeAndCleanup s_ComponentRequirementTablesRegistration(CreateTables, DestroyTables);

bool ComponentTypeSet::Contains(const Type* type) const
{
    return ContainsSorted(types, count, type);
}

void BuildComponentRequirementTables()
{
    CreateTables(nullptr);
    if (gTables->built)
        return;
    gTables->built = true;
    for (uint32_t i = 0; i < kMaxRuntimeTypeCount; ++i)
    {
        gTables->required[i].clear();
        gTables->conflicts[i].clear();
    }
    gTables->multipleAllowed.clear();

    NativeRequiredComponents rows = GetNativeRequiredComponents();
    for (size_t i = 0; i < rows.count; ++i)
    {
        const NativeRequiredComponent& row = rows.rows[i];
        if (row.component->IsRegistered() && row.required->IsRegistered())
            InsertForDescendants(gTables->required, row.component, row.required);
    }

    using namespace TypeStorage;
    AddConflict(MeshFilter, TextMesh);
    AddConflict(TextMesh, MeshFilter);
    AddConflict(MeshFilter, SpriteRenderer);
    AddConflict(MeshRenderer, SpriteRenderer);
    AddConflict(SpriteRenderer, MeshFilter);
    AddConflict(SpriteRenderer, MeshRenderer);

    const Type* physics3D[] = {&Rigidbody, &Collider, &Joint, &ConstantForce};
    const Type* physics2D[] = {&Rigidbody2D, &Collider2D, &Joint2D};
    for (const Type* a : physics3D)
        for (const Type* b : physics2D)
            AddConflict(*a, *b);

    const Type* multiple2D[] = {&SpringJoint2D, &DistanceJoint2D, &FixedJoint2D,   &FrictionJoint2D, &HingeJoint2D,
                                &RelativeJoint2D, &TargetJoint2D, &SliderJoint2D, &WheelJoint2D,    &ConstantForce2D};
    for (const Type* t : multiple2D)
        AddMultipleAllowed(*t);

    for (const Type* a : physics2D)
        for (const Type* b : physics3D)
            AddConflict(*a, *b);
    AddConflict(PhysicsUpdateBehaviour2D, Rigidbody);
    AddConflict(PhysicsUpdateBehaviour2D, Collider);
    AddConflict(PhysicsUpdateBehaviour2D, Joint);
    AddConflict(Effector2D, Rigidbody);
    AddConflict(Effector2D, Collider);
    AddConflict(Effector2D, Effector2D);

    const Type* multipleOther[] = {&HingeJoint,      &FixedJoint,       &CharacterJoint,  &ConfigurableJoint,
                                   &SpringJoint,     &AudioSource,      &VideoPlayer,     &OffMeshLink,
                                   &Skybox,          &ManagedBehaviour, &NetworkView,     &BoxCollider,
                                   &SphereCollider,  &CapsuleCollider,  &MeshCollider,    &CircleCollider2D,
                                   &BoxCollider2D,   &EdgeCollider2D,   &PolygonCollider2D, &CapsuleCollider2D};
    for (const Type* t : multipleOther)
        AddMultipleAllowed(*t);
}

ComponentTypeSet GetRequiredComponentTypes(const Type* type)
{
    BuildComponentRequirementTables();
    if (type == nullptr || !type->IsRegistered() || type->runtimeTypeIndex >= kMaxRuntimeTypeCount)
        return ComponentTypeSet{nullptr, 0};
    const SortedTypes& set = gTables->required[type->runtimeTypeIndex];
    return ComponentTypeSet{set.data(), set.size()};
}

ComponentTypeSet GetConflictingComponentTypes(const Type* type)
{
    BuildComponentRequirementTables();
    if (type == nullptr || !type->IsRegistered() || type->runtimeTypeIndex >= kMaxRuntimeTypeCount)
        return ComponentTypeSet{nullptr, 0};
    const SortedTypes& set = gTables->conflicts[type->runtimeTypeIndex];
    return ComponentTypeSet{set.data(), set.size()};
}

bool IsMultipleComponentAllowed(const Type* type)
{
    BuildComponentRequirementTables();
    return type != nullptr &&
           ContainsSorted(gTables->multipleAllowed.data(), gTables->multipleAllowed.size(), type);
}

void ReleaseComponentRequirementTables()
{
    DestroyTables(nullptr);
}
