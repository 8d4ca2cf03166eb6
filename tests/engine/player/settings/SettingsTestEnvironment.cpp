#include <gtest/gtest.h>
#include "engine/object/ObjectModel.h"
#include "engine/object/TypeRegistry.h"
#include "engine/object/serialize/NamedObjectTransfer.h"
#include "engine/object/serialize/TypeTree.h"
#include "engine/player/settings/BuildSettings.h"
#include "engine/player/settings/PlayerSettings.h"
#include "engine/player/settings/ResourceManager.h"
#include "engine/core/memory/MemoryMacros.h"
#include "tests/engine/player/settings/SettingsTestSupport.h"
#include "tests/engine/object/TestClassImplementation.h"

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
        ResourceManager::RegisterClassImplementation();
        SetTestImplementation<TestAsset<&TypeStorage::TextAsset>>(TypeStorage::TextAsset);
        SetTestImplementation<TestAsset<&TypeStorage::ManagedScript>>(TypeStorage::ManagedScript);
        SetTestImplementation<TestAsset<&TypeStorage::Font>>(TypeStorage::Font);
        SetTestImplementation<TestAsset<&TypeStorage::Material>>(TypeStorage::Material);
        SetTestImplementation<TestAsset<&TypeStorage::Texture2D>>(TypeStorage::Texture2D);
        RegisterAndNumberNativeClasses();
        GetTypeRegistry()->InitializeAllClasses();
        RegisterBasicTypeConversions();
        InstallObjectModelTransfers();
    }
    void TearDown() override { CleanupObjectModelRuntime(); }
};

::testing::Environment* const gEnvironment = ::testing::AddGlobalTestEnvironment(new SettingsEnvironment);
} // namespace
