#include <gtest/gtest.h>
#include "engine/object/ObjectModel.h"
#include "engine/object/TypeRegistry.h"
#include "engine/object/serialize/NamedObjectTransfer.h"
#include "engine/object/serialize/TypeTree.h"
#include "engine/player/settings/BuildSettings.h"
#include "engine/player/settings/PlayerSettings.h"

namespace
{
// The object model with the settings classes, once per test program.
class SettingsEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        InitializeObjectModelRuntime();
        PlayerSettings::RegisterClassImplementation();
        BuildSettings::RegisterClassImplementation();
        RegisterAndNumberNativeClasses();
        GetTypeRegistry()->InitializeAllClasses();
        RegisterBasicTypeConversions();
        InstallObjectModelTransfers();
    }
    void TearDown() override { CleanupObjectModelRuntime(); }
};

::testing::Environment* const gEnvironment = ::testing::AddGlobalTestEnvironment(new SettingsEnvironment);
} // namespace
