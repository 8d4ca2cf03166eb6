#include "engine/physics/PhysicsContacts.h"

#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/MessageHandler.h"
#include "engine/object/Messages.h"
#include "engine/object/Object.h"
#include "engine/object/transform/Transform.h"
#include "engine/physics/CharacterController.h"
#include "engine/physics/Collider.h"
#include "engine/physics/PhysicsMath.h"
#include "engine/physics/Rigidbody.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/api/ContactFilter2D.h"
#include "engine/scripting/api/ModuleClasses.h"
#include "engine/scripting/behaviour/ManagedBehaviour.h"
#include "platform/managed/Class.h"

namespace physicscontacts_detail
{
// The component when the object with that id is still this one.
template <typename T>
T* Live(T* pointer, int32_t id)
{
    if (pointer == nullptr || id == 0)
        return nullptr;
    return FindObjectInInstanceIDMap(id) == static_cast<Object*>(pointer) ? pointer : nullptr;
}

int32_t IDOf(const Object* o)
{
    return o != nullptr ? o->GetInstanceID() : 0;
}

// A collider without a body counts as its own receiver.
Component* ReceiverOf(Collider* collider)
{
    if (collider == nullptr)
        return nullptr;
    if (Rigidbody* body = collider->GetRigidbody())
        return body;
    return collider;
}

void Send(Component* receiver, const MessageIdentifier& message, MessageData& data)
{
    if (receiver == nullptr || receiver->GetGameObjectPtr() == nullptr)
        return;
    receiver->GetGameObject().SendMessage(message, data);
}

bool Handles(Component* c, const MessageIdentifier& message)
{
    return c != nullptr && c->GetGameObjectPtr() != nullptr && c->GetGameObject().WillHandleMessage(message);
}

// T's object hears O; O's body (or O) hears T; O's own object when its body is elsewhere and O
// is a trigger; T's body's object when T's body is elsewhere.
void SendTriggerMessage(Collider* t, Collider* o, const MessageIdentifier& message)
{
    MessageData toT;
    toT.type = &TypeStorage::Collider;
    toT.pointer = o;
    MessageData toO;
    toO.type = &TypeStorage::Collider;
    toO.pointer = t;
    Send(t, message, toT);
    Component* otherReceiver = ReceiverOf(o);
    Send(otherReceiver, message, toO);
    if (otherReceiver != nullptr && otherReceiver->GetGameObjectPtr() != o->GetGameObjectPtr() && o->GetIsTrigger())
        Send(o, message, toO);
    Rigidbody* triggerBody = t->GetRigidbody();
    if (triggerBody != nullptr && triggerBody->GetGameObjectPtr() != t->GetGameObjectPtr())
        Send(triggerBody, message, toT);
}

Vector3f ActorVelocity(const physx::PxRigidActor* actor)
{
    if (actor == nullptr || actor->getType() != physx::PxActorType::eRIGID_DYNAMIC)
        return Vector3f(0.0f, 0.0f, 0.0f);
    return FromPx(static_cast<const physx::PxRigidDynamic*>(actor)->getLinearVelocity());
}

bool EntryHasCollider(const TriggerPairTable::Entry& e, const void* context)
{
    const Collider* c = static_cast<const Collider*>(context);
    return e.trigger == c || e.other == c;
}

bool EntryHasBody(const TriggerPairTable::Entry& e, const void* context)
{
    const Rigidbody* b = static_cast<const Rigidbody*>(context);
    Collider* trigger = Live(e.trigger, e.triggerID);
    Collider* other = Live(e.other, e.otherID);
    return (trigger != nullptr && trigger->GetRigidbody() == b) || (other != nullptr && other->GetRigidbody() == b);
}

PhysicsJointHooks gJointHooks;
} // namespace physicscontacts_detail

PhysicsJointHooks& GetPhysicsJointHooks()
{
    return physicscontacts_detail::gJointHooks;
}

// ---- trigger-pair tables ----------------------------------------------------------------------

bool TriggerPairTable::TakeAndMark(const Key& key, Entry* out)
{
    auto it = m_Map.find(key);
    if (it == m_Map.end() || it->second.marked)
        return false;
    if (out != nullptr)
        *out = it->second;
    it->second.marked = true;
    m_EraseList.push_back(key);
    return true;
}

void TriggerPairTable::MarkIf(bool (*match)(const Entry&, const void*), const void* context)
{
    for (auto& entry : m_Map)
        if (!entry.second.marked && match(entry.second, context))
        {
            entry.second.marked = true;
            m_EraseList.push_back(entry.first);
        }
}

void TriggerPairTable::EraseMarked()
{
    for (const Key& key : m_EraseList)
    {
        auto it = m_Map.find(key);
        if (it != m_Map.end() && it->second.marked)
            m_Map.erase(it);
    }
    m_EraseList.clear();
}

void TriggerPairTable::Clear()
{
    m_Map.clear();
    m_EraseList.clear();
}

size_t TriggerPairTable::CountUnmarked() const
{
    size_t n = 0;
    for (const auto& entry : m_Map)
        n += entry.second.marked ? 0 : 1;
    return n;
}

// ---- kit reports ------------------------------------------------------------------------------

void PhysicsContacts::OnTriggerReport(const physx::PxTriggerPair* pairs, uint32_t count)
{
    using namespace physicscontacts_detail;
    for (uint32_t i = 0; i < count; ++i)
    {
        const physx::PxTriggerPair& pair = pairs[i];
        TriggerRecord record;
        record.status = pair.status;
        const bool removed = (pair.flags & (physx::PxTriggerPairFlag::eREMOVED_SHAPE_TRIGGER |
                                            physx::PxTriggerPairFlag::eREMOVED_SHAPE_OTHER)) != 0;
        if (!removed)
        {
            record.trigger = static_cast<Collider*>(pair.triggerShape->userData);
            record.other = static_cast<Collider*>(pair.otherShape->userData);
            record.triggerID = IDOf(record.trigger);
            record.otherID = IDOf(record.other);
        }
        else
        {
            // A removed shape's colliders come from the tables while the pair is still known.
            const TriggerPairTable::Key key(pair.triggerShape, pair.otherShape);
            TriggerPairTable::Entry entry;
            bool found = false;
            if (m_Listening.TakeAndMark(key, &entry))
                found = true;
            TriggerPairTable::Entry other;
            if (m_Other.TakeAndMark(key, &other))
            {
                entry = other;
                found = true;
            }
            if (!found)
                continue;
            record.trigger = entry.trigger;
            record.other = entry.other;
            record.triggerID = entry.triggerID;
            record.otherID = entry.otherID;
        }
        m_Triggers.push_back(record);
    }
}

void PhysicsContacts::OnContactReport(const physx::PxContactPairHeader& header, const physx::PxContactPair* pairs,
                                      uint32_t count)
{
    using namespace physicscontacts_detail;
    if ((header.flags & (physx::PxContactPairHeaderFlag::eREMOVED_ACTOR_0 |
                         physx::PxContactPairHeaderFlag::eREMOVED_ACTOR_1)) != 0)
        return;
    for (uint32_t i = 0; i < count; ++i)
    {
        const physx::PxContactPair& pair = pairs[i];
        // A removed shape's actor may be gone: nothing of the pair is read.
        if ((pair.flags & (physx::PxContactPairFlag::eREMOVED_SHAPE_0 | physx::PxContactPairFlag::eREMOVED_SHAPE_1)) != 0)
            continue;
        const Vector3f relative = ActorVelocity(header.actors[0]) - ActorVelocity(header.actors[1]);
        std::vector<physx::PxContactPairPoint>& points = m_PointScratch;
        CollisionRecord record;
        record.events = pair.events;
        for (int side = 0; side < 2; ++side)
        {
            const physx::PxRigidActor* actor = header.actors[side];
            record.body[side] = actor != nullptr && actor->getType() == physx::PxActorType::eRIGID_DYNAMIC
                                    ? static_cast<Rigidbody*>(actor->userData)
                                    : nullptr;
            record.collider[side] = pair.shapes[side] != nullptr ? static_cast<Collider*>(pair.shapes[side]->userData)
                                                                 : nullptr;
            record.bodyID[side] = IDOf(record.body[side]);
            record.colliderID[side] = IDOf(record.collider[side]);
        }
        if (pair.contactCount > 0)
        {
            points.resize(pair.contactCount);
            const uint32_t n = pair.extractContacts(points.data(), uint32_t(points.size()));
            record.points.reserve(n);
            for (uint32_t p = 0; p < n; ++p)
            {
                ContactPointRecord cp;
                cp.thisCollider = record.collider[0];
                cp.otherCollider = record.collider[1];
                cp.point = FromPx(points[p].position);
                cp.normal = FromPx(points[p].normal);
                cp.separation = points[p].separation;
                record.points.push_back(cp);
                record.impulse += FromPx(points[p].impulse);
            }
        }
        record.relativeVelocity = relative;
        m_Collisions.push_back(std::move(record));
    }
}

void PhysicsContacts::OnConstraintBreakReport(const physx::PxConstraintInfo* constraints, uint32_t count)
{
    // The joint module stores its component's instance id as the kit joint's reference.
    for (uint32_t i = 0; i < count; ++i)
    {
        const int32_t id = int32_t(reinterpret_cast<intptr_t>(constraints[i].externalReference));
        if (id != 0 && FindObjectInInstanceIDMap(id) != nullptr)
            m_BrokenJoints.push_back(id);
    }
}

// ---- dispatch ---------------------------------------------------------------------------------

void PhysicsContacts::DispatchPhysicsReports()
{
    // Destroying immediately is refused while the messages run.
    ObjectFlagsScope restrict(SetObjectRestrictionFlags(GetObjectRestrictionFlags() | 1u));
    SendTriggerMessages();
    SendTriggerStayMessages();
    SendCollisionMessages();
    SendJointBreakMessages();
}

void PhysicsContacts::SendTriggerMessages()
{
    using namespace physicscontacts_detail;
    std::vector<TriggerRecord> records;
    records.swap(m_Triggers);
    for (const TriggerRecord& r : records)
    {
        Collider* t = Live(r.trigger, r.triggerID);
        Collider* o = Live(r.other, r.otherID);
        if (t == nullptr || o == nullptr || t->GetShape() == nullptr || o->GetShape() == nullptr)
            continue;
        const TriggerPairTable::Key key(t->GetShape(), o->GetShape());
        if (r.status == physx::PxPairFlag::eNOTIFY_TOUCH_LOST)
        {
            m_Listening.TakeAndMark(key, nullptr);
            m_Other.TakeAndMark(key, nullptr);
            SendTriggerMessage(t, o, Messages::kOnTriggerExit);
        }
        else if (r.status == physx::PxPairFlag::eNOTIFY_TOUCH_FOUND)
        {
            const bool listens = Handles(t, Messages::kOnTriggerStay) || Handles(o, Messages::kOnTriggerStay) ||
                                 Handles(ReceiverOf(o), Messages::kOnTriggerStay) ||
                                 Handles(ReceiverOf(t), Messages::kOnTriggerStay);
            TriggerPairTable::Entry entry;
            entry.trigger = t;
            entry.other = o;
            entry.triggerID = r.triggerID;
            entry.otherID = r.otherID;
            (listens ? m_Listening : m_Other).Set(key, entry);
            SendTriggerMessage(t, o, Messages::kOnTriggerEnter);
        }
    }
}

void PhysicsContacts::SendTriggerStayMessages()
{
    using namespace physicscontacts_detail;
    // A message may add entries (a collider enabled from it); the walk takes the keys first.
    std::vector<TriggerPairTable::Key> keys;
    keys.reserve(m_Listening.Size());
    for (const auto& entry : m_Listening.Map())
        if (!entry.second.marked)
            keys.push_back(entry.first);
    for (const TriggerPairTable::Key& key : keys)
    {
        auto it = m_Listening.Map().find(key);
        if (it == m_Listening.Map().end() || it->second.marked)
            continue;
        TriggerPairTable::Entry entry = it->second;
        Collider* t = Live(entry.trigger, entry.triggerID);
        Collider* o = Live(entry.other, entry.otherID);
        if (t != nullptr && o != nullptr && t->GetShape() == key.first && o->GetShape() == key.second)
            SendTriggerMessage(t, o, Messages::kOnTriggerStay);
        else
            m_Listening.TakeAndMark(key, nullptr);
    }
}

void PhysicsContacts::SendCollisionMessages()
{
    using namespace physicscontacts_detail;
    std::vector<CollisionRecord> records;
    records.swap(m_Collisions);
    for (CollisionRecord& r : records)
    {
        const MessageIdentifier* messages[3] = {nullptr, nullptr, nullptr};
        int n = 0;
        if ((r.events & physx::PxPairFlag::eNOTIFY_TOUCH_FOUND) != 0)
            messages[n++] = &Messages::kOnCollisionEnter;
        if ((r.events & physx::PxPairFlag::eNOTIFY_TOUCH_LOST) != 0)
            messages[n++] = &Messages::kOnCollisionExit;
        if ((r.events & physx::PxPairFlag::eNOTIFY_TOUCH_PERSISTS) != 0)
            messages[n++] = &Messages::kOnCollisionStay;
        for (int m = 0; m < n; ++m)
            for (uint8_t side = 0; side < 2; ++side)
            {
                // Components may have gone during an earlier message (a deferred destroy keeps
                // them; an object unloaded by other means does not).
                for (int s = 0; s < 2; ++s)
                {
                    r.body[s] = Live(r.body[s], r.bodyID[s]);
                    r.collider[s] = Live(r.collider[s], r.colliderID[s]);
                }
                Component* receiver = r.body[side] != nullptr ? static_cast<Component*>(r.body[side]) : r.collider[side];
                if (receiver == nullptr)
                    continue;
                r.receiverSide = side;
                MessageData data;
                data.type = &TypeStorage::Collision;
                data.pointer = &r;
                Send(receiver, *messages[m], data);
            }
    }
}

void PhysicsContacts::SendJointBreakMessages()
{
    std::vector<int32_t> ids;
    ids.swap(m_BrokenJoints);
    auto jointObject = [](int32_t id) -> Component* {
        Object* o = FindObjectInInstanceIDMap(id);
        Component* c = o != nullptr && o->IsDerivedFrom(TypeOf<Component>()) ? static_cast<Component*>(o) : nullptr;
        return c != nullptr && c->GetGameObjectPtr() != nullptr ? c : nullptr;
    };
    std::vector<float> forces(ids.size(), 0.0f);
    for (size_t i = 0; i < ids.size(); ++i)
    {
        Component* joint = jointObject(ids[i]);
        if (joint != nullptr && joint->GetGameObject().IsActive() &&
            physicscontacts_detail::gJointHooks.getBreakForce != nullptr)
            forces[i] = physicscontacts_detail::gJointHooks.getBreakForce(ids[i]);
    }
    // The restriction stays as the dispatch set it while the message runs and is lifted for the
    // joint's own destruction.
    for (size_t i = 0; i < ids.size(); ++i)
    {
        Component* joint = jointObject(ids[i]);
        if (joint != nullptr && joint->GetGameObject().IsActive())
        {
            MessageData data;
            data.type = &TypeStorage::Float;
            data.floatValue = forces[i];
            joint->GetGameObject().SendMessage(Messages::kOnJointBreak, data);
        }
        joint = jointObject(ids[i]);
        if (joint != nullptr)
        {
            ObjectFlagsScope lifted(SetObjectRestrictionFlags(GetObjectRestrictionFlags() & ~1u));
            DestroyObjectImmediate(joint);
        }
    }
}

void PhysicsContacts::EraseMarkedTriggerPairs()
{
    m_Listening.EraseMarked();
    m_Other.EraseMarked();
}

void PhysicsContacts::ForgetColliderTriggerPairs(Collider& collider)
{
    m_Listening.MarkIf(&physicscontacts_detail::EntryHasCollider, &collider);
    m_Other.MarkIf(&physicscontacts_detail::EntryHasCollider, &collider);
}

void PhysicsContacts::ForgetBodyTriggerPairs(Rigidbody& body)
{
    m_Listening.MarkIf(&physicscontacts_detail::EntryHasBody, &body);
    m_Other.MarkIf(&physicscontacts_detail::EntryHasBody, &body);
}

void PhysicsContacts::ListenToColliderTriggerStay(Collider& collider)
{
    using namespace physicscontacts_detail;
    for (const auto& entry : m_Other.Map())
    {
        const TriggerPairTable::Entry& e = entry.second;
        Collider* t = Live(e.trigger, e.triggerID);
        Collider* o = Live(e.other, e.otherID);
        if (!e.marked && t != nullptr && o != nullptr && (t == &collider || o == &collider))
        {
            TriggerPairTable::Entry copy = e;
            m_Listening.Set(entry.first, copy);
        }
    }
}

void PhysicsContacts::ListenToBodyTriggerStay(Rigidbody& body)
{
    using namespace physicscontacts_detail;
    for (const auto& entry : m_Other.Map())
    {
        const TriggerPairTable::Entry& e = entry.second;
        Collider* t = Live(e.trigger, e.triggerID);
        Collider* o = Live(e.other, e.otherID);
        if (!e.marked && t != nullptr && o != nullptr && (t->GetRigidbody() == &body || o->GetRigidbody() == &body))
            m_Listening.Set(entry.first, e);
    }
}

void PhysicsContacts::Clear()
{
    m_Triggers.clear();
    m_Collisions.clear();
    m_BrokenJoints.clear();
    m_Listening.Clear();
    m_Other.Clear();
}

// ---- scripting collision ----------------------------------------------------------------------

CollisionSideView ViewCollisionForSide(const CollisionRecord& record, int side)
{
    using namespace physicscontacts_detail;
    const int other = 1 - side;
    CollisionSideView view;
    view.rigidbody = Live(record.body[other], record.bodyID[other]);
    view.collider = Live(record.collider[other], record.colliderID[other]);
    view.impulse = record.impulse;
    view.relativeVelocity = side == 0 ? -record.relativeVelocity : record.relativeVelocity;
    view.thisColliderID = Live(record.collider[side], record.colliderID[side]) != nullptr ? record.colliderID[side] : 0;
    view.otherColliderID = view.collider != nullptr ? record.colliderID[other] : 0;
    view.normalSign = side == 0 ? 1.0f : -1.0f;
    return view;
}

void* MakeScriptingCollision(const CollisionRecord& record)
{
    managed::Class* contactClass = managed::ClassOf<QuarnEngine::ContactPoint>();
    if (QuarnEngine::Collision::StaticClass() == nullptr || contactClass == nullptr)
        return nullptr;
    const CollisionSideView view = ViewCollisionForSide(record, record.receiverSide);
    ScriptingArrayPtr contacts =
        ScriptingArrayNew(contactClass, int(sizeof(QuarnEngine::ContactPoint)), uint64_t(record.points.size()));
    for (size_t i = 0; i < record.points.size(); ++i)
    {
        const ContactPointRecord& p = record.points[i];
        QuarnEngine::ContactPoint* out = static_cast<QuarnEngine::ContactPoint*>(
            ScriptingArrayElementAddress(contacts, int32_t(i), int(sizeof(QuarnEngine::ContactPoint))));
        const Vector3f normal = p.normal * view.normalSign;
        out->m_Point = QuarnEngine::Vector3{p.point.x, p.point.y, p.point.z};
        out->m_Normal = QuarnEngine::Vector3{normal.x, normal.y, normal.z};
        out->m_ThisColliderInstanceID = view.thisColliderID;
        out->m_OtherColliderInstanceID = view.otherColliderID;
        out->m_Separation = p.separation;
    }
    managed::Ref<QuarnEngine::Collision> collision = managed::New<QuarnEngine::Collision>();
    collision->m_Impulse = QuarnEngine::Vector3{view.impulse.x, view.impulse.y, view.impulse.z};
    collision->m_RelativeVelocity =
        QuarnEngine::Vector3{view.relativeVelocity.x, view.relativeVelocity.y, view.relativeVelocity.z};
    collision->m_Rigidbody = managed::Ref<QuarnEngine::Rigidbody>(dynamic_cast<QuarnEngine::Rigidbody*>(
        static_cast<managed::Object*>(view.rigidbody != nullptr ? GetScriptingWrapperForObject(view.rigidbody) : nullptr)));
    collision->m_Collider = managed::Ref<QuarnEngine::Collider>(dynamic_cast<QuarnEngine::Collider*>(
        static_cast<managed::Object*>(view.collider != nullptr ? GetScriptingWrapperForObject(view.collider) : nullptr)));
    collision->m_Contacts = managed::Ref<managed::Array>(contacts);
    return managed::KeepLocal(collision);
}

namespace physicscontacts_detail
{
bool ConvertPhysicsMessageData(const MessageData& data, ScriptingObjectPtr* out)
{
    if (data.type == &TypeStorage::ManagedObjectParameter && data.pointer != nullptr)
    {
        // "OnControllerColliderHit" carries the controller's hit record.
        *out = static_cast<ScriptingObjectPtr>(
            MakeScriptingControllerColliderHit(*static_cast<const ControllerHitRecord*>(data.pointer)));
        return true;
    }
    if (data.type != &TypeStorage::Collision || data.pointer == nullptr)
        return false;
    *out = static_cast<ScriptingObjectPtr>(MakeScriptingCollision(*static_cast<const CollisionRecord*>(data.pointer)));
    return true;
}
} // namespace physicscontacts_detail

void InstallPhysicsMessageConversion()
{
    ManagedBehaviourModuleHooks hooks = GetManagedBehaviourModuleHooks();
    hooks.convertPhysicsMessageData = &physicscontacts_detail::ConvertPhysicsMessageData;
    SetManagedBehaviourModuleHooks(hooks);
}
