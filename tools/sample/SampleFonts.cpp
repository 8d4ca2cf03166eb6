#include "tools/sample/SampleFonts.h"

#include <fstream>
#include <iterator>
#include "engine/graphics/shaders/FastPropertyName.h"
#include "engine/graphics/shaders/Material.h"
#include "engine/graphics/shaders/QuarnPropertySheet.h"
#include "engine/graphics/textures/Texture2D.h"
#include "engine/graphics/textures/TextureFormat.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/serialize/PersistentManager.h"
#include "engine/text/fonts/Font.h"
#include "tools/sample/SampleShaders.h"

namespace samplecontent
{
const char kSampleBuiltinResourcesStream[] = "Library/quarn default resources";
const char kSampleBuiltinFontFile[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

bool MakeSampleFont(const SampleFontPlan& plan, std::vector<std::pair<long long, Object*>>& owned)
{
    std::ifstream in(plan.fontFile, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.empty() || !FastPropertyName::IsInitialized())
        return false;
    PersistentManager& pm = GetPersistentManager();
    const int32_t textureID = pm.GetInstanceIDFromPathAndLocalID(plan.streamPath, plan.textureLocalID);
    const int32_t materialID = pm.GetInstanceIDFromPathAndLocalID(plan.streamPath, plan.materialLocalID);
    const int32_t fontID = pm.GetInstanceIDFromPathAndLocalID(plan.streamPath, plan.fontLocalID);
    const int32_t shaderID = pm.GetInstanceIDFromPathAndLocalID(kSampleBuiltinResourcesStream, kSampleTextShaderLocalID);

    auto* texture = static_cast<Texture2D*>(Object::Produce(&TypeStorage::Texture2D, textureID, kMemBaseObject,
                                                            kCreateObjectDefault));
    auto* material = static_cast<Material*>(Object::Produce(&TypeStorage::Material, materialID, kMemBaseObject,
                                                            kCreateObjectDefault));
    auto* font = static_cast<TextRendering::Font*>(Object::Produce(&TypeStorage::Font, fontID, kMemBaseObject,
                                                                   kCreateObjectDefault));
    const std::pair<long long, Object*> made[3] = {{plan.materialLocalID, material},
                                                   {plan.fontLocalID, font},
                                                   {plan.textureLocalID, texture}};
    for (const auto& entry : made)
        if (entry.second != nullptr)
            owned.push_back(entry);
    if (texture == nullptr || material == nullptr || font == nullptr)
        return false;

    texture->Reset();
    texture->SetName("Font Texture");
    if (!texture->InitTexture(256, 256, kTexFormatAlpha8, 0, 1, -1, 0))
        return false;

    material->Reset();
    material->SetName("Font Material");
    material->SetShaderReference(shaderID);
    QuarnTexEnv glyphs;
    glyphs.m_Texture = PPtr<Texture>(textureID);
    material->GetSavedProperties().InsertTexEnv(FastPropertyName::FromName("_MainTex"), glyphs);

    font->Reset();
    font->SetName(plan.name);
    font->SetFontSize(16);
    font->SetMaterial(PPtr<Material>(materialID));
    font->SetTexture(PPtr<Texture>(textureID));
    TextRendering::FontImpl& impl = font->Impl();
    impl.m_ConvertCase = -2;
    impl.m_CharacterPadding = 1;
    impl.m_FontNames = {core::string(plan.familyName)};
    impl.m_FontData.assign(bytes.data(), bytes.data() + bytes.size());
    return true;
}

bool AddSampleBuiltinFont(const char* streamPath, std::vector<std::pair<long long, Object*>>& owned)
{
    SampleFontPlan plan;
    plan.streamPath = streamPath;
    plan.fontFile = kSampleBuiltinFontFile;
    plan.name = "Arial";
    plan.familyName = "DejaVu Sans";
    plan.materialLocalID = kSampleFontMaterialLocalID;
    plan.fontLocalID = kSampleFontLocalID;
    plan.textureLocalID = kSampleFontTextureLocalID;
    return MakeSampleFont(plan, owned);
}
} // namespace samplecontent
