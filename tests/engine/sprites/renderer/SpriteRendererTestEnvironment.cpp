#include <gtest/gtest.h>
#include <cstring>
#include "engine/graphics/mesh/SharedMeshData.h"
#include "engine/graphics/renderer/Renderer.h"
#include "engine/graphics/textures/Texture2D.h"
#include "engine/graphics/textures/TextureFormat.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/MessageHandler.h"
#include "engine/object/ObjectModel.h"
#include "engine/object/TypeRegistry.h"
#include "engine/object/serialize/NamedObjectTransfer.h"
#include "engine/object/serialize/TransformTransfer.h"
#include "engine/object/serialize/TypeTree.h"
#include "engine/object/transform/Transform.h"
#include "engine/object/transform/TransformChangeDispatch.h"
#include "engine/sprites/SortingGroup.h"
#include "engine/sprites/SpriteMask.h"
#include "engine/sprites/Sprite.h"
#include "engine/sprites/SpriteAtlasManager.h"
#include "engine/sprites/SpriteRenderer.h"
#include "tests/engine/sprites/renderer/SpriteRendererTestSupport.h"

namespace spriterenderertestenvironment
{
class SpriteRendererEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        InitializeObjectModelRuntime();
        SetGameObjectClassImplementation();
        SetTransformClassImplementations();
        RegisterTextureClasses();
        RegisterSpriteClasses();
        RegisterRendererClasses();
        RegisterSpriteRendererClass();
        RegisterSortingGroupClass();
        RegisterSpriteMaskClass();
        RegisterAndNumberNativeClasses();
        GetTypeRegistry()->InitializeAllClasses();
        GetMessageHandler().ResolveCallbacks();
        RegisterBasicTypeConversions();
        InstallObjectModelTransfers();
        InstallNamedObjectTransfers();
        InstallTransformTransfers();
        CreateSpriteAtlasManager();
        CreateSortingGroupManager();
    }
    void TearDown() override
    {
        DestroySortingGroupManager();
        DestroySpriteAtlasManager();
        GetTypeRegistry()->CleanupAllClasses();
        DestroyTransformDispatches();
    }
};

::testing::Environment* const gEnvironment = ::testing::AddGlobalTestEnvironment(new SpriteRendererEnvironment);
} // namespace spriterenderertestenvironment

namespace spriterenderer_tests
{
Object* Produce(const Type& type)
{
    Object* o = Object::Produce(&type, 0, kMemBaseObject, kCreateObjectDefault);
    o->Reset();
    return o;
}

void Destroy(Object* object)
{
    if (object != nullptr && FindObjectInInstanceIDMap(object->GetInstanceID()) == object)
        DeleteObject(object);
}

SpriteRenderer* MakeRendererObject(const char* name)
{
    GameObject* go = static_cast<GameObject*>(Produce(TypeStorage::GameObject));
    go->SetName(name);
    Transform* t = static_cast<Transform*>(Produce(TypeStorage::Transform));
    go->AddComponentInternal(t);
    SpriteRenderer* r = static_cast<SpriteRenderer*>(Produce(TypeStorage::SpriteRenderer));
    go->AddComponentInternal(r);
    go->PostLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
    go->Activate();
    return r;
}

void DestroyObjectOf(SpriteRenderer* renderer)
{
    if (renderer != nullptr && renderer->GetGameObjectPtr() != nullptr)
        DestroyObjectImmediate(renderer->GetGameObjectPtr(), true);
}

Texture2D* MakeTexture(int width, int height)
{
    Texture2D* tex = static_cast<Texture2D*>(Produce(TypeStorage::Texture2D));
    EXPECT_TRUE(tex->InitTexture(width, height, kTexFormatRGBA32, 0, 1, 1, 0));
    return tex;
}

Sprite* MakeSprite(Texture2D* texture, const Rectf& rect, float pixelsPerUnit, const Vector2f& pivot)
{
    Sprite* s = static_cast<Sprite*>(Produce(TypeStorage::Sprite));
    s->SetRect(rect);
    s->SetPixelsToUnits(pixelsPerUnit);
    s->SetPivot(pivot);
    s->SetOffset(Vector2f((pivot.x - 0.5f) * rect.width, (pivot.y - 0.5f) * rect.height));
    SpriteRenderData& rd = s->GetRenderData();
    rd.texture = PPtr<Texture2D>(texture);
    rd.textureRect = rect;
    // Positions in units from the pivot: texel = position * pixels per unit + pivot texel.
    rd.uvTransform = Vector4f(pixelsPerUnit, rect.x + pivot.x * rect.width, pixelsPerUnit, rect.y + pivot.y * rect.height);
    const float left = -pivot.x * rect.width / pixelsPerUnit, bottom = -pivot.y * rect.height / pixelsPerUnit;
    const float right = left + rect.width / pixelsPerUnit, top = bottom + rect.height / pixelsPerUnit;
    SharedMeshData* mesh = rd.AcquireWritableMeshData();
    const uint32_t mask = (1u << kShaderChannelVertex) | (1u << kShaderChannelTexCoord0);
    mesh->vertexData.Resize(4, mask, 0xFFu & ~mask, kDefaultStreamMasks, kDefaultChannelFormats);
    const float p[4][3] = {{left, bottom, 0}, {left, top, 0}, {right, top, 0}, {right, bottom, 0}};
    for (uint32_t i = 0; i < 4; ++i)
    {
        std::memcpy(mesh->vertexData.GetChannelPointer(kShaderChannelVertex, i).data, p[i], 12);
        std::memset(mesh->vertexData.GetChannelPointer(kShaderChannelTexCoord0, i).data, 0, 8);
    }
    const uint16_t indices[6] = {0, 1, 2, 2, 3, 0};
    mesh->indexBuffer.resize_uninitialized(12);
    std::memcpy(mesh->indexBuffer.data(), indices, 12);
    mesh->subMeshes.clear();
    SubMesh sm;
    sm.indexCount = 6;
    sm.vertexCount = 4;
    mesh->subMeshes.push_back(sm);
    mesh->Release();
    rd.MarkMeshChanged();
    s->PostLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
    return s;
}
} // namespace spriterenderer_tests
