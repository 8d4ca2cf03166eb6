#include <gtest/gtest.h>
#include "engine/graphics/textures/Texture.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/ObjectModel.h"
#include "engine/object/TypeRegistry.h"
#include "engine/object/serialize/NamedObjectTransfer.h"
#include "engine/object/serialize/TypeTree.h"
#include "engine/sprites/Sprite.h"
#include "engine/sprites/SpriteAtlasManager.h"
#include "tests/engine/sprites/SpriteTestSupport.h"

namespace spritetestenvironment_tests
{
class SpriteEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        InitializeObjectModelRuntime();
        RegisterTextureClasses();
        RegisterSpriteClasses();
        RegisterAndNumberNativeClasses();
        GetTypeRegistry()->InitializeAllClasses();
        RegisterBasicTypeConversions();
        InstallObjectModelTransfers();
        InstallNamedObjectTransfers();
        CreateSpriteAtlasManager();
    }
    void TearDown() override { DestroySpriteAtlasManager(); }
};

::testing::Environment* const gEnvironment = ::testing::AddGlobalTestEnvironment(new SpriteEnvironment);
} // namespace spritetestenvironment_tests

namespace sprite_tests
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

void SetQuadMesh(SpriteRenderData& rd, float left, float bottom, float right, float top)
{
    SharedMeshData* mesh = rd.AcquireWritableMeshData();
    const uint32_t mask = (1u << kShaderChannelVertex) | (1u << kShaderChannelTexCoord0);
    mesh->vertexData.Resize(4, mask, 0xFFu & ~mask, kDefaultStreamMasks, kDefaultChannelFormats);
    const float p[4][3] = {{left, bottom, 0}, {left, top, 0}, {right, top, 0}, {right, bottom, 0}};
    for (uint32_t i = 0; i < 4; ++i)
    {
        VertexChannelPointer pos = mesh->vertexData.GetChannelPointer(kShaderChannelVertex, i);
        std::memcpy(pos.data, p[i], 12);
        VertexChannelPointer uv = mesh->vertexData.GetChannelPointer(kShaderChannelTexCoord0, i);
        std::memset(uv.data, 0, 8);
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
    // Mesh positions are in units from the pivot: texel = position * pixels per unit + pivot texel.
    rd.uvTransform = Vector4f(pixelsPerUnit, rect.x + pivot.x * rect.width, pixelsPerUnit, rect.y + pivot.y * rect.height);
    const float left = -pivot.x * rect.width / pixelsPerUnit, bottom = -pivot.y * rect.height / pixelsPerUnit;
    SetQuadMesh(rd, left, bottom, left + rect.width / pixelsPerUnit, bottom + rect.height / pixelsPerUnit);
    s->PostLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
    return s;
}
} // namespace sprite_tests
