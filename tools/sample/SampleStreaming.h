#pragma once
// The rest of the sample's streaming assets (Data/Raw/) and the bundle's property lists:
// the first-launch extraction manifest with its zip packages, the package list, the alias
// file and the asset manager's index; Info.plist, channel_info.plist and the file-configured
// channel agent's answers file.
#include <string>
#include <utility>
#include <vector>

namespace samplecontent
{
struct ProjectSettings;

// One zip package of the extraction: its key (file name in the streaming assets) and its
// entries (names as stored, bytes).
struct ZipPackage
{
    std::string key;
    std::vector<std::pair<std::string, std::string>> entries;
};
std::vector<ZipPackage> SampleZipPackages();
// Entries sorted by name, deflated, with one fixed time stamp: the same bytes every run.
bool WriteZipPackage(const std::string& path, const ZipPackage& package, std::string& error);
// "key" space "entry name" lines (LF), one per entry of every package, packages in order.
std::string MakeExtractionManifest(const std::vector<ZipPackage>& packages);
// Every regular file below the folder, relative, sorted, '/'-separated.
std::vector<std::string> ListFiles(const std::string& folder);

// Zip packages, extraction manifest, alias file, asset manager's index and, last, the package
// list of every file written into the raw folder.
bool WriteStreamingAssets(const std::string& rawFolder, std::string& error);
bool WriteBundleProperties(const std::string& root, const ProjectSettings& settings, std::string& error);
} // namespace samplecontent
