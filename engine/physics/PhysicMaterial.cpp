#include "engine/physics/PhysicMaterial.h"

#include "engine/core/containers/String.h"
#include "engine/core/log/Log.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/serialize/CoreValueTransfers.h"
#include "engine/object/serialize/TransferFunctions.h"
#include "engine/object/serialize/TypeTreeReadTransfer.h"
#include "engine/physics/Collider.h"
#include "engine/physics/PhysicsManager.h"

namespace
{
Object* ProducePhysicMaterial(MemLabelId label, int)
{
    return new (label, 16, __FILE__, __LINE__) PhysicMaterial(label);
}

float ClampBounciness(float value)
{
    return value < 0.0f ? 0.0f : (value > 1.0f ? 1.0f : value);
}
} // namespace

PhysicMaterial::PhysicMaterial(MemLabelId label)
    : NamedObject(label), m_DynamicFriction(0.6f), m_StaticFriction(0.6f), m_Bounciness(0.0f), m_FrictionCombine(0),
      m_BounceCombine(0), m_KitMaterial(nullptr), m_Owner(0)
{
}

PhysicMaterial::~PhysicMaterial()
{
    ReleaseKitMaterial();
}

const Type* PhysicMaterial::GetTypeRecord() const
{
    return &TypeStorage::PhysicMaterial;
}
const Type* PhysicMaterial::GetTypeStatic()
{
    return &TypeStorage::PhysicMaterial;
}

void PhysicMaterial::InitializeClass()
{
    if (!GetFieldRenames().Contains("PhysicMaterial", "bouncyness", "bounciness"))
        RegisterFieldRename("PhysicMaterial", "bouncyness", "bounciness");
}

void PhysicMaterial::RegisterClassImplementation()
{
    ClassImplementation implementation;
    implementation.factory = ProducePhysicMaterial;
    implementation.size = int32_t(sizeof(PhysicMaterial));
    implementation.initializeClass = &PhysicMaterial::InitializeClass;
    implementation.cleanupClass = &PhysicMaterial::CleanupClass;
    SetClassImplementation(TypeStorage::PhysicMaterial, implementation);
}

void PhysicMaterial::Reset()
{
    NamedObject::Reset();
    m_DynamicFriction = 0.6f;
    m_StaticFriction = 0.6f;
    m_Bounciness = 0.0f;
    m_FrictionCombine = 0;
    m_BounceCombine = 0;
}

void PhysicMaterial::ReleaseKitMaterial()
{
    if (m_KitMaterial != nullptr)
    {
        // The kit is gone when the module shut down first; its materials went with it.
        if (GetPhysicsSDK() != nullptr)
            m_KitMaterial->release();
        m_KitMaterial = nullptr;
    }
}

void PhysicMaterial::CleanupBeforeDestroy()
{
    ReleaseKitMaterial();
    NamedObject::CleanupBeforeDestroy();
}

void PhysicMaterial::PostLoad(int mode)
{
    NamedObject::PostLoad(mode);
    physx::PxPhysics* physics = GetPhysicsSDK();
    if (m_KitMaterial == nullptr && physics != nullptr)
    {
        m_KitMaterial = physics->createMaterial(m_StaticFriction, m_DynamicFriction, ClampBounciness(m_Bounciness));
        if (m_KitMaterial == nullptr)
            ErrorStringObject("Could not create Material. Maybe you have too many materials in your scene. Only 65535 "
                              "are allowed.",
                              GetInstanceID());
    }
    UpdateKitMaterial(nullptr);
    PhysicsManager* manager = GetPhysicsManagerPtr();
    if (manager != nullptr && manager->GetDefaultMaterialID() == GetInstanceID() && GetKitDefaultMaterial() != nullptr)
        UpdateKitMaterial(GetKitDefaultMaterial());
}

void PhysicMaterial::UpdateKitMaterial(physx::PxMaterial* target)
{
    physx::PxMaterial* material = target != nullptr ? target : m_KitMaterial;
    if (material == nullptr)
        return;
    material->setDynamicFriction(m_DynamicFriction);
    material->setStaticFriction(m_StaticFriction);
    material->setRestitution(ClampBounciness(m_Bounciness));
    // Out-of-range modes reach the kit, which clamps them with its invalid-parameter report.
    material->setFrictionCombineMode(physx::PxCombineMode::Enum(m_FrictionCombine));
    material->setRestitutionCombineMode(physx::PxCombineMode::Enum(m_BounceCombine));
}

template <class TransferFunction>
void PhysicMaterial::TransferFields(TransferFunction& transfer)
{
    NamedObject::Transfer(transfer);
    transfer.Transfer(m_DynamicFriction, "dynamicFriction");
    transfer.Transfer(m_StaticFriction, "staticFriction");
    transfer.Transfer(m_Bounciness, "bounciness");
    transfer.Transfer(m_FrictionCombine, "frictionCombine");
    transfer.Transfer(m_BounceCombine, "bounceCombine");
}

void PhysicMaterial::Transfer(BinaryWriteTransfer& transfer) { TransferFields(transfer); }
void PhysicMaterial::Transfer(BinaryReadTransfer& transfer) { TransferFields(transfer); }
void PhysicMaterial::Transfer(PPtrRemapTransfer& transfer) { TransferFields(transfer); }
void PhysicMaterial::Transfer(TypeTreeBuildTransfer& transfer) { TransferFields(transfer); }
void PhysicMaterial::Transfer(SwappedBinaryReadTransfer& transfer) { TransferFields(transfer); }
void PhysicMaterial::Transfer(TypeTreeReadTransfer& transfer) { TransferFields(transfer); }

PhysicMaterial* GetInstancedPhysicMaterial(PhysicMaterial* referenced, Collider& collider)
{
    if (referenced != nullptr && referenced->GetOwner() == collider.GetInstanceID())
        return referenced;
    PhysicMaterial* copy = static_cast<PhysicMaterial*>(
        Object::Produce(&TypeStorage::PhysicMaterial, 0, kMemBaseObject, kCreateObjectDefault));
    if (copy == nullptr)
        return nullptr;
    copy->Reset();
    if (referenced == nullptr)
        copy->SetName("Default (Instance)");
    else
    {
        core::string name(referenced->GetName());
        name.append(" (Instance)");
        copy->SetName(name.c_str());
        copy->SetFrictionCombine(referenced->GetFrictionCombine());
        copy->SetBounceCombine(referenced->GetBounceCombine());
        copy->SetDynamicFriction(referenced->GetDynamicFriction());
        copy->SetStaticFriction(referenced->GetStaticFriction());
        copy->SetBounciness(referenced->GetBounciness());
    }
    copy->SetOwner(collider.GetInstanceID());
    copy->PostLoad(0);
    return copy;
}
