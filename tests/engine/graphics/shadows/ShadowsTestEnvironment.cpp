// The shadow tests' object model: render textures (the shadow maps) are objects.
#include <gtest/gtest.h>
#include "engine/files/AsyncReadManager.h"
#include "engine/files/FileSystem.h"
#include "engine/graphics/camera/Camera.h"
#include "engine/graphics/textures/Texture.h"
#include "engine/lighting/Light.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/ObjectModel.h"
#include "engine/object/TypeRegistry.h"
#include "engine/object/serialize/NamedObjectTransfer.h"
#include "engine/object/serialize/PersistentManager.h"
#include "engine/object/serialize/TypeTree.h"

namespace shadowstestenvironment
{
class ShadowsEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        InitializeObjectModelRuntime();
        RegisterTextureClasses();
        RegisterCameraClass();
        // Light objects whose command buffers scripts change while their shadow events run.
        RegisterLightClass();
        RegisterAndNumberNativeClasses();
        GetTypeRegistry()->InitializeAllClasses();
        RegisterBasicTypeConversions();
        InstallObjectModelTransfers();
        InstallNamedObjectTransfers();
        if (GetFileSystemPointer() == nullptr)
            CreateFileSystem();
        CreateAsyncReadManager();
        CreatePersistentManager();
    }
};

::testing::Environment* const gEnvironment = ::testing::AddGlobalTestEnvironment(new ShadowsEnvironment);
} // namespace shadowstestenvironment
