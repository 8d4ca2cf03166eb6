// The particles' external forces with a real wind zone in the scene's list: a directional zone
// along +x pushes particles along +x by its main strength.
#include <gtest/gtest.h>
#include <atomic>
#include <cmath>
#include "engine/core/math/Quaternionf.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/transform/Transform.h"
#include "engine/particles/ParticleBuffer.h"
#include "engine/particles/ParticleSystem.h"
#include "engine/particles/ParticleSystemUpdate.h"
#include "engine/particles/ParticleWindZones.h"
#include "engine/particles/modules/ShapeSizeRotationServices.h"
#include "engine/particles/modules/VelocityForceNoiseServices.h"
#include "engine/player/services/ComponentRules.h"
#include "engine/terrain/wind/WindZone.h"
#include "tests/engine/terrain/TerrainTestSupport.h"

namespace initialmodule_detail
{
extern std::atomic<bool> g_StrippedPhysicsWarningShown;
}

namespace windzoneparticletests
{
TEST(WindZoneParticles, ExternalForcesFollowARealZone)
{
    GetParticleModuleServices() = ParticleModuleServices();
    GetParticleSystemHooks() = ParticleSystemHooks();
    InstallParticleSimulationHooks();
    InstallShapeSizeRotationServices();
    InstallVelocityForceNoiseServices();
    const ParticleWindZoneServices saved = GetParticleWindZoneServices();
    CreateWindZoneList();
    InstallParticleWindZoneServices();

    GameObject* windObject = terraintestsupport::MakeGameObject("wind");
    windObject->QueryTransform()->SetRotation(EulerToQuaternion(Vector3f(0.0f, 1.5707964f, 0.0f)));
    WindZone* zone = static_cast<WindZone*>(AddComponent(*windObject, WindZone::GetTypeStatic(), nullptr, nullptr));
    zone->SetWindMain(2.0f);
    zone->SetWindPulseMagnitude(0.0f);
    if (!zone->GetLink().IsLinked())
        zone->AddToManager();

    GameObject* emitter = terraintestsupport::MakeGameObject("emitter");
    ParticleSystem* system = static_cast<ParticleSystem*>(
        Object::Produce(&TypeStorage::ParticleSystem, 0, kMemBaseObject, kCreateObjectDefault));
    system->Reset();
    emitter->AddComponentInternal(system);
    ExternalForcesModule& forces = system->GetModules().externalForces;
    forces.enabled = true;
    forces.multiplier = 1.0f;
    system->GetSettings().moveWithTransform = 1;
    ParticleBuffer& b = system->GetParticles();
    b.SetCount(1);
    for (int a = 0; a < 3; ++a)
    {
        b.position[a][0] = 0.0f;
        b.velocity[a][0] = b.animatedVelocity[a][0] = 0.0f;
    }
    ParticleSystemPlayback& p = system->GetPlayback();
    p.boundsMin = Vector3f(0, 0, 0);
    p.boundsMax = Vector3f(0, 0, 0);
    {
        ParticleUpdateContext context(*system);
        ExternalForcesModule::BeginUpdate(context);
        ExternalForcesModule::GatherWindZones(context);
        forces.Update(context, b, 0, b.GetCount(), 0.1f, nullptr);
        ExternalForcesModule::EndUpdate(context);
    }
    EXPECT_NEAR(b.velocity[0][0], 0.2f, 1e-5f);
    EXPECT_NEAR(b.velocity[2][0], 0.0f, 1e-5f);

    zone->RemoveFromManager();
    DestroyObjectImmediate(emitter, true);
    DestroyObjectImmediate(windObject, true);
    DestroyWindZoneList();
    initialmodule_detail::g_StrippedPhysicsWarningShown = false;
    GetParticleWindZoneServices() = saved;
    GetParticleModuleServices() = ParticleModuleServices();
    GetParticleSystemHooks() = ParticleSystemHooks();
}
} // namespace windzoneparticletests
