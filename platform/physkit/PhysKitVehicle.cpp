// The kit's vehicles without drive: suspension rays, spring and damper on the sprung masses,
// wheel spin and the host's tire forces, integrated in sub-steps into the body's velocities.
#include "platform/physkit/PhysKitVehicle.h"

#include <algorithm>
#include <cmath>
#include <vector>
#include "platform/physkit/PhysKitInternal.h"

namespace physx
{
struct PxVehicleWheelSim
{
    PxVehicleSuspensionData suspension;
    PxVehicleWheelData wheel;
    PxVehicleTireData tire;
    PxVec3 travel = PxVec3(0.0f, -1.0f, 0.0f);
    PxVec3 centre, suspPoint, tirePoint;
    PxI32 shape = -1;
    PxFilterData filter;
    bool disabled = false;
};
struct PxVehicleWheelsSimDataImpl
{
    std::vector<PxVehicleWheelSim> wheels;
    float threshold = 5.0f;
    PxU32 below = 3, above = 1;
    float minLongSlip = 4.0f;
};

struct PxVehicleWheelDyn
{
    float speed = 0.0f, angle = 0.0f;
    float drive = 0.0f, brake = 0.0f, steer = 0.0f;
    const void* shaderData = nullptr;
    void* userData = nullptr;
    float lastJounce = 0.0f;
    bool hadJounce = false;
    // This update's ray: hit, point and normal (world), distance from the top of the travel.
    bool hit = false;
    PxVec3 point, normal;
    PxShape* shape = nullptr;
    PxRigidActor* actor = nullptr;
};
struct PxVehicleNoDriveImpl
{
    PxVehicleWheelsSimData sim;
    PxVehicleWheelsSimDataImpl simImpl;
    std::vector<PxVehicleWheelDyn> dyn;
    PxRigidDynamic* actor = nullptr;
    PxVehicleComputeTireForce tireFunction = nullptr;
};

struct PxBatchQueryImpl
{
    PxScene* scene = nullptr;
    PxU32 capacity = 0;
    PxVehicleRaycastPreFilter preFilter = nullptr;
};

namespace
{
struct VehicleRayFilter : PxQueryFilterCallback
{
    PxVehicleRaycastPreFilter pre = nullptr;
    PxRigidActor* own = nullptr;
    PxQueryHitType::Enum preFilter(const PxFilterData& data, const PxShape* shape, const PxRigidActor* actor, PxU32&) override
    {
        if ((shape->getFlags() & PxShapeFlag::eTRIGGER_SHAPE) != 0 && pre == nullptr)
            return PxQueryHitType::eNONE;
        if (pre == nullptr)
            return actor == own ? PxQueryHitType::eNONE : PxQueryHitType::eBLOCK;
        return pre(data, shape->getQueryFilterData(), shape, actor);
    }
    PxQueryHitType::Enum postFilter(const PxFilterData&, const PxQueryHit&) override { return PxQueryHitType::eBLOCK; }
};

// World frame of the body's centre of mass.
PxTransform MassFrame(PxRigidDynamic& body)
{
    return body.getGlobalPose() * PxTransform(body.getCMassLocalPose().p);
}

bool Solve3(double a[3][3], double b[3], double x[3], int n)
{
    // Gaussian elimination with partial pivoting over the first n rows.
    for (int c = 0; c < n; ++c)
    {
        int p = c;
        for (int r = c + 1; r < n; ++r)
            if (std::fabs(a[r][c]) > std::fabs(a[p][c]))
                p = r;
        if (std::fabs(a[p][c]) < 1e-9)
            return false;
        std::swap(a[p], a[c]);
        std::swap(b[p], b[c]);
        for (int r = c + 1; r < n; ++r)
        {
            const double f = a[r][c] / a[c][c];
            for (int k = c; k < n; ++k)
                a[r][k] -= f * a[c][k];
            b[r] -= f * b[c];
        }
    }
    for (int r = n - 1; r >= 0; --r)
    {
        double s = b[r];
        for (int k = r + 1; k < n; ++k)
            s -= a[r][k] * x[k];
        x[r] = s / a[r][r];
    }
    return true;
}

// The body's world inverse inertia R diag(1/I) R^T as three columns: the pose holds through an
// update's sub-steps, so it is made once.
struct WorldInverseInertia
{
    PxVec3 c0, c1, c2;
    WorldInverseInertia(PxRigidDynamic& body, const PxQuat& frame)
    {
        const PxVec3 i = body.getMassSpaceInertiaTensor();
        const PxVec3 inv(i.x > 0.0f ? 1.0f / i.x : 0.0f, i.y > 0.0f ? 1.0f / i.y : 0.0f, i.z > 0.0f ? 1.0f / i.z : 0.0f);
        const PxVec3 ax = frame.rotate(PxVec3(1.0f, 0.0f, 0.0f)), ay = frame.rotate(PxVec3(0.0f, 1.0f, 0.0f)),
                     az = frame.rotate(PxVec3(0.0f, 0.0f, 1.0f));
        // Column j of R D R^T is sum_k inv_k * a_k * a_k[j].
        c0 = ax * (inv.x * ax.x) + ay * (inv.y * ay.x) + az * (inv.z * az.x);
        c1 = ax * (inv.x * ax.y) + ay * (inv.y * ay.y) + az * (inv.z * az.y);
        c2 = ax * (inv.x * ax.z) + ay * (inv.y * ay.z) + az * (inv.z * az.z);
    }
    PxVec3 operator*(const PxVec3& v) const { return c0 * v.x + c1 * v.y + c2 * v.z; }
};

// A wheel's world frame for one update (the body keeps its pose through the sub-steps).
struct WheelFrame
{
    PxVec3 travel, suspArm, tireArm;
    // The ground contact: its compression and the tire's frame on the ground plane.
    bool grounded = false;
    float jounce = 0.0f;
    PxVec3 fwd, side;
};

void VehicleUpdate(PxVehicleNoDriveImpl& v, float dt, const PxVec3& gravity, float friction, PxVehicleWheelQueryResult* result)
{
    PxRigidDynamic* body = v.actor;
    if (body == nullptr || body->getScene() == nullptr)
        return;
    PxVehicleWheelsSimDataImpl& sim = v.simImpl;
    const float mass = body->getMass();
    if (mass <= 0.0f)
        return;
    const PxTransform frame = MassFrame(*body);
    const WorldInverseInertia inverseInertia(*body, frame.q);
    PxVec3 lin = body->getLinearVelocity(), ang = body->getAngularVelocity();
    const PxVec3 forwardAxis = frame.q.rotate(PxVec3(0.0f, 0.0f, 1.0f));
    const PxU32 steps = std::fabs(lin.dot(forwardAxis)) < sim.threshold ? std::max(sim.below, 1u) : std::max(sim.above, 1u);
    const float h = dt / float(steps);
    const float g = gravity.magnitude();
    const size_t wheelCount = sim.wheels.size();
    WheelFrame framesOnStack[20];
    std::vector<WheelFrame> framesOnHeap;
    WheelFrame* frames = framesOnStack;
    if (wheelCount > 20)
    {
        framesOnHeap.resize(wheelCount);
        frames = framesOnHeap.data();
    }
    for (size_t w = 0; w < wheelCount; ++w)
    {
        const PxVehicleWheelSim& ws = sim.wheels[w];
        if (ws.disabled)
            continue;
        WheelFrame& f = frames[w];
        const PxVehicleWheelDyn& wd = v.dyn[w];
        f.travel = frame.q.rotate(ws.travel);
        f.suspArm = frame.q.rotate(ws.suspPoint);
        f.tireArm = frame.q.rotate(ws.tirePoint);
        f.jounce = -ws.suspension.mMaxDroop;
        f.grounded = false;
        if (!wd.hit)
            continue;
        // Distance along the travel from the top to where the wheel's lowest point meets the plane.
        const PxVec3 top = frame.transform(ws.centre) - f.travel * ws.suspension.mMaxCompression;
        const float denom = f.travel.dot(wd.normal);
        if (!(denom < -1e-4f))
            continue;
        const float centreDrop = (wd.point - top).dot(wd.normal) / denom - std::max(ws.wheel.mRadius, 1e-5f);
        if (centreDrop > ws.suspension.mMaxCompression + ws.suspension.mMaxDroop)
            continue;
        f.jounce = std::min(ws.suspension.mMaxCompression - centreDrop, ws.suspension.mMaxCompression);
        f.grounded = true;
        PxVec3 fwd = forwardAxis - wd.normal * forwardAxis.dot(wd.normal);
        const float fl = fwd.magnitude();
        f.fwd = fl > 1e-6f ? fwd * (1.0f / fl) : forwardAxis;
        f.side = wd.normal.cross(f.fwd);
    }
    for (PxU32 step = 0; step < steps; ++step)
        for (size_t w = 0; w < wheelCount; ++w)
        {
            const PxVehicleWheelSim& ws = sim.wheels[w];
            PxVehicleWheelDyn& wd = v.dyn[w];
            PxWheelQueryResult* out = result != nullptr && w < result->nbWheelQueryResults ? &result->wheelQueryResults[w] : nullptr;
            if (ws.disabled)
                continue;
            const WheelFrame& f = frames[w];
            const float r = std::max(ws.wheel.mRadius, 1e-5f);
            const PxVec3& travel = f.travel;
            const float jounce = f.jounce;
            const bool grounded = f.grounded;
            // The body keeps its pose through the sub-steps: the compression rate is the speed of
            // the suspension point along the travel.
            const float jounceSpeed = (lin + ang.cross(f.suspArm)).dot(travel);
            wd.lastJounce = jounce;
            wd.hadJounce = true;
            float wheelTorque = 0.0f;
            float load = 0.0f;
            if (grounded)
            {
                load = ws.suspension.mSprungMass * g + ws.suspension.mSpringStrength * jounce +
                       ws.suspension.mSpringDamperRate * jounceSpeed;
                load = std::max(load, 0.0f);
                const PxVec3 up = -travel;
                PxVec3 impulse = up * (load * h);
                const PxVec3& fwd = f.fwd;
                const PxVec3& side = f.side;
                const PxVec3 contactVel = lin + ang.cross(f.tireArm);
                const float vLong = contactVel.dot(fwd), vLat = contactVel.dot(side);
                const float rolling = wd.speed * r;
                const float longSlip = (rolling - vLong) / std::max(std::fabs(vLong), sim.minLongSlip);
                // At low speed the slips take the same floor as the longitudinal one: a slip angle of a
                // creeping wheel would flip the tire force from side to side every step.
                const float latSlip = std::atan2(vLat, std::max(std::fabs(vLong), sim.minLongSlip));
                float longForce = 0.0f, latForce = 0.0f, align = 0.0f;
                if (v.tireFunction != nullptr && wd.shaderData != nullptr)
                    v.tireFunction(wd.shaderData, friction, longSlip, latSlip, 0.0f, wd.speed, r, 1.0f / r,
                                   ws.suspension.mSprungMass * g, g > 0.0f ? load / (ws.suspension.mSprungMass * g + 1e-6f) : 0.0f,
                                   load, g, g > 0.0f ? 1.0f / g : 0.0f, wheelTorque, longForce, latForce, align);
                const PxVec3 tireImpulse = (fwd * longForce + side * latForce) * h;
                const PxVec3 dLin = (impulse + tireImpulse) * (1.0f / mass);
                const PxVec3 dAng = inverseInertia * (f.suspArm.cross(impulse) + f.tireArm.cross(tireImpulse));
                // Settings at the ends of the float range overflow the products: such a wheel
                // pushes nothing this sub-step rather than poison the body with infinities.
                if (dLin.isFinite() && dAng.isFinite())
                {
                    lin = lin + dLin;
                    ang = ang + dAng;
                }
                else
                {
                    load = 0.0f;
                    wheelTorque = 0.0f;
                }
                if (out != nullptr)
                {
                    out->longitudinalSlip = longSlip;
                    out->lateralSlip = latSlip;
                    out->tireFriction = friction;
                }
            }
            // Wheel spin: drive, tire reaction and damping; brakes and free rolling never overshoot
            // the speed at which their torque would turn round.
            const float moi = std::max(ws.wheel.mMOI, 1e-5f);
            const float before = wd.speed;
            float next = before + h * (wd.drive + wheelTorque - ws.wheel.mDampingRate * before) / moi;
            if (grounded && wd.drive == 0.0f)
            {
                const float target = (lin + ang.cross(f.tireArm)).dot(forwardAxis) / r;
                if ((before - target) * (next - target) < 0.0f)
                    next = target;
            }
            const float brake = std::min(std::fabs(wd.brake), ws.wheel.mMaxBrakeTorque) * h / moi;
            next = next > 0.0f ? std::max(next - brake, 0.0f) : std::min(next + brake, 0.0f);
            if (!std::isfinite(next))
                next = 0.0f;
            wd.speed = next;
            wd.angle += next * h;
            if (out != nullptr)
            {
                out->isInAir = !grounded;
                out->suspJounce = jounce;
                // The force over the whole update (the sub-steps' mean): the last sub-step alone
                // would show the damper's swing within the update.
                out->suspSpringForce = (step == 0 ? 0.0f : out->suspSpringForce) + load / float(steps);
                out->tireContactShape = grounded ? wd.shape : nullptr;
                out->tireContactActor = grounded ? wd.actor : nullptr;
                out->tireSurfaceType = grounded ? 0 : -1;
                out->tireContactPoint = wd.point;
                out->tireContactNormal = wd.normal;
            }
        }
    body->setLinearVelocity(lin);
    body->setAngularVelocity(ang);
}
} // namespace

// ---- simulation data

PxVehicleWheelsSimData* PxVehicleWheelsSimData::allocate(PxU32 nbWheels)
{
    PxVehicleWheelsSimData* d = KitNew<PxVehicleWheelsSimData>();
    d->mImpl = KitNew<PxVehicleWheelsSimDataImpl>();
    d->mImpl->wheels.resize(nbWheels);
    return d;
}
void PxVehicleWheelsSimData::free()
{
    KitDelete(mImpl);
    KitDelete(this);
}
PxU32 PxVehicleWheelsSimData::getNbWheels() const { return PxU32(mImpl->wheels.size()); }
void PxVehicleWheelsSimData::setSuspensionData(PxU32 w, const PxVehicleSuspensionData& d) { mImpl->wheels[w].suspension = d; }
const PxVehicleSuspensionData& PxVehicleWheelsSimData::getSuspensionData(PxU32 w) const { return mImpl->wheels[w].suspension; }
void PxVehicleWheelsSimData::setWheelData(PxU32 w, const PxVehicleWheelData& d) { mImpl->wheels[w].wheel = d; }
const PxVehicleWheelData& PxVehicleWheelsSimData::getWheelData(PxU32 w) const { return mImpl->wheels[w].wheel; }
void PxVehicleWheelsSimData::setTireData(PxU32 w, const PxVehicleTireData& d) { mImpl->wheels[w].tire = d; }
const PxVehicleTireData& PxVehicleWheelsSimData::getTireData(PxU32 w) const { return mImpl->wheels[w].tire; }
void PxVehicleWheelsSimData::setSuspTravelDirection(PxU32 w, const PxVec3& dir) { mImpl->wheels[w].travel = dir; }
const PxVec3& PxVehicleWheelsSimData::getSuspTravelDirection(PxU32 w) const { return mImpl->wheels[w].travel; }
void PxVehicleWheelsSimData::setWheelCentreOffset(PxU32 w, const PxVec3& o) { mImpl->wheels[w].centre = o; }
const PxVec3& PxVehicleWheelsSimData::getWheelCentreOffset(PxU32 w) const { return mImpl->wheels[w].centre; }
void PxVehicleWheelsSimData::setSuspForceAppPointOffset(PxU32 w, const PxVec3& o) { mImpl->wheels[w].suspPoint = o; }
void PxVehicleWheelsSimData::setTireForceAppPointOffset(PxU32 w, const PxVec3& o) { mImpl->wheels[w].tirePoint = o; }
void PxVehicleWheelsSimData::setWheelShapeMapping(PxU32 w, PxI32 s) { mImpl->wheels[w].shape = s; }
void PxVehicleWheelsSimData::setSceneQueryFilterData(PxU32 w, const PxFilterData& d) { mImpl->wheels[w].filter = d; }
const PxFilterData& PxVehicleWheelsSimData::getSceneQueryFilterData(PxU32 w) const { return mImpl->wheels[w].filter; }
void PxVehicleWheelsSimData::disableWheel(PxU32 w) { mImpl->wheels[w].disabled = true; }
void PxVehicleWheelsSimData::enableWheel(PxU32 w) { mImpl->wheels[w].disabled = false; }
bool PxVehicleWheelsSimData::getIsWheelDisabled(PxU32 w) const { return mImpl->wheels[w].disabled; }
void PxVehicleWheelsSimData::setSubStepCount(float threshold, PxU32 below, PxU32 above)
{
    mImpl->threshold = threshold;
    mImpl->below = below;
    mImpl->above = above;
}
void PxVehicleWheelsSimData::setMinLongSlipDenominator(float d) { mImpl->minLongSlip = std::max(d, 1e-3f); }
float PxVehicleWheelsSimData::getMinLongSlipDenominator() const { return mImpl->minLongSlip; }
void PxVehicleWheelsSimData::copy(const PxVehicleWheelsSimData& source, PxU32 sourceWheel, PxU32 wheel)
{
    mImpl->wheels[wheel] = source.mImpl->wheels[sourceWheel];
}

// ---- vehicle

PxVehicleNoDrive* PxVehicleNoDrive::allocate(PxU32 nbWheels)
{
    PxVehicleNoDrive* v = KitNew<PxVehicleNoDrive>();
    v->mImpl = KitNew<PxVehicleNoDriveImpl>();
    v->mImpl->simImpl.wheels.resize(nbWheels);
    v->mImpl->sim.mImpl = &v->mImpl->simImpl;
    v->mImpl->dyn.resize(nbWheels);
    return v;
}
void PxVehicleNoDrive::free()
{
    KitDelete(mImpl);
    KitDelete(this);
}
void PxVehicleNoDrive::setup(PxPhysics*, PxRigidDynamic* actor, const PxVehicleWheelsSimData& data)
{
    const size_t n = std::min(mImpl->simImpl.wheels.size(), data.mImpl->wheels.size());
    for (size_t i = 0; i < n; ++i)
        mImpl->simImpl.wheels[i] = data.mImpl->wheels[i];
    mImpl->simImpl.threshold = data.mImpl->threshold;
    mImpl->simImpl.below = data.mImpl->below;
    mImpl->simImpl.above = data.mImpl->above;
    mImpl->simImpl.minLongSlip = data.mImpl->minLongSlip;
    mImpl->actor = actor;
}
void PxVehicleNoDrive::setToRestState()
{
    for (PxVehicleWheelDyn& d : mImpl->dyn)
    {
        d.speed = d.angle = 0.0f;
        d.hadJounce = false;
        d.hit = false;
    }
}
PxRigidDynamic* PxVehicleNoDrive::getRigidDynamicActor() const { return mImpl->actor; }
PxVehicleWheelsSimData& PxVehicleNoDrive::getWheelsSimData() { return mImpl->sim; }
PxU32 PxVehicleNoDrive::getNbWheels() const { return PxU32(mImpl->dyn.size()); }
void PxVehicleNoDrive::setDriveTorque(PxU32 w, float t) { mImpl->dyn[w].drive = t; }
void PxVehicleNoDrive::setBrakeTorque(PxU32 w, float t) { mImpl->dyn[w].brake = t; }
void PxVehicleNoDrive::setSteerAngle(PxU32 w, float a) { mImpl->dyn[w].steer = a; }
void PxVehicleNoDrive::setWheelRotationSpeed(PxU32 w, float s) { mImpl->dyn[w].speed = s; }
float PxVehicleNoDrive::getWheelRotationSpeed(PxU32 w) const { return mImpl->dyn[w].speed; }
void PxVehicleNoDrive::setWheelRotationAngle(PxU32 w, float a) { mImpl->dyn[w].angle = a; }
float PxVehicleNoDrive::getWheelRotationAngle(PxU32 w) const { return mImpl->dyn[w].angle; }
void PxVehicleNoDrive::setTireForceShaderData(PxU32 w, const void* d) { mImpl->dyn[w].shaderData = d; }
const void* PxVehicleNoDrive::getTireForceShaderData(PxU32 w) const { return mImpl->dyn[w].shaderData; }
void PxVehicleNoDrive::setTireForceShaderFunction(PxVehicleComputeTireForce f) { mImpl->tireFunction = f; }
void PxVehicleNoDrive::setUserData(PxU32 w, void* d) { mImpl->dyn[w].userData = d; }
void* PxVehicleNoDrive::getUserData(PxU32 w) const { return mImpl->dyn[w].userData; }

// ---- batch, raycasts, updates

PxBatchQuery* PxCreateVehicleBatchQuery(PxScene& scene, PxU32 capacity, PxVehicleRaycastPreFilter preFilter)
{
    PxBatchQuery* b = KitNew<PxBatchQuery>();
    b->mImpl = KitNew<PxBatchQueryImpl>();
    b->mImpl->scene = &scene;
    b->mImpl->capacity = capacity;
    b->mImpl->preFilter = preFilter;
    return b;
}
void PxBatchQuery::release()
{
    KitDelete(mImpl);
    KitDelete(this);
}
PxU32 PxBatchQuery::getCapacity() const { return mImpl->capacity; }

bool PxInitVehicleSDK(PxPhysics&) { return true; }
void PxCloseVehicleSDK() {}

void PxVehicleSuspensionRaycasts(PxBatchQuery* batch, PxU32 nbVehicles, PxVehicleNoDrive** vehicles)
{
    if (batch == nullptr)
        return;
    PxU32 used = 0;
    VehicleRayFilter filter;
    filter.pre = batch->mImpl->preFilter;
    for (PxU32 i = 0; i < nbVehicles; ++i)
    {
        PxVehicleNoDriveImpl& v = *vehicles[i]->mImpl;
        if (v.actor == nullptr)
            continue;
        filter.own = v.actor;
        const PxTransform frame = MassFrame(*v.actor);
        for (size_t w = 0; w < v.simImpl.wheels.size(); ++w)
        {
            const PxVehicleWheelSim& ws = v.simImpl.wheels[w];
            PxVehicleWheelDyn& wd = v.dyn[w];
            wd.hit = false;
            if (ws.disabled || used >= batch->mImpl->capacity)
                continue;
            ++used;
            const PxVec3 travel = frame.q.rotate(ws.travel);
            const PxVec3 top = frame.transform(ws.centre) - travel * ws.suspension.mMaxCompression;
            const float length = ws.suspension.mMaxCompression + ws.suspension.mMaxDroop + std::max(ws.wheel.mRadius, 1e-5f);
            PxRaycastBuffer hit;
            const PxQueryFilterData data(ws.filter, PxQueryFlag::eSTATIC | PxQueryFlag::eDYNAMIC | PxQueryFlag::ePREFILTER);
            if (batch->mImpl->scene->raycast(top, travel, length, hit, PxHitFlag::eDEFAULT, data, &filter) && hit.hasBlock)
            {
                wd.hit = true;
                wd.point = hit.block.position;
                wd.normal = hit.block.normal;
                wd.shape = hit.block.shape;
                wd.actor = hit.block.actor;
            }
        }
    }
}

void PxVehicleUpdates(float timestep, const PxVec3& gravity, const PxVehicleDrivableSurfaceToTireFrictionPairs& frictionPairs,
                      PxU32 nbVehicles, PxVehicleNoDrive** vehicles, PxVehicleWheelQueryResult* results)
{
    if (!(timestep > 0.0f))
        return;
    for (PxU32 i = 0; i < nbVehicles; ++i)
        VehicleUpdate(*vehicles[i]->mImpl, timestep, gravity, frictionPairs.friction, results != nullptr ? &results[i] : nullptr);
}

bool PxVehicleComputeSprungMasses(PxU32 n, const PxVec3* points, const PxVec3& centre, float totalMass, PxU32 gravityDirection,
                                  float* out)
{
    if (n == 0 || !(totalMass > 0.0f))
        return false;
    // The masses nearest to an even share that sum to the total and balance about the centre in
    // the two axes across gravity; axes along which the points do not spread are dropped.
    const int axes[2] = {gravityDirection == 0 ? 1 : 0, gravityDirection == 2 ? 1 : 2};
    std::vector<std::vector<double>> rows;
    rows.push_back(std::vector<double>(n, 1.0));
    for (int a : axes)
    {
        std::vector<double> row(n);
        for (PxU32 i = 0; i < n; ++i)
            row[i] = double(a == 0 ? points[i].x - centre.x : a == 1 ? points[i].y - centre.y : points[i].z - centre.z);
        rows.push_back(row);
    }
    const double even = double(totalMass) / double(n);
    for (int count = 3; count >= 1; --count)
    {
        double m[3][3] = {}, b[3] = {}, x[3] = {};
        for (int r = 0; r < count; ++r)
        {
            double am0 = 0.0;
            for (PxU32 i = 0; i < n; ++i)
                am0 += rows[size_t(r)][i] * even;
            b[r] = (r == 0 ? double(totalMass) : 0.0) - am0;
            for (int c = 0; c < count; ++c)
                for (PxU32 i = 0; i < n; ++i)
                    m[r][c] += rows[size_t(r)][i] * rows[size_t(c)][i];
        }
        if (!Solve3(m, b, x, count))
            continue;
        for (PxU32 i = 0; i < n; ++i)
        {
            double v = even;
            for (int r = 0; r < count; ++r)
                v += rows[size_t(r)][i] * x[r];
            out[i] = float(v);
        }
        return true;
    }
    return false;
}
} // namespace physx
