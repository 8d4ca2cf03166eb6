#include <filesystem>
#include <fstream>
#include <memory>
#include <zip.h>
#include "framework/scheduling/Scheduler.h"
#include "game/ResourceExtractor.h"
#include "tests/framework/support/FoundationTestSupport.h"
#include "game/GameNames.h"
#include "tools/sample/SampleStreaming.h"

namespace extractiontest
{
namespace fs = std::filesystem;

struct RecordingView : VelmoraGame::ExtractionViewHooks
{
    std::vector<std::string> calls;
    void Show() override { calls.push_back("show"); }
    void SetProgress(int32_t done, int32_t total) override
    {
        calls.push_back(std::to_string(VelmoraGame::ExtractionPercent(done, total)));
    }
    void Close() override { calls.push_back("close"); }
};

std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const fs::path& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

class ResourceExtractorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        fwtest::Start();
        VelmoraRuntime::Scheduler::ClearAll();
        m_Root = fs::temp_directory_path() / ("game_extraction_" + std::to_string(::getpid()) + "_" +
                                              ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_Root);
        fs::create_directories(m_Root / "Raw");
        fs::create_directories(m_Root / "Documents");
        fwtest::Engine().streamingAssetsPath = (m_Root / "Raw").string();
        fwtest::Engine().persistentDataPath = (m_Root / "Documents").string();
        VelmoraGame::ResourceExtractor::SetViewHooks(&m_View);
    }
    void TearDown() override
    {
        VelmoraGame::ResourceExtractor::SetViewHooks(nullptr);
        VelmoraRuntime::Scheduler::ClearAll();
        fs::remove_all(m_Root);
    }

    fs::path Raw() const { return m_Root / "Raw"; }
    fs::path Destination() const { return m_Root / "Documents" / gamenames::kExtractionSubFolder; }

    // Writes the packages and their manifest as the sample generator does.
    void WritePackages(const std::vector<samplecontent::ZipPackage>& packages)
    {
        for (const samplecontent::ZipPackage& p : packages)
        {
            std::string error;
            ASSERT_TRUE(samplecontent::WriteZipPackage((Raw() / p.key).string(), p, error)) << error;
        }
        WriteFile(Raw() / gamenames::kExtractionManifest, samplecontent::MakeExtractionManifest(packages));
    }

    // Starts an extractor; `done` counts completion calls.
    managed::Ref<VelmoraGame::ResourceExtractor> StartExtractor()
    {
        managed::Ref<VelmoraGame::ResourceExtractor> extractor = managed::New<VelmoraGame::ResourceExtractor>();
        extractor->Start([this]() { ++m_Done; });
        return extractor;
    }

    std::vector<std::string> ErrorLines() const
    {
        std::vector<std::string> lines;
        for (const fwtest::EngineLogEntry& e : fwtest::EngineLog())
            if (e.type == 0)
                lines.push_back(e.text);
        return lines;
    }

    fs::path m_Root;
    RecordingView m_View;
    int m_Done = 0;
};

TEST(ExtractionManifestTest, LinesGroupByKeyInFirstAppearanceOrderAndMalformedLinesAreSkipped)
{
    const VelmoraGame::ExtractionManifest m = VelmoraGame::ParseExtractionManifest(
        "b.zip package/x/one.txt\n"
        "a.zip package/y.txt\n"
        "\n"
        "c.zip two  spaces\n"
        "c.zip three fields here\n"
        "nospace\n"
        " empty-key\n"
        "b.zip package/x/package/two.txt\n"
        "a.zip last-without-newline");
    ASSERT_EQ(m.keys, (std::vector<std::string>{"b.zip", "a.zip"}));
    EXPECT_EQ(m.paths.at("b.zip"), (std::vector<std::string>{"x/one.txt", "x/two.txt"}));
    EXPECT_EQ(m.paths.at("a.zip"), (std::vector<std::string>{"y.txt", "last-without-newline"}));
    EXPECT_EQ(m.paths.count("c.zip"), 0u);
}

TEST(ExtractionManifestTest, PercentRoundsHalvesToEven)
{
    const struct
    {
        int32_t done, total, percent;
    } cases[] = {{0, 100, 0}, {1, 3, 33}, {2, 3, 67}, {3, 3, 100}, {1, 8, 12}, {3, 8, 38}, {1, 200, 0}, {3, 200, 2}};
    for (const auto& c : cases)
        EXPECT_EQ(VelmoraGame::ExtractionPercent(c.done, c.total), c.percent) << c.done << "/" << c.total;
}

TEST_F(ResourceExtractorTest, TheSamplePackagesAreExtractedWithTheMarkerAndASecondStartExtractsNothing)
{
    WritePackages(samplecontent::SampleZipPackages());
    managed::Ref<VelmoraGame::ResourceExtractor> extractor = StartExtractor();
    EXPECT_EQ(m_Done, 0);
    EXPECT_TRUE(extractor->IsStepRegistered());
    // The manifest's folders exist before the first package.
    EXPECT_TRUE(fs::is_directory(Destination() / "config/levels/deep"));
    EXPECT_TRUE(fs::is_directory(Destination() / "ui"));
    extractor = nullptr;

    VelmoraRuntime::Scheduler::Drain();
    // Both packages in one update, but the empty-queue test comes before a third.
    EXPECT_EQ(m_Done, 0);
    EXPECT_EQ(ReadFile(Destination() / "config/game.txt"), "name=Velmora Sample\nstart=level0\n");
    EXPECT_EQ(ReadFile(Destination() / "config/levels/deep/level2.txt"), "level 2\n");
    EXPECT_EQ(ReadFile(Destination() / "ui/strings.txt"), "hello=Hello\nbye=Goodbye\n");
    EXPECT_FALSE(fs::exists(Destination() / gamenames::kExtractionMarker));

    VelmoraRuntime::Scheduler::Drain();
    EXPECT_EQ(m_Done, 1);
    EXPECT_EQ(ReadFile(Destination() / gamenames::kExtractionMarker), "2");
    EXPECT_EQ(VelmoraRuntime::Scheduler::GetFrameListenerCount(), 0);
    EXPECT_EQ(m_View.calls, (std::vector<std::string>{"show", "0", "50", "100", "close"}));
    EXPECT_TRUE(ErrorLines().empty());
    // The bridge logger's lines: the destination, the start and the end.
    std::vector<std::string> lines;
    for (const fwtest::EngineLogEntry& e : fwtest::EngineLog())
        lines.push_back(e.text);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_NE(lines[0].find(VelmoraGame::ResourceExtractor::kDestinationLog + Destination().string()), std::string::npos);
    EXPECT_NE(lines[1].find(VelmoraGame::ResourceExtractor::kStartLog), std::string::npos);
    EXPECT_NE(lines[2].find(VelmoraGame::ResourceExtractor::kFinishedLog), std::string::npos);

    // Second launch: the marker holds, even with the extracted files gone.
    fs::remove_all(Destination() / "config");
    m_View.calls.clear();
    extractor = StartExtractor();
    EXPECT_EQ(m_Done, 2);
    EXPECT_FALSE(extractor->IsStepRegistered());
    EXPECT_FALSE(fs::exists(Destination() / "config"));
    EXPECT_TRUE(m_View.calls.empty());
}

TEST_F(ResourceExtractorTest, ThreePackagesTakeTwoUpdatesAndTheLastFinishesInTheSecond)
{
    WritePackages({{"a.zip", {{"package/a.txt", "A"}}}, {"b.zip", {{"package/b.txt", "B"}}},
                   {"c.zip", {{"package/c.txt", "C"}}}});
    StartExtractor();
    VelmoraRuntime::Scheduler::Drain();
    EXPECT_TRUE(fs::exists(Destination() / "b.txt"));
    EXPECT_FALSE(fs::exists(Destination() / "c.txt"));
    EXPECT_EQ(m_Done, 0);
    VelmoraRuntime::Scheduler::Drain();
    EXPECT_EQ(ReadFile(Destination() / "c.txt"), "C");
    EXPECT_EQ(m_Done, 1);
    EXPECT_EQ(ReadFile(Destination() / gamenames::kExtractionMarker), "3");
    EXPECT_EQ(m_View.calls, (std::vector<std::string>{"show", "0", "33", "67", "100", "close"}));
    VelmoraRuntime::Scheduler::Drain();
    EXPECT_EQ(m_Done, 1);
}

TEST_F(ResourceExtractorTest, AMissingOrEmptyManifestCompletesAtOnceWithoutMarker)
{
    StartExtractor();
    EXPECT_EQ(m_Done, 1);
    WriteFile(Raw() / gamenames::kExtractionManifest, "only-one-field\n\n");
    StartExtractor();
    EXPECT_EQ(m_Done, 2);
    EXPECT_TRUE(fs::is_directory(Destination()));
    EXPECT_FALSE(fs::exists(Destination() / gamenames::kExtractionMarker));
    EXPECT_EQ(VelmoraRuntime::Scheduler::GetFrameListenerCount(), 0);
    EXPECT_TRUE(m_View.calls.empty());
}

TEST_F(ResourceExtractorTest, WithoutAPersistentFolderNothingIsWrittenAndStartUpGoesOn)
{
    WritePackages(samplecontent::SampleZipPackages());
    fwtest::Engine().persistentDataPath.clear();
    managed::Ref<VelmoraGame::ResourceExtractor> extractor = StartExtractor();
    EXPECT_EQ(m_Done, 1);
    EXPECT_FALSE(extractor->IsStepRegistered());
    EXPECT_EQ(ErrorLines().size(), 1u);
}

TEST_F(ResourceExtractorTest, FolderEntriesBecomeFoldersAndAnUnlistedFolderFailsTheEntry)
{
    // The manifest names only the file; the folder entry makes its folder itself.
    WriteFile(Raw() / gamenames::kExtractionManifest, "d.zip package/top.txt\n");
    std::string error;
    ASSERT_TRUE(samplecontent::WriteZipPackage(
        (Raw() / "d.zip").string(), {"d.zip", {{"package/made/", ""}, {"package/made/in.txt", "in"}, {"package/top.txt", "t"}}},
        error));
    StartExtractor();
    VelmoraRuntime::Scheduler::Drain();
    EXPECT_EQ(m_Done, 1);
    EXPECT_EQ(ReadFile(Destination() / "made/in.txt"), "in");

    // Without a folder entry, a file in a folder the manifest does not name cannot be made.
    fs::remove_all(Destination());
    ASSERT_TRUE(samplecontent::WriteZipPackage((Raw() / "d.zip").string(),
                                               {"d.zip", {{"package/top.txt", "t"}, {"package/other/x.txt", "x"}}}, error));
    StartExtractor();
    VelmoraRuntime::Scheduler::Drain();
    EXPECT_EQ(m_Done, 1);
    EXPECT_FALSE(fs::exists(Destination() / gamenames::kExtractionMarker));
    ASSERT_EQ(ErrorLines().size(), 2u);
    EXPECT_EQ(ErrorLines()[0], "Could not find a part of the path other/x.txt");
    EXPECT_NE(ErrorLines()[1].find(std::string(VelmoraGame::ResourceExtractor::kFailedLog) + "d.zip"), std::string::npos);
}

TEST_F(ResourceExtractorTest, EntriesThatWouldLeaveTheDestinationFailThePackageAndStopTheStep)
{
    const std::vector<std::string> hostile = {"package/../escaped.txt", "/tmp/game93_absolute.txt",
                                              "package/a/../../escaped.txt", "package/package/../escaped.txt",
                                              ".package/./escaped.txt"};
    for (const std::string& name : hostile)
    {
        SCOPED_TRACE(name);
        fwtest::EngineLog().clear();
        fs::remove_all(Destination());
        fs::remove(m_Root / "Documents/escaped.txt");
        m_Done = 0;
        // A good package follows in the same update: the failure stops the step before it.
        WritePackages({{"bad.zip", {{name, "x"}}}, {"good.zip", {{"package/good.txt", "g"}}}});
        StartExtractor();
        VelmoraRuntime::Scheduler::Drain();
        VelmoraRuntime::Scheduler::Drain();
        EXPECT_EQ(m_Done, 0);
        EXPECT_FALSE(fs::exists(m_Root / "Documents/escaped.txt"));
        EXPECT_FALSE(fs::exists("/tmp/game93_absolute.txt"));
        EXPECT_FALSE(fs::exists(Destination() / "good.txt"));
        EXPECT_FALSE(fs::exists(Destination() / gamenames::kExtractionMarker));
        EXPECT_EQ(VelmoraRuntime::Scheduler::GetFrameListenerCount(), 0);
        EXPECT_EQ(ErrorLines().size(), 2u);
    }
}

// The completion action usually holds the extractor's owner, which holds the extractor: once
// it ran, or once a failure means it never will, the extractor lets go of it.
TEST_F(ResourceExtractorTest, TheCompletionActionIsDroppedOnceItRanOrCannotRun)
{
    struct Case
    {
        const char* what;
        std::vector<samplecontent::ZipPackage> packages; // empty: no manifest
        bool marker;
        bool completes;
    };
    const Case cases[] = {
        {"nothing to extract", {}, false, true},
        {"the marker holds", {{"a.zip", {{"package/a.txt", "A"}}}}, true, true},
        {"extracted", {{"a.zip", {{"package/a.txt", "A"}}}}, false, true},
        {"a package fails", {{"bad.zip", {{"package/../out.txt", "x"}}}}, false, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        fs::remove_all(Raw());
        fs::remove_all(Destination());
        fs::create_directories(Raw());
        if (!c.packages.empty())
            WritePackages(c.packages);
        if (c.marker)
        {
            fs::create_directories(Destination());
            WriteFile(Destination() / gamenames::kExtractionMarker, "1");
        }
        auto owner = std::make_shared<int>(0);
        managed::Ref<VelmoraGame::ResourceExtractor> extractor = managed::New<VelmoraGame::ResourceExtractor>();
        extractor->Start([owner]() { ++*owner; });
        for (int i = 0; i < 3; ++i)
            VelmoraRuntime::Scheduler::Drain();
        EXPECT_EQ(*owner, c.completes ? 1 : 0);
        EXPECT_EQ(owner.use_count(), 1) << "the extractor still holds the completion action";
    }
}

TEST_F(ResourceExtractorTest, LinksInTheDestinationAreNeverFollowed)
{
    fs::create_directories(Destination());
    fs::create_directories(m_Root / "outside");
    fs::create_directory_symlink(m_Root / "outside", Destination() / "linked");
    fs::create_symlink(m_Root / "outside/target.txt", Destination() / "file.txt");
    const struct
    {
        const char* entry;
    } cases[] = {{"package/linked/x.txt"}, {"package/file.txt"}, {"package/linked/"}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.entry);
        bool success = true;
        std::string error;
        ASSERT_TRUE(samplecontent::WriteZipPackage((Raw() / "l.zip").string(), {"l.zip", {{c.entry, "x"}}}, error));
        VelmoraGame::ResourceExtractor::ExtractPackage((Raw() / "l.zip").string(), Destination().string(), "", success);
        EXPECT_FALSE(success);
        EXPECT_TRUE(fs::is_empty(m_Root / "outside"));
    }
}

TEST_F(ResourceExtractorTest, DamagedEncryptedAndMissingPackagesFail)
{
    fs::create_directories(Destination());
    std::string error;
    ASSERT_TRUE(samplecontent::WriteZipPackage((Raw() / "ok.zip").string(),
                                               {"ok.zip", {{"package/big.txt", std::string(100000, 'q')}}}, error));
    const std::string whole = ReadFile(Raw() / "ok.zip");
    WriteFile(Raw() / "truncated.zip", whole.substr(0, whole.size() / 2));
    std::string corrupt = whole;
    corrupt[60] ^= 0x55; // inside the deflated data: the CRC check fails
    WriteFile(Raw() / "corrupt.zip", corrupt);
    {
        int code = 0;
        zip_t* z = zip_open((Raw() / "enc.zip").string().c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
        ASSERT_NE(z, nullptr);
        static const char text[] = "secret";
        zip_source_t* s = zip_source_buffer(z, text, sizeof(text) - 1, 0);
        const zip_int64_t i = zip_file_add(z, "package/secret.txt", s, 0);
        ASSERT_GE(i, 0);
        ASSERT_EQ(zip_file_set_encryption(z, zip_uint64_t(i), ZIP_EM_AES_256, "pw"), 0);
        ASSERT_EQ(zip_close(z), 0);
    }
    for (const char* name : {"truncated.zip", "corrupt.zip", "enc.zip", "missing.zip"})
    {
        SCOPED_TRACE(name);
        fwtest::EngineLog().clear();
        bool success = true;
        VelmoraGame::ResourceExtractor::ExtractPackage((Raw() / name).string(), Destination().string(), "", success);
        EXPECT_FALSE(success);
        EXPECT_EQ(ErrorLines().size(), 1u);
    }
    bool success = false;
    VelmoraGame::ResourceExtractor::ExtractPackage((Raw() / "ok.zip").string(), Destination().string(), "", success);
    EXPECT_TRUE(success);
    EXPECT_EQ(ReadFile(Destination() / "big.txt"), std::string(100000, 'q'));
}
// Sets the uncompressed size that both the local and the central header state for every entry
// of a package without a data descriptor.
void StateSize(std::string& zip, uint32_t size)
{
    auto put = [&zip, size](size_t at) {
        for (int b = 0; b < 4; ++b)
            zip[at + b] = char(uint8_t(size >> (8 * b)));
    };
    for (size_t at = 0; at + 46 <= zip.size(); ++at)
    {
        if (zip.compare(at, 4, "PK\x03\x04") == 0)
            put(at + 22);
        else if (zip.compare(at, 4, "PK\x01\x02") == 0)
            put(at + 24);
    }
}

TEST_F(ResourceExtractorTest, EntriesAreCopiedUpToTheirStatedSizeAndAPackageUpToItsLimit)
{
    fs::create_directories(Destination());
    const uint64_t limit = VelmoraGame::ResourceExtractor::PackageByteLimit;
    EXPECT_EQ(uint64_t(4) << 30, limit);
    const std::string body(65536, 'a');
    struct Case
    {
        const char* what;
        std::vector<std::pair<std::string, std::string>> entries;
        int64_t statedSize; // -1: as written
        uint64_t packageLimit;
        bool extracted;
    } cases[] = {
        // A few bytes stated, 64 KiB of deflated data behind them (a bomb states little).
        {"data past its stated size", {{"package/a.txt", body}}, 10, limit, false},
        {"data past a stated size of zero", {{"package/a.txt", body}}, 0, limit, false},
        {"data shorter than its stated size", {{"package/a.txt", body}}, 70000, limit, false},
        {"entries together past the package limit", {{"package/a.txt", body}, {"package/b.txt", body}}, -1, 100000, false},
        {"entries together at the package limit", {{"package/a.txt", body}, {"package/b.txt", body}}, -1, 131072, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        fs::remove_all(Destination());
        fs::create_directories(Destination());
        std::string error;
        samplecontent::ZipPackage package{"p.zip", {}};
        for (const auto& e : c.entries)
            package.entries.push_back({e.first, e.second});
        ASSERT_TRUE(samplecontent::WriteZipPackage((Raw() / "p.zip").string(), package, error)) << error;
        std::string zip = ReadFile(Raw() / "p.zip");
        if (c.statedSize >= 0)
            StateSize(zip, uint32_t(c.statedSize));
        WriteFile(Raw() / "p.zip", zip);
        VelmoraGame::ResourceExtractor::PackageByteLimit = c.packageLimit;
        fwtest::EngineLog().clear();
        bool success = !c.extracted;
        VelmoraGame::ResourceExtractor::ExtractPackage((Raw() / "p.zip").string(), Destination().string(), "", success);
        VelmoraGame::ResourceExtractor::PackageByteLimit = limit;
        EXPECT_EQ(c.extracted, success);
        EXPECT_EQ(c.extracted ? 0u : 1u, ErrorLines().size());
        std::error_code ec;
        const uintmax_t written = fs::file_size(Destination() / "a.txt", ec);
        if (c.extracted)
        {
            EXPECT_EQ(body, ReadFile(Destination() / "b.txt"));
        }
        else if (c.statedSize >= 0 && !ec)
        {
            EXPECT_LE(written, uintmax_t(c.statedSize)); // never more than stated
        }
        else if (c.statedSize < 0)
        {
            EXPECT_FALSE(fs::exists(Destination() / "a.txt")); // refused before writing
        }
    }
}
} // namespace extractiontest
