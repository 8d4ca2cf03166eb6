#include "tools/sample/SampleProjector.h"

#include <algorithm>
#include <cmath>
#include "engine/core/log/Log.h"
#include "engine/graphics/renderer/Projector.h"
#include "engine/graphics/shaders/FastPropertyName.h"
#include "engine/graphics/shaders/Material.h"
#include "engine/graphics/textures/Texture2D.h"
#include "engine/graphics/textures/TextureFormat.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/serialize/PersistentManager.h"
#include "engine/object/transform/Transform.h"
#include "tools/content/SerializedFileWriter.h"
#include "tools/sample/SampleContent.h"
#include "tools/sample/SampleShaders.h"

namespace sampleprojector_detail
{
std::string Join(const std::string& folder, const char* name)
{
    return folder.empty() || folder.back() == '/' ? folder + name : folder + "/" + name;
}
} // namespace sampleprojector_detail

namespace samplecontent
{
uint8_t SampleBlobTexel(int32_t x, int32_t y)
{
    // Distance from the texture's centre (7.5, 7.5) in texels, 0 to 1 at the inscribed circle.
    const float dx = (float(x) - 7.5f) / 7.5f;
    const float dy = (float(y) - 7.5f) / 7.5f;
    const float r = std::min(1.0f, std::sqrt(dx * dx + dy * dy));
    return uint8_t(64.0f + 191.0f * r + 0.5f);
}

bool WriteSampleProjectorAssets(const std::string& dataFolder)
{
    namespace d = sampleprojector_detail;
    if (!FastPropertyName::IsInitialized())
        return false;
    PersistentManager& pm = GetPersistentManager();
    const int32_t textureID = pm.GetInstanceIDFromPathAndLocalID(kSampleProjectorFile, kSampleBlobTextureLocalID);
    const int32_t materialID = pm.GetInstanceIDFromPathAndLocalID(kSampleProjectorFile, kSampleBlobMaterialLocalID);
    const int32_t shaderID = pm.GetInstanceIDFromPathAndLocalID(kSampleShadersFile, kSampleProjectorShaderLocalID);
    Object* texObject = Object::Produce(&TypeStorage::Texture2D, textureID, kMemBaseObject, 0);
    Object* matObject = Object::Produce(&TypeStorage::Material, materialID, kMemBaseObject, kCreateObjectDefault);
    bool ok = texObject != nullptr && matObject != nullptr;
    if (ok)
    {
        Texture2D* texture = static_cast<Texture2D*>(texObject);
        texture->Reset();
        texture->SetName("BlobShadow");
        const int32_t size = 16;
        ok = texture->InitTexture(size, size, kTexFormatRGBA32, 0, 1, -1, 0);
        if (ok)
        {
            uint8_t* pixels = texture->GetImageData()->pixels;
            for (int32_t y = 0; y < size; ++y)
                for (int32_t x = 0; x < size; ++x)
                {
                    uint8_t* texel = pixels + (size_t(y) * size + size_t(x)) * 4;
                    texel[0] = texel[1] = texel[2] = SampleBlobTexel(x, y);
                    texel[3] = 255;
                }
            // The rim must not repeat into the projected disc's surroundings.
            texture->GetSettingsForWrite().m_WrapU = 1;
            texture->GetSettingsForWrite().m_WrapV = 1;
        }
        Material* material = static_cast<Material*>(matObject);
        material->SetName("Blob Shadow");
        QuarnTexEnv env;
        env.m_Texture = PPtr<Texture>(textureID);
        material->GetSavedProperties().InsertTexEnv(FastPropertyName::FromName("_ShadowTex"), env);
        // The shader lives in the shaders file: the reference becomes an external of this one.
        material->SetShaderReference(shaderID);
    }
    if (ok)
    {
        SerializedFileWriter writer;
        writer.SetStreamPathName(kSampleProjectorFile);
        writer.AddObject(kSampleBlobTextureLocalID, *texObject);
        writer.AddObject(kSampleBlobMaterialLocalID, *matObject);
        ok = writer.WriteToFile(d::Join(dataFolder, kSampleProjectorFile).c_str());
    }
    if (!ok)
        WriteLogEntry("The sample projector's texture and material cannot be written", 0, __FILE__, __LINE__,
                      kLogModeError, 0);
    if (matObject != nullptr)
        DeleteObject(matObject);
    if (texObject != nullptr)
        DeleteObject(texObject);
    pm.UnloadStream(kSampleProjectorFile);
    return ok;
}

bool AddSampleProjector(MadeObjects& level, SerializedFileWriter& writer)
{
    GameObject* go = static_cast<GameObject*>(level.Make(&TypeStorage::GameObject, kProjectorObjectLocalID));
    Transform* transform = static_cast<Transform*>(level.Make(&TypeStorage::Transform, kProjectorTransformLocalID));
    Projector* projector = static_cast<Projector*>(level.Make(&TypeStorage::Projector, kProjectorLocalID));
    if (go == nullptr || transform == nullptr || projector == nullptr)
        return false;
    go->SetName(kProjectorObjectName);
    go->SetSelfActive(true);
    go->AddComponentInternal(transform);
    // A quarter turn about x: the projector's forward axis points down onto the ground.
    const float half = 0.70710678f;
    transform->SetLocalPosition(Vector3f(0.0f, kProjectorHeight, 0.0f));
    transform->SetLocalRotation(Quaternionf(half, 0.0f, 0.0f, half));
    go->AddComponentInternal(projector);
    projector->m_Orthographic = true;
    projector->m_OrthographicSize = kProjectorSize;
    projector->m_NearClipPlane = 0.1f;
    projector->m_FarClipPlane = kProjectorHeight + 1.0f;
    projector->m_AspectRatio = 1.0f;
    projector->m_IgnoreLayers = 0;
    projector->m_Material = GetPersistentManager().GetInstanceIDFromPathAndLocalID(kSampleProjectorFile,
                                                                                 kSampleBlobMaterialLocalID);
    writer.AddObject(kProjectorObjectLocalID, *go);
    writer.AddObject(kProjectorTransformLocalID, *transform);
    writer.AddObject(kProjectorLocalID, *projector);
    return true;
}
} // namespace samplecontent
