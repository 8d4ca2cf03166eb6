#pragma once
// The sample's asset bundles, in the bundle folder of the streaming assets: the manifest
// bundle (named like the folder, no hash), and the start-up and script bundles, each file
// named bundle name + separator + the Hash128 text of its content. Scripts are text assets
// whose asset paths are the script loader's ("assets/luascripts/<name>.lua.bytes", lower
// case); the index bundle's text asset maps each asset path to its bundle.
#include <string>
#include <vector>

namespace samplecontent
{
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
