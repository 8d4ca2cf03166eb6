#include "bridge/DeviceTool.h"

#include "platform/pal/DeviceFacts.h"
#include "platform/pal/FeatureVersion.h"
#include "platform/pal/MainBundle.h"

#include <cctype>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace velmoraios
{
std::string MacFinder::getMacAddressFrom(const std::string& routeFile, const std::string& netFolder)
{
    std::ifstream routes(routeFile);
    if (!routes)
        return std::string();
    std::string line;
    std::getline(routes, line); // column titles
    std::string interfaceName;
    while (std::getline(routes, line))
    {
        std::istringstream fields(line);
        std::string name, destination, gateway, flags, refCount, use, metric, mask;
        if (!(fields >> name >> destination >> gateway >> flags >> refCount >> use >> metric >> mask))
            continue;
        if (destination == "00000000" && mask == "00000000")
        {
            interfaceName = name;
            break;
        }
    }
    // The name comes from a file: keep it to a plain folder name.
    if (interfaceName.empty() || interfaceName == "." || interfaceName == ".." ||
        interfaceName.find('/') != std::string::npos)
        return std::string();
    std::ifstream addressFile(netFolder + "/" + interfaceName + "/address");
    std::string address;
    if (!addressFile || !std::getline(addressFile, address))
        return std::string();
    unsigned int b[6];
    char tail = 0;
    if (std::sscanf(address.c_str(), "%2x:%2x:%2x:%2x:%2x:%2x%c", &b[0], &b[1], &b[2], &b[3], &b[4], &b[5], &tail) != 6)
        return std::string();
    char text[13];
    std::snprintf(text, sizeof text, "%02x%02x%02x%02x%02x%02x", b[0], b[1], b[2], b[3], b[4], b[5]);
    return text;
}

std::string MacFinder::getMacAddress()
{
    return getMacAddressFrom("/proc/net/route", "/sys/class/net");
}

std::string DeviceTool::getDeviceID()
{
    std::string identifier;
    pal::DeviceFacts& facts = pal::GetDeviceFacts();
    if (pal::FeatureVersionAtLeast("7.0"))
    {
        // No advertising service reads as the all-zero identifier, as a phone with tracking
        // limited answers.
        pal::AdvertisingService service;
        identifier = facts.LookUpAdvertisingService(&service) ? service.identifier
                                                              : std::string("00000000-0000-0000-0000-000000000000");
    }
    else if (pal::FeatureVersionAtLeast("6.0"))
        identifier = facts.VendorIdentifier().value_or(std::string());
    if (identifier == "00000000-0000-0000-0000-000000000000")
        identifier = MacFinder::getMacAddress();
    return identifier;
}

std::optional<std::string> DeviceTool::getVersion()
{
    std::string version;
    if (pal::GetMainBundle().InfoDictionary().Get("CFBundleVersion").GetString(&version))
        return version;
    return std::nullopt;
}
} // namespace velmoraios
