// The object model started once for the navigation settings tests, with their classes set.
#include <gtest/gtest.h>
#include "engine/navigation/settings/NavigationModule.h"
#include "engine/object/GameObject.h"
#include "engine/object/ObjectModel.h"
#include "engine/object/TypeRegistry.h"
#include "engine/object/serialize/NamedObjectTransfer.h"

namespace navsettingstestenvironment
{
class NavSettingsEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        InitializeObjectModelRuntime();
        SetGameObjectClassImplementation();
        RegisterNavigationClasses();
        RegisterAndNumberNativeClasses();
        GetTypeRegistry()->InitializeAllClasses();
        GetTypeRegistry()->PostInitializeAllClasses();
        InstallNamedObjectTransfers();
    }
    void TearDown() override
    {
        GetTypeRegistry()->CleanupAllClasses();
        CleanupObjectModelRuntime();
    }
};

::testing::Environment* const gEnvironment = ::testing::AddGlobalTestEnvironment(new NavSettingsEnvironment);
} // namespace navsettingstestenvironment
