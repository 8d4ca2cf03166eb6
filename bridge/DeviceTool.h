#pragma once
// The device identifier and the application's build version.
#include <optional>
#include <string>

namespace velmoraios
{
class MacFinder
{
public:
    // 12 lower-case hex digits of the default route's interface ("en0" does not exist on
    // Linux); the empty text when it cannot be read.
    static std::string getMacAddress();
    // The same from a route table in /proc/net/route form and a /sys/class/net folder (tests).
    static std::string getMacAddressFrom(const std::string& routeFile, const std::string& netFolder);
};

class DeviceTool
{
public:
    // Never absent; may be empty.
    static std::string getDeviceID();
    // The main Info.plist's "CFBundleVersion"; nothing without one.
    static std::optional<std::string> getVersion();
};
} // namespace velmoraios
