#pragma once
// The application bundle: its folder, its Info.plist and its resources ("channel_info.plist",
// "embedded.mobileprovision", ...).
#include "platform/pal/PropertyList.h"

#include <mutex>
#include <optional>
#include <string>

namespace pal
{
class MainBundle
{
public:
    virtual ~MainBundle() = default;
    virtual std::optional<std::string> BundlePath() = 0;
    // The Info.plist dictionary; a node of kind none when the bundle has none. Valid for the
    // life of the backend.
    virtual PlistNode InfoDictionary() = 0;
    // The path of resource "<name>.<type>" in the bundle folder; empty when there is no
    // such regular file or the name would leave the folder.
    virtual std::optional<std::string> PathForResource(const char* name, const char* type) = 0;
};

// The Linux backend: the bundle folder of GetFolders(), its "Info.plist" read once.
class FolderBundle : public MainBundle
{
public:
    std::optional<std::string> BundlePath() override;
    PlistNode InfoDictionary() override;
    std::optional<std::string> PathForResource(const char* name, const char* type) override;

private:
    std::once_flag m_InfoOnce;
    PropertyList m_Info;
};

// The file name "<name>.<type>" when both are plain names (no '/', not "." or ".."), else empty.
std::string ResourceFileName(const char* name, const char* type);

// Reads a bundle resource as a property list (for example "channel_info" of type "plist").
// False when it is missing; a malformed one is logged once per call and gives false.
bool LoadPropertyListResource(MainBundle& bundle, const char* name, const char* type, PropertyList* out);

MainBundle& GetMainBundle();
// Null restores the Linux backend. The caller keeps ownership.
void SetMainBundle(MainBundle* backend);
} // namespace pal
