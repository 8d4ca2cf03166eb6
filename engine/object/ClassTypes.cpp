#include "engine/object/ClassTypes.h"

#include <cstring>
#include "engine/object/BaseClasses.h"
#include "engine/object/Object.h"
#include "engine/object/TypeRegistry.h"

namespace TypeStorage
{
Type Object;
#define QUARN_DEFINE_TYPE_STORAGE(id, name, base, abstract, ns) Type name;
QUARN_NATIVE_CLASS_LIST(QUARN_DEFINE_TYPE_STORAGE)
#undef QUARN_DEFINE_TYPE_STORAGE
Type Int;
Type Bool;
Type Float;
Type ManagedObject;
Type Collision;
Type Vector3f;
Type RootMotionData;
Type Collision2D;
Type AudioMixerLiveUpdateFloat;
Type AudioMixerLiveUpdateBool;
Type Polygon2D;
Type Void;
Type SpriteTilingProperty;
Type ManagedObjectParameter;
Type ClassFlagAttribute;
} // namespace TypeStorage

namespace
{
struct ClassDeclaration
{
    int32_t classID;
    const char* name;
    Type* base;
    bool isAbstract;
    const char* classNamespace;
    Type* storage;
};

const ClassDeclaration kClassDeclarations[] = {
#define QUARN_CLASS_DECLARATION(id, name, base, abstract, ns)                                                        \
    {id, #name, &TypeStorage::base, abstract, ns, &TypeStorage::name},
    QUARN_NATIVE_CLASS_LIST(QUARN_CLASS_DECLARATION)
#undef QUARN_CLASS_DECLARATION
};

struct ImplementationEntry
{
    const Type* storage;
    ClassImplementation implementation;
};
const int kMaxImplementations = 256;
ImplementationEntry gImplementations[kMaxImplementations];
int gImplementationCount = 0;

const ClassImplementation* FindImplementation(const Type* storage)
{
    for (int i = 0; i < gImplementationCount; ++i)
        if (gImplementations[i].storage == storage)
            return &gImplementations[i].implementation;
    return nullptr;
}

// Abstract base classes whose registered factory produces nothing.
Object* ProduceNothing(MemLabelId, int)
{
    return nullptr;
}

const char kEmptyAttributeValue[1] = {0};
const TypeAttribute kClassFlagAttributes[1] = {{&TypeStorage::ClassFlagAttribute, kEmptyAttributeValue}};
const Type* const kClassesWithClassFlag[] = {
    &TypeStorage::AssetBundle, &TypeStorage::TagManager, &TypeStorage::Texture, &TypeStorage::Texture2D,
    &TypeStorage::Texture2DArray, &TypeStorage::Texture3D, &TypeStorage::Cubemap, &TypeStorage::CubemapArray,
    &TypeStorage::RenderTexture, &TypeStorage::CustomRenderTexture, &TypeStorage::SparseTexture,
    &TypeStorage::LowerResBlitTexture, &TypeStorage::BaseVideoTexture, &TypeStorage::WebCamTexture,
    &TypeStorage::Mesh, &TypeStorage::ResourceManager, &TypeStorage::ManagedScript, &TypeStorage::NetworkManager,
    &TypeStorage::PreloadData,
};

bool CarriesClassFlag(const Type* storage)
{
    for (const Type* t : kClassesWithClassFlag)
        if (t == storage)
            return true;
    return false;
}

void RegisterDeclaration(TypeRegistry& registry, const ClassDeclaration& d)
{
    TypeRegistration r;
    r.base = d.base;
    r.className = d.name;
    r.classNamespace = d.classNamespace;
    r.persistentTypeID = d.classID;
    r.isAbstract = d.isAbstract;
    r.storage = d.storage;
    if (CarriesClassFlag(d.storage))
    {
        r.attributes = kClassFlagAttributes;
        r.attributeCount = 1;
    }
    if (const ClassImplementation* impl = FindImplementation(d.storage))
    {
        r.factory = impl->factory;
        r.size = impl->size;
        r.initializeClass = impl->initializeClass;
        r.postInitializeClass = impl->postInitializeClass;
        r.cleanupClass = impl->cleanupClass;
    }
    if (r.factory == nullptr &&
        (d.storage == &TypeStorage::EditorExtension || d.storage == &TypeStorage::GameManager ||
         d.storage == &TypeStorage::GlobalGameManager || d.storage == &TypeStorage::LevelGameManager))
        r.factory = ProduceNothing;
    registry.RegisterType(r);
}

const ClassDeclaration* FindDeclaration(const Type* storage)
{
    for (const ClassDeclaration& d : kClassDeclarations)
        if (d.storage == storage)
            return &d;
    return nullptr;
}

const Type* const kCoreClassOrder[] = {
    &TypeStorage::AssetBundle, &TypeStorage::AssetBundleManifest, &TypeStorage::Behaviour,
    &TypeStorage::BillboardAsset, &TypeStorage::BillboardRenderer, &TypeStorage::BuildSettings,
    &TypeStorage::Camera, &TypeStorage::ComputeShader, &TypeStorage::Cubemap, &TypeStorage::CustomRenderTexture,
    &TypeStorage::CubemapArray, &TypeStorage::CGProgram, &TypeStorage::DelayedCallManager,
    &TypeStorage::EditorExtension, &TypeStorage::Flare, &TypeStorage::FlareLayer, &TypeStorage::GameObject,
    &TypeStorage::GameManager, &TypeStorage::GlobalGameManager, &TypeStorage::GraphicsSettings,
    &TypeStorage::GUIElement, &TypeStorage::GUILayer, &TypeStorage::GUITexture, &TypeStorage::Halo,
    &TypeStorage::HaloLayer, &TypeStorage::InputManager, &TypeStorage::LensFlare, &TypeStorage::LevelGameManager,
    &TypeStorage::Light, &TypeStorage::LightProbeGroup, &TypeStorage::LightProbeProxyVolume,
    &TypeStorage::LightProbes, &TypeStorage::LightmapSettings, &TypeStorage::LineRenderer, &TypeStorage::LODGroup,
    &TypeStorage::Material, &TypeStorage::Mesh, &TypeStorage::MeshFilter, &TypeStorage::MeshRenderer,
    &TypeStorage::NamedObject, &TypeStorage::OcclusionArea, &TypeStorage::OcclusionCullingData,
    &TypeStorage::OcclusionPortal, &TypeStorage::PlayerSettings, &TypeStorage::PreloadData,
    &TypeStorage::ProceduralMaterial, &TypeStorage::ProceduralTexture, &TypeStorage::Projector,
    &TypeStorage::ReflectionProbe, &TypeStorage::Renderer, &TypeStorage::RenderSettings,
    &TypeStorage::RenderTexture, &TypeStorage::ResourceManager, &TypeStorage::RuntimeInitializeOnLoadManager,
    &TypeStorage::ScriptMapper, &TypeStorage::Shader, &TypeStorage::ShaderVariantCollection,
    &TypeStorage::SkinnedMeshRenderer, &TypeStorage::Skybox, &TypeStorage::SparseTexture,
    &TypeStorage::SpeedTreeWindAsset, &TypeStorage::SortingGroup, &TypeStorage::SpriteRenderer,
    &TypeStorage::Sprite, &TypeStorage::SubstanceArchive, &TypeStorage::TagManager, &TypeStorage::TimeManager,
    &TypeStorage::TextAsset, &TypeStorage::Texture, &TypeStorage::Texture2D, &TypeStorage::Texture2DArray,
    &TypeStorage::Texture3D, &TypeStorage::TrailRenderer, &TypeStorage::Transform, &TypeStorage::QualitySettings,
    &TypeStorage::WindZone, &TypeStorage::Component, &TypeStorage::RectTransform, &TypeStorage::ManagedBehaviour,
    &TypeStorage::ManagedRuntimeManager, &TypeStorage::ManagedScript, &TypeStorage::LowerResBlitTexture,
    &TypeStorage::SpriteAtlas, &TypeStorage::MasterServerInterface, &TypeStorage::NetworkManager,
    &TypeStorage::NetworkView,
};

bool IsCoreClass(const Type* storage)
{
    for (const Type* t : kCoreClassOrder)
        if (t == storage)
            return true;
    return false;
}
} // namespace

void SetClassImplementation(Type& storage, const ClassImplementation& implementation)
{
    for (int i = 0; i < gImplementationCount; ++i)
        if (gImplementations[i].storage == &storage)
        {
            gImplementations[i].implementation = implementation;
            return;
        }
    if (gImplementationCount < kMaxImplementations)
        gImplementations[gImplementationCount++] = ImplementationEntry{&storage, implementation};
}

const ClassImplementation* GetClassImplementation(const Type& storage)
{
    return FindImplementation(&storage);
}

void RegisterMessageParameterTypes(TypeRegistry& registry)
{
    registry.RegisterNamedType(100000, &TypeStorage::Int, "int", "");
    registry.RegisterNamedType(100001, &TypeStorage::Bool, "bool", "");
    registry.RegisterNamedType(100002, &TypeStorage::Float, "float", "");
    registry.RegisterNamedType(100003, &TypeStorage::ManagedObject, "ManagedObject", "");
    registry.RegisterNamedType(100004, &TypeStorage::Collision, "Collision", "");
    registry.RegisterNamedType(100005, &TypeStorage::Vector3f, "Vector3f", "");
    registry.RegisterNamedType(100006, &TypeStorage::RootMotionData, "RootMotionData", "");
    registry.RegisterNamedType(100007, &TypeStorage::Collision2D, "Collision2D", "");
    registry.RegisterNamedType(100008, &TypeStorage::AudioMixerLiveUpdateFloat, "AudioMixerLiveUpdateFloat", "");
    registry.RegisterNamedType(100009, &TypeStorage::AudioMixerLiveUpdateBool, "AudioMixerLiveUpdateBool", "");
    registry.RegisterNamedType(100010, &TypeStorage::Polygon2D, "Polygon2D", "");
    registry.RegisterNamedType(100011, &TypeStorage::Void, "void", "");
}

void RegisterObjectType(TypeRegistry& registry)
{
    TypeRegistration r;
    r.className = "Object";
    r.classNamespace = "";
    r.persistentTypeID = 0;
    r.size = int32_t(sizeof(::Object));
    r.isAbstract = true;
    r.storage = &TypeStorage::Object;
    registry.RegisterType(r);
}

void RegisterCoreClasses(TypeRegistry& registry)
{
    for (const Type* t : kCoreClassOrder)
        if (const ClassDeclaration* d = FindDeclaration(t))
            RegisterDeclaration(registry, *d);
}

void RegisterAllNativeClasses(TypeRegistry& registry)
{
    SetBaseClassImplementations();
    RegisterMessageParameterTypes(registry);
    RegisterCoreClasses(registry);
    for (const ClassDeclaration& d : kClassDeclarations)
        if (!IsCoreClass(d.storage))
            RegisterDeclaration(registry, d);
}
