#pragma once
// The application's folders: the bundle (the program's read-only data) and the user's
// Documents, Library and Caches folders.
#include <mutex>
#include <optional>
#include <string>

namespace pal
{
enum class Folder
{
    kBundle,
    kDocuments,
    kLibrary,
    kCaches,
};

class Folders
{
public:
    virtual ~Folders() = default;
    // Absolute path of the folder, created on first use (all but the bundle). Empty when
    // the folder cannot be told or made; the caller asks again next time.
    virtual std::optional<std::string> Path(Folder folder) = 0;
};

// Folder choices from the command line ("-bundle-path", "-documents-path",
// "-library-path", "-caches-path"); empty means not given.
struct FolderOptions
{
    std::string bundle;
    std::string documents;
    std::string library;
    std::string caches;
};

typedef const char* (*EnvironmentLookup)(const char* name);

// The resolution rules, first match wins:
// 1. the command-line option;
// 2. the environment: QUARN_BUNDLE_PATH, QUARN_DOCUMENTS_PATH, QUARN_LIBRARY_PATH, QUARN_CACHES_PATH;
// 3. defaults: the bundle is the program's own folder; Documents and Library are
//    "velmora/Documents" and "velmora/Library" under $XDG_DATA_HOME (else ~/.local/share),
//    Caches is "velmora" under $XDG_CACHE_HOME (else ~/.cache).
// Empty and relative XDG values are ignored, as the XDG rules ask; relative command-line
// and environment paths are taken from the current folder. Empty when nothing applies.
std::optional<std::string> ResolveFolder(Folder folder, const FolderOptions& options, EnvironmentLookup environment,
                                         const std::string& programFolder);

// The folder holding the running program ("/proc/self/exe"); empty when unknown.
std::string ProgramFolder();

// The Linux backend: the rules above over the process environment.
class ConfiguredFolders : public Folders
{
public:
    explicit ConfiguredFolders(FolderOptions options, EnvironmentLookup environment = nullptr);
    std::optional<std::string> Path(Folder folder) override;
    void SetOptions(const FolderOptions& options);

private:
    std::mutex m_Mutex;
    FolderOptions m_Options;
    EnvironmentLookup m_Environment;
};

Folders& GetFolders();
// Null restores the Linux backend. The caller keeps ownership.
void SetFolders(Folders* backend);
// Gives the Linux backend its command-line options (called once at start-up).
void ConfigureFolders(const FolderOptions& options);
} // namespace pal
