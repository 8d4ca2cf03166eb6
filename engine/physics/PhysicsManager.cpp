#include "engine/physics/PhysicsManager.h"

#include <cmath>
#include "engine/core/log/CallbackArray.h"
#include "engine/core/log/Log.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/core/utility/RuntimeInitialize.h"
#include "engine/object/ModuleInterfaces.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/TypeRegistry.h"
#include "engine/object/serialize/TypeTreeReadTransfer.h"
#include "engine/physics/Collider.h"
#include "engine/physics/PhysicMaterial.h"
#include "engine/physics/PhysicsContacts.h"
#include "engine/physics/PhysicsGlue.h"
#include "engine/physics/PhysicsQuery.h"
#include "engine/physics/PrimitiveColliders.h"
#include "engine/physics/Rigidbody.h"
#include "engine/player/PlayerLoop.h"
#include "engine/player/input/TimeManager.h"
#include "platform/physkit/PhysKitController.h"

namespace
{
physx::PxFoundation* s_Foundation = nullptr;
physx::PxPhysics* s_Physics = nullptr;
physx::PxScene* s_Scene = nullptr;
physx::PxControllerManager* s_ControllerManager = nullptr;
physx::PxMaterial* s_KitDefaultMaterial = nullptr;
bool s_PhysicsModuleInitialized = false;

Object* ProducePhysicsManager(MemLabelId label, int)
{
    return new (label, 16, __FILE__, __LINE__) PhysicsManager(label);
}

void PhysicsPreUpdateSlot()
{
    if (PhysicsManager* manager = GetPhysicsManagerPtr())
        manager->RestoreInterpolatedPoses();
}

void PhysicsFixedUpdateSlot()
{
    if (PhysicsManager* manager = GetPhysicsManagerPtr())
        manager->FixedSimulate();
}

void PhysicsUpdateSlot()
{
    if (PhysicsManager* manager = GetPhysicsManagerPtr())
        if (IsWorldPlayingThisFrame())
            manager->InterpolatePoses();
}

void RecreateEmptySceneCallback()
{
    if (PhysicsManager* manager = GetPhysicsManagerPtr())
        manager->RecreateEmptyScene();
}

// Every loaded physic material, for releasing and rebuilding their kit materials.
void CollectPhysicMaterials(dynamic_array<PhysicMaterial*>& out)
{
    ObjectArray objects(kMemTempAlloc);
    FindObjectsOfType(TypeOf<PhysicMaterial>(), objects, false);
    for (Object* o : objects)
        out.push_back(static_cast<PhysicMaterial*>(o));
}
} // namespace

static void RegisterPhysicsManagerClass(void*)
{
    PhysicsManager::RegisterClassImplementation();
    RegisterPhysicsClasses();
}
static RegisterRuntimeInitializeAndCleanup s_PhysicsManagerClassRegistration(RegisterPhysicsManagerClass, nullptr);

PhysicsManager* GetPhysicsManagerPtr()
{
    return static_cast<PhysicsManager*>(GetGameManager(kPhysicsManagerSlot));
}
PhysicsManager& GetPhysicsManager()
{
    return *GetPhysicsManagerPtr();
}
physx::PxPhysics* GetPhysicsSDK()
{
    return s_Physics;
}
physx::PxScene* GetPhysicsScene()
{
    return s_Scene;
}
physx::PxControllerManager* GetControllerManager()
{
    return s_ControllerManager;
}
physx::PxMaterial* GetKitDefaultMaterial()
{
    return s_KitDefaultMaterial;
}
void* GetCooking()
{
    // The kit stand-in has no cooking library: mesh cooking is absent.
    return nullptr;
}
bool IsPhysicsModuleInitialized()
{
    return s_PhysicsModuleInitialized;
}

// ---- module start-up and shut-down --------------------------------------------------------

void InitializePhysics()
{
    if (!GetFieldRenames().Contains("PhysicsManager", "m_BounceTreshold", "m_BounceThreshold"))
    {
        RegisterFieldRename("PhysicsManager", "m_BounceTreshold", "m_BounceThreshold");
        RegisterFieldRename("PhysicsManager", "m_SolverIterationCount", "m_DefaultSolverIterations");
        RegisterFieldRename("PhysicsManager", "m_SolverVelocityIterationCount", "m_DefaultSolverVelocityIterations");
        RegisterFieldRename("PhysicsManager", "m_SolverVelocityIterations", "m_DefaultSolverVelocityIterations");
    }
    s_Foundation = physx::PxCreateFoundation(physx::PX_PHYSICS_VERSION, GetNovodexAllocator(), GetPhysicsErrorStream());
    if (s_Foundation == nullptr)
        ErrorString("Couldn't load physics");
    else
    {
        s_Foundation->setErrorLevel(0xFFFFFF7Du);
        physx::PxTolerancesScale scale;
        s_Physics = physx::PxCreatePhysics(physx::PX_PHYSICS_VERSION, *s_Foundation, scale, false);
        if (s_Physics == nullptr)
            ErrorString("Couldn't load physics");
        else if (!physx::PxInitExtensions(*s_Physics))
            ErrorString("PxInitExtensions failed!");
    }
    if (s_Physics != nullptr)
        CreateScene(false, true);
    if (s_Physics != nullptr)
        if (IVehicles* vehicles = GetIVehicles())
            vehicles->Initialize();
    if (ICloth* cloth = GetIClothModule())
        cloth->Initialize();
    PlayerLoopCallbacks[kPhysicsPreUpdate] = PhysicsPreUpdateSlot;
    PlayerLoopCallbacks[kPhysicsFixedUpdate] = PhysicsFixedUpdateSlot;
    PlayerLoopCallbacks[kPhysicsUpdate] = PhysicsUpdateSlot;
    EngineCallbacks::Get()[kSceneUnloadedCallbacks].Register(&RecreateEmptySceneCallback);
    s_PhysicsModuleInitialized = true;
}

void CleanupPhysics()
{
    s_PhysicsModuleInitialized = false;
    PlayerLoopCallbacks[kPhysicsPreUpdate] = nullptr;
    PlayerLoopCallbacks[kPhysicsFixedUpdate] = nullptr;
    PlayerLoopCallbacks[kPhysicsUpdate] = nullptr;
    EngineCallbacks::Get()[kSceneUnloadedCallbacks].Unregister(&RecreateEmptySceneCallback);
    if (s_Physics != nullptr)
    {
        dynamic_array<PhysicMaterial*> materials(kMemTempAlloc);
        CollectPhysicMaterials(materials);
        for (PhysicMaterial* m : materials)
            m->ReleaseKitMaterial();
        if (s_Scene != nullptr)
            s_Scene->setSimulationEventCallback(nullptr);
        ReleaseScene();
        if (s_KitDefaultMaterial != nullptr)
        {
            s_KitDefaultMaterial->release();
            s_KitDefaultMaterial = nullptr;
        }
        physx::PxCloseExtensions();
        if (IVehicles* vehicles = GetIVehicles())
            vehicles->Shutdown();
        s_Physics->release();
        s_Physics = nullptr;
    }
    if (s_Foundation != nullptr)
    {
        s_Foundation->release();
        s_Foundation = nullptr;
    }
}

void CreateScene(bool adaptiveForce, bool persistentContactManifolds)
{
    physx::PxSceneDesc desc;
    desc.flags = physx::PxSceneFlag::eENABLE_CCD | (adaptiveForce ? uint32_t(physx::PxSceneFlag::eADAPTIVE_FORCE) : 0u) |
                 (persistentContactManifolds ? uint32_t(physx::PxSceneFlag::eENABLE_PCM) : 0u);
    desc.gravity = physx::PxVec3(0.0f, -9.81f, 0.0f);
    desc.filterShader = SimulationFilterShader;
    desc.cpuDispatcher = GetPhysxJobDispatcher();
    desc.bounceThresholdVelocity = 0.2f * s_Physics->getTolerancesScale().speed;
    s_Scene = s_Physics->createScene(desc);
    if (ICloth* cloth = GetIClothModule())
        cloth->ForgetScene();
    if (s_Scene == nullptr)
        return;
    if (IVehicles* vehicles = GetIVehicles())
        vehicles->CreateSceneResources();
    ConnectVisualDebugger();
    s_Scene->setGravity(physx::PxVec3(0.0f, -9.81f, 0.0f));
    if (s_KitDefaultMaterial == nullptr)
        s_KitDefaultMaterial = s_Physics->createMaterial(1.0f, 1.0f, 0.01f);
    else
    {
        s_KitDefaultMaterial->setStaticFriction(1.0f);
        s_KitDefaultMaterial->setDynamicFriction(1.0f);
        s_KitDefaultMaterial->setRestitution(0.01f);
    }
    // The character controllers of the scene live and die with it.
    s_ControllerManager = physx::PxCreateControllerManager(*s_Scene);
}

void ReleaseScene()
{
    // The kit tasks of the last step may still be returning on job threads.
    WaitForKitJobs();
    DisconnectVisualDebugger();
    if (s_Scene != nullptr)
        if (IVehicles* vehicles = GetIVehicles())
            vehicles->ReleaseSceneResources();
    if (ICloth* cloth = GetIClothModule())
        cloth->ReleaseScene();
    if (s_ControllerManager != nullptr)
    {
        s_ControllerManager->release();
        s_ControllerManager = nullptr;
    }
    if (s_Scene != nullptr)
    {
        s_Scene->release();
        s_Scene = nullptr;
    }
}

// ---- the manager --------------------------------------------------------------------------

PhysicsManager::PhysicsManager(MemLabelId label)
    : GlobalGameManager(label), m_LayerCollisionMatrix(kMemPhysics), m_CachedDefaultMaterial(nullptr), m_LastStepTime(0.0),
      m_LastStepLength(0.0f), m_InSimulation(false), m_ListeningToTransformChanges(true), m_BodiesListeningToTransformChanges(true),
      m_Contacts(QUARN_NEW(PhysicsContacts, kMemPhysics)()), m_Query(QUARN_NEW(PhysicsQuery, kMemPhysics)()),
      m_ColliderTypeIndices(kMemPhysics)
{
    StoreDefaults();
    if (s_Physics != nullptr)
    {
        ApplyDefaultMaterial();
        if (s_Scene != nullptr)
        {
            s_Scene->setSimulationEventCallback(nullptr);
            s_Scene->setSimulationEventCallback(this);
        }
        TypeArray types(kMemTempAlloc);
        GetTypeRegistry()->FindAllDerivedTypes(TypeOf<Collider>(), types, true);
        for (const Type* t : types)
            m_ColliderTypeIndices.push_back(t->GetRuntimeTypeIndex());
    }
}

PhysicsManager::~PhysicsManager()
{
    if (s_Scene != nullptr && s_Scene->getSimulationEventCallback() == this)
        s_Scene->setSimulationEventCallback(nullptr);
    QUARN_DELETE(m_Contacts, kMemPhysics);
    QUARN_DELETE(m_Query, kMemPhysics);
}

void PhysicsManager::StoreDefaults()
{
    m_Gravity = Vector3f(0.0f, -9.81f, 0.0f);
    m_DefaultMaterial = 0;
    m_BounceThreshold = 2.0f;
    m_SleepThreshold = 0.005f;
    m_DefaultContactOffset = 0.01f;
    m_DefaultSolverIterations = 6;
    m_DefaultSolverVelocityIterations = 1;
    m_QueriesHitBackfaces = false;
    m_QueriesHitTriggers = true;
    m_EnableAdaptiveForce = false;
    m_EnablePCM = true;
    m_LayerCollisionMatrix.clear();
    m_LayerCollisionMatrix.resize_initialized(32, 0xFFFFFFFFu);
    m_AutoSimulation = true;
}

const Type* PhysicsManager::GetTypeRecord() const
{
    return &TypeStorage::PhysicsManager;
}
const Type* PhysicsManager::GetTypeStatic()
{
    return &TypeStorage::PhysicsManager;
}

void PhysicsManager::RegisterClassImplementation()
{
    ClassImplementation implementation;
    implementation.factory = ProducePhysicsManager;
    implementation.size = int32_t(sizeof(PhysicsManager));
    implementation.initializeClass = InitializePhysics;
    implementation.cleanupClass = CleanupPhysics;
    SetClassImplementation(TypeStorage::PhysicsManager, implementation);
}

void PhysicsManager::Reset()
{
    if (s_Physics == nullptr)
        return;
    StoreDefaults();
    m_Contacts->Clear();
    m_LastStepTime = 0.0;
    m_LastStepLength = 0.0f;
    m_InSimulation = false;
    ApplyDefaultMaterial();
}

void PhysicsManager::PostLoad(int mode)
{
    GlobalGameManager::PostLoad(mode);
    // Stored matrices of another row count are completed with colliding rows or cut to 32.
    if (m_LayerCollisionMatrix.size() != 32)
        m_LayerCollisionMatrix.resize_initialized(32, 0xFFFFFFFFu);
    if (s_Scene != nullptr)
    {
        s_Scene->setGravity(physx::PxVec3(m_Gravity.x, m_Gravity.y, m_Gravity.z));
        s_Scene->setBounceThresholdVelocity(m_BounceThreshold);
    }
    if (GetPhysicsManagerPtr() != nullptr)
        ApplyDefaultMaterial();
}

void PhysicsManager::CleanupBeforeDestroy()
{
    m_InterpolationList.Clear();
    for (PhysicsList<Rigidbody>& list : m_DepthLists)
        list.Clear();
    m_DeferredMessages.Clear();
    if (s_Scene != nullptr && s_Scene->getSimulationEventCallback() == this)
        s_Scene->setSimulationEventCallback(nullptr);
    GlobalGameManager::CleanupBeforeDestroy();
}

void PhysicsManager::ApplyDefaultMaterial()
{
    PhysicMaterial* material = PPtr<PhysicMaterial>(m_DefaultMaterial).Dereference();
    m_CachedDefaultMaterial = material;
    if (s_KitDefaultMaterial == nullptr)
        return;
    if (material != nullptr)
        material->UpdateKitMaterial(s_KitDefaultMaterial);
    else
    {
        s_KitDefaultMaterial->setDynamicFriction(0.6f);
        s_KitDefaultMaterial->setStaticFriction(0.6f);
        s_KitDefaultMaterial->setRestitution(0.0f);
        s_KitDefaultMaterial->setFrictionCombineMode(physx::PxCombineMode::eAVERAGE);
        s_KitDefaultMaterial->setRestitutionCombineMode(physx::PxCombineMode::eAVERAGE);
    }
}

// ---- settings -----------------------------------------------------------------------------

void PhysicsManager::SetGravity(const Vector3f& gravity)
{
    if (gravity.x == m_Gravity.x && gravity.y == m_Gravity.y && gravity.z == m_Gravity.z)
        return;
    m_Gravity = gravity;
    if (s_Scene != nullptr)
        s_Scene->setGravity(physx::PxVec3(gravity.x, gravity.y, gravity.z));
    if (ICloth* cloth = GetIClothModule())
        cloth->SetGravity(gravity);
    WakeAllBodies();
}

void PhysicsManager::WakeAllBodies()
{
    for (PhysicsList<Rigidbody>& list : m_DepthLists)
        for (PhysicsListNode<Rigidbody>* n = list.begin(); n != list.end(); n = n->next)
            WakeUpActor(n->owner->GetActor());
}

void PhysicsManager::SetDefaultContactOffset(float value)
{
    if (s_Physics == nullptr)
        return;
    if (!(value > 0.0f))
    {
        ErrorString("The default contact offset must be greater than zero");
        return;
    }
    m_DefaultContactOffset = value;
}

void PhysicsManager::SetBounceThreshold(float value)
{
    if (s_Physics == nullptr || value == m_BounceThreshold)
        return;
    m_BounceThreshold = value;
    if (s_Scene != nullptr)
        s_Scene->setBounceThresholdVelocity(value);
}

void PhysicsManager::SetSleepThreshold(float value)
{
    if (s_Physics != nullptr)
        m_SleepThreshold = value;
}

static int ClampIterations(int value)
{
    return value <= 0 ? 1 : (value >= 256 ? 255 : value);
}

void PhysicsManager::SetDefaultSolverIterations(int value)
{
    if (s_Physics != nullptr)
        m_DefaultSolverIterations = ClampIterations(value);
}

void PhysicsManager::SetDefaultSolverVelocityIterations(int value)
{
    if (s_Physics != nullptr)
        m_DefaultSolverVelocityIterations = ClampIterations(value);
}

// ---- layers -------------------------------------------------------------------------------

bool PhysicsManager::GetIgnoreLayerCollision(int layerA, int layerB) const
{
    if (layerA < 0 || layerA > 31 || layerB < 0 || layerB > 31)
    {
        ErrorStringMsg("layer numbers must be between 0 and %d", 31);
        return false;
    }
    return (m_LayerCollisionMatrix[size_t(layerA)] & (1u << layerB)) == 0;
}

uint32_t PhysicsManager::GetLayerCollisionMask(int layer) const
{
    if (layer < 0 || layer > 31)
        return 0xFFFFFFFBu;
    return m_LayerCollisionMatrix[size_t(layer)];
}

void PhysicsManager::IgnoreLayerCollision(int layerA, int layerB, bool ignore)
{
    if (layerA < 0 || layerA > 31 || layerB < 0 || layerB > 31)
    {
        ErrorStringMsg("layer numbers must be between 0 and %d", 31);
        return;
    }
    const bool ignored = (m_LayerCollisionMatrix[size_t(layerA)] & (1u << layerB)) == 0;
    if (ignored == ignore)
        return;
    if (ignore)
    {
        m_LayerCollisionMatrix[size_t(layerA)] &= ~(1u << layerB);
        m_LayerCollisionMatrix[size_t(layerB)] &= ~(1u << layerA);
    }
    else
    {
        m_LayerCollisionMatrix[size_t(layerA)] |= 1u << layerB;
        m_LayerCollisionMatrix[size_t(layerB)] |= 1u << layerA;
    }
    if (s_Scene == nullptr)
        return;
    // Re-filter the shapes of both layers on dynamic actors by writing their filter data again.
    const physx::PxU32 actorCount = s_Scene->getNbActors(physx::PxActorTypeSelectionFlag::eRIGID_DYNAMIC);
    dynamic_array<physx::PxRigidActor*> actors(kMemTempAlloc);
    actors.resize(actorCount);
    s_Scene->getActors(physx::PxActorTypeSelectionFlag::eRIGID_DYNAMIC, actors.data(), actorCount);
    dynamic_array<physx::PxShape*> shapes(kMemTempAlloc);
    for (physx::PxRigidActor* actor : actors)
    {
        shapes.resize(actor->getNbShapes());
        actor->getShapes(shapes.data(), physx::PxU32(shapes.size()));
        for (physx::PxShape* shape : shapes)
        {
            const physx::PxFilterData data = shape->getSimulationFilterData();
            const int layer = int(data.word0 & 0xFF);
            if (layer == layerA || layer == layerB)
                shape->setSimulationFilterData(data);
        }
    }
}

void PhysicsManager::IgnoreCollision(Collider& a, Collider& b, bool ignore)
{
    if (a.IsIgnoring(b) == ignore)
        return;
    a.SetIgnoreCollision(b, ignore);
    b.SetIgnoreCollision(a, ignore);
}

bool PhysicsManager::IsCollisionIgnored(const Collider* a, const Collider* b)
{
    return a != nullptr && b != nullptr && a->IsIgnoring(*b);
}

void PhysicsManager::AddBodyToDepthList(PhysicsListNode<Rigidbody>& node, int depth)
{
    if (depth >= kDepthListCount - 1)
    {
        ErrorString("Too deep hierarchy to perform rigidbody ordering. Nested rigidbodies might look strange");
        depth = kDepthListCount - 1;
    }
    node.RemoveFromList();
    m_DepthLists[depth].push_back(node);
}

void PhysicsManager::RecreateEmptyScene()
{
    if (s_Physics == nullptr || s_Scene == nullptr)
        return;
    s_Scene->fetchResults(true);
    if (s_Scene->getNbActors(physx::PxActorTypeSelectionFlag::eRIGID_DYNAMIC) != 0 ||
        s_Scene->getNbActors(physx::PxActorTypeSelectionFlag::eRIGID_STATIC) != 0)
        return;
    m_Contacts->Clear();
    dynamic_array<PhysicMaterial*> materials(kMemTempAlloc);
    CollectPhysicMaterials(materials);
    for (PhysicMaterial* m : materials)
        m->ReleaseKitMaterial();
    s_Scene->setSimulationEventCallback(nullptr);
    ReleaseScene();
    CreateScene(m_EnableAdaptiveForce, m_EnablePCM);
    if (s_Scene != nullptr)
    {
        s_Scene->setSimulationEventCallback(nullptr);
        s_Scene->setSimulationEventCallback(this);
    }
    for (PhysicMaterial* m : materials)
        m->PostLoad(0);
    PostLoad(0);
}

// ---- kit reports --------------------------------------------------------------------------

void PhysicsManager::onConstraintBreak(physx::PxConstraintInfo* constraints, physx::PxU32 count)
{
    m_Contacts->OnConstraintBreakReport(constraints, count);
}

void PhysicsManager::onContact(const physx::PxContactPairHeader& header, const physx::PxContactPair* pairs,
                               physx::PxU32 count)
{
    m_Contacts->OnContactReport(header, pairs, count);
}

void PhysicsManager::onTrigger(physx::PxTriggerPair* pairs, physx::PxU32 count)
{
    m_Contacts->OnTriggerReport(pairs, count);
}

void PhysicsManager::ForgetColliderTriggerPairs(Collider& collider)
{
    m_Contacts->ForgetColliderTriggerPairs(collider);
}

void PhysicsManager::ForgetBodyTriggerPairs(Rigidbody& body)
{
    m_Contacts->ForgetBodyTriggerPairs(body);
}

void PhysicsManager::ListenToColliderTriggerStay(Collider& collider)
{
    m_Contacts->ListenToColliderTriggerStay(collider);
}

void PhysicsManager::ListenToBodyTriggerStay(Rigidbody& body)
{
    m_Contacts->ListenToBodyTriggerStay(body);
}
