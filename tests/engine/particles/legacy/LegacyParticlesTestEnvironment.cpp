#include <gtest/gtest.h>
#include "engine/graphics/camera/Camera.h"
#include "engine/graphics/mesh/Mesh.h"
#include "engine/graphics/mesh/MeshTypes.h"
#include "engine/graphics/renderer/MeshRenderer.h"
#include "engine/graphics/renderer/Renderer.h"
#include "engine/object/Behaviour.h"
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
#include "engine/particles/legacy/LegacyParticles.h"
#include "tests/engine/particles/legacy/LegacyParticlesTestSupport.h"

namespace legacyparticlestestenvironment
{
class LegacyParticlesEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        InitializeObjectModelRuntime();
        SetGameObjectClassImplementation();
        SetTransformClassImplementations();
        // Cameras: the renderer's nodes are made for the current camera.
        SetBehaviourClassImplementation();
        RegisterCameraClass();
        RegisterMeshClass();
        RegisterRendererClasses();
        RegisterMeshRendererClasses();
        RegisterLegacyParticleClasses();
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

::testing::Environment* const gEnvironment = ::testing::AddGlobalTestEnvironment(new LegacyParticlesEnvironment);
} // namespace legacyparticlestestenvironment

namespace legacyparticles_tests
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

GameObject* MakeObject(const std::vector<const Type*>& components, const Vector3f& position)
{
    GameObject* go = static_cast<GameObject*>(Produce(TypeStorage::GameObject));
    go->SetName("Legacy");
    Transform* t = static_cast<Transform*>(Produce(TypeStorage::Transform));
    go->AddComponentInternal(t);
    t->SetPosition(position);
    for (const Type* type : components)
        go->AddComponentInternal(static_cast<Component*>(Produce(*type)));
    go->PostLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
    go->Activate();
    return go;
}

void DestroyObject(GameObject* go)
{
    if (go != nullptr && FindObjectInInstanceIDMap(go->GetInstanceID()) == go)
        DestroyObjectImmediate(go, true);
}

Mesh* MakeMesh(const std::vector<Vector3f>& positions, const std::vector<uint16_t>& indices, int topology)
{
    Mesh* mesh = static_cast<Mesh*>(Produce(TypeStorage::Mesh));
    mesh->SetVertices(positions.data(), positions.size());
    mesh->SetSubMeshCount(1, false);
    mesh->SetIndicesFrom16(indices.data(), uint32_t(indices.size()), 0, topology, true);
    return mesh;
}
} // namespace legacyparticles_tests
