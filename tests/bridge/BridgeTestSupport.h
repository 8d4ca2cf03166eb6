#pragma once
// A bundle folder with Info.plist and resources written by the test, installed as pal's main
// bundle and folders for the life of the object.
#include "platform/pal/Folders.h"
#include "platform/pal/MainBundle.h"
#include "platform/pal/testing/TemporaryFolders.h"

#include <fstream>
#include <sys/stat.h>
#include <string>

namespace bridgetest
{
inline std::string PlistXml(const std::string& body)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>" + body + "</dict></plist>\n";
}

inline std::string PlistEntry(const std::string& key, const std::string& value)
{
    return "<key>" + key + "</key><string>" + value + "</string>";
}

inline void WriteFile(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

inline std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class TestBundle
{
public:
    TestBundle()
    {
        pal::SetFolders(&folders);
        pal::SetMainBundle(&bundle);
    }
    ~TestBundle()
    {
        pal::SetMainBundle(nullptr);
        pal::SetFolders(nullptr);
    }
    std::string Root() { return *folders.Path(pal::Folder::kBundle); }
    // Writes Root()/<relative>, making the folders between.
    void Write(const std::string& relative, const std::string& bytes)
    {
        std::string path = Root() + "/" + relative;
        for (size_t at = path.find('/', Root().size() + 1); at != std::string::npos; at = path.find('/', at + 1))
            ::mkdir(path.substr(0, at).c_str(), 0755);
        WriteFile(path, bytes);
    }

    pal::TemporaryFolders folders;
    pal::FolderBundle bundle;
};
} // namespace bridgetest
