#include <gtest/gtest.h>
#include "engine/graphics/textures/Texture.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/ObjectModel.h"
#include "engine/object/TypeRegistry.h"
#include "engine/video/texture/WebCamTexture.h"

namespace videotextureenvironment_tests
{
class VideoTextureEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        InitializeObjectModelRuntime();
        RegisterTextureClasses();
        RegisterVideoTextureClasses();
        RegisterAndNumberNativeClasses();
        GetTypeRegistry()->InitializeAllClasses();
    }
};

::testing::Environment* const gEnvironment = ::testing::AddGlobalTestEnvironment(new VideoTextureEnvironment);
} // namespace videotextureenvironment_tests
