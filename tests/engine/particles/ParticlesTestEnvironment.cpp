#include <gtest/gtest.h>
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/MessageHandler.h"
#include "engine/object/ObjectModel.h"
#include "engine/object/TypeRegistry.h"
#include "engine/object/clone/GameObjectTransfer.h"
#include "engine/object/serialize/BehaviourTransfer.h"
#include "engine/object/serialize/TransformTransfer.h"
#include "engine/object/transform/Transform.h"
#include "engine/object/transform/TransformChangeDispatch.h"
#include "engine/particles/ParticleSystem.h"

namespace particlestestenvironment
{
class ParticlesEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        InitializeObjectModelRuntime();
        SetGameObjectClassImplementation();
        SetBehaviourClassImplementation();
        SetTransformClassImplementations();
        RegisterParticleSystemClasses();
        RegisterAndNumberNativeClasses();
        GetTypeRegistry()->InitializeAllClasses();
        GetTypeRegistry()->PostInitializeAllClasses();
        GetMessageHandler().ResolveCallbacks();
        InstallTransformTransfers();
        InstallBehaviourTransfers();
        InstallGameObjectTransfers();
    }
    void TearDown() override
    {
        UninstallGameObjectTransfers();
        UninstallBehaviourTransfers();
        UnregisterParticleSystemClasses();
        GetTypeRegistry()->CleanupAllClasses();
        DestroyTransformDispatches();
        CleanupObjectModelRuntime();
    }
};

::testing::Environment* const gEnvironment = ::testing::AddGlobalTestEnvironment(new ParticlesEnvironment);
} // namespace particlestestenvironment
