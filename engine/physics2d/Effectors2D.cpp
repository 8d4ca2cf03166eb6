#include "engine/physics2d/Effectors2D.h"

#include <algorithm>
#include <cmath>
#include <type_traits>
#include <box2d/b2_body.h>
#include <box2d/b2_circle_shape.h>
#include <box2d/b2_collision.h>
#include <box2d/b2_contact.h>
#include <box2d/b2_fixture.h>
#include <box2d/b2_polygon_shape.h>
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/TypeRegistry.h"
#include "engine/object/serialize/TransferFunctions.h"
#include "engine/object/transform/Transform.h"
#include "engine/physics2d/Collider2D.h"
#include "engine/physics2d/Physics2DSettings.h"
#include "engine/physics2d/Physics2DTransferFields.h"
#include "engine/physics2d/Rigidbody2D.h"
#include "engine/physics2d/box2d/CapsuleShape2D.h"

namespace
{
// A layer mask as stored: "BitField" version 2 holding "m_Bits".
struct EffectorMaskField
{
    uint32_t* bits;
    static const char* GetTypeString() { return "BitField"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.SetVersion(2);
        transfer.Transfer(*bits, "m_Bits");
    }
};

float ClampEffectorValue(float v, float lo, float hi)
{
    if (!(v == v))
        return lo < 0.0f && hi > 0.0f ? 0.0f : lo;
    return v < lo ? lo : (v > hi ? hi : v);
}

Effector2D* EffectorOfCollider(const Collider2D* collider)
{
    return collider != nullptr ? static_cast<Effector2D*>(collider->GetAttachedEffector()) : nullptr;
}

// Wakes a body, or puts a static one to sleep (the engine wake rule).
void WakeBodyByRule(b2Body* body)
{
    if (body != nullptr)
        body->SetAwake(body->GetType() != b2_staticBody);
}

EffectorContact2D MakeEffectorRecord(b2Contact* contact, bool effectorIsA)
{
    EffectorContact2D r;
    b2Fixture* mine = effectorIsA ? contact->GetFixtureA() : contact->GetFixtureB();
    b2Fixture* other = effectorIsA ? contact->GetFixtureB() : contact->GetFixtureA();
    r.effectorCollider = ColliderOfFixture(mine);
    r.otherCollider = ColliderOfFixture(other);
    r.effectorFixture = mine;
    r.otherFixture = other;
    r.effectorChildIndex = effectorIsA ? contact->GetChildIndexA() : contact->GetChildIndexB();
    r.otherChildIndex = effectorIsA ? contact->GetChildIndexB() : contact->GetChildIndexA();
    // The body of each side is that of its collider's first fixture.
    r.effectorBody = r.effectorCollider != nullptr && !r.effectorCollider->GetFixtures().empty()
                         ? r.effectorCollider->GetFixtures()[0]->GetBody()
                         : mine->GetBody();
    r.otherBody = r.otherCollider != nullptr && !r.otherCollider->GetFixtures().empty()
                      ? r.otherCollider->GetFixtures()[0]->GetBody()
                      : other->GetBody();
    r.contact = contact;
    r.effectorIsA = effectorIsA;
    return r;
}

// The world box of one fixture child (capsules by their own bounds).
b2AABB FixtureBox2D(const b2Fixture* fixture, int32_t child, const b2Transform& xf)
{
    b2AABB box;
    const Fixture2DRecord* record = RecordOfFixture(fixture);
    if (record != nullptr && record->capsule)
        capsule2d::ComputeAABB(*static_cast<const b2PolygonShape*>(fixture->GetShape()), &box, xf);
    else
        fixture->GetShape()->ComputeAABB(&box, xf, child);
    return box;
}

} // namespace

// ---- EffectorRandom -------------------------------------------------------------------------

EffectorRandom::EffectorRandom()
{
    x = 0u;
    y = 1812433253u * x + 1u;
    z = 1812433253u * y + 1u;
    w = 1812433253u * z + 1u;
}

float EffectorRandom::Draw()
{
    const uint32_t t = x ^ (x << 11);
    x = y;
    y = z;
    z = w;
    w = w ^ (w >> 19) ^ t ^ (t >> 8);
    return float(w & 0x7FFFFFu) * 1.192093e-07f;
}

// ---- Effector2D -----------------------------------------------------------------------------

Effector2D::Effector2D(MemLabelId label)
    : Behaviour(label), m_UseColliderMask(true), m_ColliderMask(0xFFFFFFFFu), m_Contacts(kMemPhysics2D)
{
}

Effector2D::~Effector2D()
{
    effectorNode.RemoveFromList();
}

const Type* Effector2D::GetTypeRecord() const
{
    return &TypeStorage::Effector2D;
}
const Type* Effector2D::GetTypeStatic()
{
    return &TypeStorage::Effector2D;
}

void Effector2D::InitializeClass() {}

void Effector2D::CleanupBeforeDestroy()
{
    effectorNode.RemoveFromList();
    Behaviour::CleanupBeforeDestroy();
}

void Effector2D::PostLoad(int mode)
{
    Behaviour::PostLoad(mode);
    if (mode == 0 || (mode & (4 | 16)) != 0)
        Refresh();
}

void Effector2D::CheckConsistency()
{
    Behaviour::CheckConsistency();
}

void Effector2D::Reset()
{
    Behaviour::Reset();
    m_UseColliderMask = true;
    m_ColliderMask = 0xFFFFFFFFu;
}

template <class TransferFunction>
void Effector2D::TransferEffectorFields(TransferFunction& transfer)
{
    Behaviour::Transfer(transfer);
    if constexpr (!std::is_same_v<TransferFunction, PPtrRemapTransfer>)
    {
        transfer.Transfer(m_UseColliderMask, "m_UseColliderMask");
        transfer.Align();
        EffectorMaskField mask{&m_ColliderMask};
        transfer.Transfer(mask, "m_ColliderMask", 0x400001u);
    }
}

void Effector2D::AddToManager()
{
    if (WantsContacts())
        if (PhysicsManager2D* manager = GetPhysicsManager2DPtr())
            manager->AddEffector(*this);
}

void Effector2D::RemoveFromManager()
{
    if (WantsContacts())
        if (PhysicsManager2D* manager = GetPhysicsManager2DPtr())
            manager->RemoveEffector(*this);
}

void Effector2D::Refresh()
{
    if (!GetEnabled() || GetGameObjectPtr() == nullptr)
        return;
    dynamic_array<Collider2D*> colliders(kMemTempAlloc);
    GameObject& go = GetGameObject();
    for (int i = 0; i < go.GetComponentCount(); ++i)
    {
        Component* c = go.GetComponentPtrAtIndex(i);
        if (c == nullptr || !c->IsDerivedFrom(&TypeStorage::Collider2D))
            continue;
        Collider2D* collider = static_cast<Collider2D*>(c);
        if (collider->GetUsedByEffector() && collider->GetEnabled() && !collider->GetFixtures().empty())
            colliders.push_back(collider);
    }
    if (colliders.empty())
        return;
    for (Collider2D* collider : colliders)
        collider->RefreshFiltering();
    for (const EffectorContact2D& record : m_Contacts)
        WakeBodyByRule(record.otherBody);
}

bool Effector2D::ColliderAccepts(const Collider2D* collider, const Collider2D* other)
{
    if (!collider->GetUsedByEffector())
        return true;
    const Effector2D* effector = EffectorOfCollider(collider);
    if (effector == nullptr)
        return false;
    if (!effector->m_UseColliderMask)
        return true;
    const uint32_t layer = other->GetGameObjectPtr() != nullptr ? other->GetGameObject().GetLayer() & 31u : 0u;
    return (effector->m_ColliderMask & (1u << layer)) != 0;
}

bool Effector2D::MaskFilter(const Collider2D* a, const Collider2D* b)
{
    return a->GetEnabled() && b->GetEnabled() && ColliderAccepts(a, b) && ColliderAccepts(b, a);
}

bool Effector2D::UsesColliderMask(const Collider2D* collider)
{
    if (!collider->GetUsedByEffector())
        return false;
    const Effector2D* effector = EffectorOfCollider(collider);
    return effector != nullptr && effector->m_UseColliderMask;
}

void Effector2D::BeginContactHook(b2Contact* contact)
{
    for (int side = 0; side < 2; ++side)
    {
        Collider2D* collider = ColliderOfFixture(side == 0 ? contact->GetFixtureA() : contact->GetFixtureB());
        if (collider == nullptr || !collider->GetUsedByEffector())
            continue;
        Effector2D* effector = EffectorOfCollider(collider);
        if (effector == nullptr)
            continue;
        EffectorContact2D record = MakeEffectorRecord(contact, side == 0);
        if (effector->WantsContacts())
            effector->m_Contacts.push_back(record);
        if (effector->GetEnabled())
            effector->OnContactBegin(record);
    }
}

void Effector2D::PreSolveHook(b2Contact* contact)
{
    for (int side = 0; side < 2; ++side)
    {
        Collider2D* collider = ColliderOfFixture(side == 0 ? contact->GetFixtureA() : contact->GetFixtureB());
        if (collider == nullptr || !collider->GetUsedByEffector())
            continue;
        Effector2D* effector = EffectorOfCollider(collider);
        if (effector == nullptr || !effector->GetEnabled())
            continue;
        EffectorContact2D record = MakeEffectorRecord(contact, side == 0);
        effector->OnPreSolve(record);
    }
}

void Effector2D::EndContactHook(b2Contact* contact)
{
    for (int side = 0; side < 2; ++side)
    {
        Collider2D* collider = ColliderOfFixture(side == 0 ? contact->GetFixtureA() : contact->GetFixtureB());
        Effector2D* effector = EffectorOfCollider(collider);
        if (effector == nullptr)
            continue;
        dynamic_array<EffectorContact2D>& records = effector->m_Contacts;
        for (size_t i = 0; i < records.size(); ++i)
        {
            if (records[i].contact != contact)
                continue;
            records[i] = records.back();
            records.pop_back();
            break;
        }
    }
}

void Effector2D::SortContactsByBody()
{
    std::sort(m_Contacts.begin(), m_Contacts.end(), [](const EffectorContact2D& a, const EffectorContact2D& b) {
        if (a.otherBody != b.otherBody)
            return std::less<const void*>()(a.otherBody, b.otherBody);
        return std::less<const void*>()(a.otherFixture, b.otherFixture);
    });
}

size_t Effector2D::RunEnd(size_t begin) const
{
    size_t end = begin + 1;
    while (end < m_Contacts.size() && m_Contacts[end].otherBody == m_Contacts[begin].otherBody)
        ++end;
    return end;
}

void Effector2D::ApplyDrag(b2Body* body, float drag, float angularDrag, float dt)
{
    if (drag > 0.0f)
        body->SetLinearVelocity((1.0f / (drag * dt + 1.0f)) * body->GetLinearVelocity());
    if (angularDrag > 0.0f && !body->IsFixedRotation())
        body->SetAngularVelocity(body->GetAngularVelocity() * (1.0f / (angularDrag * dt + 1.0f)));
}

#define QUARN_EFFECTOR2D_TRANSFERS(CLASS)                                                                              \
    void CLASS::Transfer(BinaryWriteTransfer& transfer) { TransferFields(transfer); }                                  \
    void CLASS::Transfer(BinaryReadTransfer& transfer) { TransferFields(transfer); }                                   \
    void CLASS::Transfer(PPtrRemapTransfer& transfer) { TransferFields(transfer); }                                    \
    void CLASS::Transfer(TypeTreeBuildTransfer& transfer) { TransferFields(transfer); }                                \
    void CLASS::Transfer(SwappedBinaryReadTransfer& transfer) { TransferFields(transfer); }                            \
    void CLASS::Transfer(TypeTreeReadTransfer& transfer) { TransferFields(transfer); }                                 \
    const Type* CLASS::GetTypeRecord() const { return &TypeStorage::CLASS; }                                           \
    const Type* CLASS::GetTypeStatic() { return &TypeStorage::CLASS; }

// ---- AreaEffector2D -------------------------------------------------------------------------

AreaEffector2D::AreaEffector2D(MemLabelId label)
    : Effector2D(label), m_UseGlobalAngle(false), m_ForceAngle(0.0f), m_ForceMagnitude(10.0f), m_ForceVariation(0.0f),
      m_ForceTarget(0), m_Drag(0.0f), m_AngularDrag(0.0f)
{
}

QUARN_EFFECTOR2D_TRANSFERS(AreaEffector2D)

void AreaEffector2D::InitializeClass()
{
    if (!GetFieldRenames().Contains("AreaEffector2D", "m_ForceDirection", "m_ForceAngle"))
        RegisterFieldRename("AreaEffector2D", "m_ForceDirection", "m_ForceAngle");
}

void AreaEffector2D::Reset()
{
    Effector2D::Reset();
    m_UseGlobalAngle = false;
    m_ForceAngle = 0.0f;
    m_ForceMagnitude = 10.0f;
    m_ForceVariation = 0.0f;
    m_ForceTarget = 0;
    m_Drag = 0.0f;
    m_AngularDrag = 0.0f;
}

void AreaEffector2D::CheckConsistency()
{
    Effector2D::CheckConsistency();
    m_ForceAngle = ClampEffectorValue(m_ForceAngle, -359.9999f, 359.9999f);
    m_ForceMagnitude = ClampEffectorValue(m_ForceMagnitude, -1000000.0f, 1000000.0f);
    m_ForceVariation = ClampEffectorValue(m_ForceVariation, -1000000.0f, 1000000.0f);
    if (m_ForceTarget >= 2)
        m_ForceTarget = 0;
    m_Drag = ClampEffectorValue(m_Drag, 0.0f, 1000000.0f);
    m_AngularDrag = ClampEffectorValue(m_AngularDrag, 0.0f, 1000000.0f);
}

template <class TransferFunction>
void AreaEffector2D::TransferFields(TransferFunction& transfer)
{
    transfer.SetVersion(2);
    TransferEffectorFields(transfer);
    if constexpr (!std::is_same_v<TransferFunction, PPtrRemapTransfer>)
    {
        transfer.Transfer(m_UseGlobalAngle, "m_UseGlobalAngle");
        transfer.Align();
        transfer.Transfer(m_ForceAngle, "m_ForceAngle");
        transfer.Transfer(m_ForceMagnitude, "m_ForceMagnitude");
        transfer.Transfer(m_ForceVariation, "m_ForceVariation");
        transfer.Transfer(m_ForceTarget, "m_ForceTarget");
        transfer.Transfer(m_Drag, "m_Drag");
        transfer.Transfer(m_AngularDrag, "m_AngularDrag");
        // Older data had no object-relative angle.
        if (transfer.IsReading() && transfer.IsVersionAtMost(1))
            m_UseGlobalAngle = true;
    }
}

void AreaEffector2D::Step(float dt)
{
    const float magnitude = m_ForceMagnitude + m_ForceVariation * m_Random.Draw();
    float angle = m_ForceAngle * 0.017453292f;
    if (!m_UseGlobalAngle && GetGameObjectPtr() != nullptr)
        angle += TwistAngleZ(GetGameObject().GetTransform().GetRotation());
    const b2Vec2 force(magnitude * std::cos(angle), magnitude * std::sin(angle));
    SortContactsByBody();
    for (size_t begin = 0; begin < m_Contacts.size();)
    {
        const size_t end = RunEnd(begin);
        b2Body* body = m_Contacts[begin].otherBody;
        if (body != nullptr && body->GetType() == b2_dynamicBody)
        {
            b2Vec2 point = body->GetWorldCenter();
            if (m_ForceTarget == 1)
            {
                b2AABB box = FixtureBox2D(m_Contacts[begin].otherFixture, m_Contacts[begin].otherChildIndex,
                                          body->GetTransform());
                for (size_t i = begin + 1; i < end; ++i)
                    box.Combine(FixtureBox2D(m_Contacts[i].otherFixture, m_Contacts[i].otherChildIndex,
                                             body->GetTransform()));
                point = box.GetCenter();
            }
            body->ApplyForce(force, point, true);
            ApplyDrag(body, m_Drag, m_AngularDrag, dt);
        }
        begin = end;
    }
}

// ---- PointEffector2D ------------------------------------------------------------------------

PointEffector2D::PointEffector2D(MemLabelId label)
    : Effector2D(label), m_ForceMagnitude(-10.0f), m_ForceVariation(0.0f), m_DistanceScale(1.0f), m_ForceSource(0),
      m_ForceTarget(0), m_ForceMode(0), m_Drag(0.0f), m_AngularDrag(0.0f)
{
}

QUARN_EFFECTOR2D_TRANSFERS(PointEffector2D)

void PointEffector2D::Reset()
{
    Effector2D::Reset();
    m_ForceMagnitude = -10.0f;
    m_ForceVariation = 0.0f;
    m_DistanceScale = 1.0f;
    m_ForceSource = 0;
    m_ForceTarget = 0;
    m_ForceMode = 0;
    m_Drag = 0.0f;
    m_AngularDrag = 0.0f;
}

void PointEffector2D::CheckConsistency()
{
    Effector2D::CheckConsistency();
    m_ForceMagnitude = ClampEffectorValue(m_ForceMagnitude, -1000000.0f, 1000000.0f);
    m_ForceVariation = ClampEffectorValue(m_ForceVariation, -1000000.0f, 1000000.0f);
    m_DistanceScale = ClampEffectorValue(m_DistanceScale, 0.0001f, 1000000.0f);
    if (m_ForceSource >= 2)
        m_ForceSource = 0;
    if (m_ForceTarget >= 2)
        m_ForceTarget = 0;
    if (m_ForceMode > 2)
        m_ForceMode = 2;
    m_Drag = ClampEffectorValue(m_Drag, 0.0f, 1000000.0f);
    m_AngularDrag = ClampEffectorValue(m_AngularDrag, 0.0f, 1000000.0f);
}

template <class TransferFunction>
void PointEffector2D::TransferFields(TransferFunction& transfer)
{
    TransferEffectorFields(transfer);
    if constexpr (!std::is_same_v<TransferFunction, PPtrRemapTransfer>)
    {
        transfer.Transfer(m_ForceMagnitude, "m_ForceMagnitude");
        transfer.Transfer(m_ForceVariation, "m_ForceVariation");
        transfer.Transfer(m_DistanceScale, "m_DistanceScale");
        transfer.Transfer(m_ForceSource, "m_ForceSource");
        transfer.Transfer(m_ForceTarget, "m_ForceTarget");
        transfer.Transfer(m_ForceMode, "m_ForceMode");
        transfer.Transfer(m_Drag, "m_Drag");
        transfer.Transfer(m_AngularDrag, "m_AngularDrag");
    }
}

void PointEffector2D::Step(float dt)
{
    const float magnitude = m_ForceMagnitude + m_ForceVariation * m_Random.Draw();
    SortContactsByBody();
    if (m_Contacts.empty())
        return;
    b2Vec2 source(0.0f, 0.0f);
    if (m_ForceSource == 0)
    {
        const EffectorContact2D& first = m_Contacts[0];
        if (first.effectorBody != nullptr && RigidbodyOfBody(first.effectorBody) != nullptr)
            source = first.effectorBody->GetPosition();
        else if (first.effectorCollider != nullptr && first.effectorCollider->GetGameObjectPtr() != nullptr)
        {
            const Vector3f p = first.effectorCollider->GetGameObject().GetTransform().GetPosition();
            source.Set(p.x, p.y);
        }
    }
    for (size_t begin = 0; begin < m_Contacts.size();)
    {
        const size_t end = RunEnd(begin);
        b2Body* body = m_Contacts[begin].otherBody;
        if (body != nullptr && body->GetType() == b2_dynamicBody)
        {
            b2Vec2 forceSum(0.0f, 0.0f), targetSum(0.0f, 0.0f);
            for (size_t i = begin; i < end; ++i)
            {
                const EffectorContact2D& r = m_Contacts[i];
                if (m_ForceSource == 1 && r.effectorBody != nullptr)
                    source = FixtureBox2D(r.effectorFixture, r.effectorChildIndex, r.effectorBody->GetTransform()).GetCenter();
                const b2Vec2 target = m_ForceTarget == 0
                                          ? body->GetWorldCenter()
                                          : FixtureBox2D(r.otherFixture, r.otherChildIndex, body->GetTransform()).GetCenter();
                targetSum += target;
                b2Vec2 direction = target - source;
                float distance = direction.Length();
                if (distance >= 1.1920929e-07f)
                    direction *= 1.0f / distance;
                else
                    distance = 0.0f;
                const float scaled = std::max(distance * m_DistanceScale, 1.0f);
                if (m_ForceMode == 0)
                    forceSum += magnitude * direction;
                else if (m_ForceMode == 1)
                    forceSum += (magnitude / scaled) * direction;
                else
                    forceSum += (magnitude / (scaled * scaled)) * direction;
            }
            const float n = float(end - begin);
            body->ApplyForce((1.0f / n) * forceSum, (1.0f / n) * targetSum, true);
            ApplyDrag(body, m_Drag, m_AngularDrag, dt);
        }
        begin = end;
    }
}

// ---- buoyancy, platform and surface effectors ------------------------------------------

namespace
{
// Negative or non-finite values give 0, else at most `hi`.
float ClampArc(float v, float hi)
{
    if (!std::isfinite(v) || v < 0.0f)
        return 0.0f;
    return v > hi ? hi : v;
}

// Disables a contact until it ends.
void KeepContactDisabled(b2Contact* contact)
{
    contact->SetEnabled(false);
    if (PhysicsManager2D* manager = GetPhysicsManager2DPtr())
        manager->SetContactKeptDisabled(contact, true);
}

bool IsKeptDisabled(b2Contact* contact)
{
    PhysicsManager2D* manager = GetPhysicsManager2DPtr();
    return manager != nullptr && manager->IsContactKeptDisabled(contact);
}

// The world normal of a contact pointing from the effector's side to the other body.
b2Vec2 EffectorNormal(const EffectorContact2D& record)
{
    b2WorldManifold world;
    record.contact->GetWorldManifold(&world);
    return record.effectorIsA ? world.normal : -world.normal;
}

// A fixture's local centre of mass (capsules by their own mass function).
b2Vec2 FixtureLocalCentre(const b2Fixture* fixture, const Fixture2DRecord* record)
{
    b2MassData mass;
    if (record != nullptr && record->capsule)
    {
        float area = 0.0f;
        capsule2d::ComputeMass(*static_cast<const b2PolygonShape*>(fixture->GetShape()), &mass, 1.0f, area);
    }
    else
        fixture->GetShape()->ComputeMass(&mass, 1.0f);
    return mass.center;
}
} // namespace

float ComputeSubmergedArea2D(float surface, const b2Transform& xf, const b2Vec2* v, int n, float wholeArea,
                             const b2Vec2& wholeCentre, b2Vec2& centroid)
{
    centroid.SetZero();
    if (n < 2 || n > 8)
        return 0.0f;
    const float s = xf.q.s, c = xf.q.c;
    float depth[8];
    bool submerged[8];
    for (int i = 0; i < n; ++i)
    {
        depth[i] = s * v[i].x + c * v[i].y + xf.p.y - surface;
        submerged[i] = depth[i] < -1.1920929e-07f;
    }
    int into = -1, outo = -1, dives = 0;
    for (int i = 1; i < n; ++i)
    {
        if (submerged[i] && !submerged[i - 1])
        {
            into = i - 1;
            ++dives;
        }
        else if (!submerged[i] && submerged[i - 1])
        {
            outo = i - 1;
            ++dives;
        }
    }
    if (dives == 0)
    {
        if (!submerged[n - 1])
            return 0.0f;
        centroid = wholeCentre;
        return wholeArea;
    }
    if (dives == 1)
    {
        if (into == -1)
            into = n - 1;
        else
            outo = n - 1;
    }
    const int into2 = (into + 1) % n, outo2 = (outo + 1) % n;
    const float li = -depth[into] / (depth[into2] - depth[into]);
    const float lo = -depth[outo] / (depth[outo2] - depth[outo]);
    const b2Vec2 entry = (1.0f - li) * v[into] + li * v[into2];
    const b2Vec2 exit = (1.0f - lo) * v[outo] + lo * v[outo2];
    float area = 0.0f;
    b2Vec2 sum(0.0f, 0.0f);
    b2Vec2 q2 = v[into2];
    for (int i = into2; i != outo2;)
    {
        i = (i + 1) % n;
        const b2Vec2 q3 = i == outo2 ? exit : v[i];
        const float t = b2Cross(q2 - entry, q3 - entry) * 0.5f;
        area += t;
        sum += (t * 0.33333334f) * (entry + q2 + q3);
        q2 = q3;
    }
    if (area == 0.0f)
        return 0.0f;
    centroid = b2Mul(xf, (1.0f / area) * sum);
    return area;
}

// ---- BuoyancyEffector2D ---------------------------------------------------------------------

BuoyancyEffector2D::BuoyancyEffector2D(MemLabelId label)
    : Effector2D(label), m_SurfaceLevel(0.0f), m_Density(2.0f), m_LinearDrag(5.0f), m_AngularDrag(5.0f),
      m_FlowAngle(0.0f), m_FlowMagnitude(0.0f), m_FlowVariation(0.0f)
{
}

QUARN_EFFECTOR2D_TRANSFERS(BuoyancyEffector2D)

void BuoyancyEffector2D::Reset()
{
    Effector2D::Reset();
    m_SurfaceLevel = 0.0f;
    m_Density = 2.0f;
    m_LinearDrag = 5.0f;
    m_AngularDrag = 5.0f;
    m_FlowAngle = 0.0f;
    m_FlowMagnitude = 0.0f;
    m_FlowVariation = 0.0f;
}

void BuoyancyEffector2D::CheckConsistency()
{
    Effector2D::CheckConsistency();
    m_SurfaceLevel = ClampEffectorValue(m_SurfaceLevel, -1000000.0f, 1000000.0f);
    m_Density = ClampEffectorValue(m_Density, 0.0f, 1000000.0f);
    m_LinearDrag = ClampEffectorValue(m_LinearDrag, 0.0f, 1000000.0f);
    m_AngularDrag = ClampEffectorValue(m_AngularDrag, 0.0f, 1000000.0f);
    m_FlowAngle = ClampEffectorValue(m_FlowAngle, -359.9999f, 359.9999f);
    m_FlowMagnitude = ClampEffectorValue(m_FlowMagnitude, -1000000.0f, 1000000.0f);
    m_FlowVariation = ClampEffectorValue(m_FlowVariation, -1000000.0f, 1000000.0f);
}

template <class TransferFunction>
void BuoyancyEffector2D::TransferFields(TransferFunction& transfer)
{
    TransferEffectorFields(transfer);
    if constexpr (!std::is_same_v<TransferFunction, PPtrRemapTransfer>)
    {
        transfer.Transfer(m_SurfaceLevel, "m_SurfaceLevel");
        transfer.Transfer(m_Density, "m_Density");
        transfer.Transfer(m_LinearDrag, "m_LinearDrag");
        transfer.Transfer(m_AngularDrag, "m_AngularDrag");
        transfer.Transfer(m_FlowAngle, "m_FlowAngle");
        transfer.Transfer(m_FlowMagnitude, "m_FlowMagnitude");
        transfer.Transfer(m_FlowVariation, "m_FlowVariation");
    }
}

float BuoyancyEffector2D::SurfaceHeight() const
{
    if (GetGameObjectPtr() == nullptr)
        return m_SurfaceLevel;
    const Transform& t = GetGameObject().GetTransform();
    return t.GetPosition().y + t.GetWorldScale().y * m_SurfaceLevel;
}

void BuoyancyEffector2D::Step(float dt)
{
    const float flowMagnitude = m_FlowMagnitude + m_FlowVariation * m_Random.Draw();
    const float flowAngle = m_FlowAngle * 0.017453292f;
    const b2Vec2 flow(flowMagnitude * std::cos(flowAngle), flowMagnitude * std::sin(flowAngle));
    const float surface = SurfaceHeight();
    const Physics2DSettings* settings = GetPhysics2DSettingsPtr();
    const b2Vec2 gravity = settings != nullptr ? b2Vec2(settings->m_Gravity.x, settings->m_Gravity.y) : b2Vec2(0.0f, -9.81f);
    const float linearTolerance = settings != nullptr ? settings->m_LinearSleepTolerance : 0.01f;
    const float angularTolerance = (settings != nullptr ? settings->m_AngularSleepTolerance : 2.0f) * 0.017453292f;
    for (size_t i = 0; i < m_Contacts.size(); ++i)
    {
        const EffectorContact2D& r = m_Contacts[i];
        b2Body* body = r.otherBody;
        b2Fixture* fixture = r.otherFixture;
        if (body == nullptr || fixture == nullptr || body->GetType() != b2_dynamicBody || fixture->IsSensor())
            continue;
        const Fixture2DRecord* record = RecordOfFixture(fixture);
        if (record == nullptr || record->area == 0.0f)
            continue;
        const Rigidbody2D* rigidbody = RigidbodyOfBody(body);
        if (rigidbody != nullptr && rigidbody->GetUseAutoMass() && record->density == 0.0f)
            continue;
        const b2Transform& xf = body->GetTransform();
        float area = 0.0f;
        b2Vec2 centroid(0.0f, 0.0f);
        const b2Shape* shape = fixture->GetShape();
        if (shape->GetType() == b2Shape::e_circle)
        {
            const b2CircleShape* circle = static_cast<const b2CircleShape*>(shape);
            const float rho = circle->m_radius;
            const b2Vec2 centre = b2Mul(xf, circle->m_p);
            const float h = surface - centre.y;
            if (h < 1.1754944e-38f - rho)
                continue;
            if (h > rho)
            {
                area = rho * (rho * b2_pi);
                centroid = centre;
            }
            else
            {
                area = float(double(rho * rho) * (std::asin(double(h / rho)) + 1.5707963267948966)) +
                       std::sqrt(rho * rho - h * h) * h;
                centroid.Set(centre.x, centre.y - (2.0f / 3.0f) * std::pow(rho * rho - h * h, 1.5f) / area);
            }
        }
        else if (shape->GetType() == b2Shape::e_polygon)
        {
            const b2PolygonShape* polygon = static_cast<const b2PolygonShape*>(shape);
            const b2Vec2 whole = b2Mul(xf, FixtureLocalCentre(fixture, record));
            if (record->capsule)
            {
                const b2Vec2 p1 = polygon->m_vertices[0], p2 = polygon->m_vertices[1];
                const float rho = polygon->m_radius;
                b2Vec2 d = p2 - p1;
                const float length = d.Length();
                if (length >= 1.1920929e-07f)
                    d *= 1.0f / length;
                const b2Vec2 u = rho * d, normal = rho * b2Vec2(-d.y, d.x);
                const b2Vec2 q1 = p1 - u, q2 = p2 + u;
                const b2Vec2 box[4] = {q1 + normal, q1 - normal, q2 - normal, q2 + normal};
                area = ComputeSubmergedArea2D(surface, xf, box, 4, record->area, whole, centroid);
            }
            else
                area = ComputeSubmergedArea2D(surface, xf, polygon->m_vertices, polygon->m_count, record->area, whole,
                                              centroid);
        }
        else
            continue;
        if (area < 1.1920929e-07f)
            continue;
        const float displaced = area * m_Density;
        const float k = std::min(area * m_LinearDrag, body->GetMass() / dt);
        b2Vec2 w = body->GetLinearVelocityFromWorldPoint(centroid);
        if (r.effectorBody != nullptr)
            w -= r.effectorBody->GetLinearVelocityFromWorldPoint(centroid);
        const float gravityScale = rigidbody != nullptr ? rigidbody->GetGravityScale() : 1.0f;
        const b2Vec2 force = area * flow - (displaced * gravityScale) * gravity - k * w;
        if (force.LengthSquared() > linearTolerance * linearTolerance)
            body->ApplyForce(force, centroid, true);
        const float ka = std::min(area * m_AngularDrag, body->GetInertia() / dt);
        const float torque = body->GetAngularVelocity() * ka;
        if (torque * torque > angularTolerance * angularTolerance)
            body->ApplyTorque(-torque, true);
    }
}

// ---- PlatformEffector2D ---------------------------------------------------------------------

PlatformEffector2D::PlatformEffector2D(MemLabelId label)
    : Effector2D(label), m_RotationalOffset(0.0f), m_UseOneWay(true), m_UseOneWayGrouping(false), m_SurfaceArc(180.0f),
      m_UseSideFriction(false), m_UseSideBounce(false), m_SideArc(1.0f)
{
}

QUARN_EFFECTOR2D_TRANSFERS(PlatformEffector2D)

void PlatformEffector2D::InitializeClass()
{
    const char* renames[][2] = {{"m_OneWay", "m_UseOneWay"},
                                {"m_SideFriction", "m_UseSideFriction"},
                                {"m_SideBounce", "m_UseSideBounce"},
                                {"m_SideAngleVariance", "m_SideArc"}};
    for (const auto& r : renames)
        if (!GetFieldRenames().Contains("PlatformEffector2D", r[0], r[1]))
            RegisterFieldRename("PlatformEffector2D", r[0], r[1]);
}

void PlatformEffector2D::Reset()
{
    Effector2D::Reset();
    m_RotationalOffset = 0.0f;
    m_UseOneWay = true;
    m_UseOneWayGrouping = false;
    m_SurfaceArc = 180.0f;
    m_UseSideFriction = false;
    m_UseSideBounce = false;
    m_SideArc = 1.0f;
}

void PlatformEffector2D::CheckConsistency()
{
    Effector2D::CheckConsistency();
    m_RotationalOffset = std::isfinite(m_RotationalOffset) ? ClampEffectorValue(m_RotationalOffset, -359.9999f, 359.9999f) : 0.0f;
    m_SurfaceArc = ClampArc(m_SurfaceArc, 360.0f);
    m_SideArc = ClampArc(m_SideArc, 180.0f);
}

template <class TransferFunction>
void PlatformEffector2D::TransferFields(TransferFunction& transfer)
{
    TransferEffectorFields(transfer);
    if constexpr (!std::is_same_v<TransferFunction, PPtrRemapTransfer>)
    {
        transfer.Transfer(m_RotationalOffset, "m_RotationalOffset");
        transfer.Transfer(m_UseOneWay, "m_UseOneWay");
        transfer.Transfer(m_UseOneWayGrouping, "m_UseOneWayGrouping");
        transfer.Align();
        transfer.Transfer(m_SurfaceArc, "m_SurfaceArc");
        transfer.Transfer(m_UseSideFriction, "m_UseSideFriction");
        transfer.Transfer(m_UseSideBounce, "m_UseSideBounce");
        transfer.Align();
        transfer.Transfer(m_SideArc, "m_SideArc");
    }
}

void PlatformEffector2D::OnContactBegin(EffectorContact2D& record)
{
    b2Contact* k = record.contact;
    if (!m_UseOneWay && m_UseSideFriction && m_UseSideBounce)
        return;
    if (k->GetFixtureA()->IsSensor() || k->GetFixtureB()->IsSensor())
        return;
    if (m_UseOneWayGrouping && record.otherBody != nullptr)
    {
        // A body passing through one collider of the platform passes through its neighbours too.
        for (b2ContactEdge* edge = record.otherBody->GetContactList(); edge != nullptr; edge = edge->next)
        {
            b2Contact* other = edge->contact;
            if (other == k || !IsKeptDisabled(other))
                continue;
            const Collider2D* a = ColliderOfFixture(other->GetFixtureA());
            const Collider2D* b = ColliderOfFixture(other->GetFixtureB());
            const bool ours = (a != nullptr && a->GetUsedByEffector() && a->GetAttachedEffector() == this) ||
                              (b != nullptr && b->GetUsedByEffector() && b->GetAttachedEffector() == this);
            if (ours)
            {
                KeepContactDisabled(k);
                break;
            }
        }
    }
    if (IsKeptDisabled(k))
        return;
    if (m_UseOneWay && m_SurfaceArc < 1.1920929e-07f)
    {
        KeepContactDisabled(k);
        return;
    }
    const float o = m_RotationalOffset * 0.017453292f;
    Vector3f local(std::sin(-o), std::cos(o), 0.0f);
    Vector3f worldUp = local;
    if (record.effectorCollider != nullptr && record.effectorCollider->GetGameObjectPtr() != nullptr)
        worldUp = record.effectorCollider->GetGameObject().GetTransform().TransformVector(local);
    b2Vec2 up(worldUp.x, worldUp.y);
    const float length = up.Length();
    if (length < 1.1920929e-07f)
        return;
    up *= 1.0f / length;
    const b2Vec2 n = EffectorNormal(record);
    if (m_UseOneWay)
    {
        const float m = std::cos(m_SurfaceArc * 0.5f * 0.017453292f);
        const float t = b2Dot(up, n);
        if (t < m && std::fabs(t - m) > 0.000001f)
        {
            KeepContactDisabled(k);
            return;
        }
    }
    if (m_UseSideFriction && m_UseSideBounce)
        return;
    const float s = up.y * n.x - up.x * n.y;
    const float ms = std::cos(m_SideArc * 0.5f * 0.017453292f);
    if (s < -ms || s > ms)
    {
        if (!m_UseSideFriction)
            k->SetFriction(0.0f);
        if (!m_UseSideBounce)
            k->SetRestitution(0.0f);
    }
    else
    {
        k->ResetFriction();
        k->ResetRestitution();
    }
}

void PlatformEffector2D::Refresh()
{
    for (const EffectorContact2D& record : m_Contacts)
        WakeBodyByRule(record.otherBody);
    // The live contacts are discarded through the contact filter: each is refused once when its
    // fixtures are refiltered, so it begins again and is judged with the current settings.
    if (PhysicsManager2D* manager = GetPhysicsManager2DPtr())
    {
        for (const EffectorContact2D& record : m_Contacts)
            manager->DiscardContactOnRefilter(record.contact);
        for (const EffectorContact2D& record : m_Contacts)
            record.effectorFixture->Refilter();
    }
    Effector2D::Refresh();
}

// ---- SurfaceEffector2D ----------------------------------------------------------------------

SurfaceEffector2D::SurfaceEffector2D(MemLabelId label)
    : Effector2D(label), m_Speed(1.0f), m_SpeedVariation(0.0f), m_ForceScale(0.1f), m_UseContactForce(false),
      m_UseFriction(true), m_UseBounce(true)
{
}

QUARN_EFFECTOR2D_TRANSFERS(SurfaceEffector2D)

void SurfaceEffector2D::Reset()
{
    Effector2D::Reset();
    m_Speed = 1.0f;
    m_SpeedVariation = 0.0f;
    m_ForceScale = 0.1f;
    m_UseContactForce = false;
    m_UseFriction = true;
    m_UseBounce = true;
}

void SurfaceEffector2D::CheckConsistency()
{
    Effector2D::CheckConsistency();
    m_Speed = ClampEffectorValue(m_Speed, -1000000.0f, 1000000.0f);
    m_SpeedVariation = ClampEffectorValue(m_SpeedVariation, -1000000.0f, 1000000.0f);
    m_ForceScale = ClampEffectorValue(m_ForceScale, 0.0f, 1.0f);
}

template <class TransferFunction>
void SurfaceEffector2D::TransferFields(TransferFunction& transfer)
{
    TransferEffectorFields(transfer);
    if constexpr (!std::is_same_v<TransferFunction, PPtrRemapTransfer>)
    {
        transfer.Transfer(m_Speed, "m_Speed");
        transfer.Transfer(m_SpeedVariation, "m_SpeedVariation");
        transfer.Transfer(m_ForceScale, "m_ForceScale");
        transfer.Transfer(m_UseContactForce, "m_UseContactForce");
        transfer.Transfer(m_UseFriction, "m_UseFriction");
        transfer.Transfer(m_UseBounce, "m_UseBounce");
        transfer.Align();
    }
}

void SurfaceEffector2D::OnContactBegin(EffectorContact2D& record)
{
    if (!m_UseFriction)
        record.contact->SetFriction(0.0f);
    if (!m_UseBounce)
        record.contact->SetRestitution(0.0f);
}

void SurfaceEffector2D::Step(float)
{
    for (size_t i = 0; i < m_Contacts.size(); ++i)
    {
        const EffectorContact2D& r = m_Contacts[i];
        b2WorldManifold world;
        r.contact->GetWorldManifold(&world);
        const b2Vec2 n = r.effectorIsA ? world.normal : -world.normal;
        const float draw = m_Random.Draw();
        b2Body* body = r.otherBody;
        if (body == nullptr || body->GetType() != b2_dynamicBody)
            continue;
        const b2Vec2 point = m_UseContactForce && r.contact->GetManifold()->pointCount > 0 ? world.points[0]
                                                                                            : body->GetWorldCenter();
        const b2Vec2 tangent(n.y, -n.x);
        const float target = m_Speed + m_SpeedVariation * draw;
        const float along = b2Dot(body->GetLinearVelocity(), tangent);
        const b2Vec2 impulse = (body->GetMass() * m_ForceScale * (target - along)) * tangent;
        body->ApplyLinearImpulse(impulse, point, true);
        // The contact's own tangent speed holds what the impulse reached, so the friction of the
        // next solve carries the body at that speed instead of braking it back.
        float surfaceAlong = 0.0f;
        if (r.effectorBody != nullptr)
            surfaceAlong = b2Dot(r.effectorBody->GetLinearVelocityFromWorldPoint(point), tangent);
        r.contact->SetTangentSpeed(b2Dot(body->GetLinearVelocity(), tangent) - surfaceAlong);
    }
}

// ---- registration ---------------------------------------------------------------------------

void RegisterEffector2DClasses()
{
    ClassImplementation base;
    base.initializeClass = &Effector2D::InitializeClass;
    base.cleanupClass = &Effector2D::CleanupClass;
    SetClassImplementation(TypeStorage::Effector2D, base);
    struct Entry
    {
        Type* type;
        Object* (*factory)(MemLabelId, int);
        int32_t size;
        void (*initialize)();
    };
    const Entry entries[] = {
        {&TypeStorage::AreaEffector2D, physics2dtransfer::Produce<AreaEffector2D>, int32_t(sizeof(AreaEffector2D)), &AreaEffector2D::InitializeClass},
        {&TypeStorage::PointEffector2D, physics2dtransfer::Produce<PointEffector2D>, int32_t(sizeof(PointEffector2D)), nullptr},
        {&TypeStorage::BuoyancyEffector2D, physics2dtransfer::Produce<BuoyancyEffector2D>, int32_t(sizeof(BuoyancyEffector2D)), nullptr},
        {&TypeStorage::PlatformEffector2D, physics2dtransfer::Produce<PlatformEffector2D>, int32_t(sizeof(PlatformEffector2D)),
         &PlatformEffector2D::InitializeClass},
        {&TypeStorage::SurfaceEffector2D, physics2dtransfer::Produce<SurfaceEffector2D>, int32_t(sizeof(SurfaceEffector2D)), nullptr},
    };
    for (const Entry& e : entries)
    {
        ClassImplementation implementation;
        implementation.factory = e.factory;
        implementation.size = e.size;
        if (e.initialize != nullptr)
            implementation.initializeClass = e.initialize;
        SetClassImplementation(*e.type, implementation);
    }
}

#undef QUARN_EFFECTOR2D_TRANSFERS
