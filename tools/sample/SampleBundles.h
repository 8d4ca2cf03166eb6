#pragma once
// The sample's asset bundles, in the bundle folder of the streaming assets: the manifest
// bundle (named like the folder, no hash), and the start-up and script bundles, each file
// named bundle name + separator + the Hash128 text of its content. Scripts are text assets
// whose asset paths are the script loader's ("assets/luascripts/<name>.lua.bytes", lower
// case); the index bundle's text asset maps each asset path to its bundle.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class AssetBundle;
class SerializedFileWriter;

namespace samplecontent
{
class MadeObjects;
struct BundlePlan;

struct BundleAsset
{
    std::string assetPath; // the container path, lower case
    std::string bytes;
};

struct BundlePlan
{
    std::string name;
    std::vector<BundleAsset> assets;
    // SpookyHash V2 over the assets (path, then bytes, in order) and its text.
    std::string hashText;
    // File name in the bundle folder: name + separator + hash text.
    std::string fileName;
    // A bundle of other content than text assets (the game's scripted assets): writes the file
    // at `path`; `assets` then holds what the hash covers. Null: the assets are text assets.
    bool (*write)(const std::string& path, const BundlePlan& plan) = nullptr;
};

// Adds a bundle of the game's own content to every set MakeSampleBundles answers (once per
// name; a later plan of the same name replaces the earlier). The plan's hash and file name are
// set from its assets.
void AddSampleContentBundle(const BundlePlan& plan);

// Pieces for writing such a bundle: the serialized file's node name, the AssetBundle object
// (local identifier 1), a container entry whose preload range is the given objects (the asset
// last, so everything it refers to is loaded before it), and the archive of the serialized file
// with, when `resource` is not empty, the node "<node>.sounddata" of those bytes (what clips of
// the file name with a relative resource path).
std::string BundleNodeName(const std::string& bundleName);
AssetBundle* MakeBundleObject(MadeObjects& objects, const std::string& bundleName);
void AddBundleContainerEntry(AssetBundle& bundle, const std::string& path, const std::vector<int32_t>& preload);
bool WriteBundleArchive(const std::string& path, const std::string& node, SerializedFileWriter& writer,
                        const std::string& resource);

// A bundle's serialized file while it is made: its objects (in the stream of the bundle's node),
// the AssetBundle object (local identifier 1, already added to the writer; null when this program
// has no such class) and the writer; Write makes the archive as WriteBundleArchive.
class BundleFile
{
public:
    explicit BundleFile(const std::string& bundleName);
    ~BundleFile();
    BundleFile(const BundleFile&) = delete;
    BundleFile& operator=(const BundleFile&) = delete;
    MadeObjects& Objects() { return *m_Objects; }
    AssetBundle* Bundle() const { return m_Bundle; }
    SerializedFileWriter& Writer() { return *m_Writer; }
    bool Write(const std::string& path, const std::string& resource);

private:
    std::string m_Node;
    std::unique_ptr<MadeObjects> m_Objects;
    AssetBundle* m_Bundle = nullptr;
    std::unique_ptr<SerializedFileWriter> m_Writer;
};

// The start-up bundle and the script bundles (index bundle last), with hashes and file
// names set; the scripts are read from the source folders the build names. False with
// `error` when a script file cannot be read.
bool MakeSampleBundles(std::vector<BundlePlan>& out, std::string& error);
// The script index text: "asset path" space "bundle name" lines (LF), sorted by asset path.
std::string MakeScriptIndex(const std::vector<BundlePlan>& bundles);

// One bundle file: an archive whose serialized file holds the AssetBundle object and one text
// asset per asset. Needs the engine's classes registered and a persistent manager.
bool WriteTextBundle(const std::string& path, const std::string& bundleName, const std::vector<BundleAsset>& assets);
// The manifest bundle: AssetBundle object and an AssetBundleManifest (asset path
// gamenames::kManifestAssetName) listing every bundle with its hash, names sorted.
bool WriteManifestBundle(const std::string& path, const std::string& bundleName, const std::vector<BundlePlan>& bundles);

// Everything above into <raw folder>/<bundle folder>/.
bool WriteBundleFolder(const std::string& rawFolder, std::string& error);
} // namespace samplecontent
