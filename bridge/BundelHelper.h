#pragma once
// Configuration look-up of the bridge: the bundle resource "channel_info.plist" (read at every
// call), then the main Info.plist, then the Info.plist of every loaded framework and bundle.
#include <optional>
#include <string>
#include <vector>

namespace velmoraios
{
// The loaded frameworks (".framework" folders under the bundle's "Frameworks" folder) and
// bundles (".bundle" folders in the bundle folder), each list in name order.
std::vector<std::string> AllFrameworkPaths();
std::vector<std::string> AllBundlePaths();

class BundelHelper
{
public:
    // The text value for a key, first source wins; nothing when no source holds it as text.
    static std::optional<std::string> findValue(const char* key);
    // The bundle folder whose Info.plist holds the key (channel_info is not asked).
    static std::optional<std::string> findBundle(const char* key);
};
} // namespace velmoraios
