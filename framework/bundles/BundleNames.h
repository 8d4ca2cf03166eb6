#pragma once
// The file and folder names the bundle path resolver and the asset manager read. They belong to
// the framework; the game's names (game/GameNames.h) and the sample generator take them from here.
namespace bundlenames
{
// The folder in the streaming assets that holds the bundles (also the manifest bundle's name).
constexpr const char kBundleFolder[] = "bundles";
// Between a bundle's name and its hash text.
constexpr const char kBundleHashSeparator[] = "_";
constexpr const char kManifestAssetName[] = "assetbundlemanifest";
constexpr const char kPackageListFile[] = "packages.txt";
constexpr const char kLocalBundleSubFolder[] = "bundles";
constexpr const char kLocalIndexFile[] = "index.txt";
constexpr const char kStreamingIndexFile[] = "bundle_index.txt";
constexpr const char kAliasFile[] = "bundle_aliases.txt";
constexpr const char kAliasPrefix[] = "bundles/";
} // namespace bundlenames
