// The kit scene over a Bullet discrete dynamics world: actors in and out, the step task, the
// pair filter, per-contact material combination, and the contact and trigger reports.
#include <algorithm>
#include <cmath>
#include <thread>
#include "platform/physkit/PhysKitInternal.h"

namespace physx
{
class PxStepTask : public PxLightCpuTask
{
public:
    explicit PxStepTask(PxSceneData* scene) : m_Scene(scene) {}
    void run() override
    {
        m_Scene->world->stepSimulation(m_Scene->stepLength, 0);
        if (m_Scene->clothWorld != nullptr)
            StepClothWorld(*m_Scene, m_Scene->stepLength);
        m_Scene->stepState.store(2, std::memory_order_release);
    }
    const char* getName() const override { return "PhysKit.Step"; }

private:
    PxSceneData* m_Scene;
};

namespace
{
PxShape* ShapeOfChild(const btCollisionShape* child)
{
    return child != nullptr ? static_cast<PxShape*>(child->getUserPointer()) : nullptr;
}

PxFilterObjectAttributes AttributesOf(const PxShapeData& s)
{
    PxFilterObjectAttributes a = PxKitAccess::Actor(s.actor)->dynamic ? 1u : 0u;
    if ((s.flags & PxShapeFlag::eTRIGGER_SHAPE) != 0)
        a |= PxFilterObjectFlag::eTRIGGER;
    if (PxKitAccess::Actor(s.actor)->dynamic && (PxKitAccess::Actor(s.actor)->bodyFlags & PxRigidBodyFlag::eKINEMATIC) != 0)
        a |= PxFilterObjectFlag::eKINEMATIC;
    return a;
}

// Runs the scene's filter shader on a shape pair; false when the pair is to be dropped.
bool FilterShapePair(PxShape* a, PxShape* b, PxPairFlags* flagsOut)
{
    if (a == nullptr || b == nullptr)
        return false;
    PxShapeData& sa = *PxKitAccess::Shape(a);
    PxShapeData& sb = *PxKitAccess::Shape(b);
    if (sa.actor == sb.actor)
        return false;
    PxActorData& da = *PxKitAccess::Actor(sa.actor);
    if (da.scene == nullptr)
        return false;
    PxSceneData& scene = *PxKitAccess::Scene(da.scene);
    PxPairFlags flags = PxPairFlag::eSOLVE_CONTACT | PxPairFlag::eDETECT_DISCRETE_CONTACT;
    if (scene.filterShader != nullptr)
    {
        const PxFilterFlags result =
            scene.filterShader(AttributesOf(sa), sa.simFilter, AttributesOf(sb), sb.simFilter, flags, nullptr, 0);
        if ((result & (PxFilterFlag::eKILL | PxFilterFlag::eSUPPRESS)) != 0)
            return false;
    }
    if (flagsOut != nullptr)
        *flagsOut = flags;
    return true;
}

// The shape of a contact point's side: the compound's child by index, or the object's shape.
PxShape* ShapeOfObject(const btCollisionObject* object, int childIndex)
{
    const btCollisionShape* shape = object->getCollisionShape();
    if (!shape->isCompound())
        return ShapeOfChild(shape);
    const btCompoundShape* compound = static_cast<const btCompoundShape*>(shape);
    const int n = compound->getNumChildShapes();
    return ShapeOfChild(compound->getChildShape(childIndex >= 0 && childIndex < n ? childIndex : 0));
}

bool ChildPairCallback(const btCollisionShape* shape0, const btCollisionShape* shape1)
{
    return FilterShapePair(ShapeOfChild(shape0), ShapeOfChild(shape1), nullptr);
}

PxRigidActor* ActorOfObject(const btCollisionObject* object)
{
    if (object->getUserIndex() == kPxActorObject)
        return static_cast<PxRigidActor*>(object->getUserPointer());
    if (object->getUserIndex() == kPxTriggerObject)
        return PxKitAccess::Shape(static_cast<PxShape*>(object->getUserPointer()))->actor;
    return nullptr;
}

// Pairs of objects that each collide as one shape are filtered here; compound objects are
// filtered per child pair by the compound callbacks.
class PxCollisionDispatcher : public btCollisionDispatcher
{
public:
    explicit PxCollisionDispatcher(btCollisionConfiguration* configuration) : btCollisionDispatcher(configuration) {}
    bool needsCollision(const btCollisionObject* body0, const btCollisionObject* body1) override
    {
        if (!btCollisionDispatcher::needsCollision(body0, body1))
            return false;
        const btCollisionShape* a = body0->getCollisionShape();
        const btCollisionShape* b = body1->getCollisionShape();
        if (a->isCompound() || b->isCompound())
            return true;
        return FilterShapePair(ShapeOfChild(a), ShapeOfChild(b), nullptr);
    }
};

struct PxOverlapFilter : public btOverlapFilterCallback
{
    bool needBroadphaseCollision(btBroadphaseProxy* proxy0, btBroadphaseProxy* proxy1) const override
    {
        const btCollisionObject* o0 = static_cast<const btCollisionObject*>(proxy0->m_clientObject);
        const btCollisionObject* o1 = static_cast<const btCollisionObject*>(proxy1->m_clientObject);
        // Kinematic bodies sit in the static group (they never collide with static solids), but
        // they do meet triggers, static ones included.
        const bool kinematicAtTrigger = (o0->getUserIndex() == kPxTriggerObject && o1->isKinematicObject()) ||
                                        (o1->getUserIndex() == kPxTriggerObject && o0->isKinematicObject());
        if (!kinematicAtTrigger && ((proxy0->m_collisionFilterGroup & proxy1->m_collisionFilterMask) == 0 ||
                                    (proxy1->m_collisionFilterGroup & proxy0->m_collisionFilterMask) == 0))
            return false;
        // Two triggers never pair; nor do the objects of one actor.
        if (o0->getUserIndex() == kPxTriggerObject && o1->getUserIndex() == kPxTriggerObject)
            return false;
        return ActorOfObject(o0) != ActorOfObject(o1);
    }
};

float Combine(PxCombineMode::Enum mode, float a, float b)
{
    switch (mode)
    {
    case PxCombineMode::eMIN:
        return a < b ? a : b;
    case PxCombineMode::eMULTIPLY:
        return a * b;
    case PxCombineMode::eMAX:
        return a > b ? a : b;
    default:
        return 0.5f * (a + b);
    }
}

// The higher of two combine modes wins (average < minimum < multiply < maximum).
PxCombineMode::Enum Winning(PxCombineMode::Enum a, PxCombineMode::Enum b)
{
    return int(a) > int(b) ? a : b;
}

// The shape of a contact's side: a triangle of a mesh or height field reports the shape that
// holds it, found up the wrapper chain.
PxShape* ShapeOfWrapper(const btCollisionObjectWrapper* wrap)
{
    for (; wrap != nullptr; wrap = wrap->m_parent)
        if (PxShape* shape = ShapeOfChild(wrap->getCollisionShape()))
            return shape;
    return nullptr;
}

bool ContactAdded(btManifoldPoint& point, const btCollisionObjectWrapper* wrap0, int, int,
                  const btCollisionObjectWrapper* wrap1, int, int)
{
    PxShape* s0 = ShapeOfWrapper(wrap0);
    PxShape* s1 = ShapeOfWrapper(wrap1);
    if (s0 == nullptr || s1 == nullptr)
        return false;
    const PxMaterialData* m0 = PxKitAccess::Material(PxKitAccess::Shape(s0)->material);
    const PxMaterialData* m1 = PxKitAccess::Material(PxKitAccess::Shape(s1)->material);
    point.m_combinedFriction =
        Combine(Winning(m0->frictionCombine, m1->frictionCombine), m0->dynamicFriction, m1->dynamicFriction);
    point.m_combinedRestitution =
        Combine(Winning(m0->restitutionCombine, m1->restitutionCombine), m0->restitution, m1->restitution);
    return true;
}

// Below this tangential speed at a contact the surfaces stick: the static coefficient holds
// them; faster, they slide against the dynamic one.
const float kStickingSpeed = 0.01f;

// The limit on how fast a contact may push its pair apart: the lower of the dynamic bodies'
// maximum depenetration velocities (static and kinematic sides have none).
float DepenetrationLimit(const btCollisionObject* object)
{
    if (object->getUserIndex() != kPxActorObject)
        return 1e32f;
    const PxActorData& d = *PxKitAccess::Actor(static_cast<PxRigidActor*>(object->getUserPointer()));
    if (!d.dynamic || (d.bodyFlags & PxRigidBodyFlag::eKINEMATIC) != 0)
        return 1e32f;
    return d.maxDepenetrationVelocity;
}

btVector3 PointVelocity(const btCollisionObject* object, const btVector3& at)
{
    const btRigidBody* body = btRigidBody::upcast(object);
    return body != nullptr ? body->getVelocityInLocalPoint(at - body->getCenterOfMassPosition()) : btVector3(0, 0, 0);
}

// Before the solver runs on this step's contacts: each point's friction from whether it sticks
// or slides, and its error reduction cut so that the push-out stays within the depenetration
// limit (Bullet reads both per point).
void PrepareContactsForSolver(btDispatcher& dispatcher, const btContactSolverInfo& info)
{
    const int manifoldCount = dispatcher.getNumManifolds();
    for (int m = 0; m < manifoldCount; ++m)
    {
        btPersistentManifold* manifold = dispatcher.getManifoldByIndexInternal(m);
        const btCollisionObject* o0 = manifold->getBody0();
        const btCollisionObject* o1 = manifold->getBody1();
        if (o0->getUserIndex() == kPxTriggerObject || o1->getUserIndex() == kPxTriggerObject)
            continue;
        const float limit = std::min(DepenetrationLimit(o0), DepenetrationLimit(o1));
        // The coefficients of the point before's shapes: a manifold's points mostly share them.
        PxShape* previous0 = nullptr;
        PxShape* previous1 = nullptr;
        float staticFriction = 0.0f, dynamicFriction = 0.0f;
        for (int p = 0; p < manifold->getNumContacts(); ++p)
        {
            btManifoldPoint& point = manifold->getContactPoint(p);
            PxShape* s0 = ShapeOfObject(o0, point.m_index0);
            PxShape* s1 = ShapeOfObject(o1, point.m_index1);
            if (s0 != nullptr && s1 != nullptr)
            {
                if (s0 != previous0 || s1 != previous1)
                {
                    const PxMaterialData* m0 = PxKitAccess::Material(PxKitAccess::Shape(s0)->material);
                    const PxMaterialData* m1 = PxKitAccess::Material(PxKitAccess::Shape(s1)->material);
                    const PxCombineMode::Enum mode = Winning(m0->frictionCombine, m1->frictionCombine);
                    staticFriction = Combine(mode, m0->staticFriction, m1->staticFriction);
                    dynamicFriction = Combine(mode, m0->dynamicFriction, m1->dynamicFriction);
                    previous0 = s0;
                    previous1 = s1;
                }
                // Whether the point sticks matters only where the two coefficients differ.
                bool sticking = false;
                if (staticFriction != dynamicFriction)
                {
                    const btVector3 relative =
                        PointVelocity(o0, point.getPositionWorldOnA()) - PointVelocity(o1, point.getPositionWorldOnB());
                    const btVector3& n = point.m_normalWorldOnB;
                    const btVector3 tangential = relative - n * n.dot(relative);
                    sticking = tangential.length2() < kStickingSpeed * kStickingSpeed;
                }
                point.m_combinedFriction = sticking ? staticFriction : dynamicFriction;
            }
            point.m_contactPointFlags &= ~int(BT_CONTACT_FLAG_HAS_CONTACT_ERP);
            const float penetration = point.getDistance() + info.m_linearSlop;
            if (limit >= 1e31f || penetration >= 0.0f || info.m_timeStep <= 0.0f)
                continue;
            // The reduction Bullet would use for this depth: the split-impulse one for deep points.
            const bool split = info.m_splitImpulse && penetration <= info.m_splitImpulsePenetrationThreshold;
            const float erp = split ? info.m_erp2 : info.m_erp;
            const float capped = limit * info.m_timeStep / -penetration;
            if (capped < erp)
            {
                point.m_contactPointFlags |= BT_CONTACT_FLAG_HAS_CONTACT_ERP;
                point.m_contactERP = capped;
            }
        }
    }
}

// The dynamics world with the kit's contact preparation between collision detection and the
// solver.
class PxDynamicsWorld : public btDiscreteDynamicsWorld
{
public:
    PxDynamicsWorld(btDispatcher* dispatcher, btBroadphaseInterface* broadphase, btConstraintSolver* solver,
                    btCollisionConfiguration* configuration)
        : btDiscreteDynamicsWorld(dispatcher, broadphase, solver, configuration)
    {
    }

protected:
    void solveConstraints(btContactSolverInfo& info) override
    {
        PrepareContactsForSolver(*getDispatcher(), info);
        btDiscreteDynamicsWorld::solveConstraints(info);
    }
    // A kinematic body's velocity towards its target was set before the step; the base derives
    // it again from poses the kit moves only after the step (zero), and the joints and contacts
    // of the step would then see a body standing still (a carried body lagged 4 to 5 steps).
    void saveKinematicState(btScalar timeStep) override
    {
        for (int i = 0; i < m_collisionObjects.size(); ++i)
        {
            btRigidBody* body = btRigidBody::upcast(m_collisionObjects[i]);
            if (body == nullptr || body->getActivationState() == ISLAND_SLEEPING || !body->isKinematicObject())
                continue;
            const btVector3 linear = body->getLinearVelocity(), angular = body->getAngularVelocity();
            body->saveKinematicState(timeStep);
            body->setLinearVelocity(linear);
            body->setAngularVelocity(angular);
        }
    }
};

std::pair<PxShape*, PxShape*> PairKey(PxShape* a, PxShape* b)
{
    return a < b ? std::make_pair(a, b) : std::make_pair(b, a);
}

void DeliverReports(PxScene& scene)
{
    PxSceneData& sd = *PxKitAccess::Scene(&scene);
    PxPairList& contacts = sd.stepContacts;
    std::vector<PxGatheredPair>& gathered = sd.stepPairs;
    contacts.Clear();
    PxPairTable triggers;
    btDispatcher* dispatcher = sd.dispatcher;
    const int manifoldCount = dispatcher->getNumManifolds();
    // The pair of the point before: the points of a manifold mostly share their shapes, so the
    // pair's lookup is made once for them.
    PxShape* previous0 = nullptr;
    PxShape* previous1 = nullptr;
    PxU32 previousIndex = 0;
    for (int m = 0; m < manifoldCount; ++m)
    {
        btPersistentManifold* manifold = dispatcher->getManifoldByIndexInternal(m);
        const int count = manifold->getNumContacts();
        if (count == 0)
            continue;
        const btCollisionObject* o0 = manifold->getBody0();
        const btCollisionObject* o1 = manifold->getBody1();
        const bool trigger0 = o0->getUserIndex() == kPxTriggerObject;
        const bool trigger1 = o1->getUserIndex() == kPxTriggerObject;
        for (int p = 0; p < count; ++p)
        {
            const btManifoldPoint& point = manifold->getContactPoint(p);
            PxShape* s0 = ShapeOfObject(o0, point.m_index0);
            PxShape* s1 = ShapeOfObject(o1, point.m_index1);
            if (s0 == nullptr || s1 == nullptr)
                continue;
            const float reach = PxKitAccess::Shape(s0)->contactOffset + PxKitAccess::Shape(s1)->contactOffset;
            if (point.getDistance() > reach)
                continue;
            if (trigger0 || trigger1)
            {
                if (point.getDistance() > 0.0f)
                    continue;
                PxShape* t = trigger0 ? s0 : s1;
                PxShape* other = trigger0 ? s1 : s0;
                PxPairRecord r{t, other, PxKitAccess::Shape(t)->actor, PxKitAccess::Shape(other)->actor, 0};
                triggers[std::make_pair(t, other)] = r;
                continue;
            }
            const std::pair<PxShape*, PxShape*> key = PairKey(s0, s1);
            bool made = false;
            const PxU32 index = s0 == previous0 && s1 == previous1 ? previousIndex : contacts.FindOrAdd(key, made);
            previous0 = s0;
            previous1 = s1;
            previousIndex = index;
            if (index >= gathered.size())
                gathered.resize(index + 1);
            PxGatheredPair& g = gathered[index];
            PxPairRecord& record = contacts[index].record;
            if (made)
            {
                // The pair's flags now, so that points nobody will be handed are not converted:
                // a pair seen last step keeps the flags it was filtered with (the filter already
                // let it through this step); a new pair asks the filter for its flags.
                record = PxPairRecord{s0, s1, PxKitAccess::Shape(s0)->actor, PxKitAccess::Shape(s1)->actor, 0};
                const PxPairRecord* last = sd.lastContacts.Find(key);
                g.known = last != nullptr;
                g.kept = true;
                g.points.clear();
                PxPairFlags flags = 0;
                if (g.known)
                    flags = last->pairFlags;
                else
                    g.kept = FilterShapePair(s0, s1, &flags);
                record.pairFlags = flags;
                const PxPairFlags reported = g.known ? PxPairFlag::eNOTIFY_TOUCH_PERSISTS : PxPairFlag::eNOTIFY_TOUCH_FOUND;
                g.wantsPoints = sd.callback != nullptr && g.kept && (flags & reported) != 0 &&
                                (flags & PxPairFlag::eNOTIFY_CONTACT_POINTS) != 0;
            }
            if (!g.wantsPoints)
                continue;
            PxContactPairPoint out;
            const btVector3 mid = (point.getPositionWorldOnA() + point.getPositionWorldOnB()) * 0.5f;
            out.position = FromBt(mid);
            out.separation = point.getDistance();
            // Normals point from the second shape towards the first.
            PxVec3 normal = FromBt(point.m_normalWorldOnB);
            if (record.shape0 != s0)
                normal = -normal;
            out.normal = normal;
            out.impulse = normal * point.getAppliedImpulse();
            g.points.push_back(out);
        }
    }

    PxSimulationEventCallback* callback = sd.callback;
    // Pairs of shapes removed since the last fetch.
    std::vector<std::pair<PxPairRecord, bool>> removed;
    removed.swap(sd.removedPairs);
    if (callback != nullptr)
    {
        for (const auto& entry : removed)
        {
            const PxPairRecord& r = entry.first;
            if ((r.pairFlags & PxPairFlag::eNOTIFY_TOUCH_LOST) == 0)
                continue;
            if (entry.second)
            {
                PxTriggerPair pair;
                // The shapes and actors may be released by now: the pair names them only as keys.
                pair.triggerShape = r.shape0;
                pair.triggerActor = nullptr;
                pair.otherShape = r.shape1;
                pair.otherActor = nullptr;
                pair.status = PxPairFlag::eNOTIFY_TOUCH_LOST;
                pair.flags = PxTriggerPairFlag::eREMOVED_SHAPE_TRIGGER | PxTriggerPairFlag::eREMOVED_SHAPE_OTHER;
                callback->onTrigger(&pair, 1);
            }
            else
            {
                // The actors may be released by now: the header says so and names none.
                PxContactPairHeader header;
                header.flags = PxContactPairHeaderFlag::eREMOVED_ACTOR_0 | PxContactPairHeaderFlag::eREMOVED_ACTOR_1;
                PxContactPair pair;
                pair.shapes[0] = r.shape0;
                pair.shapes[1] = r.shape1;
                pair.events = PxPairFlag::eNOTIFY_TOUCH_LOST;
                pair.flags = PxContactPairFlag::eREMOVED_SHAPE_0 | PxContactPairFlag::eREMOVED_SHAPE_1;
                callback->onContact(header, &pair, 1);
            }
        }
    }

    // Triggers: entered and left since the last step.
    std::vector<PxTriggerPair> triggerReports;
    for (auto& entry : triggers)
    {
        auto known = sd.lastTriggers.find(entry.first);
        if (known != sd.lastTriggers.end())
        {
            entry.second.pairFlags = known->second.pairFlags;
            continue;
        }
        PxPairFlags flags = 0;
        if (!FilterShapePair(entry.second.shape0, entry.second.shape1, &flags))
            flags = 0;
        entry.second.pairFlags = flags;
        if ((flags & PxPairFlag::eNOTIFY_TOUCH_FOUND) == 0)
            continue;
        PxTriggerPair pair;
        pair.triggerShape = entry.second.shape0;
        pair.triggerActor = entry.second.actor0;
        pair.otherShape = entry.second.shape1;
        pair.otherActor = entry.second.actor1;
        pair.status = PxPairFlag::eNOTIFY_TOUCH_FOUND;
        triggerReports.push_back(pair);
    }
    for (const auto& entry : sd.lastTriggers)
    {
        if (triggers.count(entry.first) != 0 || (entry.second.pairFlags & PxPairFlag::eNOTIFY_TOUCH_LOST) == 0)
            continue;
        PxTriggerPair pair;
        pair.triggerShape = entry.second.shape0;
        pair.triggerActor = entry.second.actor0;
        pair.otherShape = entry.second.shape1;
        pair.otherActor = entry.second.actor1;
        pair.status = PxPairFlag::eNOTIFY_TOUCH_LOST;
        triggerReports.push_back(pair);
    }
    sd.lastTriggers.swap(triggers);
    if (callback != nullptr && !triggerReports.empty())
        callback->onTrigger(triggerReports.data(), PxU32(triggerReports.size()));

    // Contacts: found, persisting and lost pairs, each reported only when the pair asks for it.
    PxPairList& current = sd.keptContacts;
    current.Clear();
    for (PxU32 index = 0; index < PxU32(contacts.size()); ++index)
    {
        const PxPairList::Entry& entry = contacts[index];
        PxGatheredPair& g = gathered[index];
        if (!g.kept)
            continue;
        const bool known = g.known;
        const PxPairFlags flags = entry.record.pairFlags;
        bool made = false;
        current[current.FindOrAdd(entry.key, made)].record = entry.record;
        PxU16 events = 0;
        if (!known && (flags & PxPairFlag::eNOTIFY_TOUCH_FOUND) != 0)
            events |= PxPairFlag::eNOTIFY_TOUCH_FOUND;
        if (known && (flags & PxPairFlag::eNOTIFY_TOUCH_PERSISTS) != 0)
            events |= PxPairFlag::eNOTIFY_TOUCH_PERSISTS;
        if (events == 0 || callback == nullptr)
            continue;
        PxContactPairHeader header;
        header.actors[0] = entry.record.actor0;
        header.actors[1] = entry.record.actor1;
        PxContactPair pair;
        pair.shapes[0] = entry.record.shape0;
        pair.shapes[1] = entry.record.shape1;
        pair.events = events;
        if ((flags & PxPairFlag::eNOTIFY_CONTACT_POINTS) != 0)
        {
            pair.contactCount = PxU16(g.points.size() > 0xFFFF ? 0xFFFF : g.points.size());
            pair.points = g.points.data();
        }
        callback->onContact(header, &pair, 1);
    }
    for (const auto& entry : sd.lastContacts)
    {
        if (current.Find(entry.key) != nullptr || callback == nullptr)
            continue;
        if ((entry.record.pairFlags & PxPairFlag::eNOTIFY_TOUCH_LOST) == 0)
            continue;
        PxContactPairHeader header;
        header.actors[0] = entry.record.actor0;
        header.actors[1] = entry.record.actor1;
        PxContactPair pair;
        pair.shapes[0] = entry.record.shape0;
        pair.shapes[1] = entry.record.shape1;
        pair.events = PxPairFlag::eNOTIFY_TOUCH_LOST;
        callback->onContact(header, &pair, 1);
    }
    sd.lastContacts.swap(current);
}
} // namespace

void InstallSceneCallbacks()
{
    gCompoundChildShapePairCallback = ChildPairCallback;
    gCompoundCompoundChildShapePairCallback = ChildPairCallback;
    gContactAddedCallback = ContactAdded;
    // Bodies fall asleep after 0.4 s below their threshold, as the kit's wake counter says.
    gDeactivationTime = 0.4f;
}

PxU32 PxContactPair::extractContacts(PxContactPairPoint* buffer, PxU32 bufferSize) const
{
    PxU32 n = contactCount < bufferSize ? contactCount : bufferSize;
    for (PxU32 i = 0; i < n; ++i)
        buffer[i] = points[i];
    return n;
}

PxScene* PxPhysics::createScene(const PxSceneDesc& desc)
{
    if (!desc.gravity.isFinite() || desc.filterShader == nullptr)
    {
        KitReport(PxErrorCode::eINVALID_PARAMETER, "PxPhysics::createScene: desc.isValid() is false!", __FILE__, __LINE__);
        return nullptr;
    }
    PxScene* scene = KitNew<PxScene>();
    PxSceneData* d = KitNew<PxSceneData>();
    scene->mData = d;
    d->physics = this;
    d->configuration = new btDefaultCollisionConfiguration();
    d->dispatcher = new PxCollisionDispatcher(d->configuration);
    d->broadphase = new btDbvtBroadphase();
    d->solver = new btSequentialImpulseConstraintSolver();
    d->world = new PxDynamicsWorld(d->dispatcher, d->broadphase, d->solver, d->configuration);
    d->overlapFilter = new PxOverlapFilter();
    d->world->getPairCache()->setOverlapFilterCallback(d->overlapFilter);
    d->callback = desc.simulationEventCallback;
    d->flags = desc.flags;
    d->filterShader = desc.filterShader;
    d->taskManager = KitNew<PxTaskManager>(desc.cpuDispatcher);
    d->stepTask = KitNew<PxStepTask>(d);
    scene->setGravity(desc.gravity);
    scene->setBounceThresholdVelocity(desc.bounceThresholdVelocity);
    mData->scenes.insert(scene);
    return scene;
}

void PxScene::release()
{
    PxSceneData* d = mData;
    fetchResults(true);
    while (!d->actors.empty())
        removeActor(*d->actors.back(), false);
    ReleaseClothWorld(*this);
    delete d->world;
    delete d->overlapFilter;
    delete d->solver;
    delete d->broadphase;
    delete d->dispatcher;
    delete d->configuration;
    KitDelete(d->stepTask);
    KitDelete(d->taskManager);
    PxKitAccess::Physics(d->physics)->scenes.erase(this);
    KitDelete(d);
    KitDelete(this);
}

void AddActorObjects(PxScene& scene, PxRigidActor& actor)
{
    PxSceneData& sd = *PxKitAccess::Scene(&scene);
    PxActorData& d = *PxKitAccess::Actor(&actor);
    const bool kinematic = d.dynamic && (d.bodyFlags & PxRigidBodyFlag::eKINEMATIC) != 0;
    const bool moving = d.dynamic && !kinematic;
    if (d.dynamic)
        sd.world->addRigidBody(static_cast<btRigidBody*>(d.object));
    else
        sd.world->addCollisionObject(d.object, int(btBroadphaseProxy::StaticFilter),
                                     int(btBroadphaseProxy::AllFilter ^ btBroadphaseProxy::StaticFilter));
    ++sd.proxiesSinceTreeBuild;
    for (PxShape* shape : d.shapes)
    {
        PxShapeData& s = *PxKitAccess::Shape(shape);
        if (s.ghost != nullptr)
            sd.world->addCollisionObject(s.ghost, moving ? int(btBroadphaseProxy::DefaultFilter) : int(btBroadphaseProxy::StaticFilter),
                                         moving ? int(btBroadphaseProxy::AllFilter)
                                                : int(btBroadphaseProxy::AllFilter ^ btBroadphaseProxy::StaticFilter));
    }
    if (d.dynamic)
    {
        btRigidBody* body = static_cast<btRigidBody*>(d.object);
        if (kinematic)
            body->setActivationState(DISABLE_DEACTIVATION);
        body->setGravity((d.actorFlags & PxActorFlag::eDISABLE_GRAVITY) != 0 || kinematic ? btVector3(0, 0, 0)
                                                                                           : sd.world->getGravity());
    }
}

void RemoveActorObjects(PxScene& scene, PxRigidActor& actor)
{
    PxSceneData& sd = *PxKitAccess::Scene(&scene);
    PxActorData& d = *PxKitAccess::Actor(&actor);
    for (PxShape* shape : d.shapes)
    {
        PxShapeData& s = *PxKitAccess::Shape(shape);
        if (s.ghost != nullptr && s.ghost->getBroadphaseHandle() != nullptr)
            sd.world->removeCollisionObject(s.ghost);
    }
    if (d.dynamic)
        sd.world->removeRigidBody(static_cast<btRigidBody*>(d.object));
    else
        sd.world->removeCollisionObject(d.object);
}

void ForgetShapePairs(PxScene& scene, PxShape* shape)
{
    PxSceneData& sd = *PxKitAccess::Scene(&scene);
    sd.lastContacts.EraseIf([&](const PxPairList::Entry& entry) {
        if (entry.key.first != shape && entry.key.second != shape)
            return false;
        sd.removedPairs.push_back(std::make_pair(entry.record, false));
        return true;
    });
    for (auto it = sd.lastTriggers.begin(); it != sd.lastTriggers.end();)
    {
        if (it->first.first == shape || it->first.second == shape)
        {
            sd.removedPairs.push_back(std::make_pair(it->second, true));
            it = sd.lastTriggers.erase(it);
        }
        else
            ++it;
    }
}

void PxScene::addActor(PxRigidActor& actor)
{
    PxActorData& d = *PxKitAccess::Actor(&actor);
    if (d.scene != nullptr)
    {
        KitReport(PxErrorCode::eINVALID_OPERATION, "PxScene::addActor: Actor already assigned to a scene.", __FILE__,
                  __LINE__);
        return;
    }
    d.scene = this;
    mData->actors.push_back(&actor);
    SyncActorObjects(actor);
    AddActorObjects(*this, actor);
    SyncActorObjects(actor);
    ApplyBodyCcd(actor);
}

void PxScene::removeActor(PxRigidActor& actor, bool wakeOnLostTouch)
{
    PxActorData& d = *PxKitAccess::Actor(&actor);
    if (d.scene != this)
    {
        KitReport(PxErrorCode::eINVALID_PARAMETER, "PxScene::removeActor: Actor not assigned to scene.", __FILE__,
                  __LINE__);
        return;
    }
    // A constraint never outlives a body in the world.
    DetachActorJoints(actor, false);
    for (PxShape* shape : d.shapes)
        ForgetShapePairs(*this, shape);
    if (wakeOnLostTouch)
    {
        // Wake the bodies this actor touches.
        btDispatcher* dispatcher = mData->dispatcher;
        for (int m = 0; m < dispatcher->getNumManifolds(); ++m)
        {
            btPersistentManifold* manifold = dispatcher->getManifoldByIndexInternal(m);
            const btCollisionObject* other = nullptr;
            if (ActorOfObject(manifold->getBody0()) == &actor)
                other = manifold->getBody1();
            else if (ActorOfObject(manifold->getBody1()) == &actor)
                other = manifold->getBody0();
            if (other != nullptr && other->getUserIndex() == kPxActorObject)
                const_cast<btCollisionObject*>(other)->activate(true);
        }
    }
    RemoveActorObjects(*this, actor);
    d.scene = nullptr;
    for (size_t i = 0; i < mData->actors.size(); ++i)
        if (mData->actors[i] == &actor)
        {
            mData->actors.erase(mData->actors.begin() + long(i));
            break;
        }
}

PxU32 PxScene::getNbActors(PxU32 typeSelection) const
{
    PxU32 n = 0;
    for (PxRigidActor* a : mData->actors)
        if ((typeSelection & (PxKitAccess::Actor(a)->dynamic ? PxActorTypeSelectionFlag::eRIGID_DYNAMIC
                                                             : PxActorTypeSelectionFlag::eRIGID_STATIC)) != 0)
            ++n;
    if ((typeSelection & 32u) != 0) // cloth actors
        n += CountSceneCloths(*mData);
    return n;
}

PxU32 PxScene::getActors(PxU32 typeSelection, PxRigidActor** buffer, PxU32 bufferSize, PxU32 startIndex) const
{
    PxU32 index = 0, written = 0;
    for (PxRigidActor* a : mData->actors)
    {
        if ((typeSelection & (PxKitAccess::Actor(a)->dynamic ? PxActorTypeSelectionFlag::eRIGID_DYNAMIC
                                                             : PxActorTypeSelectionFlag::eRIGID_STATIC)) == 0)
            continue;
        if (index++ < startIndex)
            continue;
        if (written == bufferSize)
            break;
        buffer[written++] = a;
    }
    return written;
}

void PxScene::setGravity(const PxVec3& gravity)
{
    if (!gravity.isFinite())
    {
        KitReport(PxErrorCode::eINVALID_PARAMETER, "PxScene::setGravity: invalid float", __FILE__, __LINE__);
        return;
    }
    mData->gravity = gravity;
    mData->world->setGravity(ToBt(gravity));
    SetClothWorldGravity(*mData);
    // Sleeping bodies take the new gravity too (Bullet's setter reaches awake ones only).
    for (PxRigidActor* a : mData->actors)
    {
        PxActorData& d = *PxKitAccess::Actor(a);
        if (!d.dynamic)
            continue;
        const bool off = (d.actorFlags & PxActorFlag::eDISABLE_GRAVITY) != 0 || (d.bodyFlags & PxRigidBodyFlag::eKINEMATIC) != 0;
        static_cast<btRigidBody*>(d.object)->setGravity(off ? btVector3(0, 0, 0) : ToBt(gravity));
    }
}

PxVec3 PxScene::getGravity() const
{
    return mData->gravity;
}

void PxScene::setBounceThresholdVelocity(float velocity)
{
    if (!std::isfinite(velocity) || velocity < 0.0f)
    {
        KitReport(PxErrorCode::eINVALID_PARAMETER, "PxScene::setBounceThresholdVelocity: invalid float", __FILE__, __LINE__);
        return;
    }
    mData->bounceThreshold = velocity;
    mData->world->getSolverInfo().m_restitutionVelocityThreshold = velocity;
}

float PxScene::getBounceThresholdVelocity() const
{
    return mData->bounceThreshold;
}

PxU32 PxScene::getFlags() const
{
    return mData->flags;
}

void PxScene::setSimulationEventCallback(PxSimulationEventCallback* callback)
{
    mData->callback = callback;
}

PxSimulationEventCallback* PxScene::getSimulationEventCallback() const
{
    return mData->callback;
}

void PxScene::getSimulationStatistics(PxSimulationStatistics& stats) const
{
    stats = PxSimulationStatistics();
    for (PxRigidActor* a : mData->actors)
    {
        PxActorData& d = *PxKitAccess::Actor(a);
        if (d.dynamic)
        {
            ++stats.nbDynamicBodies;
            if (!static_cast<PxRigidDynamic*>(a)->isSleeping())
                ++stats.nbActiveDynamicBodies;
        }
        else
            ++stats.nbStaticBodies;
    }
}

PxTaskManager* PxScene::getTaskManager() const
{
    return mData->taskManager;
}

void PxScene::simulate(float elapsedTime, PxBaseTask* completionTask, void*, PxU32, bool)
{
    PxSceneData& sd = *mData;
    if (!std::isfinite(elapsedTime) || elapsedTime <= 0.0f)
    {
        KitReport(PxErrorCode::eINVALID_PARAMETER, "PxScene::simulate: The elapsed time must be positive!", __FILE__,
                  __LINE__);
        return;
    }
    if (sd.stepState.load(std::memory_order_acquire) != 0)
    {
        KitReport(PxErrorCode::eINVALID_OPERATION,
                  "PxScene::simulate: Simulation is still processing last simulate call, you should call fetchResults()!",
                  __FILE__, __LINE__);
        return;
    }
    sd.stepLength = elapsedTime;
    // Bullet solves every contact of the step with one iteration count: the most that an awake
    // body asks for, never below Bullet's own ten (its stacks and joints need them; the
    // velocity iterations have no Bullet counterpart).
    PxU32 iterations = 10;
    // Before the step: damping, kinematic targets as velocities, triggers at their actors.
    for (PxRigidActor* a : sd.actors)
    {
        PxActorData& d = *PxKitAccess::Actor(a);
        if (d.dynamic)
        {
            btRigidBody* body = static_cast<btRigidBody*>(d.object);
            const bool kinematic = (d.bodyFlags & PxRigidBodyFlag::eKINEMATIC) != 0;
            if (!kinematic && body->isActive())
                iterations = std::max(iterations, d.positionIterations);
            if (kinematic)
            {
                if (d.hasTarget)
                {
                    const PxTransform from = d.pose * d.cmassLocalPose;
                    const PxTransform to = d.target * d.cmassLocalPose;
                    body->setLinearVelocity(ToBt((to.p - from.p) * (1.0f / elapsedTime)));
                    btQuaternion delta = ToBt(to.q) * ToBt(from.q).inverse();
                    if (delta.w() < 0.0f)
                        delta = -delta;
                    const btScalar angle = delta.getAngle();
                    btVector3 axis = angle > 1e-6f ? delta.getAxis() : btVector3(1, 0, 0);
                    body->setAngularVelocity(axis * (angle / elapsedTime));
                }
                else
                {
                    body->setLinearVelocity(btVector3(0, 0, 0));
                    body->setAngularVelocity(btVector3(0, 0, 0));
                }
            }
            else if (body->isActive())
            {
                body->setLinearVelocity(body->getLinearVelocity() * (1.0f / (1.0f + elapsedTime * d.linearDamping)));
                body->setAngularVelocity(body->getAngularVelocity() * (1.0f / (1.0f + elapsedTime * d.angularDamping)));
            }
        }
        // Trigger objects follow their actor's pose of the step's start.
        for (PxShape* shape : d.shapes)
            if (PxKitAccess::Shape(shape)->ghost != nullptr)
            {
                SyncActorObjects(*a);
                break;
            }
    }
    sd.world->getSolverInfo().m_numIterations = int(iterations);
    PrepareSceneJoints(*this);
    sd.stepState.store(1, std::memory_order_release);
    sd.stepTask->setContinuation(*sd.taskManager, completionTask);
    sd.stepTask->removeReference();
}

bool PxScene::fetchResults(bool block)
{
    PxSceneData& sd = *mData;
    int state = sd.stepState.load(std::memory_order_acquire);
    if (state == 0)
        return true;
    if (state == 1 && !block)
        return false;
    while (sd.stepState.load(std::memory_order_acquire) != 2)
        std::this_thread::yield();
    sd.stepState.store(0, std::memory_order_release);
    // After the step: actor poses from the bodies, kinematic targets reached, speed limits.
    for (PxRigidActor* a : sd.actors)
    {
        PxActorData& d = *PxKitAccess::Actor(a);
        if (!d.dynamic)
            continue;
        btRigidBody* body = static_cast<btRigidBody*>(d.object);
        const bool kinematic = (d.bodyFlags & PxRigidBodyFlag::eKINEMATIC) != 0;
        if (kinematic)
        {
            if (d.hasTarget)
            {
                d.pose = d.target;
                d.hasTarget = false;
            }
            body->setLinearVelocity(btVector3(0, 0, 0));
            body->setAngularVelocity(btVector3(0, 0, 0));
            SyncActorObjects(*a);
            continue;
        }
        const btVector3 w = body->getAngularVelocity();
        const float speed = w.length();
        if (speed > d.maxAngularVelocity && speed > 0.0f)
            body->setAngularVelocity(w * (d.maxAngularVelocity / speed));
        // Most bodies have their centre of mass at the actor's frame: the product with the
        // identity is skipped for them.
        const PxTransform& cmass = d.cmassLocalPose;
        const bool centred = cmass.p.x == 0.0f && cmass.p.y == 0.0f && cmass.p.z == 0.0f && cmass.q.x == 0.0f &&
                             cmass.q.y == 0.0f && cmass.q.z == 0.0f && cmass.q.w == 1.0f;
        d.pose = centred ? FromBt(body->getWorldTransform()) : FromBt(body->getWorldTransform()) * cmass.getInverse();
        d.pose.q = FromBt(ToBt(d.pose.q).normalized());
    }
    sd.queryBoundsStale = true;
    DeliverReports(*this);
    std::vector<PxConstraintInfo> broken;
    CheckSceneJointBreaks(*this, broken);
    ProjectSceneJoints(*this);
    if (!broken.empty() && sd.callback != nullptr)
        sd.callback->onConstraintBreak(broken.data(), PxU32(broken.size()));
    return true;
}
} // namespace physx
