#pragma once
// The project-wide 3D physics manager (manager table entry 9): the physics settings, the layer
// collision matrix, the kit scene's module-level objects, the body depth lists, the
// interpolation and deferred-message lists, the step timing and the fixed-step simulation.
#include <cstdint>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/math/Quaternionf.h"
#include "engine/core/math/Vector3f.h"
#include "engine/object/GameManager.h"
#include "engine/physics/PhysicsLists.h"
#include "platform/physkit/PhysKit.h"

class Collider;
class PhysicMaterial;
class PhysicsContacts;
class PhysicsQuery;
class Rigidbody;
namespace physx
{
class PxControllerManager;
}

// The interpolation record of a body that interpolates or extrapolates.
struct RigidbodyInterpolationInfo
{
    PhysicsListNode<RigidbodyInterpolationInfo> node;
    Vector3f position;
    Quaternionf rotation;
    Rigidbody* body = nullptr;
    uint32_t disabled = 1; // the skip flag
    RigidbodyInterpolationInfo() : rotation(0.0f, 0.0f, 0.0f, 1.0f) { node.owner = this; }
};

// A warning or error a collider queues for the next step.
struct DeferredColliderMessage
{
    PhysicsListNode<DeferredColliderMessage> node;
    const char* message = "";
    Collider* context = nullptr;
    bool isWarning = true;
    DeferredColliderMessage() { node.owner = this; }
};

class PhysicsManager : public GlobalGameManager, public physx::PxSimulationEventCallback
{
public:
    explicit PhysicsManager(MemLabelId label);
    ~PhysicsManager() override;

    void CleanupBeforeDestroy() override;
    void PostLoad(int mode) override;
    void Reset() override;
    const Type* GetTypeRecord() const override;
    static const Type* GetTypeStatic();
    void Transfer(BinaryWriteTransfer& transfer) override;
    void Transfer(BinaryReadTransfer& transfer) override;
    void Transfer(PPtrRemapTransfer& transfer) override;
    void Transfer(TypeTreeBuildTransfer& transfer) override;
    void Transfer(SwappedBinaryReadTransfer& transfer) override;
    void Transfer(TypeTreeReadTransfer& transfer) override;
    template <class TransferFunction>
    void TransferFields(TransferFunction& transfer);
    void AwakeFromLoad() { PostLoad(0); }

    // The kit's report callbacks: buffered for the messages dispatched after the step.
    void onConstraintBreak(physx::PxConstraintInfo* constraints, physx::PxU32 count) override;
    void onWake(physx::PxRigidActor**, physx::PxU32) override {}
    void onSleep(physx::PxRigidActor**, physx::PxU32) override {}
    void onContact(const physx::PxContactPairHeader& header, const physx::PxContactPair* pairs,
                   physx::PxU32 count) override;
    void onTrigger(physx::PxTriggerPair* pairs, physx::PxU32 count) override;

    // Settings.
    const Vector3f& GetGravity() const { return m_Gravity; }
    void SetGravity(const Vector3f& gravity);
    float GetDefaultContactOffset() const { return m_DefaultContactOffset; }
    void SetDefaultContactOffset(float value);
    float GetBounceThreshold() const { return m_BounceThreshold; }
    void SetBounceThreshold(float value);
    float GetSleepThreshold() const { return m_SleepThreshold; }
    void SetSleepThreshold(float value);
    int GetDefaultSolverIterations() const { return m_DefaultSolverIterations; }
    void SetDefaultSolverIterations(int value);
    int GetDefaultSolverVelocityIterations() const { return m_DefaultSolverVelocityIterations; }
    void SetDefaultSolverVelocityIterations(int value);
    bool GetQueriesHitTriggers() const { return m_QueriesHitTriggers; }
    void SetQueriesHitTriggers(bool value) { m_QueriesHitTriggers = value; }
    bool GetQueriesHitBackfaces() const { return m_QueriesHitBackfaces; }
    void SetQueriesHitBackfaces(bool value) { m_QueriesHitBackfaces = value; }
    bool GetAutoSimulation() const { return m_AutoSimulation; }
    void SetAutoSimulation(bool value) { m_AutoSimulation = value; }
    bool GetEnableAdaptiveForce() const { return m_EnableAdaptiveForce; }
    bool GetEnablePCM() const { return m_EnablePCM; }
    int32_t GetDefaultMaterialID() const { return m_DefaultMaterial; }
    void SetDefaultMaterialID(int32_t instanceID) { m_DefaultMaterial = instanceID; }
    PhysicMaterial* GetCachedDefaultMaterial() const { return m_CachedDefaultMaterial; }

    // Layers and pairs.
    bool GetIgnoreLayerCollision(int layerA, int layerB) const;
    void IgnoreLayerCollision(int layerA, int layerB, bool ignore);
    void IgnoreCollision(Collider& a, Collider& b, bool ignore);
    static bool IsCollisionIgnored(const Collider* a, const Collider* b);
    uint32_t GetLayerCollisionMask(int layer) const;
    const dynamic_array<uint32_t>& GetLayerCollisionMatrix() const { return m_LayerCollisionMatrix; }

    void ApplyDefaultMaterial();
    void RecreateEmptyScene();

    // The step (PhysicsSimulation.cpp).
    void Simulate(float step);
    void FixedSimulate();
    void RestoreInterpolatedPoses();
    void InterpolatePoses();
    void SetPhysicsTransformListening(bool on) { m_ListeningToTransformChanges = on; }
    bool IsListeningToTransformChanges() const { return m_ListeningToTransformChanges; }
    // The bodies stop hearing their transforms while interpolation writes them.
    bool AreBodiesListeningToTransformChanges() const { return m_BodiesListeningToTransformChanges; }
    bool IsInSimulation() const { return m_InSimulation; }
    double GetLastStepTime() const { return m_LastStepTime; }
    float GetLastStepLength() const { return m_LastStepLength; }

    // Lists.
    enum { kDepthListCount = 64 };
    void AddBodyToDepthList(PhysicsListNode<Rigidbody>& node, int depth);
    PhysicsList<Rigidbody>& GetDepthList(int depth) { return m_DepthLists[depth]; }
    PhysicsList<RigidbodyInterpolationInfo>& GetInterpolationList() { return m_InterpolationList; }
    void QueueDeferredMessage(DeferredColliderMessage& record) { m_DeferredMessages.push_front(record.node); }
    PhysicsList<DeferredColliderMessage>& GetDeferredMessages() { return m_DeferredMessages; }
    void WakeAllBodies();

    // Trigger-pair bookkeeping of the contact messages.
    void ForgetColliderTriggerPairs(Collider& collider);
    void ForgetBodyTriggerPairs(Rigidbody& body);
    void ListenToColliderTriggerStay(Collider& collider);
    void ListenToBodyTriggerStay(Rigidbody& body);
    PhysicsContacts& GetContacts() { return *m_Contacts; }
    PhysicsQuery& GetQuery() { return *m_Query; }

    static void RegisterClassImplementation();

private:
    void StoreDefaults();

    Vector3f m_Gravity;
    int32_t m_DefaultMaterial;
    float m_BounceThreshold;
    float m_SleepThreshold;
    float m_DefaultContactOffset;
    int32_t m_DefaultSolverIterations;
    int32_t m_DefaultSolverVelocityIterations;
    bool m_QueriesHitBackfaces;
    bool m_QueriesHitTriggers;
    bool m_EnableAdaptiveForce;
    bool m_EnablePCM;
    dynamic_array<uint32_t> m_LayerCollisionMatrix;
    bool m_AutoSimulation;

    PhysicMaterial* m_CachedDefaultMaterial;
    PhysicsList<Rigidbody> m_DepthLists[kDepthListCount];
    PhysicsList<RigidbodyInterpolationInfo> m_InterpolationList;
    PhysicsList<DeferredColliderMessage> m_DeferredMessages;
    double m_LastStepTime;
    float m_LastStepLength;
    bool m_InSimulation;
    bool m_ListeningToTransformChanges;
    bool m_BodiesListeningToTransformChanges;
    PhysicsContacts* m_Contacts;
    PhysicsQuery* m_Query;
    dynamic_array<uint32_t> m_ColliderTypeIndices;
};

PhysicsManager* GetPhysicsManagerPtr();
PhysicsManager& GetPhysicsManager();

// Module-level kit objects (null while the module is not initialised or the kit failed).
physx::PxPhysics* GetPhysicsSDK();
physx::PxScene* GetPhysicsScene();
// The scene's character-controller manager (made with the scene, released before it).
physx::PxControllerManager* GetControllerManager();
physx::PxMaterial* GetKitDefaultMaterial();
void* GetCooking();
bool IsPhysicsModuleInitialized();

// Module start-up and shut-down (the manager class's initialiser and finaliser).
void InitializePhysics();
void CleanupPhysics();
void CreateScene(bool adaptiveForce, bool persistentContactManifolds);
void ReleaseScene();

// The filter shader the scene is created with.
physx::PxFilterFlags SimulationFilterShader(physx::PxFilterObjectAttributes attributes0, physx::PxFilterData filterData0,
                                            physx::PxFilterObjectAttributes attributes1, physx::PxFilterData filterData1,
                                            physx::PxPairFlags& pairFlags, const void* constantBlock,
                                            physx::PxU32 constantBlockSize);
