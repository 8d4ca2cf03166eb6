#include "tools/sample/SampleI18N.h"
#include "tools/sample/SampleMoCatalog.h"

#include <algorithm>
#include <cstdint>
#include "engine/files/bundles/AssetBundle.h"
#include "engine/graphics/shaders/FastPropertyName.h"
#include "engine/object/ClassTypes.h"
#include "engine/scripting/ManagedScript.h"
#include "engine/scripting/TextAsset.h"
#include "engine/scripting/behaviour/ManagedBehaviour.h"
#include "framework/I18N.h"
#include "platform/managed/Runtime.h"
#include "tools/content/SerializedFileWriter.h"
#include "tools/sample/SampleBundles.h"
#include "tools/sample/SampleContent.h"
#include "tools/sample/SampleFonts.h"

namespace samplegame
{
namespace samplei18n_detail
{
const char kCatalogPath[] = "assets/i18n/sample_fr.bytes";
const char kCatalogTablePath[] = "assets/i18n/samplecatalog.data";
const char kFontTablePath[] = "assets/i18n/samplefonts.data";
const char kSansPath[] = "assets/fonts/samplesans.ttf";
const char kSerifPath[] = "assets/fonts/sampleserif.ttf";
const char kSansFile[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
const char kSerifFile[] = "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf";

VelmoraRuntime::AssetID Id(const char* bundle, const char* asset)
{
    return VelmoraRuntime::AssetID(managed::String::NewUTF8(bundle).Get(), managed::String::NewUTF8(asset).Get());
}

// A script asset of the class in the bundle's file: its script object at `scriptLocal`, the
// asset at `local`; null when the class has no instance.
template <class T>
T* MakeScriptAsset(samplecontent::MadeObjects& objects, long long scriptLocal, long long local, const char* name,
                   ManagedScript*& script, ManagedBehaviour*& holder)
{
    script = objects.MakeScript(scriptLocal, T::StaticClass());
    holder = static_cast<ManagedBehaviour*>(objects.Make(&TypeStorage::ManagedBehaviour, local));
    if (script == nullptr || holder == nullptr)
        return nullptr;
    holder->SetScript(script->GetInstanceID(), nullptr);
    if (!holder->HasInstance())
        return nullptr;
    holder->SetName(name);
    return static_cast<T*>(static_cast<managed::Object*>(holder->GetInstance()));
}

// Local identifiers inside the translation bundle's file (ascending in writing order).
const long long kCatalogLocal = 2, kCatalogScriptLocal = 3, kCatalogTableLocal = 4, kFontScriptLocal = 5,
                kFontTableLocal = 6;

bool WriteTranslationBundle(const std::string& path, const samplecontent::BundlePlan& plan)
{
    using namespace samplecontent;
    VelmoraRuntime::RegisterI18NClasses();
    ScriptingScope scripting(DefaultSampleSettings());
    const std::string node = BundleNodeName(plan.name);
    MadeObjects objects("archive:/" + node + "/" + node);
    AssetBundle* bundle = MakeBundleObject(objects, plan.name);
    TextAsset* catalogue = static_cast<TextAsset*>(objects.Make(&TypeStorage::TextAsset, kCatalogLocal));
    if (bundle == nullptr || catalogue == nullptr)
        return false;
    catalogue->SetName(kFrenchCatalogName);
    const std::string mo = SampleFrenchCatalog();
    core::string bytes;
    bytes.assign(mo.data(), mo.size());
    catalogue->SetScript(bytes);

    ManagedScript* catalogScript = nullptr;
    ManagedBehaviour* catalogHolder = nullptr;
    auto* table = MakeScriptAsset<VelmoraRuntime::I18NCatalog>(objects, kCatalogScriptLocal, kCatalogTableLocal,
                                                               kCatalogTableName, catalogScript, catalogHolder);
    ManagedScript* fontScript = nullptr;
    ManagedBehaviour* fontHolder = nullptr;
    auto* fonts = MakeScriptAsset<VelmoraRuntime::I18NFont>(objects, kFontScriptLocal, kFontTableLocal, kFontTableName,
                                                            fontScript, fontHolder);
    if (table == nullptr || fonts == nullptr)
        return false;
    // English shows the source texts; French reads its catalogue.
    table->m_Records = managed::Array::New(VelmoraRuntime::I18NCatalogEntryRecord::StaticClass(), 2);
    const std::pair<int, VelmoraRuntime::AssetID> catalogues[2] = {{kEnglish, VelmoraRuntime::AssetID()},
                                                                   {kFrench, Id(kI18NBundle, kFrenchCatalogName)}};
    for (int i = 0; i < 2; ++i)
    {
        managed::Ref<VelmoraRuntime::I18NCatalogEntryRecord> r = managed::New<VelmoraRuntime::I18NCatalogEntryRecord>();
        r->Language = catalogues[i].first;
        r->MoFile = catalogues[i].second;
        table->m_Records->SetRef(i, r.Get());
    }
    fonts->m_Records = managed::Array::New(VelmoraRuntime::I18NFontEntryRecord::StaticClass(), 2);
    const std::pair<int, const char*> faces[2] = {{kEnglish, kEnglishFontName}, {kFrench, kFrenchFontName}};
    for (int i = 0; i < 2; ++i)
    {
        managed::Ref<VelmoraRuntime::I18NFontEntryRecord> r = managed::New<VelmoraRuntime::I18NFontEntryRecord>();
        r->Language = faces[i].first;
        r->Font = Id(kFontBundle, faces[i].second);
        fonts->m_Records->SetRef(i, r.Get());
    }
    AddBundleContainerEntry(*bundle, kCatalogPath, {catalogue->GetInstanceID()});
    AddBundleContainerEntry(*bundle, kCatalogTablePath, {catalogScript->GetInstanceID(), catalogHolder->GetInstanceID()});
    AddBundleContainerEntry(*bundle, kFontTablePath, {fontScript->GetInstanceID(), fontHolder->GetInstanceID()});
    SerializedFileWriter writer;
    writer.SetStreamPathName(objects.Stream().c_str());
    writer.AddObject(1, *bundle);
    writer.AddObject(kCatalogLocal, *catalogue);
    writer.AddObject(kCatalogScriptLocal, *catalogScript);
    writer.AddObject(kCatalogTableLocal, *catalogHolder, writer.AddScriptType(0, kCatalogScriptLocal));
    writer.AddObject(kFontScriptLocal, *fontScript);
    writer.AddObject(kFontTableLocal, *fontHolder, writer.AddScriptType(0, kFontScriptLocal));
    return WriteBundleArchive(path, node, writer, std::string());
}

struct FontFace
{
    const char* path;
    const char* file;
    const char* name;
    const char* family;
    long long firstLocal; // material, font, texture
};
const FontFace kFaces[2] = {{kSansPath, kSansFile, kEnglishFontName, "DejaVu Sans", 2},
                            {kSerifPath, kSerifFile, kFrenchFontName, "DejaVu Serif", 5}};

bool WriteFonts(const std::string& path, const std::string& name, size_t faceCount)
{
    using namespace samplecontent;
    // The fonts' materials name their glyph textures by property name.
    if (!FastPropertyName::IsInitialized())
        FastPropertyName::StaticInitialize();
    const std::string node = BundleNodeName(name);
    MadeObjects objects("archive:/" + node + "/" + node);
    AssetBundle* bundle = MakeBundleObject(objects, name);
    if (bundle == nullptr)
        return false;
    std::vector<std::pair<long long, Object*>> owned;
    bool ok = true;
    for (size_t f = 0; f < faceCount && f < 2; ++f)
    {
        const FontFace& face = kFaces[f];
        SampleFontPlan font;
        font.streamPath = objects.Stream().c_str();
        font.fontFile = face.file;
        font.name = face.name;
        font.familyName = face.family;
        font.materialLocalID = face.firstLocal;
        font.fontLocalID = face.firstLocal + 1;
        font.textureLocalID = face.firstLocal + 2;
        const size_t first = owned.size();
        ok = MakeSampleFont(font, owned) && ok;
        if (!ok)
            break;
        // The font last in its preload range: its texture and material are read before it.
        std::vector<int32_t> preload;
        for (size_t i = first; i < owned.size(); ++i)
            if (owned[i].first != font.fontLocalID)
                preload.push_back(owned[i].second->GetInstanceID());
        for (size_t i = first; i < owned.size(); ++i)
            if (owned[i].first == font.fontLocalID)
                preload.push_back(owned[i].second->GetInstanceID());
        AddBundleContainerEntry(*bundle, face.path, preload);
    }
    if (ok)
    {
        SerializedFileWriter writer;
        writer.SetStreamPathName(objects.Stream().c_str());
        writer.AddObject(1, *bundle);
        std::sort(owned.begin(), owned.end(),
                  [](const std::pair<long long, Object*>& a, const std::pair<long long, Object*>& b) { return a.first < b.first; });
        for (const auto& entry : owned)
            writer.AddObject(entry.first, *entry.second);
        ok = WriteBundleArchive(path, node, writer, std::string());
    }
    for (const auto& entry : owned)
        DeleteObject(entry.second);
    return ok;
}

bool WriteFontBundle(const std::string& path, const samplecontent::BundlePlan& plan) { return WriteFonts(path, plan.name, 2); }
} // namespace samplei18n_detail

bool WriteSampleFontBundle(const std::string& path, const std::string& bundleName, size_t faceCount)
{
    return samplei18n_detail::WriteFonts(path, bundleName, faceCount);
}

void AddSampleI18NBundles()
{
    namespace d = samplei18n_detail;
    samplecontent::BundlePlan translation;
    translation.name = kI18NBundle;
    // The hash covers the catalogue; the tables are this file's constants.
    translation.assets.push_back({d::kCatalogPath, SampleFrenchCatalog()});
    translation.write = &d::WriteTranslationBundle;
    samplecontent::AddSampleContentBundle(translation);

    samplecontent::BundlePlan fonts;
    fonts.name = kFontBundle;
    for (const d::FontFace& face : d::kFaces)
        fonts.assets.push_back({face.path, face.file});
    fonts.write = &d::WriteFontBundle;
    samplecontent::AddSampleContentBundle(fonts);
}
} // namespace samplegame
