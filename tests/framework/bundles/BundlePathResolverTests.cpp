#include <filesystem>
#include <gtest/gtest.h>
#include "engine/scripting/api/QuarnEngineObject.h"
#include "framework/bundles/BundlePathResolver.h"
#include "tests/framework/bundles/BundleTestSupport.h"

namespace resolvertests
{
using VelmoraRuntime::BundlePathResolver;
const QuarnEngine::Hash128 kHashA(1, 2, 3, 4);
const QuarnEngine::Hash128 kHashB(5, 6, 7, 8);

class BundlePathResolverTest : public ::testing::Test
{
protected:
    void SetUp() override { bundletest::Start(); }
    std::string Streaming(const std::string& relative) { return bundletest::Fake().streamingPath + "/" + relative; }
    std::string Local(const std::string& relative)
    {
        return bundletest::Fake().persistentPath + "/" + BundlePathResolver::kLocalSubFolder + "/" + relative;
    }
    // Writes the package list (and each listed file) before the resolver reads it.
    managed::Ref<BundlePathResolver> Make(const std::string& list)
    {
        bundletest::WriteFile(Streaming(BundlePathResolver::kPackageListFile), list);
        return managed::New<BundlePathResolver>();
    }
    std::string Hashed(const std::string& name, const QuarnEngine::Hash128& hash)
    {
        return BundlePathResolver::HashedFileName(name, hash);
    }
};

TEST_F(BundlePathResolverTest, PackageListEntriesAreExactAndKeepCarriageReturns)
{
    managed::Ref<BundlePathResolver> r = Make("bundles/ui\r\nbundles/Maps\nbundles/sounds");
    EXPECT_FALSE(r->InPackage("bundles/ui"));
    EXPECT_TRUE(r->InPackage("bundles/ui\r"));
    EXPECT_TRUE(r->InPackage("bundles/Maps"));
    EXPECT_FALSE(r->InPackage("bundles/maps"));
    EXPECT_TRUE(r->InPackage("bundles/sounds"));
    // The replacement pair applies before the look-up.
    EXPECT_TRUE(r->InPackage("bundles\\sounds"));
    EXPECT_EQ("bundles/sounds", r->FindInPackageByPrefix("bundles/so"));
    EXPECT_EQ("", r->FindInPackageByPrefix("bundles/x"));
    // Only a file listed with its exact text resolves.
    bundletest::WriteFile(Streaming("bundles/ui"), "BUNDLE");
    EXPECT_EQ("", r->FindFile("ui"));
    EXPECT_EQ(Streaming("bundles/sounds"), r->FindFile("sounds"));
}

TEST_F(BundlePathResolverTest, MissingPackageListGivesAnEmptySetWithTheEmptyEntry)
{
    managed::Ref<BundlePathResolver> r = managed::New<BundlePathResolver>();
    EXPECT_EQ(1u, r->PackageCount()); // the one empty piece
    EXPECT_EQ("", r->FindFile("anything"));
}

TEST_F(BundlePathResolverTest, LocalFilesWinOverPackagedOnes)
{
    std::string hashed = Hashed("ui", kHashA);
    managed::Ref<BundlePathResolver> r = Make("bundles/ui\nbundles/" + hashed + "\n");
    EXPECT_EQ(Streaming("bundles/ui"), r->FindFile("ui"));
    EXPECT_EQ(Streaming("bundles/" + hashed), r->FindHashedFile("ui", kHashA));
    bundletest::WriteFile(Local("ui"), "BUNDLE local");
    bundletest::WriteFile(Local(hashed), "BUNDLE local hashed");
    EXPECT_EQ(Local("ui"), r->FindFile("ui"));
    EXPECT_EQ(Local(hashed), r->FindHashedFile("ui", kHashA));
    EXPECT_TRUE(r->Exists("ui", kHashA));
    EXPECT_FALSE(r->Exists("ui", kHashB));
    EXPECT_EQ(r->GetLocalPath("ui") + "_" + BundlePathResolver::HashText(kHashA), r->GetLocalPath("ui", kHashA));
}

TEST_F(BundlePathResolverTest, AliasesServeHashedAndAnyVersionLookUpsOnly)
{
    std::string shipped = "bundles/startup_" + std::string(32, 'a');
    managed::Ref<BundlePathResolver> r = Make(shipped + "\n");
    const QuarnEngine::Hash128 zero(0, 0, 0, 0);
    EXPECT_EQ("", r->FindHashedFile("startup", zero));
    // The generator's alias file: "<file name> <packaged path>".
    BundlePathResolver::AliasTable aliases = BundlePathResolver::ParseAliases(
        "startup_" + std::string(32, '0') + " " + shipped + "\r\n# comment\n\nbad-line\nx ../../etc/passwd\n");
    ASSERT_EQ(1u, aliases.size());
    r->SetAliases(aliases);
    EXPECT_EQ(Streaming(shipped), r->FindHashedFile("startup", zero));
    // FindFile never maps: "startup" itself is not shipped.
    EXPECT_EQ("", r->FindFile("startup"));
}

TEST_F(BundlePathResolverTest, AnyVersionFallsBackToOlderLocalThenPackagedVersions)
{
    std::string oldLocal = Hashed("maps", kHashB);
    std::string packaged = "bundles/" + Hashed("maps", kHashA);
    managed::Ref<BundlePathResolver> r = Make(packaged + "\nbundles/maps_common_" + std::string(32, '1') + "\n");
    const QuarnEngine::Hash128 wanted(9, 9, 9, 9);
    // Packaged by prefix when nothing is local.
    EXPECT_EQ(Streaming(packaged), r->FindAnyVersion("maps", wanted));
    // An older local version first.
    bundletest::WriteFile(Local(oldLocal), "BUNDLE old");
    EXPECT_EQ(Local(oldLocal), r->FindAnyVersion("maps", wanted));
    EXPECT_EQ("", r->FindHashedFile("maps", wanted));
    // Another bundle whose name starts with this one's is no version of it.
    bundletest::WriteFile(Local("maps_common_" + std::string(32, '1')), "BUNDLE other");
    std::filesystem::remove(Local(oldLocal));
    EXPECT_EQ(Streaming(packaged), r->FindAnyVersion("maps", wanted));
    EXPECT_EQ("", r->FindAnyVersion("map", wanted));
}

TEST_F(BundlePathResolverTest, UnsafeNamesFindNothingAndDeleteNothing)
{
    managed::Ref<BundlePathResolver> r = Make("bundles/a\n");
    std::string outside = bundletest::Fake().persistentPath + "/victim";
    bundletest::WriteFile(outside, "keep");
    bundletest::WriteFile(outside + "_" + BundlePathResolver::HashText(kHashA), "keep");
    const std::string names[] = {"../victim", "/etc/passwd", "a\\..\\b", std::string("a\0b", 3), "", "x/../../victim"};
    for (const std::string& name : names)
    {
        SCOPED_TRACE(name);
        EXPECT_FALSE(BundlePathResolver::IsSafeName(name));
        EXPECT_EQ("", r->FindFile(name));
        EXPECT_EQ("", r->FindHashedFile(name, kHashA));
        EXPECT_EQ("", r->FindAnyVersion(name, kHashA));
        EXPECT_FALSE(r->LoadBundle(name));
        EXPECT_FALSE(r->LoadBundleAsync(name, kHashA, true));
        r->DeleteLocal(name);
        r->DeleteLocal(name, kHashA);
    }
    EXPECT_TRUE(bundletest::FileExists(outside));
    EXPECT_TRUE(bundletest::FileExists(outside + "_" + BundlePathResolver::HashText(kHashA)));
    EXPECT_TRUE(bundletest::Fake().loads.empty());
    EXPECT_TRUE(BundlePathResolver::IsSafeName("ui/common"));
    EXPECT_TRUE(BundlePathResolver::IsSafeName("a..b"));
}

TEST_F(BundlePathResolverTest, RootIsMadeOnceAndRememberedAfterClearLocal)
{
    managed::Ref<BundlePathResolver> r = Make("");
    std::string root = r->Root();
    EXPECT_EQ(Local(""), root + "/");
    EXPECT_TRUE(std::filesystem::is_directory(root));
    bundletest::WriteFile(r->GetLocalPath("ui"), "BUNDLE");
    r->ClearLocal();
    EXPECT_FALSE(std::filesystem::exists(root));
    EXPECT_EQ(root, r->Root());
    EXPECT_FALSE(std::filesystem::exists(root));
    r->ClearLocal(); // nothing there: no error
}

TEST_F(BundlePathResolverTest, IndexTextPrefersTheLocalFile)
{
    managed::Ref<BundlePathResolver> r = Make("");
    EXPECT_EQ("", r->ReadIndex());
    bundletest::WriteFile(Streaming(BundlePathResolver::kStreamingIndexFile), "ui 00\n");
    EXPECT_EQ("ui 00\n", r->ReadIndex());
    r->WriteIndex("ui 11\n");
    EXPECT_EQ("ui 11\n", bundletest::ReadFile(r->Root() + "/" + BundlePathResolver::kLocalIndexFile));
    EXPECT_EQ("ui 11\n", r->ReadIndex());
    r->WriteIndex("");
    EXPECT_EQ("", r->ReadIndex());
}

TEST_F(BundlePathResolverTest, LoadsUseChecksumZeroAndOffsetZeroAndDeletesRemoveLocalFiles)
{
    std::string hashed = Hashed("ui", kHashA);
    managed::Ref<BundlePathResolver> r = Make("bundles/" + hashed + "\n");
    bundletest::WriteFile(Streaming("bundles/" + hashed), "BUNDLE packaged");
    managed::Ref<QuarnEngine::Object> bundle = r->LoadBundle("ui", kHashA, false);
    ASSERT_TRUE(bundle);
    EXPECT_EQ(Streaming("bundles/" + hashed), bundletest::BundlePath(bundle.Get()));
    EXPECT_FALSE(r->LoadBundle("ui", kHashB, false));
    EXPECT_TRUE(r->LoadBundle("ui", kHashB, true)); // any version: the packaged one
    EXPECT_TRUE(r->LoadBundleAsync("ui", kHashA, false));
    ASSERT_EQ(3u, bundletest::Fake().loads.size());
    EXPECT_EQ("sync:" + Streaming("bundles/" + hashed) + ":0:0", bundletest::Fake().loads[0]);
    EXPECT_EQ("async:" + Streaming("bundles/" + hashed) + ":0:0", bundletest::Fake().loads[2]);

    bundletest::WriteFile(r->GetLocalPath("ui"), "BUNDLE");
    bundletest::WriteFile(r->GetLocalPath("ui", kHashA), "BUNDLE");
    r->DeleteLocal("ui", kHashA);
    EXPECT_FALSE(bundletest::FileExists(r->GetLocalPath("ui", kHashA)));
    EXPECT_TRUE(bundletest::FileExists(r->GetLocalPath("ui")));
    r->DeleteLocal("ui");
    EXPECT_FALSE(bundletest::FileExists(r->GetLocalPath("ui")));
    r->DeleteLocal("ui"); // absent: nothing happens
    EXPECT_TRUE(bundletest::FileExists(Streaming("bundles/" + hashed)));
}
} // namespace resolvertests
