#include "tools/sample/SamplePicture.h"

#include "engine/core/log/Log.h"
#include "engine/graphics/mesh/Mesh.h"
#include "engine/graphics/renderer/MeshRenderer.h"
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
#include "tools/sample/SampleDisplayCube.h"
#include "tools/sample/SampleShaders.h"

namespace samplepicture_detail
{
std::string Join(const std::string& folder, const char* name)
{
    return folder.empty() || folder.back() == '/' ? folder + name : folder + "/" + name;
}

// A square facing -z (towards the main camera), wound clockwise as the camera sees it; the
// texture's first row at the bottom.
void FillQuad(Mesh& mesh)
{
    const float h = samplecontent::kSamplePictureSide * 0.5f;
    const Vector3f positions[4] = {Vector3f(h, h, 0), Vector3f(h, -h, 0), Vector3f(-h, -h, 0), Vector3f(-h, h, 0)};
    const Vector3f normals[4] = {Vector3f(0, 0, -1), Vector3f(0, 0, -1), Vector3f(0, 0, -1), Vector3f(0, 0, -1)};
    const float uvs[8] = {1, 1, 1, 0, 0, 0, 0, 1};
    const int32_t triangles[6] = {0, 1, 2, 0, 2, 3};
    mesh.SetVertices(positions, 4);
    mesh.SetNormals(normals, 4);
    mesh.SetUVs(0, uvs, 2, 4);
    mesh.SetIndicesFrom32(triangles, 6, 0, kMeshTopologyTriangles, true);
}

bool FillPlaceholder(Texture2D& texture, const char* name)
{
    texture.Reset();
    texture.SetName(name);
    const int32_t size = samplecontent::kSamplePicturePlaceholderSize;
    // Readable, so a script may load an image into it.
    if (!texture.InitTexture(size, size, kTexFormatRGBA32, 0, 1, -1, 0))
        return false;
    uint8_t* pixels = texture.GetImageData()->pixels;
    for (int32_t i = 0; i < size * size * 4; ++i)
        pixels[i] = (i % 4) == 3 ? 255 : samplecontent::kSamplePicturePlaceholderGrey;
    texture.GetSettingsForWrite().m_WrapU = 1;
    texture.GetSettingsForWrite().m_WrapV = 1;
    return true;
}

void FillMaterial(Material& material, const char* name, int32_t textureID, int32_t shaderID)
{
    material.SetName(name);
    QuarnTexEnv env;
    env.m_Texture = PPtr<Texture>(textureID);
    material.GetSavedProperties().InsertTexEnv(FastPropertyName::FromName("_MainTex"), env);
    material.GetSavedProperties().InsertColor(FastPropertyName::FromName("_Color"), Vector4f(1, 1, 1, 1));
    material.SetShaderReference(shaderID);
}

bool AddQuad(samplecontent::MadeObjects& level, SerializedFileWriter& writer, long long first, const char* name, float x,
             long long materialLocalID)
{
    using namespace samplecontent;
    const MeshObject quad = AddMeshObject(level, writer, first, name, kSamplePictureFile, kSamplePictureMeshLocalID,
                                          kSamplePictureFile, materialLocalID);
    if (quad.renderer == nullptr)
        return false;
    quad.transform->SetLocalPosition(Vector3f(x, kSamplePictureY, kSamplePictureZ));
    // Pictures neither cast nor take the sun's shadow.
    quad.renderer->SetShadowCastingBits(0);
    quad.renderer->SetReceiveShadows(false);
    return true;
}
} // namespace samplepicture_detail

namespace samplecontent
{
bool WriteSamplePictureAssets(const std::string& dataFolder)
{
    namespace d = samplepicture_detail;
    if (!FastPropertyName::IsInitialized())
        return false;
    PersistentManager& pm = GetPersistentManager();
    const long long locals[5] = {kSamplePictureMeshLocalID, kSamplePictureTextureLocalID, kSamplePictureMaterialLocalID,
                                 kSamplePhotoTextureLocalID, kSamplePhotoMaterialLocalID};
    const Type* types[5] = {&TypeStorage::Mesh, &TypeStorage::Texture2D, &TypeStorage::Material, &TypeStorage::Texture2D,
                            &TypeStorage::Material};
    int32_t ids[5];
    Object* objects[5];
    bool ok = true;
    for (int i = 0; i < 5; ++i)
    {
        ids[i] = pm.GetInstanceIDFromPathAndLocalID(kSamplePictureFile, locals[i]);
        objects[i] = Object::Produce(types[i], ids[i], kMemBaseObject, types[i] == &TypeStorage::Texture2D ? 0 : kCreateObjectDefault);
        ok = ok && objects[i] != nullptr;
    }
    const int32_t shaderID =
        pm.GetInstanceIDFromPathAndLocalID(kSampleShadersFile, kSampleUnlitTextureLocalID);
    if (ok)
    {
        Mesh& mesh = *static_cast<Mesh*>(objects[0]);
        mesh.Reset();
        mesh.SetName("Picture Quad");
        d::FillQuad(mesh);
        ok = d::FillPlaceholder(*static_cast<Texture2D*>(objects[1]), "Sample Picture Texture") &&
             d::FillPlaceholder(*static_cast<Texture2D*>(objects[3]), "Sample Photo Texture");
        d::FillMaterial(*static_cast<Material*>(objects[2]), "Sample Picture", ids[1], shaderID);
        d::FillMaterial(*static_cast<Material*>(objects[4]), "Sample Photo", ids[3], shaderID);
    }
    if (ok)
    {
        SerializedFileWriter writer;
        writer.SetStreamPathName(kSamplePictureFile);
        for (int i = 0; i < 5; ++i)
            writer.AddObject(locals[i], *objects[i]);
        ok = writer.WriteToFile(d::Join(dataFolder, kSamplePictureFile).c_str());
    }
    if (!ok)
        WriteLogEntry("The sample pictures' mesh, textures and materials cannot be written", 0, __FILE__, __LINE__,
                      kLogModeError, 0);
    for (int i = 4; i >= 0; --i)
        if (objects[i] != nullptr)
            DeleteObject(objects[i]);
    pm.UnloadStream(kSamplePictureFile);
    return ok;
}

bool AddSamplePictures(MadeObjects& level, SerializedFileWriter& writer)
{
    namespace d = samplepicture_detail;
    return d::AddQuad(level, writer, kPictureObjectLocalID, kPictureObjectName, -kSamplePictureX, kSamplePictureMaterialLocalID) &&
           d::AddQuad(level, writer, kPhotoObjectLocalID, kPhotoObjectName, kSamplePictureX, kSamplePhotoMaterialLocalID);
}
} // namespace samplecontent
