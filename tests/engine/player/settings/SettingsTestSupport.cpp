#include "tests/engine/player/settings/SettingsTestSupport.h"
#include <gtest/gtest.h>
#include <cstdlib>
#include <unistd.h>
#include "engine/files/AsyncReadManager.h"
#include "engine/files/FileSystem.h"
#include "engine/object/serialize/PersistentManager.h"
#include "tools/content/SerializedFileWriter.h"

PersistentFolder::PersistentFolder()
{
    char pattern[] = "/tmp/quarn_settings_XXXXXX";
    if (mkdtemp(pattern) != nullptr)
        m_Dir = pattern;
    CreateFileSystem();
    CreateAsyncReadManager();
    CreatePersistentManager();
    GetPersistentManager().AddSearchRoot(m_Dir.c_str());
}

PersistentFolder::~PersistentFolder()
{
    CleanupPersistentManager();
    DestroyAsyncReadManager();
    DestroyFileSystem();
    for (const std::string& f : m_Files)
        unlink(f.c_str());
    rmdir(m_Dir.c_str());
}

void PersistentFolder::Write(const char* name, std::initializer_list<std::pair<int64_t, const Type*>> objects)
{
    SerializedFileWriter writer;
    dynamic_array<Object*> made;
    for (const auto& entry : objects)
    {
        Object* o = Object::Produce(entry.second, 0, kMemBaseObject, kCreateObjectDefault);
        ASSERT_NE(o, nullptr);
        static_cast<TestAssetBase*>(o)->m_Value = int32_t(entry.first);
        made.push_back(o);
        writer.AddObject(entry.first, *o);
    }
    std::string path = m_Dir + "/" + name;
    ASSERT_TRUE(writer.WriteToFile(path.c_str()));
    m_Files.push_back(path);
    for (Object* o : made)
        DeleteObject(o);
}
