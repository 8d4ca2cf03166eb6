// The world's contact filter, the contact listener's bookkeeping of contact pairs, the events
// derived from them after each step and their delivery as the six 2D contact messages.
#include "engine/physics2d/Contacts2D.h"

#include <box2d/b2_body.h>
#include <box2d/b2_collision.h>
#include <box2d/b2_contact.h>
#include <box2d/b2_fixture.h>
#include <box2d/b2_world_callbacks.h>
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/Messages.h"
#include "engine/physics2d/Collider2D.h"
#include "engine/physics2d/Effectors2D.h"
#include "engine/physics2d/Physics2DSettings.h"
#include "engine/physics2d/PhysicsManager2D.h"
#include "engine/physics2d/Rigidbody2D.h"

namespace
{
// The velocity of a body at a world point (zero without a body).
b2Vec2 PointVelocity2D(const b2Body* body, const b2Vec2& point)
{
    if (body == nullptr)
        return b2Vec2(0.0f, 0.0f);
    return body->GetLinearVelocityFromWorldPoint(point);
}

// A rigidbody counts as awake when its body is (or when it has none yet).
bool IsRigidbodyAwake2D(const Rigidbody2D* body)
{
    if (body == nullptr)
        return false;
    return body->GetBody() == nullptr || body->GetBody()->IsAwake();
}

// Whether the objects of a contact's colliders or bodies hear any collision message; contact
// points are only recorded for such contacts (nobody else ever reads them).
bool ContactHasCollisionListener2D(const b2Contact* contact)
{
    const Fixture2DRecord* a = RecordOfFixture(contact->GetFixtureA());
    const Fixture2DRecord* b = RecordOfFixture(contact->GetFixtureB());
    return (a != nullptr && a->hearsCollisions) || (b != nullptr && b->hearsCollisions);
}

ContactEntry2D* FindEntry2D(ContactPair2D& pair, b2Fixture* first, b2Fixture* second, int32_t firstChild,
                            int32_t secondChild)
{
    for (ContactEntry2D& entry : pair.entries)
        if (entry.firstFixture == first && entry.secondFixture == second && entry.firstChildIndex == firstChild &&
            entry.secondChildIndex == secondChild)
            return &entry;
    return nullptr;
}

bool Handles2D(const Component* receiver, const MessageIdentifier& message)
{
    if (receiver == nullptr || receiver->GetGameObjectPtr() == nullptr)
        return false;
    // Tracked messages are answered by the object's mask, the others by asking its components.
    if ((message.options & MessageOptionTrackedInMask) != 0 && message.messageID >= 0 && message.messageID < 32)
        return (receiver->GetGameObject().GetSupportedMessages() & (1u << message.messageID)) != 0;
    return receiver->GetGameObject().WillHandleMessage(message);
}

// Whether any receiver of a pair's coming event handles its message: an event nobody hears is
// not copied into the queue (delivering it would do nothing).
bool AnyReceiverHandles2D(const ContactPair2D& pair)
{
    const bool trigger = pair.trigger != 0;
    // Collision events: the colliders know whether their objects or bodies hear collisions.
    if (!trigger)
        return (pair.firstCollider != nullptr && pair.firstCollider->HearsCollisions()) ||
               (pair.secondCollider != nullptr && pair.secondCollider->HearsCollisions());
    const MessageIdentifier* messages[2] = {nullptr, nullptr};
    switch (pair.state)
    {
    case kContactPairEntered:
        messages[0] = trigger ? &Messages::kOnTriggerEnter2D : &Messages::kOnCollisionEnter2D;
        break;
    case kContactPairEnteredAndExiting:
        messages[0] = trigger ? &Messages::kOnTriggerEnter2D : &Messages::kOnCollisionEnter2D;
        messages[1] = trigger ? &Messages::kOnTriggerExit2D : &Messages::kOnCollisionExit2D;
        break;
    case kContactPairExiting:
        messages[0] = trigger ? &Messages::kOnTriggerExit2D : &Messages::kOnCollisionExit2D;
        break;
    default:
        messages[0] = trigger ? &Messages::kOnTriggerStay2D : &Messages::kOnCollisionStay2D;
        break;
    }
    const Component* receivers[4] = {pair.firstCollider, pair.firstRigidbody, pair.secondCollider,
                                      pair.secondRigidbody};
    for (const MessageIdentifier* message : messages)
        if (message != nullptr)
            for (const Component* receiver : receivers)
                if (Handles2D(receiver, *message))
                    return true;
    return false;
}

void SendTo2D(Component* receiver, const MessageIdentifier& message, MessageData& data)
{
    if (receiver != nullptr && receiver->GetGameObjectPtr() != nullptr)
        receiver->GetGameObject().SendMessage(message, data);
}
} // namespace

ColliderPairKey2D PhysicsManager2D::MakeKey(const Collider2D& a, const Collider2D& b)
{
    const int32_t ida = a.GetInstanceID();
    const int32_t idb = b.GetInstanceID();
    return ida < idb ? ColliderPairKey2D(ida, idb) : ColliderPairKey2D(idb, ida);
}

bool PhysicsManager2D::ShouldCollide(b2Fixture* fixtureA, b2Fixture* fixtureB)
{
    Collider2D* a = ColliderOfFixture(fixtureA);
    Collider2D* b = ColliderOfFixture(fixtureB);
    if (a == nullptr || b == nullptr || !a->GetEnabled() || !b->GetEnabled())
        return false;
    const b2Body* bodyA = fixtureA->GetBody();
    const b2Body* bodyB = fixtureB->GetBody();
    if (bodyA->GetType() != b2_dynamicBody && bodyB->GetType() != b2_dynamicBody)
    {
        bool pass = fixtureA->IsSensor() || fixtureB->IsSensor();
        const b2Body* bodies[2] = {bodyA, bodyB};
        for (const b2Body* body : bodies)
            if (body->GetType() == b2_kinematicBody)
                if (const Rigidbody2D* rb = RigidbodyOfBody(body))
                    pass = pass || rb->GetUseFullKinematicContacts();
        if (!pass)
            return false;
    }
    if (Effector2D::UsesColliderMask(a) || Effector2D::UsesColliderMask(b))
    {
        if (!Effector2D::MaskFilter(a, b))
            return false;
    }
    else if (Physics2DSettings* settings = GetPhysics2DSettingsPtr())
        if (a->GetGameObjectPtr() != nullptr && b->GetGameObjectPtr() != nullptr &&
            settings->GetIgnoreLayerCollision(int(a->GetGameObject().GetLayer()), int(b->GetGameObject().GetLayer())))
            return false;
    if (!m_RefilterDiscards.empty())
    {
        // A contact an effector discards is refused once, so the pair begins again.
        auto found = m_RefilterDiscards.find(MakeFixtureKey(fixtureA, fixtureB));
        if (found != m_RefilterDiscards.end())
        {
            m_RefilterDiscards.erase(found);
            return false;
        }
    }
    return !IsCollisionIgnored(a, b);
}

void PhysicsManager2D::BeginContact(b2Contact* contact)
{
    Effector2D::BeginContactHook(contact);
    Collider2D* a = ColliderOfFixture(contact->GetFixtureA());
    Collider2D* b = ColliderOfFixture(contact->GetFixtureB());
    if (a == nullptr || b == nullptr)
        return;
    const ColliderPairKey2D key = MakeKey(*a, *b);
    const bool trigger = contact->GetFixtureA()->IsSensor() || contact->GetFixtureB()->IsSensor();
    auto found = m_ContactPairs.find(key);
    if (found == m_ContactPairs.end())
    {
        ContactPair2D& pair = m_ContactPairs[key];
        pair.touchCount = 1;
        pair.enabled = contact->IsEnabled() ? 1 : 0;
        pair.state = kContactPairEntered;
        pair.trigger = trigger ? 1 : 0;
        const bool aFirst = a->GetInstanceID() == key.first;
        pair.firstCollider = aFirst ? a : b;
        pair.secondCollider = aFirst ? b : a;
        pair.firstRigidbody = RigidbodyOfBody((aFirst ? contact->GetFixtureA() : contact->GetFixtureB())->GetBody());
        pair.secondRigidbody = RigidbodyOfBody((aFirst ? contact->GetFixtureB() : contact->GetFixtureA())->GetBody());
        return;
    }
    ContactPair2D& pair = found->second;
    if (pair.preserved != 0 && pair.trigger != (trigger ? 1 : 0))
    {
        // The rebuild changed the pair's kind: the old kind says exit, the new one enters.
        ContactPair2D exit = pair;
        exit.state = kContactPairExiting;
        exit.touchCount = 0;
        exit.preserved = 0;
        exit.entries.clear();
        m_KindChangeExits.push_back(exit);
        pair.entries.clear();
        pair.touchCount = 0;
        pair.preserved = 0;
        pair.state = kContactPairEntered;
    }
    pair.trigger = trigger ? 1 : 0;
    pair.touchCount += 1;
    // A pair kept across a fixture rebuild may now sit on other bodies (a rigidbody took the
    // colliders over): messages go to the bodies the fixtures have now.
    const bool aFirst = a->GetInstanceID() == key.first;
    pair.firstRigidbody = RigidbodyOfBody((aFirst ? contact->GetFixtureA() : contact->GetFixtureB())->GetBody());
    pair.secondRigidbody = RigidbodyOfBody((aFirst ? contact->GetFixtureB() : contact->GetFixtureA())->GetBody());
    if (pair.preserved != 0)
    {
        contact->SetEnabled(pair.enabled != 0);
        SetContactKeptDisabled(contact, pair.enabled == 0);
        return;
    }
    pair.enabled = contact->IsEnabled() ? 1 : 0;
    if (pair.state == kContactPairExiting)
        pair.state = kContactPairStaying;
    else if (pair.state == kContactPairEnteredAndExiting)
        pair.state = kContactPairEntered;
}

void PhysicsManager2D::PreSolve(b2Contact* contact, const b2Manifold*)
{
    if (IsContactKeptDisabled(contact))
        contact->SetEnabled(false);
    else
        Effector2D::PreSolveHook(contact);
    if (!ContactHasCollisionListener2D(contact))
        return;
    b2Fixture* fixtureA = contact->GetFixtureA();
    b2Fixture* fixtureB = contact->GetFixtureB();
    Collider2D* a = ColliderOfFixture(fixtureA);
    Collider2D* b = ColliderOfFixture(fixtureB);
    if (a == nullptr || b == nullptr)
        return;
    auto found = m_ContactPairs.find(MakeKey(*a, *b));
    if (found == m_ContactPairs.end())
        return;
    ContactPair2D& pair = found->second;
    const bool aFirst = pair.firstCollider == a;
    b2Fixture* first = aFirst ? fixtureA : fixtureB;
    b2Fixture* second = aFirst ? fixtureB : fixtureA;
    const int32_t firstChild = aFirst ? contact->GetChildIndexA() : contact->GetChildIndexB();
    const int32_t secondChild = aFirst ? contact->GetChildIndexB() : contact->GetChildIndexA();
    ContactEntry2D* entry = FindEntry2D(pair, first, second, firstChild, secondChild);
    if (entry == nullptr)
    {
        pair.entries.push_back(ContactEntry2D());
        entry = &pair.entries.back();
        entry->firstFixture = first;
        entry->secondFixture = second;
        entry->firstChildIndex = firstChild;
        entry->secondChildIndex = secondChild;
    }
    pair.enabled = contact->IsEnabled() ? 1 : 0;
    entry->enabled = pair.enabled;
    b2WorldManifold world;
    contact->GetWorldManifold(&world);
    const b2Vec2 normal = aFirst ? -world.normal : world.normal;
    entry->normal = Vector2f(normal.x, normal.y);
    const int count = contact->GetManifold()->pointCount;
    entry->pointCount = count;
    const b2Body* firstBody = first->GetBody();
    const b2Body* secondBody = second->GetBody();
    for (int i = 0; i < count && i < 2; ++i)
    {
        entry->points[i] = Vector2f(world.points[i].x, world.points[i].y);
        entry->separations[i] = world.separations[i];
        const b2Vec2 relative = PointVelocity2D(secondBody, world.points[i]) - PointVelocity2D(firstBody, world.points[i]);
        entry->relativeVelocities[i] = Vector2f(relative.x, relative.y);
    }
}

void PhysicsManager2D::PostSolve(b2Contact* contact, const b2ContactImpulse* impulse)
{
    if (impulse == nullptr || !ContactHasCollisionListener2D(contact))
        return;
    Collider2D* a = ColliderOfFixture(contact->GetFixtureA());
    Collider2D* b = ColliderOfFixture(contact->GetFixtureB());
    if (a == nullptr || b == nullptr)
        return;
    auto found = m_ContactPairs.find(MakeKey(*a, *b));
    if (found == m_ContactPairs.end())
        return;
    ContactPair2D& pair = found->second;
    const bool aFirst = pair.firstCollider == a;
    ContactEntry2D* entry = FindEntry2D(pair, aFirst ? contact->GetFixtureA() : contact->GetFixtureB(),
                                        aFirst ? contact->GetFixtureB() : contact->GetFixtureA(),
                                        aFirst ? contact->GetChildIndexA() : contact->GetChildIndexB(),
                                        aFirst ? contact->GetChildIndexB() : contact->GetChildIndexA());
    if (entry == nullptr)
        return;
    for (int i = 0; i < impulse->count && i < 2; ++i)
    {
        entry->normalImpulses[i] = impulse->normalImpulses[i];
        entry->tangentImpulses[i] = impulse->tangentImpulses[i];
    }
}

void PhysicsManager2D::EndContact(b2Contact* contact)
{
    Effector2D::EndContactHook(contact);
    SetContactKeptDisabled(contact, false);
    contact->SetEnabled(true);
    Collider2D* a = ColliderOfFixture(contact->GetFixtureA());
    Collider2D* b = ColliderOfFixture(contact->GetFixtureB());
    if (a == nullptr || b == nullptr)
        return;
    auto found = m_ContactPairs.find(MakeKey(*a, *b));
    if (found == m_ContactPairs.end())
        return;
    ContactPair2D& pair = found->second;
    pair.touchCount -= 1;
    if (pair.trigger == 0)
    {
        const bool aFirst = pair.firstCollider == a;
        b2Fixture* first = aFirst ? contact->GetFixtureA() : contact->GetFixtureB();
        b2Fixture* second = aFirst ? contact->GetFixtureB() : contact->GetFixtureA();
        const int32_t firstChild = aFirst ? contact->GetChildIndexA() : contact->GetChildIndexB();
        const int32_t secondChild = aFirst ? contact->GetChildIndexB() : contact->GetChildIndexA();
        if (ContactEntry2D* entry = FindEntry2D(pair, first, second, firstChild, secondChild))
        {
            if (pair.state == kContactPairEntered || pair.state == kContactPairEnteredAndExiting)
                entry->removed = 1;
            else
            {
                *entry = pair.entries.back();
                pair.entries.pop_back();
            }
        }
    }
    if (pair.touchCount <= 0 && pair.preserved == 0)
    {
        if (pair.state == kContactPairStaying)
            pair.state = kContactPairExiting;
        else if (pair.state == kContactPairEntered)
            pair.state = kContactPairEnteredAndExiting;
    }
}

void PhysicsManager2D::ProcessContacts(Collider2D* collider, bool sendMessages)
{
    dynamic_array<ContactPair2D> queue(kMemTempAlloc);
    // The kept exits are compacted in one pass (thousands may change kind in one step).
    size_t kept = 0;
    for (size_t i = 0; i < m_KindChangeExits.size(); ++i)
    {
        ContactPair2D& exit = m_KindChangeExits[i];
        if (collider != nullptr && exit.firstCollider != collider && exit.secondCollider != collider)
        {
            if (kept != i)
                m_KindChangeExits[kept] = std::move(exit);
            ++kept;
            continue;
        }
        if (sendMessages && AnyReceiverHandles2D(exit))
            queue.push_back(std::move(exit));
    }
    m_KindChangeExits.resize_uninitialized(kept);
    for (auto it = m_ContactPairs.begin(); it != m_ContactPairs.end();)
    {
        ContactPair2D& pair = it->second;
        if (collider != nullptr && pair.firstCollider != collider && pair.secondCollider != collider)
        {
            ++it;
            continue;
        }
        if (pair.preserved != 0)
        {
            pair.preserved = 0;
            if (pair.touchCount == 0)
                pair.state = kContactPairExiting;
        }
        bool queued = false;
        if (sendMessages)
        {
            const bool sleeping = pair.state == kContactPairStaying && !IsRigidbodyAwake2D(pair.firstRigidbody) &&
                                  !IsRigidbodyAwake2D(pair.secondRigidbody);
            if (AnyReceiverHandles2D(pair) && !sleeping)
            {
                queue.push_back(pair);
                queued = true;
            }
        }
        if (int32_t(pair.entries.size()) != pair.touchCount)
        {
            for (size_t i = 0; i < pair.entries.size();)
            {
                if (pair.entries[i].removed != 0)
                {
                    pair.entries[i] = pair.entries.back();
                    pair.entries.pop_back();
                }
                else
                    ++i;
            }
        }
        if (pair.state == kContactPairEnteredAndExiting)
        {
            if (queued)
            {
                queue.back().state = kContactPairEntered;
                ContactPair2D exit = queue.back();
                exit.state = kContactPairExiting;
                exit.touchCount = 0;
                exit.entries.clear();
                queue.push_back(exit);
            }
            it = m_ContactPairs.erase(it);
            continue;
        }
        if (pair.state == kContactPairExiting)
        {
            it = m_ContactPairs.erase(it);
            continue;
        }
        if (pair.state == kContactPairEntered)
            pair.state = kContactPairStaying;
        ++it;
    }
    if (sendMessages)
        SendContactMessages(queue);
}

void PhysicsManager2D::SendContactMessages(dynamic_array<ContactPair2D>& queue)
{
    if (queue.empty())
        return;
    if (m_SendingMessages)
    {
        // A pair ended from inside a message still says exit, after the messages running.
        for (ContactPair2D& event : queue)
            m_NestedContactMessages.push_back(event);
        return;
    }
    m_SendingMessages = true;
    ObjectFlagsScope restrict(SetObjectRestrictionFlags(GetObjectRestrictionFlags() | kDisableImmediateDestruction));
    Physics2DSettings* settings = GetPhysics2DSettingsPtr();
    const bool changeStops = settings != nullptr && settings->m_ChangeStopsCallbacks;
    for (ContactPair2D& event : queue)
        SendContactEvent(event, changeStops);
    while (!m_NestedContactMessages.empty())
    {
        dynamic_array<ContactPair2D> nested(kMemTempAlloc);
        nested.swap(m_NestedContactMessages);
        for (ContactPair2D& event : nested)
            SendContactEvent(event, changeStops);
    }
    m_SendingMessages = false;
}

void PhysicsManager2D::SendContactEvent(ContactPair2D& event, bool changeStops)
{
    if (event.state == kContactPairCleared)
        return;
    Collider2D* first = event.firstCollider;
    Collider2D* second = event.secondCollider;
    Rigidbody2D* firstBody = event.firstRigidbody;
    Rigidbody2D* secondBody = event.secondRigidbody;
    const bool firstExtra = firstBody != nullptr && first != nullptr && firstBody->GetGameObjectPtr() != first->GetGameObjectPtr();
    const bool secondExtra =
        secondBody != nullptr && second != nullptr && secondBody->GetGameObjectPtr() != second->GetGameObjectPtr();
    const MessageIdentifier* message;
    if (event.trigger != 0)
        message = event.state == kContactPairEntered
                      ? &Messages::kOnTriggerEnter2D
                      : (event.state == kContactPairExiting ? &Messages::kOnTriggerExit2D : &Messages::kOnTriggerStay2D);
    else
        message = event.state == kContactPairEntered
                      ? &Messages::kOnCollisionEnter2D
                      : (event.state == kContactPairExiting ? &Messages::kOnCollisionExit2D
                                                            : &Messages::kOnCollisionStay2D);
    MessageData data;
    data.type = message->parameterType;
    // Deliveries to the first side.
    if (event.trigger != 0)
        data.pointer = second;
    else
    {
        event.receivingCollider = first;
        data.pointer = &event;
    }
    SendTo2D(first, *message, data);
    if (firstExtra)
        SendTo2D(firstBody, *message, data);
    if (changeStops && event.state == kContactPairCleared)
        return;
    // Deliveries to the second side.
    if (event.trigger != 0)
        data.pointer = first;
    else
    {
        event.receivingCollider = second;
        data.pointer = &event;
    }
    SendTo2D(second, *message, data);
    if (changeStops && event.state == kContactPairCleared)
        return;
    if (secondExtra)
        SendTo2D(secondBody, *message, data);
}

void PhysicsManager2D::ForgetColliderContacts(Collider2D& collider)
{
    size_t kept = 0;
    for (size_t i = 0; i < m_KindChangeExits.size(); ++i)
        if (m_KindChangeExits[i].firstCollider != &collider && m_KindChangeExits[i].secondCollider != &collider)
        {
            if (kept != i)
                m_KindChangeExits[kept] = std::move(m_KindChangeExits[i]);
            ++kept;
        }
    m_KindChangeExits.resize_uninitialized(kept);
    for (auto it = m_ContactPairs.begin(); it != m_ContactPairs.end();)
    {
        if (it->second.firstCollider == &collider || it->second.secondCollider == &collider)
            it = m_ContactPairs.erase(it);
        else
            ++it;
    }
}

void PhysicsManager2D::PreserveColliderContacts(Collider2D& collider)
{
    for (auto& item : m_ContactPairs)
        if (item.second.firstCollider == &collider || item.second.secondCollider == &collider)
        {
            item.second.preserved = 1;
            item.second.state = kContactPairStaying;
        }
}

bool PhysicsManager2D::IsCollisionIgnored(const Collider2D* a, const Collider2D* b) const
{
    if (a == nullptr || b == nullptr || a == b)
        return false;
    return m_IgnoredPairs.count(MakeKey(*a, *b)) != 0;
}

void PhysicsManager2D::IgnoreCollision(const Collider2D& a, const Collider2D& b, bool ignore)
{
    if (&a == &b)
        return;
    if (ignore)
        m_IgnoredPairs.insert(MakeKey(a, b));
    else
        m_IgnoredPairs.erase(MakeKey(a, b));
}

void PhysicsManager2D::RemoveIgnoredCollisions(const Collider2D& collider)
{
    const int32_t id = collider.GetInstanceID();
    for (auto it = m_IgnoredPairs.begin(); it != m_IgnoredPairs.end();)
    {
        if (it->first == id || it->second == id)
            it = m_IgnoredPairs.erase(it);
        else
            ++it;
    }
}

void PhysicsManager2D::SetContactKeptDisabled(b2Contact* contact, bool keep)
{
    if (keep)
        m_KeptDisabledContacts.insert(contact);
    else
        m_KeptDisabledContacts.erase(contact);
}

PhysicsManager2D::FixturePairKey2D PhysicsManager2D::MakeFixtureKey(const b2Fixture* a, const b2Fixture* b)
{
    return std::less<const b2Fixture*>()(a, b) ? FixturePairKey2D(a, b) : FixturePairKey2D(b, a);
}

void PhysicsManager2D::DiscardContactOnRefilter(b2Contact* contact)
{
    if (contact != nullptr)
        m_RefilterDiscards.insert(MakeFixtureKey(contact->GetFixtureA(), contact->GetFixtureB()));
}

bool PhysicsManager2D::IsContactKeptDisabled(b2Contact* contact) const
{
    return !m_KeptDisabledContacts.empty() && m_KeptDisabledContacts.count(contact) != 0;
}

const ContactPair2D* PhysicsManager2D::FindContactPair(const Collider2D& a, const Collider2D& b) const
{
    auto found = m_ContactPairs.find(MakeKey(a, b));
    return found != m_ContactPairs.end() ? &found->second : nullptr;
}

void BuildCollision2D(const ContactPair2D& event, Collision2DRecord& out)
{
    const bool fromSecond = event.receivingCollider != nullptr && event.receivingCollider == event.secondCollider;
    const Collider2D* receiver = fromSecond ? event.secondCollider : event.firstCollider;
    const Collider2D* other = fromSecond ? event.firstCollider : event.secondCollider;
    const Rigidbody2D* receiverBody = fromSecond ? event.secondRigidbody : event.firstRigidbody;
    const Rigidbody2D* otherBody = fromSecond ? event.firstRigidbody : event.secondRigidbody;
    out.colliderID = receiver != nullptr ? receiver->GetInstanceID() : 0;
    out.otherColliderID = other != nullptr ? other->GetInstanceID() : 0;
    out.rigidbodyID = receiverBody != nullptr ? receiverBody->GetInstanceID() : 0;
    out.otherRigidbodyID = otherBody != nullptr ? otherBody->GetInstanceID() : 0;
    out.enabled = event.enabled != 0 ? 1 : 0;
    out.contacts.clear();
    const float sign = fromSecond ? -1.0f : 1.0f;
    for (const ContactEntry2D& entry : event.entries)
        for (int i = 0; i < entry.pointCount && i < 2; ++i)
        {
            ContactPoint2D point;
            point.point = entry.points[i];
            point.normal = Vector2f(entry.normal.x * sign, entry.normal.y * sign);
            point.relativeVelocity =
                Vector2f(entry.relativeVelocities[i].x * sign, entry.relativeVelocities[i].y * sign);
            point.separation = entry.separations[i];
            point.normalImpulse = entry.normalImpulses[i];
            point.tangentImpulse = entry.tangentImpulses[i];
            point.otherColliderID = out.otherColliderID;
            point.colliderID = out.colliderID;
            point.otherRigidbodyID = out.otherRigidbodyID;
            point.rigidbodyID = out.rigidbodyID;
            point.enabled = out.enabled;
            out.contacts.push_back(point);
        }
    // The other body's velocity relative to the receiver's at the first point.
    if (!event.entries.empty() && event.entries[0].pointCount > 0)
        out.relativeVelocity = Vector2f(event.entries[0].relativeVelocities[0].x * sign,
                                        event.entries[0].relativeVelocities[0].y * sign);
    else
        out.relativeVelocity = Vector2f(0.0f, 0.0f);
}
