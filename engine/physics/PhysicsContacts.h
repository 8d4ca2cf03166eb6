#pragma once
// Contact, trigger and joint-break reports of one step: buffered while the kit delivers them,
// turned into "OnTrigger*", "OnCollision*" and "OnJointBreak" messages after the write-back,
// with the two trigger-pair tables that produce the stay messages.
#include <cstdint>
#include <map>
#include <utility>
#include <vector>
#include "engine/core/math/Vector3f.h"
#include "platform/physkit/PhysKit.h"

class Collider;
class Rigidbody;

struct ContactPointRecord
{
    Collider* thisCollider = nullptr;
    Collider* otherCollider = nullptr;
    Vector3f point;
    Vector3f normal;
    float separation = 0.0f;
};

// The argument of the collision messages (message parameter type "Collision").
struct CollisionRecord
{
    uint32_t events = 0;
    uint8_t receiverSide = 0;
    Rigidbody* body[2] = {nullptr, nullptr};
    Collider* collider[2] = {nullptr, nullptr};
    // Instance ids taken with the pointers: a component destroyed between the report and the
    // dispatch is found gone instead of being read.
    int32_t bodyID[2] = {0, 0};
    int32_t colliderID[2] = {0, 0};
    Vector3f impulse;
    Vector3f relativeVelocity;
    std::vector<ContactPointRecord> points;
};

struct TriggerRecord
{
    uint32_t status = 0;
    Collider* trigger = nullptr;
    Collider* other = nullptr;
    int32_t triggerID = 0;
    int32_t otherID = 0;
};

class TriggerPairTable
{
public:
    typedef std::pair<const physx::PxShape*, const physx::PxShape*> Key;
    struct Entry
    {
        bool marked = false;
        Collider* trigger = nullptr;
        Collider* other = nullptr;
        int32_t triggerID = 0;
        int32_t otherID = 0;
    };
    // Marks the key when present and unmarked; answers the entry's colliders through `out`.
    bool TakeAndMark(const Key& key, Entry* out);
    void Set(const Key& key, const Entry& entry) { m_Map[key] = entry; }
    void MarkIf(bool (*match)(const Entry&, const void*), const void* context);
    void EraseMarked();
    void Clear();
    size_t Size() const { return m_Map.size(); }
    size_t CountUnmarked() const;
    std::map<Key, Entry>& Map() { return m_Map; }
    void QueueErase(const Key& key) { m_EraseList.push_back(key); }

private:
    std::map<Key, Entry> m_Map;
    std::vector<Key> m_EraseList;
};

class PhysicsContacts
{
public:
    // The kit callbacks: they only append to the buffers.
    void OnTriggerReport(const physx::PxTriggerPair* pairs, uint32_t count);
    void OnContactReport(const physx::PxContactPairHeader& header, const physx::PxContactPair* pairs, uint32_t count);
    void OnConstraintBreakReport(const physx::PxConstraintInfo* constraints, uint32_t count);

    void DispatchPhysicsReports();
    void EraseMarkedTriggerPairs();
    void ForgetColliderTriggerPairs(Collider& collider);
    void ForgetBodyTriggerPairs(Rigidbody& body);
    void ListenToColliderTriggerStay(Collider& collider);
    void ListenToBodyTriggerStay(Rigidbody& body);
    void Clear();

    TriggerPairTable& ListeningTable() { return m_Listening; }
    TriggerPairTable& OtherTable() { return m_Other; }
    size_t PendingTriggerRecords() const { return m_Triggers.size(); }
    size_t PendingCollisionRecords() const { return m_Collisions.size(); }

private:
    void SendTriggerMessages();
    void SendTriggerStayMessages();
    void SendCollisionMessages();
    void SendJointBreakMessages();

    std::vector<TriggerRecord> m_Triggers;
    std::vector<CollisionRecord> m_Collisions;
    std::vector<int32_t> m_BrokenJoints;
    // Reused for each report's contact points.
    std::vector<physx::PxContactPairPoint> m_PointScratch;
    TriggerPairTable m_Listening;
    TriggerPairTable m_Other;
};

// The joint module answers a broken joint's constraint force (its length is the message's
// argument); absent until joints are built (force 0). The kit joint's reference carries the
// joint component's instance id.
struct PhysicsJointHooks
{
    float (*getBreakForce)(int32_t jointInstanceID) = nullptr;
};
PhysicsJointHooks& GetPhysicsJointHooks();

// What the receiver on `side` is told: the other side's body and collider (null when gone), the
// impulse, the other's velocity minus the receiver's, and the contact normals' sign and ids.
struct CollisionSideView
{
    Rigidbody* rigidbody = nullptr;
    Collider* collider = nullptr;
    Vector3f impulse;
    Vector3f relativeVelocity;
    int32_t thisColliderID = 0;
    int32_t otherColliderID = 0;
    float normalSign = 1.0f;
};
CollisionSideView ViewCollisionForSide(const CollisionRecord& record, int side);

// The scripting "Collision" object of a record, from the side stored in it (new objects each
// call). Null when the scripting classes are not registered.
void* MakeScriptingCollision(const CollisionRecord& record);
// Installs the conversion of collision-message arguments for script receivers.
void InstallPhysicsMessageConversion();
