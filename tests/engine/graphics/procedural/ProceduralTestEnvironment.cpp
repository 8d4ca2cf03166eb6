#include <gtest/gtest.h>
#include "engine/files/AsyncReadManager.h"
#include "engine/files/FileSystem.h"
#include "engine/graphics/procedural/ProceduralModule.h"
#include "engine/graphics/shaders/FastPropertyName.h"
#include "engine/graphics/shaders/Shader.h"
#include "engine/graphics/shaders/ShaderKeywords.h"
#include "engine/graphics/shaders/ShaderTags.h"
#include "engine/graphics/textures/Texture.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/ObjectModel.h"
#include "engine/object/TypeRegistry.h"
#include "engine/object/serialize/NamedObjectTransfer.h"
#include "engine/object/serialize/PersistentManager.h"
#include "engine/object/serialize/TypeTree.h"

namespace proceduraltestenvironment_tests
{
class ProceduralEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        InitializeObjectModelRuntime();
        RegisterShaderClasses();
        RegisterTextureClasses();
        RegisterProceduralClasses();
        RegisterAndNumberNativeClasses();
        // ProceduralMaterial's class initialisation creates the procedural material system.
        GetTypeRegistry()->InitializeAllClasses();
        RegisterBasicTypeConversions();
        InstallObjectModelTransfers();
        InstallNamedObjectTransfers();
        if (GetFileSystemPointer() == nullptr)
            CreateFileSystem();
        CreateAsyncReadManager();
        CreatePersistentManager();
        if (!FastPropertyName::IsInitialized())
            FastPropertyName::StaticInitialize();
        if (!ShaderKeywords::IsInitialized())
            ShaderKeywords::Initialize();
        if (GetShaderTagCount() == 0)
            InitShaderTags();
    }
};

::testing::Environment* const gEnvironment = ::testing::AddGlobalTestEnvironment(new ProceduralEnvironment);
} // namespace proceduraltestenvironment_tests
