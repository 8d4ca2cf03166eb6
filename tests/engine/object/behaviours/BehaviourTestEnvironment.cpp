#include <gtest/gtest.h>

#include "engine/object/Behaviour.h"
#include "engine/object/BehaviourManager.h"
#include "engine/object/GameObject.h"
#include "engine/object/ObjectModel.h"
#include "engine/object/serialize/BehaviourTransfer.h"

namespace
{
// The object model with the real GameObject, the class functions that the behaviour code
// needs, and Behaviour's transfer bodies.
class BehaviourEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        InitializeObjectModelRuntime();
        RegisterAndNumberNativeClasses();
        GameObject::InitializeClass();
        Behaviour::InitializeClass();
        InstallBehaviourTransfers();
    }
    void TearDown() override
    {
        UninstallBehaviourTransfers();
        Behaviour::CleanupClass();
        GameObject::CleanupClass();
        CleanupObjectModelRuntime();
    }
};

::testing::Environment* const gEnvironment = ::testing::AddGlobalTestEnvironment(new BehaviourEnvironment);
} // namespace
