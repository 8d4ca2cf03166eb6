#include "engine/physics2d/Collider2D.h"

#include <cmath>
#include <box2d/b2_body.h>
#include <box2d/b2_chain_shape.h>
#include <box2d/b2_circle_shape.h>
#include <box2d/b2_contact.h>
#include <box2d/b2_edge_shape.h>
#include <box2d/b2_fixture.h>
#include <box2d/b2_polygon_shape.h>
#include <box2d/b2_world.h>
#include "engine/core/memory/MemoryMacros.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/MessageHandler.h"
#include "engine/object/Messages.h"
#include "engine/object/transform/Transform.h"
#include "engine/object/transform/TransformChangeDispatch.h"
#include "engine/physics2d/CompositeCollider2D.h"
#include "engine/physics2d/Physics2DSettings.h"
#include "engine/physics2d/PhysicsManager2D.h"
#include "engine/physics2d/Rigidbody2D.h"
#include "engine/physics2d/box2d/CapsuleShape2D.h"

namespace
{
Collider2D* ColliderOfReceiver(void* receiver)
{
    return static_cast<Collider2D*>(static_cast<Object*>(receiver));
}

void Collider2DTransformChangedMessage(void* receiver, int, MessageData& data)
{
    PhysicsManager2D* manager = GetPhysicsManager2DPtr();
    if (manager != nullptr && !manager->IsTransformTracking())
        return;
    ColliderOfReceiver(receiver)->TransformChanged(uint32_t(data.intValue));
}

void Collider2DLayersChangedMessage(void* receiver, int, MessageData&)
{
    ColliderOfReceiver(receiver)->RefreshFiltering();
}

void Collider2DSetPolygonMessage(void* receiver, int, MessageData& data)
{
    if (data.pointer != nullptr)
        ColliderOfReceiver(receiver)->OnSetPolygon2D(*data.GetPointer<Polygon2D>());
}

void Collider2DDidAddComponentMessage(void* receiver, int, MessageData& data);

void Collider2DCompositeAddedMessage(void* receiver, int, MessageData& data)
{
    ColliderOfReceiver(receiver)->OnCompositeChanged(data.GetPointer<CompositeCollider2D>(), true);
}

void Collider2DCompositeRemovedMessage(void* receiver, int, MessageData& data)
{
    ColliderOfReceiver(receiver)->OnCompositeChanged(data.GetPointer<CompositeCollider2D>(), false);
}
void Collider2DDidRemoveComponentMessage(void* receiver, int, MessageData& data);

Quaternionf RotationAboutZ(float angle)
{
    return Quaternionf(0.0f, 0.0f, std::sin(angle * 0.5f), std::cos(angle * 0.5f));
}

// The body a rigidbody stands for, when it may carry fixtures: active, not excluded, created.
b2Body* UsableBody(const Rigidbody2D* rigidbody, const Rigidbody2D* excluded)
{
    if (rigidbody == nullptr || rigidbody == excluded || rigidbody->GetGameObjectPtr() == nullptr ||
        !rigidbody->GetGameObject().IsActive())
        return nullptr;
    return rigidbody->GetBody();
}

// Wakes a body, or puts a static one to sleep.
void WakeOrSleep(b2Body* body)
{
    if (body == nullptr)
        return;
    body->SetAwake(body->GetType() != b2_staticBody);
}
} // namespace

Collider2D* ColliderOfFixture(const b2Fixture* fixture)
{
    const Fixture2DRecord* record = RecordOfFixture(fixture);
    return record != nullptr ? record->collider : nullptr;
}

const Fixture2DRecord* RecordOfFixture(const b2Fixture* fixture)
{
    if (fixture == nullptr)
        return nullptr;
    return reinterpret_cast<const Fixture2DRecord*>(const_cast<b2Fixture*>(fixture)->GetUserData().pointer);
}

void DisposeShape(b2Shape* shape)
{
    if (shape == nullptr)
        return;
    switch (shape->GetType())
    {
    case b2Shape::e_circle:
        {
        b2CircleShape* typed = static_cast<b2CircleShape*>(shape);
        QUARN_DELETE(typed, kMemPhysics2D);
    }
        break;
    case b2Shape::e_edge:
        {
        b2EdgeShape* typed = static_cast<b2EdgeShape*>(shape);
        QUARN_DELETE(typed, kMemPhysics2D);
    }
        break;
    case b2Shape::e_polygon:
        {
        b2PolygonShape* typed = static_cast<b2PolygonShape*>(shape);
        QUARN_DELETE(typed, kMemPhysics2D);
    }
        break;
    case b2Shape::e_chain:
        {
        b2ChainShape* typed = static_cast<b2ChainShape*>(shape);
        QUARN_DELETE(typed, kMemPhysics2D);
    }
        break;
    default:
        break;
    }
}

namespace
{
void Collider2DDidAddComponentMessage(void* receiver, int, MessageData& data)
{
    Component* added = data.GetPointer<Component>();
    if (added != nullptr && added->IsDerivedFrom(&TypeStorage::Effector2D))
        ColliderOfReceiver(receiver)->SetAttachedEffectorInternal(static_cast<Behaviour*>(added));
}

void Collider2DDidRemoveComponentMessage(void* receiver, int, MessageData& data)
{
    Component* removed = data.GetPointer<Component>();
    Collider2D* collider = ColliderOfReceiver(receiver);
    if (removed != nullptr && removed->IsDerivedFrom(&TypeStorage::Effector2D) && collider->GetAttachedEffector() != nullptr)
        collider->SetAttachedEffectorInternal(nullptr);
}
} // namespace

Collider2D::Collider2D(MemLabelId label)
    : Behaviour(label), m_Density(1.0f), m_Material(0), m_IsTrigger(false), m_UsedByEffector(false),
      m_UsedByComposite(false), m_Offset(0.0f, 0.0f), m_Fixtures(kMemPhysics2D), m_FixtureRecords(kMemPhysics2D),
      m_BodyScale(0.0f, 0.0f, 0.0f), m_AttachedEffector(nullptr), m_Composite(nullptr), m_HearsCollisions(false)
{
    m_BodyMatrix.SetIdentity();
}

Collider2D::~Collider2D() {}

const Type* Collider2D::GetTypeRecord() const
{
    return &TypeStorage::Collider2D;
}
const Type* Collider2D::GetTypeStatic()
{
    return &TypeStorage::Collider2D;
}

void Collider2D::InitializeClass()
{
    MessageHandler& handler = GetMessageHandler();
    const Type* type = TypeOf<Collider2D>();
    handler.RegisterMessageCallback(type, Messages::kOnTransformChanged, Collider2DTransformChangedMessage,
                                    Messages::kOnTransformChanged.parameterType);
    handler.RegisterMessageCallback(type, Messages::kOnLayersChanged, Collider2DLayersChangedMessage, nullptr);
    handler.RegisterMessageCallback(type, Messages::kOnSetPolygon2D, Collider2DSetPolygonMessage,
                                    Messages::kOnSetPolygon2D.parameterType);
    handler.RegisterMessageCallback(type, Messages::kOnDidAddComponent, Collider2DDidAddComponentMessage,
                                    Messages::kOnDidAddComponent.parameterType);
    handler.RegisterMessageCallback(type, Messages::kOnDidRemoveComponent, Collider2DDidRemoveComponentMessage,
                                    Messages::kOnDidRemoveComponent.parameterType);
    handler.RegisterMessageCallback(type, Messages::kOnCompositeColliderAdded, Collider2DCompositeAddedMessage,
                                    Messages::kOnCompositeColliderAdded.parameterType);
    handler.RegisterMessageCallback(type, Messages::kOnCompositeColliderRemoved, Collider2DCompositeRemovedMessage,
                                    Messages::kOnCompositeColliderRemoved.parameterType);
}

void Collider2D::Reset()
{
    Behaviour::Reset();
    m_Density = 1.0f;
    m_Material = 0;
    m_IsTrigger = false;
    m_UsedByEffector = false;
    m_UsedByComposite = false;
    m_Offset = Vector2f(0.0f, 0.0f);
}

void Collider2D::CheckConsistency()
{
    Behaviour::CheckConsistency();
    if (!(m_Density >= 0.0f))
        m_Density = 0.0f;
    if (m_Density > 1000000.0f)
        m_Density = 1000000.0f;
    if (!std::isfinite(m_Offset.x) || !std::isfinite(m_Offset.y))
        m_Offset = Vector2f(0.0f, 0.0f);
    if (GetCompositeUsage() == 0)
        m_UsedByComposite = false;
}

float Collider2D::PolygonRadius()
{
    return GetPhysics2DTuning().linearSlop;
}

bool Collider2D::IsGameObjectActiveForShapes() const
{
    return GetGameObjectPtr() != nullptr && GetGameObject().IsActive();
}

bool Collider2D::IsComposite() const
{
    return GetTypeRecord() == &TypeStorage::CompositeCollider2D;
}

bool Collider2D::FeedsComposite(bool asMember) const
{
    if (m_Composite == nullptr || !m_UsedByComposite || GetCompositeUsage() == 0)
        return false;
    return !asMember || m_Composite->HasMember(*this);
}

void Collider2D::StoreBodyScale(const b2Body* body)
{
    const Rigidbody2D* owner = RigidbodyOfBody(body);
    m_BodyScale = owner != nullptr && owner->GetGameObjectPtr() != nullptr
                      ? owner->GetGameObject().GetTransform().GetLocalScale()
                      : Vector3f(1.0f, 1.0f, 1.0f);
}

CompositeCollider2D* Collider2D::FindComposite(Rigidbody2D* body) const
{
    if (GetCompositeUsage() == 0 || IsComposite())
        return nullptr;
    const Rigidbody2D* rigidbody = body != nullptr ? body : GetAttachedRigidbody(true);
    if (rigidbody == nullptr || rigidbody->GetGameObjectPtr() == nullptr)
        return nullptr;
    return rigidbody->GetGameObject().QueryComponent<CompositeCollider2D>();
}

void Collider2D::RefreshComposite(Rigidbody2D* body)
{
    if (m_Composite != nullptr)
        m_Composite->RemoveMember(*this);
    m_Composite = FindComposite(body);
    if (GetEnabled())
        RecreateFixtures(nullptr);
}

void Collider2D::SetUsedByComposite(bool used)
{
    if (GetCompositeUsage() == 0)
        used = false;
    if (used == m_UsedByComposite)
        return;
    m_UsedByComposite = used;
    if (used && m_Composite == nullptr)
        m_Composite = FindComposite(nullptr);
    RecreateFixtures(nullptr);
}

void Collider2D::OnCompositeChanged(CompositeCollider2D* composite, bool added)
{
    if (composite == nullptr || IsComposite())
        return;
    if (added && composite == m_Composite)
        return;
    if (!added && composite != m_Composite)
        return;
    if (GetAttachedRigidbody(true) != composite->GetAttachedRigidbody(true))
        return;
    if (!m_UsedByComposite)
    {
        m_Composite = added ? composite : nullptr;
        return;
    }
    DestroyFixtures(0, true);
    m_Composite = added ? composite : nullptr;
    if (m_UsedByComposite && GetEnabled() && IsGameObjectActiveForShapes())
        CreateFixtures(nullptr);
}

// ---- body and matrix ----------------------------------------------------------------------

void Collider2D::FindBodyAndMatrix(Rigidbody2D* excludedBody, b2Body*& body, Matrix4x4f& bodyMatrix) const
{
    PhysicsManager2D* manager = GetPhysicsManager2DPtr();
    body = nullptr;
    bodyMatrix.SetIdentity();
    if (GetGameObjectPtr() == nullptr)
        return;
    const Transform& t = GetGameObject().GetTransform();
    const Matrix4x4f world = t.GetLocalToWorldMatrix();
    if (b2Body* own = UsableBody(GetGameObject().QueryComponent<Rigidbody2D>(), excludedBody))
    {
        body = own;
        if (IsComposite())
            return;
        Matrix4x4f w0 = world;
        w0.m_Data[12] = w0.m_Data[13] = w0.m_Data[14] = 0.0f;
        Matrix4x4f rotation;
        rotation.SetTR(Vector3f(0.0f, 0.0f, 0.0f), RotationAboutZ(-TwistAngleZ(t.GetRotation())));
        MultiplyMatrices4x4(rotation, w0, bodyMatrix);
        return;
    }
    for (Transform* parent = t.GetParent(); parent != nullptr; parent = parent->GetParent())
    {
        GameObject* go = parent->GetGameObjectPtr();
        if (go == nullptr)
            continue;
        if (b2Body* found = UsableBody(go->QueryComponent<Rigidbody2D>(), excludedBody))
        {
            body = found;
            Matrix4x4f inverse;
            inverse.SetTRInverse(parent->GetPosition(), RotationAboutZ(TwistAngleZ(parent->GetRotation())));
            MultiplyMatrices4x4(inverse, world, bodyMatrix);
            return;
        }
    }
    body = manager != nullptr ? manager->GetGroundBody() : nullptr;
    bodyMatrix = world;
}

Rigidbody2D* Collider2D::GetAttachedRigidbody(bool search) const
{
    if (!m_Fixtures.empty() && m_Fixtures[0]->GetBody() != nullptr)
    {
        Rigidbody2D* owner = RigidbodyOfBody(m_Fixtures[0]->GetBody());
        if (owner != nullptr || !search)
            return owner;
    }
    if (!search || GetGameObjectPtr() == nullptr)
        return nullptr;
    if (Rigidbody2D* own = GetGameObject().QueryComponent<Rigidbody2D>())
        return own;
    for (Transform* parent = GetGameObject().GetTransform().GetParent(); parent != nullptr; parent = parent->GetParent())
        if (GameObject* go = parent->GetGameObjectPtr())
            if (Rigidbody2D* body = go->QueryComponent<Rigidbody2D>())
                return body;
    return nullptr;
}

// ---- fixtures -----------------------------------------------------------------------------

bool Collider2D::CreateFixtures(Rigidbody2D* excludedBody)
{
    if (!IsGameObjectActiveForShapes() || !GetEnabled())
        return false;
    b2Body* body = nullptr;
    Matrix4x4f matrix;
    FindBodyAndMatrix(excludedBody, body, matrix);
    if (body == nullptr)
        return false;
    if (excludedBody != nullptr)
        m_Composite = FindComposite(RigidbodyOfBody(body));
    dynamic_array<b2Shape*> shapes(kMemTempAlloc);
    if (FeedsComposite(false))
    {
        // The composite gets the geometry; this collider builds no fixtures of its own.
        CompositeCollider2D* composite = m_Composite;
        bool generated;
        if (GetCompositeUsage() == 1)
        {
            // A failed generation hands over an empty contribution.
            generated = GenerateShapes(shapes, matrix);
            if (!generated)
            {
                for (b2Shape* shape : shapes)
                    DisposeShape(shape);
                shapes.clear();
            }
            composite->SetMemberShapes(*this, shapes);
            for (b2Shape* shape : shapes)
                DisposeShape(shape);
        }
        else
        {
            dynamic_array<dynamic_array<CompositeIntPoint2D>> paths(kMemTempAlloc);
            generated = GenerateCompositePaths(paths, matrix);
            if (!generated)
                paths.clear();
            composite->SetMemberPaths(*this, paths);
        }
        m_BodyMatrix = matrix;
        StoreBodyScale(body);
        return generated;
    }
    if (!GenerateShapes(shapes, matrix))
    {
        for (b2Shape* shape : shapes)
            DisposeShape(shape);
        return false;
    }
    float friction, bounciness;
    ResolveMaterial(friction, bounciness);
    const Rigidbody2D* rigidbody = RigidbodyOfBody(body);
    const float density = rigidbody != nullptr && rigidbody->GetUseAutoMass() && rigidbody->GetBodyType() == kRigidbodyDynamic
                              ? m_Density
                              : 1.0f;
    // The records are the fixtures' user data: sized once, never moved while fixtures exist,
    // so fixtures left from before go first.
    if (!m_Fixtures.empty())
        DestroyFixtures(0, false);
    m_FixtureRecords.clear();
    m_FixtureRecords.resize_initialized(shapes.size(), Fixture2DRecord(), true);
    m_Fixtures.clear();
    m_Fixtures.reserve(shapes.size());
    const float threshold = GetPhysics2DTuning().velocityThreshold;
    for (size_t i = 0; i < shapes.size(); ++i)
    {
        b2Shape* shape = shapes[i];
        Fixture2DRecord& record = m_FixtureRecords[i];
        record.collider = this;
        record.density = density;
        record.capsule = capsule2d::IsCapsule(*shape);
        b2MassData mass;
        if (record.capsule)
            capsule2d::ComputeMass(*static_cast<b2PolygonShape*>(shape), &mass, 1.0f, record.area);
        else if (shape->GetType() == b2Shape::e_edge || shape->GetType() == b2Shape::e_chain)
            record.area = 0.0f;
        else
        {
            shape->ComputeMass(&mass, 1.0f);
            record.area = mass.mass;
        }
        b2FixtureDef def;
        def.shape = shape;
        def.userData.pointer = reinterpret_cast<uintptr_t>(&record);
        def.friction = friction;
        def.restitution = bounciness;
        def.restitutionThreshold = threshold;
        // No fixture carries a library density: the mass is this module's (the mass rule, from
        // the record's density), so the library never computes a mass of its own (a two-vertex
        // capsule's, or one that loses its inertia to rounding far from the body's origin, would
        // end in its assertions).
        def.density = 0.0f;
        def.isSensor = m_IsTrigger;
        def.filter.categoryBits = 0x0001;
        def.filter.maskBits = 0xFFFF;
        def.filter.groupIndex = 0;
        m_Fixtures.push_back(body->CreateFixture(&def));
    }
    RefreshCollisionListening();
    ResetBodyMass2D(body);
    for (b2Shape* shape : shapes)
        DisposeShape(shape);
    m_BodyMatrix = matrix;
    StoreBodyScale(body);
    return true;
}

void Collider2D::DestroyFixtures(int reason, bool reportExits)
{
    PhysicsManager2D* manager = GetPhysicsManager2DPtr();
    if (!m_Fixtures.empty())
    {
        if (reason == 0 && manager != nullptr)
            manager->PreserveColliderContacts(*this);
        b2Body* body = m_Fixtures[0]->GetBody();
        for (b2Fixture* fixture : m_Fixtures)
            body->DestroyFixture(fixture);
        m_Fixtures.clear();
        m_FixtureRecords.clear();
        ResetBodyMass2D(body);
        if (manager != nullptr)
            manager->InvalidateContacts();
    }
    m_BodyMatrix.SetIdentity();
    if (reason == 0)
        return;
    if (manager != nullptr)
    {
        Physics2DSettings* settings = GetPhysics2DSettingsPtr();
        if (settings == nullptr || settings->m_CallbacksOnDisable)
            manager->ProcessContacts(this, reportExits && IsPlayMode());
        else if (reason == 1 || reason == 3)
            manager->ForgetColliderContacts(*this);
    }
    if (m_Composite != nullptr && m_Composite->HasMember(*this))
        m_Composite->RemoveMember(*this);
    if (reason == 1)
        m_Composite = nullptr;
}

void Collider2D::RecreateFixtures(Rigidbody2D* excludedBody)
{
    if (FeedsComposite(true))
    {
        // One rebuild of the composite follows from the new contribution, not from the removal.
        CompositeCollider2D* composite = m_Composite;
        const bool suspended = composite->IsRebuildSuspended();
        composite->SetRebuildSuspended(true);
        DestroyFixtures(excludedBody != nullptr ? 3 : 0, true);
        composite->SetRebuildSuspended(suspended);
    }
    else
        RecreateOwnFixtures(excludedBody);
    if (!m_UsedByComposite && m_Composite != nullptr && m_Composite->HasMember(*this))
        m_Composite->RemoveMember(*this);
    if (!CreateFixtures(excludedBody))
        if (PhysicsManager2D* manager = GetPhysicsManager2DPtr())
            manager->ForgetColliderContacts(*this);
    if (!m_Fixtures.empty())
        if (Rigidbody2D* owner = RigidbodyOfBody(m_Fixtures[0]->GetBody()))
            owner->SetSleeping(false);
}

void Collider2D::RecreateOwnFixtures(Rigidbody2D* excludedBody)
{
    if (!m_Fixtures.empty())
    {
        // Bodies touching this one wake (static ones sleep), so they notice the new shape.
        PhysicsManager2D* manager = GetPhysicsManager2DPtr();
        for (b2ContactEdge* edge = m_Fixtures[0]->GetBody()->GetContactList(); edge != nullptr; edge = edge->next)
        {
            if (manager != nullptr && manager->IsContactKeptDisabled(edge->contact))
                continue;
            WakeOrSleep(edge->contact->GetFixtureA()->GetBody());
            WakeOrSleep(edge->contact->GetFixtureB()->GetBody());
        }
    }
    DestroyFixtures(excludedBody != nullptr ? 3 : 0, true);
}

void Collider2D::SetOffset(const Vector2f& offset)
{
    const float dx = offset.x - m_Offset.x, dy = offset.y - m_Offset.y;
    if (dx * dx + dy * dy <= 9.9999994e-11f)
        return;
    m_Offset = offset;
    RecreateFixtures(nullptr);
}

void Collider2D::SetDensity(float density)
{
    m_Density = density < 0.0f || !(density == density) ? 0.0f : (density > 1000000.0f ? 1000000.0f : density);
    RecreateFixtures(nullptr);
}

void Collider2D::SetIsTrigger(bool trigger)
{
    if (trigger == m_IsTrigger)
        return;
    m_IsTrigger = trigger;
    RecreateFixtures(nullptr);
}

void Collider2D::SetMaterial(int32_t materialInstanceID)
{
    m_Material = materialInstanceID;
    UpdateMaterial();
}

void Collider2D::ResolveMaterial(float& friction, float& bounciness) const
{
    const PhysicsMaterial2D* material = ResolvePhysicsMaterial2D(m_Material);
    if (material == nullptr)
        if (const Rigidbody2D* body = GetAttachedRigidbody(true))
            material = ResolvePhysicsMaterial2D(body->GetMaterial());
    if (material == nullptr)
        if (const Physics2DSettings* settings = GetPhysics2DSettingsPtr())
            material = ResolvePhysicsMaterial2D(settings->m_DefaultMaterial);
    friction = material != nullptr ? material->GetFriction() : 0.4f;
    bounciness = material != nullptr ? material->GetBounciness() : 0.0f;
}

void Collider2D::UpdateMaterial()
{
    if (m_Fixtures.empty())
        return;
    float friction, bounciness;
    ResolveMaterial(friction, bounciness);
    for (b2Fixture* fixture : m_Fixtures)
    {
        fixture->SetFriction(friction);
        fixture->SetRestitution(bounciness);
    }
    RefreshFiltering();
}

void Collider2D::RefreshFiltering()
{
    if (m_Fixtures.empty())
        return;
    for (b2Fixture* fixture : m_Fixtures)
        fixture->Refilter();
    b2Body* body = m_Fixtures[0]->GetBody();
    if (body->GetType() == b2_staticBody)
        body->SetAwake(false);
    else if (!body->IsAwake())
        body->SetAwake(true);
    for (b2ContactEdge* edge = body->GetContactList(); edge != nullptr; edge = edge->next)
    {
        edge->contact->ResetFriction();
        edge->contact->ResetRestitution();
    }
}

bool Collider2D::OverlapPoint(const Vector2f& point) const
{
    const b2Vec2 p(point.x, point.y);
    for (size_t i = 0; i < m_Fixtures.size(); ++i)
    {
        const b2Fixture* fixture = m_Fixtures[i];
        const b2Transform& xf = fixture->GetBody()->GetTransform();
        if (m_FixtureRecords[i].capsule)
        {
            if (capsule2d::TestPoint(*static_cast<const b2PolygonShape*>(fixture->GetShape()), xf, p))
                return true;
        }
        else if (fixture->GetShape()->TestPoint(xf, p))
            return true;
    }
    return false;
}

// ---- life cycle ---------------------------------------------------------------------------

void Collider2D::PostLoad(int mode)
{
    Behaviour::PostLoad(mode);
    if (!IsGameObjectActiveForShapes())
        return;
    m_AttachedEffector = static_cast<Behaviour*>(GetGameObject().QueryComponentByType(&TypeStorage::Effector2D));
    m_Composite = FindComposite(nullptr);
    const bool inComposite = FeedsComposite(true);
    if ((mode & (4 | 8)) != 0 || ((mode & (1 | 2)) != 0 && !inComposite))
    {
        DestroyFixtures(0, true);
        CreateFixtures(nullptr);
    }
    else if ((mode & (1 | 2)) != 0 && inComposite)
    {
        // The stored composite geometry stands.
        if (!m_Composite->GetFixtures().empty())
            StoreBodyScale(m_Composite->GetFixtures()[0]->GetBody());
    }
    if (mode == 0 || (mode & 16) != 0)
    {
        if (GetEnabled())
            RecreateFixtures(nullptr);
        else
            DestroyFixtures(2, true);
    }
}

void Collider2D::SetEnabled(bool enabled)
{
    if (enabled == GetEnabled())
        return;
    Behaviour::SetEnabled(enabled);
    if (!enabled)
        DestroyFixtures(2, true);
    else if (IsGameObjectActiveForShapes())
        CreateFixtures(nullptr);
}

void Collider2D::Deactivate(int mode)
{
    DestroyFixtures(1, mode != kWillDestroyGameObjectDeactivate);
    if (PhysicsManager2D* manager = GetPhysicsManager2DPtr())
        manager->RemoveIgnoredCollisions(*this);
    Behaviour::Deactivate(mode);
}

void Collider2D::TransformChanged(uint32_t flags)
{
    if (!IsAddedToManager() && !(GetEnabled() && IsGameObjectActiveForShapes()))
        return;
    if ((flags & ParentChanged) != 0)
    {
        const bool inComposite = FeedsComposite(false);
        Rigidbody2D* current = inComposite ? m_Composite->GetAttachedRigidbody(true)
                                           : (!m_Fixtures.empty() ? RigidbodyOfBody(m_Fixtures[0]->GetBody()) : nullptr);
        Rigidbody2D* found = GetGameObjectPtr() != nullptr ? Rigidbody2D::FindAttachedRigidbody(GetGameObject(), nullptr) : nullptr;
        if (inComposite || current != found)
        {
            if (m_Composite != nullptr && m_Composite->HasMember(*this))
                m_Composite->RemoveMember(*this);
            m_Composite = FindComposite(found);
            RecreateFixtures(current != found ? current : nullptr);
            return;
        }
    }
    b2Body* body = nullptr;
    Matrix4x4f matrix;
    FindBodyAndMatrix(nullptr, body, matrix);
    const Rigidbody2D* owner = RigidbodyOfBody(body);
    const Vector3f scale = owner != nullptr && owner->GetGameObjectPtr() != nullptr
                               ? owner->GetGameObject().GetTransform().GetLocalScale()
                               : Vector3f(1.0f, 1.0f, 1.0f);
    const Vector3f ds = scale - m_BodyScale;
    bool changed = ds.x * ds.x + ds.y * ds.y + ds.z * ds.z > 9.9999994e-11f;
    for (int i = 0; i < 16 && !changed; ++i)
        changed = std::fabs(matrix.m_Data[i] - m_BodyMatrix.m_Data[i]) > 1e-5f;
    if (changed && (flags & (ScaleChanged | PositionChanged | RotationChanged)) != 0)
        RecreateFixtures(nullptr);
}

void Collider2D::ForgetLibraryFixtures()
{
    m_Fixtures.clear();
    m_FixtureRecords.clear();
    m_BodyMatrix.SetIdentity();
}

namespace
{
bool ObjectHearsCollisions2D(const GameObject* go)
{
    if (go == nullptr)
        return false;
    const MessageIdentifier* messages[] = {&Messages::kOnCollisionEnter2D, &Messages::kOnCollisionStay2D,
                                           &Messages::kOnCollisionExit2D};
    for (const MessageIdentifier* m : messages)
    {
        // Untracked messages are not in the mask: any object may hear them.
        if ((m->options & MessageOptionTrackedInMask) == 0 || m->messageID < 0 || m->messageID >= 32)
            return true;
        if ((go->GetSupportedMessages() & (1u << m->messageID)) != 0)
            return true;
    }
    return false;
}
} // namespace

void Collider2D::RefreshCollisionListening()
{
    // Without fixtures the attached body is searched as the fixtures would find it.
    const Rigidbody2D* body = !m_Fixtures.empty() ? RigidbodyOfBody(m_Fixtures[0]->GetBody()) : GetAttachedRigidbody(true);
    const bool hears = ObjectHearsCollisions2D(GetGameObjectPtr()) ||
                       (body != nullptr && ObjectHearsCollisions2D(body->GetGameObjectPtr()));
    m_HearsCollisions = hears;
    for (Fixture2DRecord& record : m_FixtureRecords)
        record.hearsCollisions = hears;
}

void Collider2D::SupportedMessagesDidChange(uint32_t mask)
{
    Behaviour::SupportedMessagesDidChange(mask);
    RefreshCollisionListening();
}
