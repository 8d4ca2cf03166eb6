#include "tools/sample/SampleProcedural.h"
#include <cstring>
#include <vector>
#include "engine/core/log/Log.h"
#include "engine/graphics/procedural/ProceduralMaterial.h"
#include "engine/graphics/procedural/ProceduralTexture.h"
#include "engine/graphics/procedural/SubstanceArchive.h"
#include "engine/graphics/renderer/MeshRenderer.h"
#include "engine/graphics/shaders/FastPropertyName.h"
#include "engine/graphics/textures/TextureFormat.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/serialize/PersistentManager.h"
#include "engine/object/transform/Transform.h"
#include "platform/proctexkit/ProcTexKit.h"
#include "tools/content/SerializedFileWriter.h"
#include "tools/sample/SampleClothAndCart.h"
#include "tools/sample/SampleContent.h"
#include "tools/sample/SampleDisplayCube.h"
#include "tools/sample/SamplePicture.h"
#include "tools/sample/SampleProceduralPackage.h"
#include "tools/sample/SampleShaders.h"

namespace sampleprocedural_detail
{
std::string Join(const std::string& folder, const char* name)
{
    return folder.empty() || folder.back() == '/' ? folder + name : folder + "/" + name;
}

std::vector<uint8_t>* g_Baked = nullptr;

void TakeOutput(SubstanceHandle* handle, uint32_t index, size_t)
{
    SubstanceKitOutputDesc desc;
    SubstanceKitImage image;
    if (substanceHandleOutputDescription(handle, index, &desc) != 0 ||
        substanceHandleTakeOutputs(handle, 2, desc.identifier, 1, &image) != 0)
        return;
    const size_t bytes = size_t(image.width) * image.height * 4;
    g_Baked->assign(static_cast<uint8_t*>(image.buffer), static_cast<uint8_t*>(image.buffer) + bytes);
    ::operator delete(image.buffer);
}

// The package's tiles output computed by the kit at its stored size: the texture's baked image.
bool ComputeTiles(const std::vector<uint8_t>& package, std::vector<uint8_t>& baked)
{
    SubstanceContext* context = nullptr;
    SubstanceLinkerContext* lc = nullptr;
    SubstanceLinkerHandle* lh = nullptr;
    SubstanceHandle* handle = nullptr;
    const void* blob = nullptr;
    size_t size = 0;
    g_Baked = &baked;
    bool ok = substanceRuntimeContextCreate(&context, nullptr, kSubstanceRuntimeVersion, 0) == 0 &&
              substanceRuntimeSetCallback(context, kSubstanceCallbackOutput, reinterpret_cast<SubstanceKitCallback>(&TakeOutput)) == 0 &&
              substanceLinkerContextCreate(&lc, kSubstanceLinkerVersion, kSubstanceLinkerTarget) == 0 &&
              substanceLinkerHandleCreate(&lh, lc) == 0 &&
              substanceLinkerHandlePushAssemblyMemory(lh, package.data(), package.size()) == 0 &&
              substanceLinkerHandleLink(lh, &blob, &size) == 0 && substanceHandleInit(&handle, context, blob, size, nullptr) == 0;
    const uint32_t tiles = sample::kSampleProceduralTilesOutput;
    ok = ok && substanceHandlePushOutputList(handle, 2, &tiles, 1, 0) == 0 && substanceHandleCompute(handle, 0) == 0;
    if (handle != nullptr)
        substanceHandleFree(handle);
    if (lh != nullptr)
        substanceLinkerHandleFree(lh);
    if (lc != nullptr)
        substanceLinkerContextFree(lc);
    if (context != nullptr)
        substanceRuntimeContextRelease(context);
    g_Baked = nullptr;
    const size_t side = size_t(samplecontent::kSampleProceduralBakedSize);
    return ok && baked.size() == side * side * 4;
}
} // namespace sampleprocedural_detail

namespace samplecontent
{
bool WriteSampleProceduralAssets(const std::string& dataFolder)
{
    namespace d = sampleprocedural_detail;
    if (!FastPropertyName::IsInitialized())
        return false;
    PersistentManager& pm = GetPersistentManager();
    const long long locals[3] = {kSampleProceduralArchiveLocalID, kSampleProceduralTextureLocalID,
                                 kSampleProceduralMaterialLocalID};
    const Type* types[3] = {&TypeStorage::SubstanceArchive, &TypeStorage::ProceduralTexture,
                            &TypeStorage::ProceduralMaterial};
    int32_t ids[3];
    Object* objects[3];
    bool ok = true;
    for (int i = 0; i < 3; ++i)
    {
        ids[i] = pm.GetInstanceIDFromPathAndLocalID(kSampleProceduralFile, locals[i]);
        objects[i] = Object::Produce(types[i], ids[i], kMemBaseObject, kCreateObjectDefault);
        ok = ok && objects[i] != nullptr;
        if (objects[i] != nullptr)
            objects[i]->Reset();
    }
    const std::vector<uint8_t> package = sample::BuildSampleProceduralPackage();
    std::vector<uint8_t> baked;
    ok = ok && d::ComputeTiles(package, baked);
    if (ok)
    {
        SubstanceArchive& archive = *static_cast<SubstanceArchive*>(objects[0]);
        archive.SetName("SampleTiles.package");
        for (uint8_t b : package)
            archive.GetPackage()->m_PackageData.push_back(b);

        ProceduralTexture& texture = *static_cast<ProceduralTexture*>(objects[1]);
        texture.SetName("Sample Tiles_tiles");
        texture.m_SubstanceMaterial = PPtr<ProceduralMaterial>(ids[2]);
        ProceduralTextureDesc& desc = texture.GetDesc();
        desc.substanceTextureUID = (uint64_t(sample::kSampleProceduralTilesOutput) << 32) | sample::kSampleProceduralTilesOutput;
        desc.format = 1; // RAW
        const int32_t side = kSampleProceduralBakedSize;
        texture.GetBakedParameters() = TextureParameters{side, side, 1, kTexFormatRGBA32};
        for (uint8_t b : baked)
            texture.GetBakedData().push_back(b);
        texture.GetSettingsForWrite().m_FilterMode = 0;

        ProceduralMaterial& material = *static_cast<ProceduralMaterial*>(objects[2]);
        material.SetName("Sample Tiles");
        QuarnTexEnv env;
        env.m_Texture = PPtr<Texture>(ids[1]);
        material.GetSavedProperties().InsertTexEnv(FastPropertyName::FromName("_MainTex"), env);
        material.GetSavedProperties().InsertColor(FastPropertyName::FromName("_Color"), Vector4f(1, 1, 1, 1));
        material.SetShaderReference(pm.GetInstanceIDFromPathAndLocalID(kSampleShadersFile, kSampleUnlitTextureLocalID));
        material.m_Width = material.m_Height = 5;
        material.m_Textures.push_back(PPtr<ProceduralTexture>(ids[1]));
        material.m_SubstancePackage = PPtr<SubstanceArchive>(ids[0]);
        material.GetData().m_PrototypeName = sample::kSampleProceduralPrototype;

        SerializedFileWriter writer;
        writer.SetStreamPathName(kSampleProceduralFile);
        for (int i = 0; i < 3; ++i)
            writer.AddObject(locals[i], *objects[i]);
        ok = writer.WriteToFile(d::Join(dataFolder, kSampleProceduralFile).c_str());
    }
    if (!ok)
        WriteLogEntry("The sample's procedural package, texture and material cannot be written", 0, __FILE__, __LINE__,
                      kLogModeError, 0);
    for (int i = 2; i >= 0; --i)
        if (objects[i] != nullptr)
            DeleteObject(objects[i]);
    pm.UnloadStream(kSampleProceduralFile);
    return ok;
}

bool AddSampleProceduralTiles(MadeObjects& level, SerializedFileWriter& writer)
{
    const MeshObject quad = AddMeshObject(level, writer, kProceduralTilesObjectLocalID, kProceduralTilesObjectName,
                                          kSamplePictureFile, kSamplePictureMeshLocalID, kSampleProceduralFile,
                                          kSampleProceduralMaterialLocalID);
    if (quad.renderer == nullptr)
        return false;
    quad.transform->SetLocalPosition(
        Vector3f(kProceduralTilesPosition[0], kProceduralTilesPosition[1], kProceduralTilesPosition[2]));
    quad.transform->GetGameObject().SetLayerInternal(kSamplePhysicsLayer);
    quad.renderer->SetShadowCastingBits(0);
    quad.renderer->SetReceiveShadows(false);
    return true;
}
} // namespace samplecontent
