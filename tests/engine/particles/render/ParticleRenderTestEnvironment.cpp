#include <gtest/gtest.h>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include "engine/core/log/Log.h"
#include "engine/graphics/mesh/Mesh.h"
#include "engine/graphics/mesh/MeshTypes.h"
#include "engine/graphics/renderer/Renderer.h"
#include "engine/graphics/textures/Texture.h"
#include "engine/sprites/Sprite.h"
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
#include "engine/particles/ParticleBuffer.h"
#include "engine/particles/ParticleSystem.h"
#include "engine/particles/render/ParticleGeometry.h"
#include "engine/particles/render/ParticleSystemRenderer.h"
#include "tests/engine/particles/render/ParticleRenderTestSupport.h"

namespace particlerendertestenvironment
{
class ParticleRenderEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        InitializeObjectModelRuntime();
        SetGameObjectClassImplementation();
        SetTransformClassImplementations();
        RegisterMeshClass();
        RegisterTextureClasses();
        RegisterSpriteClasses();
        RegisterRendererClasses();
        RegisterParticleSystemClasses();
        RegisterParticleSystemRendererClass();
        RegisterAndNumberNativeClasses();
        GetTypeRegistry()->InitializeAllClasses();
        GetMessageHandler().ResolveCallbacks();
        RegisterBasicTypeConversions();
        InstallObjectModelTransfers();
        InstallNamedObjectTransfers();
        InstallTransformTransfers();
    }
    void TearDown() override
    {
        GetTypeRegistry()->CleanupAllClasses();
        DestroyTransformDispatches();
    }
};

::testing::Environment* const gEnvironment = ::testing::AddGlobalTestEnvironment(new ParticleRenderEnvironment);
} // namespace particlerendertestenvironment

namespace particlerender_tests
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

ParticleSystemRenderer* MakeSystemObject(const char* name)
{
    GameObject* go = static_cast<GameObject*>(Produce(TypeStorage::GameObject));
    go->SetName(name);
    go->AddComponentInternal(static_cast<Transform*>(Produce(TypeStorage::Transform)));
    ParticleSystemRenderer* r =
        static_cast<ParticleSystemRenderer*>(Produce(TypeStorage::ParticleSystemRenderer));
    go->AddComponentInternal(r);
    go->AddComponentInternal(static_cast<ParticleSystem*>(Produce(TypeStorage::ParticleSystem)));
    go->PostLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
    go->Activate();
    return r;
}

ParticleSystem* SystemOf(ParticleSystemRenderer& renderer)
{
    return FindParticleSystemOf(renderer);
}

void DestroyObjectOf(ParticleSystemRenderer* renderer)
{
    if (renderer != nullptr && renderer->GetGameObjectPtr() != nullptr)
        DestroyObjectImmediate(renderer->GetGameObjectPtr(), true);
}

void SetParticles(ParticleSystem& system, size_t count, const Vector3f* positions, float size, ColorRGBA32 color)
{
    ParticleBuffer& ps = system.GetParticles();
    ps.Reserve(count);
    ps.SetCount(count);
    for (size_t i = 0; i < count; ++i)
    {
        for (int a = 0; a < 3; ++a)
        {
            ps.position[a][i] = positions[i][a];
            ps.velocity[a][i] = 0.0f;
            ps.animatedVelocity[a][i] = 0.0f;
        }
        ps.rotation[2][i] = 0.0f;
        ps.startSize[0][i] = size;
        ps.color[i] = color;
        ps.randomSeed[i] = uint32_t(i * 7919u + 1u);
        ps.lifetimePercent[i] = 10.0f;
        ps.invStartLifetime[i] = 1.0f;
    }
}

Mesh* MakeQuadMesh(bool strip, int subMeshes)
{
    Mesh* mesh = static_cast<Mesh*>(Produce(TypeStorage::Mesh));
    const Vector3f v[4] = {Vector3f(-1, -1, 0), Vector3f(1, -1, 0), Vector3f(-1, 1, 0), Vector3f(1, 1, 0)};
    mesh->SetVertices(v, 4);
    mesh->SetSubMeshCount(subMeshes, false);
    const uint16_t list[6] = {0, 2, 1, 1, 2, 3};
    const uint16_t stripIndices[4] = {0, 2, 1, 3};
    for (int s = 0; s < subMeshes; ++s)
    {
        if (strip)
            mesh->SetIndicesFrom16(stripIndices, 4, s, kMeshTopologyTriangleStrip, true);
        else
            mesh->SetIndicesFrom16(list, 6, s, kMeshTopologyTriangles, true);
    }
    return mesh;
}

std::string* g_CapturedLog = nullptr;
bool CaptureConsole(int, const char* format, va_list args)
{
    char text[512];
    std::vsnprintf(text, sizeof(text), format, args);
    if (g_CapturedLog != nullptr)
        g_CapturedLog->append(text).append("\n");
    return true;
}

void BeginConsoleCapture(std::string* log)
{
    g_CapturedLog = log;
    SetConsoleHook(CaptureConsole);
}

void EndConsoleCapture()
{
    SetConsoleHook(nullptr);
    g_CapturedLog = nullptr;
}

ParticleRenderSettings DefaultRenderSettings()
{
    ParticleSystemRenderer* r = static_cast<ParticleSystemRenderer*>(Produce(TypeStorage::ParticleSystemRenderer));
    ParticleRenderSettings s = r->GetSettings();
    Destroy(r);
    return s;
}

void MakeCameraRecord(ParticleBuildRecord& r)
{
    std::memset(static_cast<void*>(&r), 0, sizeof(r));
    r.worldToCamera.SetIdentity();
    r.worldToCamera.Get(2, 2) = -1.0f;
    r.cameraToWorld = r.worldToCamera;
    r.simulationToWorld.SetIdentity();
    r.simulationToCamera = r.worldToCamera;
    r.systemRotation.SetIdentity();
    r.systemScale = Vector3f(1, 1, 1);
    r.uvLayout = 1u | (1u << 12);
    r.viewDepthRow[2] = -1.0f;
    r.orthographicSizeLimit[0] = 0.0f;
    r.orthographicSizeLimit[1] = -1.0f;
    r.frameCount = 1.0f;
    r.inverseTilesX = r.inverseTilesY = 1.0f;
}
} // namespace particlerender_tests
