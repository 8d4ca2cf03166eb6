#pragma once
// First-launch extraction: the zip packages that the manifest in the streaming assets lists are
// unpacked into the persistent data folder's resource sub-folder, at most two per scheduler
// update, and a marker file there tells later launches that the work is done. The manifest and
// the archives are outside input: entry names that are absolute, have a ".." component or
// would pass through a link are refused (the package fails), and nothing is written outside
// the destination folder. Main thread only.
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>
#include "framework/scheduling/Action.h"
#include "platform/managed/Object.h"

namespace VelmoraRuntime
{
class LinkedListNode;
}

namespace VelmoraGame
{
// The loading view. Its widgets come with the UI layer; until then no view is installed and
// extraction runs without one, as it does when the view's parent object is missing.
class ExtractionViewHooks
{
public:
    virtual ~ExtractionViewHooks() = default;
    virtual void Show() = 0;
    virtual void SetProgress(int32_t done, int32_t total) = 0;
    virtual void Close() = 0;
};

// The view's percentage: done / total * 100 in single precision, rounded half to even.
int32_t ExtractionPercent(int32_t done, int32_t total);

// The manifest: "key path" per line; keys in order of first appearance, paths with the fixed
// text removed. Lines without exactly two non-empty fields are skipped.
struct ExtractionManifest
{
    std::vector<std::string> keys;
    std::map<std::string, std::vector<std::string>> paths;
};
ExtractionManifest ParseExtractionManifest(const std::string& text);

// Removes every occurrence of the fixed text that packages carry before their names.
std::string StripExtractionName(const std::string& name);

class ResourceExtractor : public managed::Object
{
    MANAGED_OBJECT(ResourceExtractor)
public:
    // Fixed texts of the log lines.
    static const char kDestinationLog[];
    static const char kStartLog[];
    static const char kFailedLog[];
    static const char kFinishedLog[];

    ResourceExtractor();
    ~ResourceExtractor() override;

    // Runs the whole procedure; the completion runs at once when nothing is to be extracted,
    // else when the last package is written. A failed package never calls it.
    void Start(VelmoraRuntime::Action completion);
    // True when the manifest names at least one package.
    bool ReadManifest();
    void CreateDirectories();
    // The per-frame step: at most two packages.
    void Step();
    // What one package's entries may state in all (default 4 GiB); a package past it is refused
    // before anything is written, and each entry is copied up to its stated size only.
    static uint64_t PackageByteLimit;
    // Unpacks the zip at zipPath into destinationFolder. Errors are logged; success says
    // whether every entry was written.
    static void ExtractPackage(const std::string& zipPath, const std::string& destinationFolder,
                               const char* password, bool& success);
    void OnFailed(const std::string& key);
    void OnFinished();

    // The installed view (null: none). The caller keeps it alive.
    static void SetViewHooks(ExtractionViewHooks* view);

    const std::string& GetDestinationFolder() const { return m_DestinationFolder; }
    const ExtractionManifest& GetManifest() const { return m_Manifest; }
    size_t GetQueuedCount() const { return m_Queue.size(); }
    bool IsStepRegistered() const { return m_FrameAction != nullptr; }

private:
    // Runs the completion action once and drops it.
    void Complete();
    void RemoveFrameAction();

    ExtractionManifest m_Manifest;
    std::deque<std::string> m_Queue;
    std::string m_DestinationFolder;
    managed::Ref<VelmoraRuntime::LinkedListNode> m_FrameAction;
    VelmoraRuntime::Action m_Completion;
};
} // namespace VelmoraGame
