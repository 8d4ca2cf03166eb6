#include <gtest/gtest.h>
#include <fstream>
#include <iterator>
#include "engine/core/memory/MemoryMacros.h"
#include "engine/graphics/mesh/Mesh.h"
#include "engine/graphics/renderer/MeshRenderer.h"
#include "engine/graphics/textures/Texture.h"
#include "engine/graphics/textures/Texture2D.h"
#include "engine/graphics/shaders/Material.h"
#include "engine/object/Behaviour.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/transform/Transform.h"
#include "engine/object/GameObject.h"
#include "engine/object/MessageHandler.h"
#include "engine/object/ObjectModel.h"
#include "engine/object/TypeRegistry.h"
#include "engine/object/serialize/BehaviourTransfer.h"
#include "engine/object/serialize/NamedObjectTransfer.h"
#include "engine/object/serialize/TransformTransfer.h"
#include "engine/text/fonts/Font.h"
#include "engine/text/fonts/FontModule.h"
#include "engine/text/layout/TextComponents.h"
#include "tests/engine/text/FontTestSupport.h"

namespace fonttestenvironment
{
class FontEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        InitializeObjectModelRuntime();
        SetGameObjectClassImplementation();
        SetBehaviourClassImplementation();
        SetTransformClassImplementations();
        RegisterMaterialClass();
        RegisterTextureClasses();
        TextRendering::RegisterFontClass();
        TextRendering::RegisterTextComponentClasses();
        RegisterMeshClass();
        RegisterMeshRendererClasses();
        RegisterAndNumberNativeClasses();
        GetTypeRegistry()->InitializeAllClasses();
        GetTypeRegistry()->PostInitializeAllClasses();
        GetMessageHandler().ResolveCallbacks();
        InstallNamedObjectTransfers();
        InstallTransformTransfers();
        InstallBehaviourTransfers();
    }
    void TearDown() override
    {
        GetTypeRegistry()->CleanupAllClasses();
        CleanupObjectModelRuntime();
    }
};

::testing::Environment* const gEnvironment = ::testing::AddGlobalTestEnvironment(new FontEnvironment);
} // namespace fonttestenvironment

namespace fonttestsupport
{
const char kDejaVuSans[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const char kDejaVuSansBold[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";

std::vector<char> ReadFile(const char* path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TextRendering::Font* MakeFont(bool dynamic, int fontSize, bool withTexture)
{
    using TextRendering::Font;
    Font* font = static_cast<Font*>(Object::Produce(&TypeStorage::Font, 0, kMemBaseObject, kCreateObjectDefault));
    font->Reset();
    font->SetFontSize(fontSize);
    if (dynamic)
        font->Impl().m_ConvertCase = -2;
    if (withTexture)
    {
        Texture2D* texture =
            static_cast<Texture2D*>(Object::Produce(&TypeStorage::Texture2D, 0, kMemBaseObject, kCreateObjectDefault));
        texture->Reset();
        font->SetTexture(PPtr<Texture>(texture));
    }
    return font;
}

TextRendering::Font* MakeDynamicFont(const char* path, int fontSize, const char* name)
{
    TextRendering::Font* font = MakeFont(true, fontSize);
    font->SetName(name);
    std::vector<char> bytes = ReadFile(path);
    font->Impl().m_FontData.assign(bytes.data(), bytes.data() + bytes.size());
    font->Impl().m_FontNames.push_back(core::string("Test Family"));
    font->PostLoad(kDidLoadFromDisk);
    return font;
}

void DestroyFont(TextRendering::Font* font)
{
    if (font == nullptr)
        return;
    Object* texture = font->GetTextureReference().Dereference();
    DestroyObjectImmediate(font, true);
    if (texture != nullptr)
        DestroyObjectImmediate(texture, true);
}
} // namespace fonttestsupport
