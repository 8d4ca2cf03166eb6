#include "tools/sample/SampleBundles.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include "engine/core/utility/Compression.h"
#include "engine/core/utility/Hash128.h"
#include "engine/files/archive/ArchiveFormat.h"
#include "engine/files/archive/ArchiveStorageWriter.h"
#include "engine/files/bundles/AssetBundle.h"
#include "engine/files/bundles/AssetBundleManifest.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/serialize/PersistentManager.h"
#include "engine/scripting/TextAsset.h"
#include "tools/content/SerializedFileWriter.h"
#include "game/GameNames.h"
#include "tools/sample/SampleContent.h"

#ifndef QUARN_SAMPLE_SCRIPTS
#define QUARN_SAMPLE_SCRIPTS "tools/sample/scripts"
#endif
#ifndef QUARN_BRIDGE_SCRIPTS
#define QUARN_BRIDGE_SCRIPTS "lua/scripts"
#endif
#ifndef QUARN_LUASOCKET_SCRIPTS
#define QUARN_LUASOCKET_SCRIPTS "/usr/share/lua/5.1"
#endif

namespace samplecontent
{
namespace samplebundles_detail
{
// Bundle archives: LZ4 blocks of 128 KiB with the block table in front.
const uint32_t kBlockSize = 128 * 1024;

// The script files of each script bundle: (bundle name, source folder, files relative to it).
struct ScriptSource
{
    const char* bundle;
    const char* folder;
    std::vector<const char*> files;
};

std::vector<ScriptSource> ScriptSources()
{
    return {
        {"luascripts_bridge", QUARN_BRIDGE_SCRIPTS, {"VelmoraStartup.lua"}},
        {"luascripts_main", QUARN_SAMPLE_SCRIPTS, {"Main.lua", "SampleScreen.lua", "SampleWorld.lua", "SampleCutscene.lua", "SampleLists.lua", "SampleLook.lua", "SampleTimedEffect.lua", "SampleScreens.lua", "SampleNavigation.lua", "SampleDiagnostics.lua", "SampleGameCenter.lua", "SampleStats.lua", "SampleVideo.lua", "SampleMovie.lua", "SampleTerrainBall.lua", "SamplePageFit.lua"}},
        // LuaSocket's Lua layer (its C cores are opened by the bootstrap).
        {"luascripts_socket",
         QUARN_LUASOCKET_SCRIPTS,
         {"socket.lua", "mime.lua", "ltn12.lua", "socket/ftp.lua", "socket/headers.lua", "socket/http.lua",
          "socket/smtp.lua", "socket/tp.lua", "socket/url.lua"}},
    };
}

bool ReadWhole(const std::string& path, std::string& out)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream s;
    s << in.rdbuf();
    out = s.str();
    return true;
}

std::string Lower(std::string s)
{
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return s;
}

void FinishPlan(BundlePlan& plan)
{
    Hash128 hash;
    for (const BundleAsset& a : plan.assets)
    {
        hash.Append(a.assetPath.data(), a.assetPath.size());
        hash.Append(a.bytes.data(), a.bytes.size());
    }
    plan.hashText = Hash128ToString(hash).c_str();
    plan.fileName = plan.name + gamenames::kBundleHashSeparator + plan.hashText;
}

std::vector<BundlePlan>& ContentBundles()
{
    static std::vector<BundlePlan> plans;
    return plans;
}
// The text asset's name: the file name of the asset path without the text-asset suffix.
std::string AssetObjectName(const std::string& assetPath)
{
    std::string name = assetPath.substr(assetPath.rfind('/') + 1);
    const std::string suffix = gamenames::kScriptAssetSuffix;
    if (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
        name.resize(name.size() - suffix.size());
    return name;
}
} // namespace samplebundles_detail

std::string BundleNodeName(const std::string& bundleName)
{
    // "CAB-" and the hash text of the bundle name.
    return std::string("CAB-") + Hash128ToString(ComputeHash128(bundleName.data(), bundleName.size())).c_str();
}

AssetBundle* MakeBundleObject(MadeObjects& objects, const std::string& bundleName)
{
    AssetBundle* bundle = static_cast<AssetBundle*>(objects.Make(&TypeStorage::AssetBundle, 1));
    if (bundle != nullptr)
    {
        bundle->SetName(bundleName.c_str());
        bundle->m_AssetBundleName.assign(bundleName.c_str(), kMemString);
    }
    return bundle;
}

void AddBundleContainerEntry(AssetBundle& bundle, const std::string& path, const std::vector<int32_t>& preload)
{
    AssetInfo info;
    info.preloadIndex = int32_t(bundle.m_PreloadTable.size());
    info.preloadSize = int32_t(preload.size());
    info.asset.SetInstanceID(preload.empty() ? 0 : preload.back());
    for (int32_t id : preload)
        bundle.m_PreloadTable.push_back(PPtr<Object>(id));
    bundle.m_Container.insert(AssetBundle::AssetMap::value_type(core::string(path.c_str()), info));
}

bool WriteBundleArchive(const std::string& path, const std::string& node, SerializedFileWriter& writer,
                        const std::string& resource)
{
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    if (!writer.Write(bytes))
        return false;
    ArchiveStorageWriter archive;
    if (!archive.Open(path.c_str(), true))
        return false;
    if (!archive.BeginBlock(false, kCompressionLZ4, 1, samplebundles_detail::kBlockSize) ||
        !archive.AddData(bytes.data(), bytes.size()) ||
        (!resource.empty() && !archive.AddData(resource.data(), resource.size())) || !archive.EndBlock(true))
        return false;
    if (!archive.AddNode(node.c_str(), kArchiveNodeSerializedFile, 0, bytes.size()))
        return false;
    if (!resource.empty() && !archive.AddNode((node + ".sounddata").c_str(), 0, bytes.size(), resource.size()))
        return false;
    uint32_t crc = 0;
    return archive.Finalize(&crc);
}

BundleFile::BundleFile(const std::string& bundleName)
    : m_Node(BundleNodeName(bundleName)),
      m_Objects(std::make_unique<MadeObjects>("archive:/" + m_Node + "/" + m_Node)),
      m_Writer(std::make_unique<SerializedFileWriter>())
{
    m_Bundle = MakeBundleObject(*m_Objects, bundleName);
    m_Writer->SetStreamPathName(m_Objects->Stream().c_str());
    if (m_Bundle != nullptr)
        m_Writer->AddObject(1, *m_Bundle);
}

BundleFile::~BundleFile() = default;

bool BundleFile::Write(const std::string& path, const std::string& resource)
{
    return m_Bundle != nullptr && WriteBundleArchive(path, m_Node, *m_Writer, resource);
}

void AddSampleContentBundle(const BundlePlan& plan)
{
    std::vector<BundlePlan>& plans = samplebundles_detail::ContentBundles();
    BundlePlan finished = plan;
    samplebundles_detail::FinishPlan(finished);
    for (BundlePlan& p : plans)
        if (p.name == plan.name)
        {
            p = finished;
            return;
        }
    plans.push_back(finished);
}

bool MakeSampleBundles(std::vector<BundlePlan>& out, std::string& error)
{
    namespace d = samplebundles_detail;
    out.clear();
    // The start-up bundle: what the bootstrap loads before Lua starts.
    BundlePlan startup;
    startup.name = gamenames::kStartupBundle;
    startup.assets.push_back({gamenames::kStartupAssetPath, "Velmora sample start-up bundle\n"});
    d::FinishPlan(startup);
    out.push_back(startup);

    for (const d::ScriptSource& source : d::ScriptSources())
    {
        BundlePlan plan;
        plan.name = source.bundle;
        for (const char* file : source.files)
        {
            BundleAsset asset;
            const std::string path = std::string(source.folder) + "/" + file;
            if (!d::ReadWhole(path, asset.bytes))
            {
                error = "cannot read the script " + path;
                return false;
            }
            asset.assetPath = d::Lower(std::string(gamenames::kScriptFolderPrefix) + file + gamenames::kScriptAssetSuffix);
            plan.assets.push_back(asset);
        }
        std::sort(plan.assets.begin(), plan.assets.end(),
                  [](const BundleAsset& a, const BundleAsset& b) { return a.assetPath < b.assetPath; });
        d::FinishPlan(plan);
        out.push_back(plan);
    }

    for (const BundlePlan& plan : d::ContentBundles())
        out.push_back(plan);
    BundlePlan index;
    index.name = gamenames::kScriptIndexBundle;
    index.assets.push_back({gamenames::kScriptIndexAsset, MakeScriptIndex(out)});
    d::FinishPlan(index);
    out.push_back(index);
    return true;
}

std::string MakeScriptIndex(const std::vector<BundlePlan>& bundles)
{
    std::vector<std::pair<std::string, std::string>> entries;
    const std::string prefix = gamenames::kScriptBundlePrefix;
    for (const BundlePlan& b : bundles)
        if (b.name.compare(0, prefix.size(), prefix) == 0)
            for (const BundleAsset& a : b.assets)
                entries.emplace_back(a.assetPath, b.name);
    std::sort(entries.begin(), entries.end());
    std::string text;
    for (const auto& e : entries)
        text += e.first + " " + e.second + "\n";
    return text;
}

bool WriteTextBundle(const std::string& path, const std::string& bundleName, const std::vector<BundleAsset>& assets)
{
    namespace d = samplebundles_detail;
    BundleFile file(bundleName);
    if (file.Bundle() == nullptr)
        return false;
    for (size_t i = 0; i < assets.size(); ++i)
    {
        TextAsset* text = static_cast<TextAsset*>(file.Objects().Make(&TypeStorage::TextAsset, 2 + (long long)i));
        if (text == nullptr)
            return false;
        text->SetName(d::AssetObjectName(assets[i].assetPath).c_str());
        core::string bytes;
        bytes.assign(assets[i].bytes.data(), assets[i].bytes.size());
        text->SetScript(bytes);
        AddBundleContainerEntry(*file.Bundle(), assets[i].assetPath, {text->GetInstanceID()});
        file.Writer().AddObject(2 + (long long)i, *text);
    }
    return file.Write(path, std::string());
}

bool WriteManifestBundle(const std::string& path, const std::string& bundleName, const std::vector<BundlePlan>& bundles)
{
    BundleFile file(bundleName);
    AssetBundleManifest* manifest =
        file.Bundle() != nullptr ? static_cast<AssetBundleManifest*>(file.Objects().Make(&TypeStorage::AssetBundleManifest, 2))
                                 : nullptr;
    if (manifest == nullptr)
        return false;
    manifest->SetName("AssetBundleManifest");
    std::vector<const BundlePlan*> sorted;
    for (const BundlePlan& b : bundles)
        sorted.push_back(&b);
    std::sort(sorted.begin(), sorted.end(), [](const BundlePlan* a, const BundlePlan* b) { return a->name < b->name; });
    for (size_t i = 0; i < sorted.size(); ++i)
    {
        const int32_t index = int32_t(i);
        manifest->m_AssetBundleNames.push_back(std::make_pair(index, InternedString(sorted[i]->name.c_str(), kMemString)));
        AssetBundleInfo info;
        Hash128 hash;
        const std::string& text = sorted[i]->hashText;
        // The text is the hash's bytes in memory order, two hexadecimal digits each.
        for (size_t b = 0; b < 16 && 2 * b + 1 < text.size(); ++b)
            hash.hashData.bytes[b] = uint8_t(std::stoul(text.substr(2 * b, 2), nullptr, 16));
        info.AssetBundleHash = hash;
        manifest->m_AssetBundleInfos.push_back(std::make_pair(index, info));
    }
    AddBundleContainerEntry(*file.Bundle(), gamenames::kManifestAssetName, {manifest->GetInstanceID()});
    file.Writer().AddObject(2, *manifest);
    return file.Write(path, std::string());
}

bool WriteBundleFolder(const std::string& rawFolder, std::string& error)
{
    const std::string folder = rawFolder + "/" + gamenames::kBundleFolder;
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec)
    {
        error = "cannot create " + folder + ": " + ec.message();
        return false;
    }
    std::vector<BundlePlan> bundles;
    if (!MakeSampleBundles(bundles, error))
        return false;
    for (const BundlePlan& b : bundles)
        if (b.write != nullptr ? !b.write(folder + "/" + b.fileName, b) : !WriteTextBundle(folder + "/" + b.fileName, b.name, b.assets))
        {
            error = "writing the bundle " + b.fileName + " failed";
            return false;
        }
    if (!WriteManifestBundle(folder + "/" + gamenames::kBundleFolder, gamenames::kBundleFolder, bundles))
    {
        error = "writing the manifest bundle failed";
        return false;
    }
    return true;
}
} // namespace samplecontent
