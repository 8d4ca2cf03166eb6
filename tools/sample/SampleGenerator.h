#pragma once
// The whole sample project, written into one folder laid out as an application bundle:
//   Info.plist, channel_info.plist, LocalChannelAgent.plist
//   Data/globalgamemanagers(.assets), Data/level0, Data/sharedassets0.assets
//   Data/Raw/: the extraction manifest and its zip packages, the bundle folder (manifest
//   bundle, start-up bundle, script bundles, script index), the package list, the alias file
//   and the asset manager's index.
// Output is deterministic: the same inputs give byte-identical files.
#include <string>

namespace samplecontent
{
struct ProjectSettings;

// Registers the engine's classes and starts the managed runtime as the player does (once per
// process). The generator program calls it; tests that start the player themselves do not.
bool StartSampleEngine(const char* dataFolder);
// Writes every output into `root` (created when missing); <root>/Data/Raw is replaced whole. False with `error` set on failure.
bool GenerateSampleProject(const std::string& root, const ProjectSettings& settings, std::string& error);
} // namespace samplecontent
