// The object model started once for the terrain tests, with the terrain data class registered.
#include <gtest/gtest.h>
#include "engine/object/GameObject.h"
#include "engine/object/ObjectModel.h"
#include "engine/object/TypeRegistry.h"
#include "engine/object/serialize/NamedObjectTransfer.h"
#include "engine/terrain/TerrainData.h"

namespace terraintestenvironment
{
class TerrainEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        InitializeObjectModelRuntime();
        SetGameObjectClassImplementation();
        TerrainData::RegisterClassImplementation();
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

::testing::Environment* const gEnvironment = ::testing::AddGlobalTestEnvironment(new TerrainEnvironment);
} // namespace terraintestenvironment
