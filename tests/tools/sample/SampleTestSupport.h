#pragma once
// Shared by the sample tests: a temporary folder removed with its contents, file reading and
// object look-up by name.
#include <string>

class GameObject;
class Light;

namespace sampletest
{
class TempFolder
{
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::string& Root() const { return m_Dir; }
    std::string Path(const std::string& name) const { return m_Dir + "/" + name; }

private:
    std::string m_Dir;
};

// The whole file, or an empty text when it cannot be read.
std::string ReadFile(const std::string& path);
bool FileExists(const std::string& path);
// A loaded game object of that name, or null.
GameObject* FindGameObject(const char* name);
// The last loaded light of that type (the sun: directional, the lamp: point), or null.
Light* FindLightOfType(int type);
} // namespace sampletest
