// The fixed step: deferred collider messages, interpolation poses, the kit step on the job
// system, freeze constraints, write-back parents first, then interpolation and extrapolation
// after the fixed steps and the restoring of true poses before them.
#include <algorithm>
#include <cmath>
#include "engine/core/containers/String.h"
#include "engine/core/log/Log.h"
#include "engine/object/GameObject.h"
#include "engine/object/ModuleInterfaces.h"
#include "engine/object/Messages.h"
#include "engine/object/transform/Transform.h"
#include "engine/object/transform/TransformChangeDispatch.h"
#include "engine/physics/PhysicsContacts.h"
#include "engine/physics/PhysicsMath.h"
#include "engine/physics/Collider.h"
#include "engine/physics/PhysicsGlue.h"
#include "engine/object/MessageHandler.h"
#include "engine/physics/PhysicsManager.h"
#include "engine/physics/Joint.h"
#include "engine/physics/Rigidbody.h"
#include "engine/player/PlayerLoop.h"
#include "engine/player/input/TimeManager.h"

namespace
{
struct InterpolationEntry
{
    RigidbodyInterpolationInfo* info;
    int depth;
};
} // namespace

void PhysicsManager::FixedSimulate()
{
    if (!IsWorldPlayingThisFrame() || !m_AutoSimulation)
        return;
    TimeManager* time = GetTimeManagerPtr();
    Simulate(time != nullptr ? time->GetFixedDeltaTime() : 0.02f);
}

void PhysicsManager::Simulate(float step)
{
    if (!(step > 0.0f))
    {
        WarningString("Physics.Simulate(...) was called with a negative time. This is not supported therefore the "
                      "simulation was not run.");
        return;
    }
    if (m_InSimulation)
    {
        WarningString("Physics.Simulate(...) was called from a physics callback. This is not supported as it can cause "
                      "many side effects therefore the simulation was not run.");
        return;
    }
    // Deferred collider messages, each logged once.
    for (PhysicsListNode<DeferredColliderMessage>* n = m_DeferredMessages.begin(); n != m_DeferredMessages.end();
         n = n->next)
    {
        DeferredColliderMessage& record = *n->owner;
        core::string text(record.message);
        text.append(" ");
        if (record.context != nullptr && record.context->GetGameObjectPtr() != nullptr)
        {
            const Transform* t = record.context->GetGameObject().QueryTransform();
            if (t != nullptr)
            {
                const core::string path = t->GetPath(nullptr);
                if (!path.empty())
                {
                    text.append("Scene hierarchy path \"");
                    text.append(path.c_str());
                    text.append("\"");
                }
            }
        }
        LogOnce(text.c_str(), record.isWarning ? kLogModeWarning : kLogModeError,
                record.context != nullptr ? record.context->GetInstanceID() : 0);
    }
    m_DeferredMessages.Clear();

    physx::PxScene* scene = GetPhysicsScene();
    if (GetPhysicsSDK() == nullptr || scene == nullptr)
        return;
    for (PhysicsListNode<RigidbodyInterpolationInfo>* n = m_InterpolationList.begin(); n != m_InterpolationList.end();
         n = n->next)
    {
        RigidbodyInterpolationInfo& info = *n->owner;
        info.disabled = 0;
        if (info.body->GetInterpolation() == 1 && info.body->GetActor() != nullptr)
        {
            const physx::PxTransform pose = info.body->GetActor()->getGlobalPose();
            info.position = FromPx(pose.p);
            info.rotation = FromPx(pose.q);
        }
    }
    physx::PxSimulationStatistics stats;
    scene->getSimulationStatistics(stats);
    IVehicles* vehicles = GetIVehicles();
    if (stats.nbDynamicBodies == 0 && (vehicles == nullptr || !vehicles->HasVehicles()) && !IsVisualDebuggerConnected())
        return;

    m_InSimulation = true;
    TimeManager* time = GetTimeManagerPtr();
    m_LastStepTime = time != nullptr ? time->GetFixedTime() : m_LastStepTime + double(step);
    m_LastStepLength = step;

    // Joints whose bodies were given new kit actors take them before the step.
    Joint::RefreshAllJointActors();
    if (vehicles != nullptr)
        vehicles->Update(step);
    CompletionTask& completion = GetPhysicsCompletionTask();
    completion.prepare(scene);
    scene->simulate(step, &completion, nullptr, 0, true);
    completion.removeReference();
    completion.wait();
    scene->fetchResults(true);

    SetPhysicsTransformListening(false);
    for (int depth = 0; depth < kDepthListCount; ++depth)
    {
        PhysicsList<Rigidbody>& list = m_DepthLists[depth];
        for (PhysicsListNode<Rigidbody>* n = list.begin(); n != list.end(); n = n->next)
        {
            Rigidbody& body = *n->owner;
            physx::PxRigidDynamic* actor = body.GetActor();
            if (actor == nullptr || actor->isSleeping())
                continue;
            if (body.GetConstraints() != 0)
                EnforceBodyConstraints(body);
            if (body.GetKinematicPoseFlag())
                continue;
            const physx::PxTransform pose = actor->getGlobalPose();
            Transform& transform = body.GetGameObject().GetTransform();
            if (body.GetInterpolation() != 0)
            {
                transform.SetPositionAndRotationWithoutNotification(FromPx(pose.p), FromPx(pose.q));
                if (TransformChangeDispatch* dispatch = TransformChangeDispatch::Get())
                    dispatch->QueueHierarchy(transform.GetHierarchy());
            }
            else
                transform.SetPositionAndRotation(FromPx(pose.p), FromPx(pose.q));
            GameObject& go = body.GetGameObject();
            if (go.WillHandleMessage(Messages::kOnDidVelocityChange))
            {
                // The message carries the velocity by pointer to a Vector3f.
                Vector3f velocity = FromPx(actor->getLinearVelocity());
                MessageData data;
                data.type = Messages::kOnDidVelocityChange.parameterType;
                data.pointer = &velocity;
                go.SendMessage(Messages::kOnDidVelocityChange, data);
            }
        }
    }
    SetPhysicsTransformListening(true);
    m_Contacts->DispatchPhysicsReports();
    m_Contacts->EraseMarkedTriggerPairs();
    m_InSimulation = false;
}

void PhysicsManager::RestoreInterpolatedPoses()
{
    TimeManager* time = GetTimeManagerPtr();
    if (time == nullptr || !time->IsFixedStepDue() || !IsWorldPlayingThisFrame())
        return;
    for (PhysicsListNode<RigidbodyInterpolationInfo>* n = m_InterpolationList.begin(); n != m_InterpolationList.end();
         n = n->next)
    {
        Rigidbody& body = *n->owner->body;
        physx::PxRigidDynamic* actor = body.GetActor();
        if (actor == nullptr || actor->isSleeping())
            continue;
        const physx::PxTransform pose = actor->getGlobalPose();
        Transform& transform = body.GetGameObject().GetTransform();
        transform.SetPositionAndRotationWithoutNotification(FromPx(pose.p), FromPx(pose.q));
        if (TransformChangeDispatch* dispatch = TransformChangeDispatch::Get())
            dispatch->QueueHierarchy(transform.GetHierarchy());
    }
}

void PhysicsManager::InterpolatePoses()
{
    SetPhysicsTransformListening(false);
    m_BodiesListeningToTransformChanges = false;
    TimeManager* time = GetTimeManagerPtr();
    const double now = time != nullptr ? time->GetCurTime() : m_LastStepTime;
    const double elapsed = now - m_LastStepTime;
    float fraction = m_LastStepLength > 0.0f ? float(elapsed / double(m_LastStepLength)) : 1.0f;
    fraction = fraction < 0.0f ? 0.0f : (fraction > 1.0f ? 1.0f : fraction);
    const float t = float(elapsed);

    dynamic_array<InterpolationEntry> entries(kMemTempAlloc);
    for (PhysicsListNode<RigidbodyInterpolationInfo>* n = m_InterpolationList.begin(); n != m_InterpolationList.end();
         n = n->next)
        entries.push_back(InterpolationEntry{n->owner, n->owner->body->GetGameObject().GetTransform().GetDepth()});
    std::stable_sort(entries.begin(), entries.end(),
                     [](const InterpolationEntry& a, const InterpolationEntry& b) { return a.depth < b.depth; });
    for (const InterpolationEntry& entry : entries)
    {
        RigidbodyInterpolationInfo& info = *entry.info;
        Rigidbody& body = *info.body;
        physx::PxRigidDynamic* actor = body.GetActor();
        if (info.disabled != 0 || actor == nullptr || actor->isSleeping())
            continue;
        const physx::PxTransform pose = actor->getGlobalPose();
        Vector3f position;
        Quaternionf rotation;
        if (body.GetInterpolation() == 1)
        {
            position = FromPx(pose.p) * fraction + info.position * (1.0f - fraction);
            rotation = QuaternionSlerp(info.rotation, FromPx(pose.q), fraction);
        }
        else if (body.GetInterpolation() == 2)
        {
            position = FromPx(pose.p) + FromPx(actor->getLinearVelocity()) * t;
            const Vector3f w = FromPx(actor->getAngularVelocity());
            const float speed = Magnitude(w);
            Quaternionf d(0.0f, 0.0f, 0.0f, 1.0f);
            if (speed > 1e-5f)
            {
                const float half = speed * t * 0.5f;
                const float s = std::sin(half) / speed;
                d = Quaternionf(w.x * s, w.y * s, w.z * s, std::cos(half));
                const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z + d.w * d.w);
                d = length < 1e-5f ? Quaternionf(0.0f, 0.0f, 0.0f, 1.0f)
                                   : Quaternionf(d.x / length, d.y / length, d.z / length, d.w / length);
            }
            rotation = d * FromPx(pose.q);
        }
        else
            continue;
        body.GetGameObject().GetTransform().SetPositionAndRotation(position, rotation);
    }
    SetPhysicsTransformListening(true);
    m_BodiesListeningToTransformChanges = true;
    UpdateVisualDebuggerCamera();
}
