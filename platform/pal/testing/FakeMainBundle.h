#pragma once
// A bundle whose Info.plist is given as text and whose resources map to files the test made.
#include "platform/pal/MainBundle.h"

#include <map>

namespace pal
{
class FakeMainBundle : public MainBundle
{
public:
    std::optional<std::string> bundlePath = std::string("/nonexistent/Test.app");
    std::map<std::string, std::string> resources; // "name.type" -> path
    int infoCalls = 0;

    // XML text of the Info.plist; false when it does not parse.
    bool SetInfo(const std::string& xml) { return m_Info.Parse(xml.data(), xml.size()); }

    std::optional<std::string> BundlePath() override { return bundlePath; }
    PlistNode InfoDictionary() override
    {
        ++infoCalls;
        return m_Info.Root().Kind() == PlistKind::kDictionary ? m_Info.Root() : PlistNode();
    }
    std::optional<std::string> PathForResource(const char* name, const char* type) override
    {
        auto it = resources.find(ResourceFileName(name, type));
        if (it == resources.end())
            return std::nullopt;
        return it->second;
    }

private:
    PropertyList m_Info;
};
} // namespace pal
