#pragma once
// The Game Center kit stand-in's configuration for the sample: "GameKit.plist" (an authenticated
// player, two friends with photos, two achievements, a leaderboard) and the photos.
#include <string>

namespace samplecontent
{
bool WriteGameKitConfiguration(const std::string& root, std::string& error);
}
