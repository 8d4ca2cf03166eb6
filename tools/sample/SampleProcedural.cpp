#include "tools/sample/SampleProcedural.h"
#include <cstring>
#include <set>
#include <vector>
#include "engine/core/log/Log.h"
#include "engine/graphics/procedural/ProceduralMaterial.h"
#include "engine/graphics/procedural/ProceduralTexture.h"
#include "engine/graphics/procedural/SubstanceArchive.h"
#include "engine/graphics/renderer/MeshRenderer.h"
#include "engine/graphics/shaders/FastPropertyName.h"
#include "engine/graphics/textures/Texture2D.h"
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

SubstanceInput KitInput(const char* name, int32_t internalType, uint32_t identifier, uint32_t index,
                        std::set<uint32_t> altered, float x = 0, float y = 0, float z = 0, float w = 0)
{
    SubstanceInput in;
    in.name = name;
    in.label = name;
    in.type = internalType == kSubstanceKitInputImage ? 8 : 0;
    in.internalType = internalType;
    in.internalIdentifier = identifier;
    in.internalIndex = index;
    in.alteredTexturesUID = altered;
    in.value.scalar[0] = x;
    in.value.scalar[1] = y;
    in.value.scalar[2] = z;
    in.value.scalar[3] = w;
    return in;
}

void FillOutput(ProceduralTexture& texture, const char* name, int32_t materialID, uint32_t output, int32_t usage)
{
    texture.SetName(name);
    texture.m_SubstanceMaterial = PPtr<ProceduralMaterial>(materialID);
    ProceduralTextureDesc& desc = texture.GetDesc();
    desc.substanceTextureUID = (uint64_t(output) << 32) | output;
    desc.type = int32_t(output);
    desc.format = 1; // RAW
    desc.alphaSourceIsGrayscale = false;
    desc.mipmaps = 0;
    texture.SetUsageMode(usage);
    texture.GetSettingsForWrite().m_FilterMode = 0;
}

// "Sample Generated Tiles": the same package generated at start (loading behaviour 4, cached),
// its checker albedo shown, a normal map from the noise and the tint times the detail image.
bool FillGeneratedMaterial(Object** objects, const int32_t* ids, PersistentManager& pm)
{
    ProceduralMaterial& material = *static_cast<ProceduralMaterial*>(objects[0]);
    FillOutput(*static_cast<ProceduralTexture*>(objects[1]), "Sample Generated Tiles_tiles", ids[3],
               sample::kSampleProceduralTilesOutput, 0);
    FillOutput(*static_cast<ProceduralTexture*>(objects[2]), "Sample Generated Tiles_bumps", ids[3],
               sample::kSampleProceduralBumpsOutput, 4);
    FillOutput(*static_cast<ProceduralTexture*>(objects[3]), "Sample Generated Tiles_tinted", ids[3],
               samplecontent::kSampleGeneratedTintedOutput, 0);
    Texture2D& detail = *static_cast<Texture2D*>(objects[4]);
    detail.SetName("Sample Generated Tiles Detail");
    const int32_t side = samplecontent::kSampleGeneratedDetailSize;
    if (!detail.InitTexture(side, side, kTexFormatRGBA32, 0, 1, -1, 0))
        return false;
    uint8_t* pixels = detail.GetImageData()->pixels;
    for (int32_t i = 0; i < side * side; ++i)
    {
        // Vertical stripes of two shades: what the tinted output multiplies.
        const uint8_t v = (i % side) < side / 2 ? 255 : 128;
        pixels[i * 4 + 0] = v;
        pixels[i * 4 + 1] = v;
        pixels[i * 4 + 2] = v;
        pixels[i * 4 + 3] = 255;
    }

    material.SetName("Sample Generated Tiles");
    QuarnTexEnv env;
    env.m_Texture = PPtr<Texture>(ids[4]);
    material.GetSavedProperties().InsertTexEnv(FastPropertyName::FromName("_MainTex"), env);
    material.GetSavedProperties().InsertColor(FastPropertyName::FromName("_Color"), Vector4f(1, 1, 1, 1));
    material.SetShaderReference(pm.GetInstanceIDFromPathAndLocalID(samplecontent::kSampleShadersFile, samplecontent::kSampleUnlitTextureLocalID));
    material.m_Textures.push_back(PPtr<ProceduralTexture>(ids[4]));
    material.m_Textures.push_back(PPtr<ProceduralTexture>(ids[5]));
    material.m_Textures.push_back(PPtr<ProceduralTexture>(ids[6]));
    material.m_SubstancePackage = PPtr<SubstanceArchive>(ids[0]);
    ProceduralMaterialData& data = material.GetData();
    data.m_PrototypeName = sample::kSampleProceduralPrototype;
    data.m_LoadingBehavior = 4;
    const uint32_t tinted = samplecontent::kSampleGeneratedTintedOutput;
    data.m_Inputs.push_back(KitInput("$outputsize", kSubstanceKitInputInt2, 1, 0, {}, 5, 5));
    data.m_Inputs.push_back(KitInput("$randomseed", kSubstanceKitInputInt, 2, 1, {}, 3));
    data.m_Inputs.push_back(KitInput("$time", kSubstanceKitInputFloat, 3, 2, {}));
    data.m_Inputs.push_back(KitInput("tint", kSubstanceKitInputFloat4, 4, 3, {tinted}, 1.0f, 0.85f, 0.6f, 1.0f));
    SubstanceInput image = KitInput("detail", kSubstanceKitInputImage, 5, 4, {tinted});
    image.value.texture = PPtr<Texture2D>(ids[7]);
    data.m_Inputs.push_back(image);
    // Names the cache folder of the generated images.
    data.m_Hash = Hash128(0x53616d706c655469ull, 0x6c65730000000001ull);
    return true;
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
    const int kCount = 8;
    const long long locals[kCount] = {kSampleProceduralArchiveLocalID, kSampleProceduralTextureLocalID,
                                      kSampleProceduralMaterialLocalID, kSampleGeneratedMaterialLocalID,
                                      kSampleGeneratedTilesLocalID,     kSampleGeneratedBumpsLocalID,
                                      kSampleGeneratedTintedLocalID,    kSampleGeneratedDetailLocalID};
    const Type* types[kCount] = {&TypeStorage::SubstanceArchive,  &TypeStorage::ProceduralTexture,
                                 &TypeStorage::ProceduralMaterial, &TypeStorage::ProceduralMaterial,
                                 &TypeStorage::ProceduralTexture,  &TypeStorage::ProceduralTexture,
                                 &TypeStorage::ProceduralTexture,  &TypeStorage::Texture2D};
    int32_t ids[kCount];
    Object* objects[kCount];
    bool ok = true;
    for (int i = 0; i < kCount; ++i)
    {
        ids[i] = pm.GetInstanceIDFromPathAndLocalID(kSampleProceduralFile, locals[i]);
        objects[i] = Object::Produce(types[i], ids[i], kMemBaseObject,
                                     types[i] == &TypeStorage::Texture2D ? 0 : kCreateObjectDefault);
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

        ok = d::FillGeneratedMaterial(objects + 3, ids, pm);

        SerializedFileWriter writer;
        writer.SetStreamPathName(kSampleProceduralFile);
        for (int i = 0; i < kCount; ++i)
            writer.AddObject(locals[i], *objects[i]);
        ok = writer.WriteToFile(d::Join(dataFolder, kSampleProceduralFile).c_str());
    }
    if (!ok)
        WriteLogEntry("The sample's procedural package, texture and material cannot be written", 0, __FILE__, __LINE__,
                      kLogModeError, 0);
    for (int i = kCount - 1; i >= 0; --i)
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
    // After the tiles: the writer takes objects in ascending local id order.
    const MeshObject generated =
        AddMeshObject(level, writer, kGeneratedTilesObjectLocalID, kGeneratedTilesObjectName, kSamplePictureFile,
                      kSamplePictureMeshLocalID, kSampleProceduralFile, kSampleGeneratedMaterialLocalID);
    if (generated.renderer == nullptr)
        return false;
    generated.transform->SetLocalPosition(
        Vector3f(kGeneratedTilesPosition[0], kGeneratedTilesPosition[1], kGeneratedTilesPosition[2]));
    generated.transform->GetGameObject().SetLayerInternal(kSamplePhysicsLayer);
    generated.renderer->SetShadowCastingBits(0);
    generated.renderer->SetReceiveShadows(false);
    return true;
}
} // namespace samplecontent
