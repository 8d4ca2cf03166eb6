#include "platform/pal/Preferences.h"

#include "platform/pal/FileUtil.h"
#include "platform/pal/Folders.h"
#include "platform/pal/MainBundle.h"
#include "platform/pal/PalLog.h"
#include "platform/pal/PropertyList.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>

namespace pal
{
void PreferencesMap::Set(const std::string& key, const PreferenceValue& value)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    EnsureLoaded();
    if (value.kind == PreferenceKind::kNone)
        m_Values.erase(key);
    else
        m_Values[key] = value;
    m_Dirty = true;
}

PreferenceValue PreferencesMap::Get(const std::string& key)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    EnsureLoaded();
    auto it = m_Values.find(key);
    return it == m_Values.end() ? PreferenceValue() : it->second;
}

void PreferencesMap::Remove(const std::string& key)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    EnsureLoaded();
    if (m_Values.erase(key) > 0)
        m_Dirty = true;
}

std::vector<std::string> PreferencesMap::Keys()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    EnsureLoaded();
    std::vector<std::string> keys;
    keys.reserve(m_Values.size());
    for (const auto& entry : m_Values)
        keys.push_back(entry.first);
    return keys;
}

FilePreferences::FilePreferences(std::string path) : m_Path(std::move(path))
{
}

namespace
{
// Why the preferences file cannot keep this key and value, or null when it can. Removing (kind
// none) is always taken: what the file cannot keep is not in it.
const char* WhyTheFileCannotKeep(const std::string& key, const PreferenceValue& value)
{
    if (value.kind == PreferenceKind::kNone)
        return nullptr;
    if (key.empty())
        return "the key is empty, which a preferences file cannot keep";
    if (!PlistCanHoldText(key))
        return "the key holds a character a preferences file cannot keep (a control character, or text that is "
               "not UTF-8)";
    if (value.kind == PreferenceKind::kString && !PlistCanHoldText(value.text))
        return "the string holds a character a preferences file cannot keep (a control character, or text that is "
               "not UTF-8)";
    return nullptr;
}

// Named by its length and first characters only: the key itself may not print.
std::string ShownKey(const std::string& key)
{
    std::string shown;
    for (char c : key.substr(0, 40))
        shown.push_back(static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F ? '?' : c);
    return shown;
}
} // namespace

void FilePreferences::Set(const std::string& key, const PreferenceValue& value)
{
    if (const char* why = WhyTheFileCannotKeep(key, value))
    {
        Log(LogLevel::kError, "Preferences: \"%s\" (a key of %zu bytes) not stored: %s", ShownKey(key).c_str(),
            key.size(), why);
        return;
    }
    PreferencesMap::Set(key, value);
}

void FilePreferences::EnsureLoaded()
{
    if (m_Loaded)
        return;
    m_Loaded = true;
    // What an earlier run ended in the middle of writing goes before this run writes its own.
    RemoveStaleTemporariesOf(m_Path);
    PropertyList list;
    std::string bytes;
    errno = 0;
    const bool read = ReadWholeFile(m_Path, &bytes, kPlistMaxBytes);
    const int readError = read ? 0 : errno;
    // A loop of links holds nothing, as a pipe holds nothing of a file: it is kept aside too, and a
    // file written in its place; taken for an unreadable file, no change was ever saved again.
    if (!read && readError != EINVAL && readError != EFBIG && readError != ELOOP)
    {
        // Missing (a dangling link too): defaults, and the first flush makes it. Any other failure
        // to read (permission, an I/O error) says nothing of what the file holds: it stays where it
        // is and is not written over.
        if (readError != ENOENT && readError != ENOTDIR)
        {
            Log(LogLevel::kError,
                "Preferences file %s could not be read (%s); starting from defaults, the file is kept where it is and "
                "not written over",
                m_Path.c_str(), std::strerror(readError));
            m_KeepFile = true;
        }
        return;
    }
    if (!read || !list.Parse(bytes.data(), bytes.size()) || list.Root().Kind() != PlistKind::kDictionary)
    {
        // Why, as a refused bundle resource says why. The file is the user's: it is kept
        // aside (or, when it cannot be moved, never written over) before defaults are used.
        const char* why = readError == ELOOP   ? "is a loop of links"
                          : readError == EINVAL  ? "is not a regular file"
                          : readError == EFBIG ? "is longer than a property list may be"
                          : list.Error() == PlistError::kNone ? "does not hold a dictionary"
                                                              : list.ErrorText();
        const std::string aside = MoveRefusedFileAside(m_Path);
        if (!aside.empty())
        {
            Log(LogLevel::kError, "Preferences file %s %s; kept as %s, starting from defaults", m_Path.c_str(),
                why, aside.c_str());
            // A well-formed file in its place at the next flush even when nothing changes.
            m_Dirty = true;
        }
        else
        {
            Log(LogLevel::kError,
                "Preferences file %s %s and cannot be moved aside; starting from defaults, the file is not "
                "written over",
                m_Path.c_str(), why);
            m_KeepFile = true;
        }
        return;
    }
    PlistNode root = list.Root();
    for (const std::string& key : root.Keys())
    {
        PlistNode node = root.Get(key.c_str());
        PreferenceValue value;
        bool flag = false;
        if (node.GetInteger(&value.integer))
            value.kind = PreferenceKind::kInteger;
        else if (node.GetBoolean(&flag))
        {
            value.kind = PreferenceKind::kBoolean;
            value.integer = flag ? 1 : 0;
        }
        else if (node.GetReal(&value.real))
            value.kind = PreferenceKind::kDouble;
        else if (node.GetString(&value.text))
            value.kind = PreferenceKind::kString;
        else
            continue; // kinds the store never writes
        // Another program's list (a binary one) may hold what the XML file cannot: kept, every
        // later flush would write a file its reader refuses, and nothing would be saved again.
        if (const char* why = WhyTheFileCannotKeep(key, value))
        {
            Log(LogLevel::kError, "Preferences file %s: \"%s\" (a key of %zu bytes) dropped: %s", m_Path.c_str(),
                ShownKey(key).c_str(), key.size(), why);
            continue; // the file itself is left as it is until a change is flushed
        }
        m_Values[key] = std::move(value);
    }
}

bool FilePreferences::Synchronize()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    EnsureLoaded();
    if (!m_Dirty)
        return true;
    if (m_KeepFile)
        return false; // said once when it was refused
    PlistDictionaryWriter writer;
    for (const auto& entry : m_Values)
    {
        const PreferenceValue& v = entry.second;
        switch (v.kind)
        {
            case PreferenceKind::kInteger: writer.SetInteger(entry.first, v.integer); break;
            case PreferenceKind::kBoolean: writer.SetBoolean(entry.first, v.integer != 0); break;
            case PreferenceKind::kFloat:
            case PreferenceKind::kDouble: writer.SetReal(entry.first, v.real); break;
            case PreferenceKind::kString: writer.SetString(entry.first, v.text); break;
            case PreferenceKind::kNone: break;
        }
    }
    std::string xml;
    if (!writer.ToXml(&xml))
    {
        Log(LogLevel::kError, "Cannot write the preferences file %s", m_Path.c_str());
        return false;
    }
    // A file its reader would refuse (past a bound) would be moved aside at the next start: the
    // last good file stays instead, and the changes stay pending.
    PropertyList check;
    if (!check.Parse(xml.data(), xml.size()))
    {
        Log(LogLevel::kError,
            "Preferences not written to %s: its reader would refuse the file (it %s); the last file stays",
            m_Path.c_str(), check.ErrorText());
        return false;
    }
    if (!WriteFileAtomically(m_Path, xml.data(), xml.size(), 0600))
    {
        Log(LogLevel::kError, "Cannot write the preferences file %s (%s); the last file stays, the changes stay pending",
            m_Path.c_str(), std::strerror(errno));
        return false;
    }
    m_Dirty = false;
    return true;
}

std::string DefaultPreferencesPath()
{
    std::optional<std::string> library = GetFolders().Path(Folder::kLibrary);
    if (!library)
        return std::string();
    std::string identifier;
    GetMainBundle().InfoDictionary().Get("CFBundleIdentifier").GetString(&identifier);
    if (ResourceFileName(identifier.c_str(), "plist").empty())
        identifier = "velmora";
    return *library + "/Preferences/" + identifier + ".plist";
}

namespace
{
std::atomic<PreferencesStore*> g_CurrentPreferences{nullptr};
std::once_flag g_RealOnce;
std::unique_ptr<FilePreferences> g_Real;
} // namespace

PreferencesStore& GetPreferences()
{
    if (PreferencesStore* current = g_CurrentPreferences.load())
        return *current;
    std::call_once(g_RealOnce, [] {
        std::string path = DefaultPreferencesPath();
        if (path.empty())
        {
            // Without a Library folder the values still work for this run; nothing is kept.
            Log(LogLevel::kWarning, "No Library folder: preferences are not kept after exit");
            path = "/dev/null/preferences.plist";
        }
        g_Real.reset(new FilePreferences(path));
    });
    return *g_Real;
}

void SetPreferences(PreferencesStore* backend)
{
    g_CurrentPreferences.store(backend);
}
} // namespace pal
