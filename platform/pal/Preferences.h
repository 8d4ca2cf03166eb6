#pragma once
// The application's key-value preferences (what the phone's standard user defaults are).
// Values keep their kind: an integer, a boolean, a single- or double-precision real or a
// string. Changes live in memory until Synchronize writes them out.
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace pal
{
enum class PreferenceKind
{
    kNone,
    kInteger,
    kBoolean,
    kFloat,  // single precision
    kDouble, // double precision
    kString,
};

struct PreferenceValue
{
    PreferenceKind kind = PreferenceKind::kNone;
    int64_t integer = 0; // kInteger, kBoolean (0 or 1)
    double real = 0.0;   // kFloat, kDouble
    std::string text;    // kString
};

class PreferencesStore
{
public:
    virtual ~PreferencesStore() = default;
    virtual void Set(const std::string& key, const PreferenceValue& value) = 0;
    // Kind none when nothing is stored under the key.
    virtual PreferenceValue Get(const std::string& key) = 0;
    virtual void Remove(const std::string& key) = 0;
    virtual std::vector<std::string> Keys() = 0;
    // Writes pending changes out; false when that failed (the changes stay pending).
    virtual bool Synchronize() = 0;
};

// The values in memory, under a lock; the backends add where they keep them.
class PreferencesMap : public PreferencesStore
{
public:
    void Set(const std::string& key, const PreferenceValue& value) override;
    PreferenceValue Get(const std::string& key) override;
    void Remove(const std::string& key) override;
    std::vector<std::string> Keys() override;

protected:
    // Called under m_Mutex before any access.
    virtual void EnsureLoaded() {}

    std::mutex m_Mutex;
    std::map<std::string, PreferenceValue> m_Values;
    bool m_Dirty = false;
};

// The Linux backend: an XML property-list file, read on first use and replaced by rename
// on Synchronize. A refused file (damaged or hostile) is logged once, moved aside under a name
// that says so (MoveRefusedFileAside) and read as empty; the next Synchronize writes a
// well-formed file in its place. One that cannot be moved is never written over.
class FilePreferences : public PreferencesMap
{
public:
    explicit FilePreferences(std::string path);
    // A key or string the file cannot keep (an empty key, a control character, text that is not
    // UTF-8; PlistCanHoldText) is refused with an error naming the key and not stored: kept in
    // memory, it made every later flush fail, so no change of any key was saved again.
    void Set(const std::string& key, const PreferenceValue& value) override;
    bool Synchronize() override;
    const std::string& FilePath() const { return m_Path; }

protected:
    void EnsureLoaded() override;

private:
    std::string m_Path;
    bool m_Loaded = false;
    bool m_KeepFile = false; // refused and still in place
};

// The file the Linux backend uses: <Library>/Preferences/<bundle identifier>.plist, with
// "velmora" when the bundle has no identifier. Empty when there is no Library folder.
std::string DefaultPreferencesPath();

PreferencesStore& GetPreferences();
// Null restores the Linux backend. The caller keeps ownership.
void SetPreferences(PreferencesStore* backend);
} // namespace pal
