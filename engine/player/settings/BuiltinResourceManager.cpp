#include "engine/player/settings/BuiltinResourceManager.h"

#include <algorithm>
#include <cstring>
#include "engine/core/log/Log.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/Object.h"
#include "engine/object/serialize/PersistentManager.h"

namespace
{
const char kResourceFilePath[] = "Library/quarn default resources";

struct ResourceRow
{
    int64_t localIdentifier;
    const char* name;
    const Type* type;
};

const ResourceRow kResourceRows[] = {
    {17, "Internal-ErrorShader.shader", &TypeStorage::Shader},
    {68, "Internal-Clear.shader", &TypeStorage::Shader},
    {69, "Internal-Colored.shader", &TypeStorage::Shader},
    {10001, "Soft.psd", &TypeStorage::Texture2D},
    {10100, "Arial.ttf", &TypeStorage::Material},
    {10101, "Font.shader", &TypeStorage::Shader},
    {10102, "Arial.ttf", &TypeStorage::Font},
    {10103, "Arial.ttf", &TypeStorage::Texture2D},
    {10202, "Cube.fbx", &TypeStorage::Mesh},
    {10206, "New-Cylinder.fbx", &TypeStorage::Mesh},
    {10207, "New-Sphere.fbx", &TypeStorage::Mesh},
    {10208, "New-Capsule.fbx", &TypeStorage::Mesh},
    {10209, "New-Plane.fbx", &TypeStorage::Mesh},
    {10210, "Quad.fbx", &TypeStorage::Mesh},
    {10211, "icosphere.fbx", &TypeStorage::Mesh},
    {10212, "icosahedron.fbx", &TypeStorage::Mesh},
    {10213, "pyramid.fbx", &TypeStorage::Mesh},
    {10200, "Sphere.fbx", &TypeStorage::Mesh},
    {10203, "Cylinder.fbx", &TypeStorage::Mesh},
    {10204, "Plane.fbx", &TypeStorage::Mesh},
    {10205, "Capsule.fbx", &TypeStorage::Mesh},
    {10401, "EscToExit_back.png", &TypeStorage::Texture2D},
    {10402, "EscToExit_text.png", &TypeStorage::Texture2D},
    {10411, "WarningSign.psd", &TypeStorage::Texture2D},
    {10403, "QuarnSplash-cube.png", &TypeStorage::Texture2D},
    {10404, "QuarnSplash-cube.png", &TypeStorage::Sprite},
    // The development watermark the splash draws in debug builds.
    {10405, "QuarnWaterMark-dev.png", &TypeStorage::Texture2D},
    {11000, "GameSkin/GameSkin.guiskin", &TypeStorage::ManagedBehaviour},
    {11001, "GameSkin/box.png", &TypeStorage::Texture2D},
    {11002, "GameSkin/button active.png", &TypeStorage::Texture2D},
    {11003, "GameSkin/button hover.png", &TypeStorage::Texture2D},
    {11004, "GameSkin/button on hover.png", &TypeStorage::Texture2D},
    {11005, "GameSkin/button on.png", &TypeStorage::Texture2D},
    {11006, "GameSkin/button.png", &TypeStorage::Texture2D},
    {11007, "GameSkin/horizontal scrollbar thumb.png", &TypeStorage::Texture2D},
    {11008, "GameSkin/horizontal scrollbar.png", &TypeStorage::Texture2D},
    {11009, "GameSkin/horizontalslider.png", &TypeStorage::Texture2D},
    {11010, "GameSkin/slider thumb active.png", &TypeStorage::Texture2D},
    {11011, "GameSkin/slider thumb.png", &TypeStorage::Texture2D},
    {11012, "GameSkin/slidert humb hover.png", &TypeStorage::Texture2D},
    {11013, "GameSkin/toggle active.png", &TypeStorage::Texture2D},
    {11014, "GameSkin/toggle hover.png", &TypeStorage::Texture2D},
    {11015, "GameSkin/toggle on hover.png", &TypeStorage::Texture2D},
    {11016, "GameSkin/toggle on.png", &TypeStorage::Texture2D},
    {11017, "GameSkin/toggle on active.png", &TypeStorage::Texture2D},
    {11018, "GameSkin/toggle.png", &TypeStorage::Texture2D},
    {11019, "GameSkin/vertical scrollbar thumb.png", &TypeStorage::Texture2D},
    {11020, "GameSkin/vertical scrollbar.png", &TypeStorage::Texture2D},
    {11021, "GameSkin/verticalslider.png", &TypeStorage::Texture2D},
    {11022, "GameSkin/window on.png", &TypeStorage::Texture2D},
    {11023, "GameSkin/window.png", &TypeStorage::Texture2D},
    {11024, "GameSkin/textfield.png", &TypeStorage::Texture2D},
    {11025, "GameSkin/textfield on.png", &TypeStorage::Texture2D},
    {11026, "GameSkin/textfield hover.png", &TypeStorage::Texture2D},
    {11997, "StyleSheet", &TypeStorage::ManagedScript},
    {11998, "DeveloperConsole", &TypeStorage::ManagedScript},
    {12001, "GUISkin", &TypeStorage::ManagedScript},
    {15000, "VR/QuarnSplash-HolographicTrackingLoss.png", &TypeStorage::Texture2D},
};

BuiltinResourceManager* gBuiltinResourceManager = nullptr;

// By name (bytes, case-sensitive), then ClassID; no class sorts first.
bool ResourceLess(const char* nameA, const Type* typeA, const char* nameB, const Type* typeB)
{
    int c = strcmp(nameA, nameB);
    if (c != 0)
        return c < 0;
    if (typeA == nullptr || typeB == nullptr)
        return typeA == nullptr && typeB != nullptr;
    return typeA->GetPersistentTypeID() < typeB->GetPersistentTypeID();
}
} // namespace

BuiltinResourceManager::BuiltinResourceManager()
    : m_Resources(kMemResource), m_ResourcePath(kMemResource), m_AllResourcesRegistered(false)
{
}

BuiltinResourceManager::~BuiltinResourceManager() {}

void BuiltinResourceManager::Initialize()
{
    m_ResourcePath = kResourceFilePath;
    m_AllResourcesRegistered = true;
    PersistentManager* persistent = GetPersistentManagerPtr();
    for (const ResourceRow& row : kResourceRows)
    {
        int32_t id = persistent != nullptr
                         ? persistent->GetInstanceIDFromPathAndLocalID(m_ResourcePath.c_str(), row.localIdentifier)
                         : 0;
        m_Resources.push_back(Resource{row.name, row.type, id});
    }
    std::stable_sort(m_Resources.begin(), m_Resources.end(), [](const Resource& a, const Resource& b) {
        return ResourceLess(a.name, a.type, b.name, b.type);
    });
}

int32_t BuiltinResourceManager::GetResourceInstanceID(const Type* type, const core::string& name) const
{
    const char* key = name.c_str();
    const Resource* end = m_Resources.end();
    const Resource* it = std::lower_bound(m_Resources.begin(), end, 0, [&](const Resource& e, int) {
        return ResourceLess(e.name, e.type, key, type);
    });
    if (it == end || ResourceLess(key, type, it->name, it->type))
        return 0;
    return it->instanceID;
}

Object* BuiltinResourceManager::GetResource(const Type* type, const core::string& name)
{
    if (!m_AllResourcesRegistered && name != "Soft.psd")
        return nullptr;
    int32_t id = GetResourceInstanceID(type, name);
    Object* object = id != 0 ? PPtrDereference(id) : nullptr;
    if (object != nullptr && type != nullptr && object->IsDerivedFrom(type))
        return object;
    ErrorString(("The resource " + name + " could not be loaded from the resource file!").c_str());
    return nullptr;
}

void BuiltinResourceManager::UnloadAll()
{
    for (const Resource& r : m_Resources)
        if (r.instanceID != 0)
            if (Object* loaded = FindObjectInInstanceIDMap(r.instanceID))
                DestroyObjectFromInstanceID(loaded->GetInstanceID());
    m_Resources.clear_dealloc();
}

BuiltinResourceManager& GetBuiltinResourceManager()
{
    if (gBuiltinResourceManager == nullptr)
        gBuiltinResourceManager = QUARN_NEW(BuiltinResourceManager, kMemResource)();
    return *gBuiltinResourceManager;
}

void CleanupBuiltinResourceManager()
{
    QUARN_DELETE(gBuiltinResourceManager, kMemResource);
    gBuiltinResourceManager = nullptr;
}
