#pragma once
// A capture of log entries for the terrain tests.
#include <mutex>
#include <string>
#include <vector>
#include "engine/core/log/CallbackArray.h"
#include "engine/core/log/LogEntry.h"

namespace terraintestsupport
{
class LogCapture
{
public:
    LogCapture()
    {
        Clear();
        EngineCallbacks::Get().logEntry().Register(&Callback);
    }
    ~LogCapture() { EngineCallbacks::Get().logEntry().Unregister(&Callback); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    struct Entry
    {
        std::string message;
        int32_t instanceID;
    };
    static std::vector<Entry> Entries()
    {
        std::lock_guard<std::mutex> guard(Lock());
        return Store();
    }
    static void Clear()
    {
        std::lock_guard<std::mutex> guard(Lock());
        Store().clear();
    }
    // The messages alone, in order.
    static std::vector<std::string> Messages()
    {
        std::vector<std::string> out;
        for (const Entry& e : Entries())
            out.push_back(e.message);
        return out;
    }

private:
    static void Callback(const LogEntry& entry, LogType, bool)
    {
        std::lock_guard<std::mutex> guard(Lock());
        Store().push_back({entry.message.c_str(), entry.instanceID});
    }
    static std::mutex& Lock()
    {
        static std::mutex m;
        return m;
    }
    static std::vector<Entry>& Store()
    {
        static std::vector<Entry> s;
        return s;
    }
};
} // namespace terraintestsupport

// Objects the terrain tests make: game objects with a transform, readable textures of one format,
// shaders of one plain pass, and their removal by instance id (last made first).
#include "engine/core/math/ColorRGBA.h"
#include "engine/graphics/mesh/Mesh.h"
#include "engine/graphics/shaders/ScriptMapper.h"
#include "engine/graphics/shaders/SerializedShader.h"
#include "engine/graphics/shaders/Shader.h"
#include "engine/graphics/textures/Texture2D.h"
#include "engine/graphics/textures/TextureFormat.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/transform/Transform.h"
#include "engine/object/GameManager.h"
#include "engine/terrain/Heightmap.h"
#include "engine/terrain/SplatMaterials.h"

namespace terraintestsupport
{
// A consistent heightmap of the given levels, samples from f(x, z), one world unit per cell.
template <class F>
void FillHeightmap(Heightmap& map, int levels, F f, float height)
{
    map.m_Levels = levels;
    map.m_Scale = Vector3f(1.0f, height, 1.0f);
    map.m_Heights.clear_dealloc();
    map.EnsureResolution();
    for (int x = 0; x < map.m_Width; ++x)
        for (int z = 0; z < map.m_Height; ++z)
            map.SetSample(x, z, static_cast<int16_t>(f(x, z)));
    map.RefreshPatches(0, 0, map.m_Width, map.m_Height);
}

inline GameObject* MakeGameObject(const char* name, Transform* parent = nullptr)
{
    GameObject* go = static_cast<GameObject*>(
        Object::Produce(&TypeStorage::GameObject, 0, kMemBaseObject, kCreateObjectDefault));
    go->Reset();
    go->SetName(name);
    Transform* t =
        static_cast<Transform*>(Object::Produce(&TypeStorage::Transform, 0, kMemBaseObject, kCreateObjectDefault));
    t->Reset();
    go->AddComponentInternal(t);
    go->PostLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
    if (parent != nullptr)
        t->SetParent(parent);
    return go;
}

// A one-triangle mesh whose bounds run from `low` to `high`.
inline Mesh* MakeBoundsMesh(const Vector3f& low, const Vector3f& high)
{
    Mesh* mesh = static_cast<Mesh*>(Object::Produce(&TypeStorage::Mesh, 0, kMemBaseObject, kCreateObjectDefault));
    const Vector3f v[3] = {low, high, Vector3f(low.x, high.y, low.z)};
    mesh->SetVertices(v, 3);
    mesh->SetSubMeshCount(1, false);
    const int32_t tris[3] = {0, 1, 2};
    mesh->SetIndicesFrom32(tris, 3, 0, kMeshTopologyTriangles, true);
    mesh->RecalculateBounds();
    return mesh;
}

// A readable texture without mip maps (unless asked) of the given pixels, rows bottom first.
inline Texture2D* MakeTexture(int32_t width, int32_t height, const std::vector<ColorRGBA32>& pixels,
                              const char* name = "texture", int32_t format = kTexFormatRGBA32, bool mips = false)
{
    Texture2D* texture =
        static_cast<Texture2D*>(Object::Produce(&TypeStorage::Texture2D, 0, kMemBaseObject, kCreateObjectDefault));
    texture->Reset();
    texture->SetName(name);
    texture->InitTexture(width, height, format, mips ? kTextureCreateMipMaps : 0, 1, -1, 0);
    if (!pixels.empty())
        texture->SetPixels32(0, pixels.data(), int32_t(pixels.size()));
    texture->Apply(mips, false);
    return texture;
}
inline Texture2D* MakeFilledTexture(int32_t width, int32_t height, ColorRGBA32 color, const char* name = "texture",
                                    int32_t format = kTexFormatRGBA32)
{
    return MakeTexture(width, height, std::vector<ColorRGBA32>(size_t(width) * size_t(height), color), name, format);
}

// One subshader of one pass whose programs pass every device check.
inline void AddPlainPass(SerializedShader& form)
{
    SerializedPass pass;
    pass.m_ProgramMask = 6;
    pass.m_Programs[1].m_SubPrograms.resize(1);
    pass.m_Programs[2].m_SubPrograms.resize(1);
    SerializedSubShader sub;
    sub.m_Passes.push_back(pass);
    form.m_SubShaders.push_back(sub);
}

// A shader named `name` in the script mapper, declaring the given texture properties, with one
// plain pass; its instance id is appended to `objects`.
inline Shader* MakeTextureShader(ScriptMapper& mapper, const char* name, const std::vector<std::string>& properties,
                                 std::vector<int32_t>& objects)
{
    Shader* shader =
        static_cast<Shader*>(Object::Produce(&TypeStorage::Shader, 0, kMemBaseObject, kCreateObjectDefault));
    objects.push_back(shader->GetInstanceID());
    SerializedShader& form = *shader->GetParsedForm();
    form.m_Name = name;
    for (const std::string& p : properties)
    {
        SerializedProperty property;
        property.m_Name = p.c_str();
        property.m_Type = 4; // texture
        form.m_PropInfo.m_Props.push_back(property);
    }
    AddPlainPass(form);
    shader->PostLoad(0);
    mapper.AddShader(shader);
    return shader;
}

// A script mapper installed as the manager, holding a first-pass and an add-pass shader that
// declare "_Control" and four splats and a base-map shader that declares "_MainTex", named
// `prefix` + "First" / "Add" / "Base" into `names`. The caller removes the mapper.
inline ScriptMapper* InstallSplatShaders(TerrainShaderNames& names, const std::string& prefix,
                                         std::vector<int32_t>& objects)
{
    ScriptMapper* mapper = static_cast<ScriptMapper*>(
        Object::Produce(&TypeStorage::ScriptMapper, 0, kMemBaseObject, kCreateObjectDefault));
    SetManagerPtr(kScriptMapperSlot, mapper);
    names.firstPass = (prefix + "First").c_str();
    names.addPass = (prefix + "Add").c_str();
    names.baseMap = (prefix + "Base").c_str();
    const std::vector<std::string> passProperties = {"_Control", "_Splat0", "_Splat1", "_Splat2", "_Splat3"};
    MakeTextureShader(*mapper, names.firstPass.c_str(), passProperties, objects);
    MakeTextureShader(*mapper, names.addPass.c_str(), passProperties, objects);
    MakeTextureShader(*mapper, names.baseMap.c_str(), {"_MainTex"}, objects);
    return mapper;
}

// Destroys what is still alive of the objects, last made first.
inline void DestroyObjects(const std::vector<int32_t>& ids)
{
    for (size_t i = ids.size(); i-- > 0;)
        if (Object* o = FindObjectInInstanceIDMap(ids[i]))
        {
            if (o->IsDerivedFrom(TypeOf<GameObject>()))
                DestroyObjectImmediate(o, true);
            else
                DeleteObject(o);
        }
}
} // namespace terraintestsupport
