#include "tools/sample/SampleStreaming.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <plist/plist.h>
#include <zip.h>
#include "game/GameNames.h"
#include "tools/sample/SampleBundles.h"
#include "tools/sample/SampleContent.h"
#include "tools/sample/SampleGameCenter.h"

namespace samplecontent
{
namespace samplestreaming_detail
{
// Every zip entry carries this time stamp (2020-01-01 00:00:00), so runs give equal bytes.
const time_t kZipTime = 1577836800;

bool WriteText(const std::string& path, const std::string& text, std::string& error)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(text.data(), std::streamsize(text.size()));
    out.close();
    if (!out)
    {
        error = "cannot write " + path;
        return false;
    }
    return true;
}

std::string Stripped(const std::string& entryName)
{
    std::string name = entryName;
    const std::string strip = gamenames::kExtractionStrippedText;
    for (size_t at; (at = name.find(strip)) != std::string::npos;)
        name.erase(at, strip.size());
    return name;
}

// Property lists as XML, in insertion order.
class Plist
{
public:
    Plist() : m_Node(plist_new_dict()) {}
    ~Plist() { plist_free(m_Node); }
    Plist(const Plist&) = delete;
    Plist& operator=(const Plist&) = delete;
    plist_t Get() const { return m_Node; }
    void Set(const char* key, const std::string& value) { plist_dict_set_item(m_Node, key, plist_new_string(value.c_str())); }
    // Takes `value` over.
    void SetNode(const char* key, plist_t value) { plist_dict_set_item(m_Node, key, value); }
    bool Write(const std::string& path, std::string& error) const
    {
        char* xml = nullptr;
        uint32_t length = 0;
        plist_to_xml(m_Node, &xml, &length);
        if (xml == nullptr)
        {
            error = "cannot format " + path;
            return false;
        }
        const std::string text(xml, length);
        plist_to_xml_free(xml);
        return WriteText(path, text, error);
    }

private:
    plist_t m_Node;
};

plist_t Report(const char* kind, bool success, const char* text)
{
    plist_t d = plist_new_dict();
    plist_dict_set_item(d, "report", plist_new_string(kind));
    plist_dict_set_item(d, "success", plist_new_bool(success ? 1 : 0));
    if (text != nullptr)
        plist_dict_set_item(d, "text", plist_new_string(text));
    return d;
}
} // namespace samplestreaming_detail

std::vector<ZipPackage> SampleZipPackages()
{
    // Entry names carry the text the extraction removes; the first package nests folders.
    const std::string p = gamenames::kExtractionStrippedText;
    return {
        {"res_base.zip",
         {{p + "config/game.txt", "name=Velmora Sample\nstart=level0\n"},
          {p + "config/levels/level1.txt", "level 1\n"},
          {p + "config/levels/deep/level2.txt", "level 2\n"},
          {p + "readme.txt", "First-launch resources of the Velmora sample.\n"}}},
        {"res_ui.zip", {{p + "ui/strings.txt", "hello=Hello\nbye=Goodbye\n"}}},
    };
}

bool WriteZipPackage(const std::string& path, const ZipPackage& package, std::string& error)
{
    std::remove(path.c_str());
    int code = 0;
    zip_t* zip = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (zip == nullptr)
    {
        error = "cannot create " + path;
        return false;
    }
    std::vector<std::pair<std::string, std::string>> entries = package.entries;
    std::sort(entries.begin(), entries.end());
    bool ok = true;
    for (const auto& e : entries)
    {
        zip_source_t* source = zip_source_buffer(zip, e.second.data(), e.second.size(), 0);
        const zip_int64_t index = source != nullptr ? zip_file_add(zip, e.first.c_str(), source, ZIP_FL_ENC_UTF_8) : -1;
        if (index < 0)
        {
            if (source != nullptr)
                zip_source_free(source);
            ok = false;
            break;
        }
        ok = zip_set_file_compression(zip, zip_uint64_t(index), ZIP_CM_DEFLATE, 9) == 0 &&
             zip_file_set_mtime(zip, zip_uint64_t(index), samplestreaming_detail::kZipTime, 0) == 0;
        if (!ok)
            break;
    }
    // The buffers stay alive until the archive is written by zip_close.
    if (!ok)
    {
        zip_discard(zip);
        error = "cannot add the entries of " + path;
        return false;
    }
    if (zip_close(zip) != 0)
    {
        error = "cannot write " + path + ": " + zip_strerror(zip);
        zip_discard(zip);
        return false;
    }
    return true;
}

std::string MakeExtractionManifest(const std::vector<ZipPackage>& packages)
{
    std::string text;
    for (const ZipPackage& p : packages)
    {
        std::vector<std::pair<std::string, std::string>> entries = p.entries;
        std::sort(entries.begin(), entries.end());
        for (const auto& e : entries)
            text += p.key + " " + e.first + "\n";
    }
    return text;
}

std::vector<std::string> ListFiles(const std::string& folder)
{
    namespace fs = std::filesystem;
    std::vector<std::string> files;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_regular_file(ec))
            files.push_back(fs::relative(it->path(), folder, ec).generic_string());
    std::sort(files.begin(), files.end());
    return files;
}

bool WriteStreamingAssets(const std::string& rawFolder, std::string& error)
{
    namespace d = samplestreaming_detail;
    const std::vector<ZipPackage> packages = SampleZipPackages();
    for (const ZipPackage& p : packages)
        if (!WriteZipPackage(rawFolder + "/" + p.key, p, error))
            return false;
    if (!d::WriteText(rawFolder + "/" + gamenames::kExtractionManifest, MakeExtractionManifest(packages), error))
        return false;

    // The asset manager's index: "bundle name" space "hash text" per bundle of the manifest.
    std::vector<BundlePlan> bundles;
    if (!MakeSampleBundles(bundles, error))
        return false;
    std::sort(bundles.begin(), bundles.end(), [](const BundlePlan& a, const BundlePlan& b) { return a.name < b.name; });
    std::string index;
    for (const BundlePlan& b : bundles)
        index += b.name + " " + b.hashText + "\n";
    if (!d::WriteText(rawFolder + "/" + gamenames::kStreamingIndexFile, index, error))
        return false;

    // One alias: the start-up bundle under the all-zero hash (what a manifest without a hash
    // for it asks for) is the shipped file.
    std::string aliases;
    for (const BundlePlan& b : bundles)
        if (b.name == gamenames::kStartupBundle)
            aliases += b.name + gamenames::kBundleHashSeparator + std::string(32, '0') + " " + gamenames::kBundleFolder +
                       "/" + b.fileName + "\n";
    if (!d::WriteText(rawFolder + "/" + gamenames::kAliasFile, aliases, error))
        return false;

    // Last: every file shipped in the streaming assets (the list itself excepted).
    std::string list;
    for (const std::string& f : ListFiles(rawFolder))
        if (f != gamenames::kPackageListFile)
            list += f + "\n";
    return d::WriteText(rawFolder + "/" + gamenames::kPackageListFile, list, error);
}

bool WriteBundleProperties(const std::string& root, const ProjectSettings& settings, std::string& error)
{
    namespace d = samplestreaming_detail;
    {
        d::Plist info;
        info.Set("CFBundleDevelopmentRegion", "en");
        info.Set("CFBundleExecutable", "client");
        info.Set("CFBundleIdentifier", "com.velmora.sample");
        info.Set("CFBundleName", settings.productName);
        info.Set("CFBundleDisplayName", settings.productName);
        info.Set("CFBundlePackageType", "APPL");
        info.Set("CFBundleShortVersionString", settings.version);
        info.Set("CFBundleVersion", settings.version);
        if (!info.Write(root + "/Info.plist", error))
            return false;
    }
    {
        d::Plist channel;
        channel.Set("ChannelID", "sample");
        channel.Set("AgentID", "sample-agent");
        // The bridge's file-configured stand-in agent, answering from LocalChannelAgent.plist.
        channel.Set("Velmora_ChannelAgent", "LocalChannelAgent");
        if (!channel.Write(root + "/channel_info.plist", error))
            return false;
    }
    {
        d::Plist answers;
        answers.Set("ChannelID", "sample");
        answers.Set("AgentID", "sample-agent");
        answers.SetNode("initialize", d::Report("initialized:", true, nullptr));
        answers.SetNode("login:", d::Report("login:", true, "{\"uid\":\"sample-user\",\"token\":\"sample-token\"}"));
        answers.SetNode("logout:", d::Report("logout:", true, ""));
        if (!answers.Write(root + "/LocalChannelAgent.plist", error))
            return false;
    }
    return WriteGameKitConfiguration(root, error);
}
} // namespace samplecontent
