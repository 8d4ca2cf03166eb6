#include <gtest/gtest.h>
#include "engine/files/AsyncReadManager.h"
#include "engine/files/FileSystem.h"
#include "engine/graphics/camera/Camera.h"
#include "engine/graphics/settings/ProjectGraphicsManagers.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/ObjectModel.h"
#include "engine/object/TypeRegistry.h"
#include "engine/object/serialize/NamedObjectTransfer.h"
#include "engine/object/serialize/PersistentManager.h"
#include "engine/object/serialize/TypeTree.h"
#include "tests/engine/graphics/textures/objects/TextureTestSupport.h"

namespace texturetestenvironment_tests
{
class TextureEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        InitializeObjectModelRuntime();
        RegisterTextureClasses();
        // Cameras without game objects: the pool's camera-sized requests read the current one.
        RegisterCameraClass();
        // The quality settings switch levels over loaded textures.
        RegisterProjectGraphicsManagerClasses();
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

::testing::Environment* const gEnvironment = ::testing::AddGlobalTestEnvironment(new TextureEnvironment);
} // namespace texturetestenvironment_tests

namespace texture_tests
{
Texture2D* NewTexture2D()
{
    Object* o = Object::Produce(&TypeStorage::Texture2D, 0, kMemBaseObject, kCreateObjectDefault);
    o->Reset();
    return static_cast<Texture2D*>(o);
}

void DestroyTexture(Texture2D*& texture)
{
    if (texture != nullptr && FindObjectInInstanceIDMap(texture->GetInstanceID()) == texture)
        DeleteObject(texture);
    texture = nullptr;
}
} // namespace texture_tests
