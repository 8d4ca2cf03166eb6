#include "tests/tools/sample/SampleTestSupport.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include "engine/lighting/Light.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/Object.h"

namespace sampletest
{
TempFolder::TempFolder()
{
    char pattern[] = "/tmp/quarn_sample_XXXXXX";
    const char* made = mkdtemp(pattern);
    m_Dir = made != nullptr ? made : "";
}

TempFolder::~TempFolder()
{
    std::error_code ignored;
    if (!m_Dir.empty())
        std::filesystem::remove_all(m_Dir, ignored);
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

bool FileExists(const std::string& path)
{
    std::error_code ignored;
    return std::filesystem::is_regular_file(path, ignored);
}

GameObject* FindGameObject(const char* name)
{
    ObjectArray all(kMemTempAlloc);
    FindObjectsOfType(&TypeStorage::GameObject, all, false);
    for (Object* o : all)
        if (std::string(o->GetName()) == name)
            return static_cast<GameObject*>(o);
    return nullptr;
}

Light* FindLightOfType(int type)
{
    ObjectArray lights(kMemTempAlloc);
    FindObjectsOfType(TypeOf<Light>(), lights, false);
    Light* found = nullptr;
    for (Object* o : lights)
        if (static_cast<Light*>(o)->GetType() == type)
            found = static_cast<Light*>(o);
    return found;
}
} // namespace sampletest
