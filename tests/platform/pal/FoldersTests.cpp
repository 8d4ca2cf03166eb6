#include "platform/pal/Folders.h"
#include "platform/pal/testing/TemporaryFolders.h"

#include <gtest/gtest.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

using namespace pal;

namespace
{
std::map<std::string, std::string> g_Env;
const char* FakeEnv(const char* name)
{
    auto it = g_Env.find(name);
    return it == g_Env.end() ? nullptr : it->second.c_str();
}
std::string Cwd()
{
    char buffer[4096];
    return getcwd(buffer, sizeof(buffer)) ? buffer : "";
}
} // namespace

TEST(Folders, ResolutionRules)
{
    struct Case
    {
        const char* what;
        Folder folder;
        FolderOptions options;
        std::map<std::string, std::string> env;
        std::optional<std::string> expected;
    };
    FolderOptions none;
    FolderOptions all{"/opt/app/", "/d", "/l", "/c"};
    std::map<std::string, std::string> home{{"HOME", "/home/u"}};
    std::map<std::string, std::string> xdg{{"HOME", "/home/u"}, {"XDG_DATA_HOME", "/x/data/"}, {"XDG_CACHE_HOME", "/x/cache"}};
    std::map<std::string, std::string> envAll{{"HOME", "/home/u"},
                                              {"QUARN_BUNDLE_PATH", "/e/bundle"},
                                              {"QUARN_DOCUMENTS_PATH", "/e/docs"},
                                              {"QUARN_LIBRARY_PATH", "/e/lib"},
                                              {"QUARN_CACHES_PATH", "/e/caches"}};
    Case cases[] = {
        {"command line wins", Folder::kDocuments, all, envAll, std::string("/d")},
        {"command line bundle, trailing slash dropped", Folder::kBundle, all, envAll, std::string("/opt/app")},
        {"environment next", Folder::kLibrary, none, envAll, std::string("/e/lib")},
        {"environment caches", Folder::kCaches, none, envAll, std::string("/e/caches")},
        {"environment bundle", Folder::kBundle, none, envAll, std::string("/e/bundle")},
        {"XDG data home", Folder::kDocuments, none, xdg, std::string("/x/data/velmora/Documents")},
        {"XDG library", Folder::kLibrary, none, xdg, std::string("/x/data/velmora/Library")},
        {"XDG cache home", Folder::kCaches, none, xdg, std::string("/x/cache/velmora")},
        {"home defaults", Folder::kDocuments, none, home, std::string("/home/u/.local/share/velmora/Documents")},
        {"home cache default", Folder::kCaches, none, home, std::string("/home/u/.cache/velmora")},
        {"relative XDG ignored", Folder::kCaches, none, {{"HOME", "/home/u"}, {"XDG_CACHE_HOME", "rel/cache"}}, std::string("/home/u/.cache/velmora")},
        {"empty environment ignored", Folder::kLibrary, none, {{"HOME", "/home/u"}, {"QUARN_LIBRARY_PATH", ""}}, std::string("/home/u/.local/share/velmora/Library")},
        {"no home at all", Folder::kDocuments, none, {}, std::nullopt},
        {"relative home refused", Folder::kCaches, none, {{"HOME", "home"}}, std::nullopt},
        {"bundle defaults to the program folder", Folder::kBundle, none, {}, std::string("/usr/games/velmora")},
        {"relative option from the current folder", Folder::kCaches, FolderOptions{"", "", "", "tmp/c"}, {}, Cwd() + "/tmp/c"},
    };
    for (const Case& c : cases)
    {
        g_Env = c.env;
        EXPECT_EQ(c.expected, ResolveFolder(c.folder, c.options, &FakeEnv, "/usr/games/velmora")) << c.what;
    }
    g_Env.clear();
    EXPECT_EQ(std::nullopt, ResolveFolder(Folder::kBundle, none, &FakeEnv, ""));
}

TEST(Folders, ConfiguredFoldersCreateOnFirstUse)
{
    TemporaryFolders temp;
    std::string base = temp.Root() + "/fresh";
    ConfiguredFolders folders(FolderOptions{"", base + "/Documents", base + "/Library", base + "/Caches"});
    for (Folder f : {Folder::kDocuments, Folder::kLibrary, Folder::kCaches})
    {
        std::optional<std::string> path = folders.Path(f);
        ASSERT_TRUE(path);
        struct stat st;
        ASSERT_EQ(0, ::stat(path->c_str(), &st)) << *path;
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(0700u, st.st_mode & 0777u);
    }
    // The bundle is the program's own folder and is never made.
    std::optional<std::string> bundle = folders.Path(Folder::kBundle);
    ASSERT_TRUE(bundle);
    EXPECT_EQ(ProgramFolder(), *bundle);
}

TEST(Folders, UncreatableFolderGivesNone)
{
    TemporaryFolders temp;
    std::string file = temp.Root() + "/a-file";
    FILE* f = std::fopen(file.c_str(), "w");
    ASSERT_TRUE(f);
    std::fclose(f);
    ConfiguredFolders folders(FolderOptions{"", file + "/Documents", "", ""});
    EXPECT_FALSE(folders.Path(Folder::kDocuments));
}

TEST(Folders, BackendSwitch)
{
    TemporaryFolders temp;
    SetFolders(&temp);
    EXPECT_EQ(temp.Root() + "/Library", GetFolders().Path(Folder::kLibrary));
    temp.SetAbsent(Folder::kLibrary, true);
    EXPECT_FALSE(GetFolders().Path(Folder::kLibrary));
    SetFolders(nullptr);
    EXPECT_NE(&GetFolders(), static_cast<Folders*>(&temp));
}
