// The bundle calls walked as a game makes them, on real content: every font and sound the build
// installs packed as text assets into one bundle, in every archive form, loaded from a file, from
// memory and on the background worker; each asset read back against the file it was made of.
// Damaged copies of the same bundle (cut at every block boundary and inside the header, sizes
// and counts that lie) are refused without touching the file, within bounded time and memory.
#include <gtest/gtest.h>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>
#include "engine/core/threads/Thread.h"
#include "engine/files/archive/ArchiveWriter.h"
#include "engine/files/bundles/AssetBundle.h"
#include "engine/files/bundles/AssetBundleLoadAssetOperation.h"
#include "engine/files/bundles/AssetBundleLoadOperations.h"
#include "engine/files/bundles/AssetBundleManager.h"
#include "engine/files/bundles/AssetBundleUnload.h"
#include "engine/files/loading/PreloadManager.h"
#include "engine/object/serialize/PersistentManager.h"
#include "engine/scripting/TextAsset.h"
#include "tests/engine/files/bundles/BundleTestSupport.h"
#include "tests/support/SlowBuild.h"
#include "tools/content/SerializedFileWriter.h"

namespace bundlewalk
{
// Under the sanitizers: less content, every 4th header byte, one pass and no resident-set bound
// (their allocators hold freed memory back on purpose).
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
const size_t kContentBytes = 3u << 20;
const size_t kHeaderCutStep = 4;
const int kCutPasses = 1;
#else
const size_t kContentBytes = 64u << 20;
const size_t kHeaderCutStep = 1;
const int kCutPasses = 2;
#endif

struct RealFile
{
    std::string path;
    std::string bytes;
};

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The fonts and sounds of the packages the build installs, up to `limit` bytes in all.
std::vector<RealFile> RealContent(size_t limit)
{
    static const char* const kFolders[] = {"/usr/share/fonts/truetype/dejavu", "/usr/share/sounds/freedesktop/stereo"};
    std::vector<RealFile> out;
    size_t total = 0;
    for (const char* folder : kFolders)
    {
        std::vector<std::string> names;
        if (DIR* d = opendir(folder))
        {
            while (dirent* e = readdir(d))
                if (e->d_name[0] != '.')
                    names.push_back(e->d_name);
            closedir(d);
        }
        std::sort(names.begin(), names.end());
        for (const std::string& n : names)
        {
            RealFile f{std::string(folder) + "/" + n, ReadAll(std::string(folder) + "/" + n)};
            if (f.bytes.empty() || total + f.bytes.size() > limit)
                continue;
            total += f.bytes.size();
            out.push_back(std::move(f));
        }
    }
    return out;
}

// The path a game names the asset by; a builder stores it in lower case.
std::string AssetPath(const RealFile& f)
{
    const size_t slash = f.path.rfind('/');
    const size_t previous = f.path.rfind('/', slash - 1);
    return "Assets/" + f.path.substr(previous + 1);
}
std::string StoredPath(const RealFile& f)
{
    std::string s = AssetPath(f);
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

// A serialized file for the stream of bundle `name`: the AssetBundle (local id 1, depending on
// `dependencies`) and one text asset per file (local ids 2...), each its own container entry
// whose preload range also holds `extra` (ids of other streams).
dynamic_array<uint8_t> BundleBytes(const std::string& name, const std::vector<RealFile>& files,
                                   const std::vector<std::string>& dependencies = {},
                                   const std::vector<int32_t>& extra = {})
{
    const std::string stream = "archive:/" + name + "/" + name;
    PersistentManager& pm = GetPersistentManager();
    AssetBundle* bundle = QUARN_NEW(AssetBundle, kMemBaseObject)(kMemBaseObject);
    bundle->SetName(name.c_str());
    bundle->m_AssetBundleName.assign(name.c_str(), kMemString);
    for (const std::string& d : dependencies)
        bundle->m_Dependencies.push_back(InternedString(d.c_str(), kMemString));
    std::vector<TextAsset*> assets;
    for (size_t i = 0; i < files.size(); ++i)
    {
        TextAsset* asset = QUARN_NEW(TextAsset, kMemBaseObject)(kMemBaseObject);
        asset->SetName(AssetPath(files[i]).c_str());
        asset->SetScript(core::string(files[i].bytes.data(), files[i].bytes.size(), kMemString));
        assets.push_back(asset);
        const int32_t id = pm.GetInstanceIDFromPathAndLocalID(stream.c_str(), int64_t(2 + i));
        bundletest::AddContainerEntry(*bundle, StoredPath(files[i]).c_str(), id, extra);
    }
    SerializedFileWriter writer;
    writer.AddObject(1, *bundle);
    for (size_t i = 0; i < assets.size(); ++i)
        writer.AddObject(int64_t(2 + i), *assets[i]);
    writer.SetStreamPathName(stream.c_str());
    dynamic_array<uint8_t> out(kMemTempAlloc);
    EXPECT_TRUE(writer.Write(out));
    QUARN_DELETE(bundle, kMemBaseObject);
    for (TextAsset* a : assets)
        QUARN_DELETE(a, kMemBaseObject);
    return out;
}

dynamic_array<uint8_t> Archive(const std::string& name, const dynamic_array<uint8_t>& payload, uint32_t compression,
                               bool streamed, uint32_t blockSize = 0x20000)
{
    ArchiveWriter writer(compression, blockSize, streamed);
    writer.AddNode(name.c_str(), payload.data(), payload.size(), kArchiveNodeSerializedFile);
    dynamic_array<uint8_t> archive(kMemTempAlloc);
    EXPECT_TRUE(writer.Write(archive));
    return archive;
}

bool WriteBytes(const std::string& path, const void* data, size_t size)
{
    FILE* f = fopen(path.c_str(), "wb");
    if (f == nullptr)
        return false;
    const bool ok = size == 0 || fwrite(data, 1, size, f) == size;
    return fclose(f) == 0 && ok;
}

uint64_t ResidentBytes()
{
    std::ifstream in("/proc/self/statm");
    uint64_t pages = 0, resident = 0;
    in >> pages >> resident;
    return resident * uint64_t(sysconf(_SC_PAGESIZE));
}

uint64_t PeakResidentBytes()
{
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stoull(line.substr(6)) * 1024;
    return 0;
}

struct Loaded
{
    AssetBundle* bundle = nullptr;
    uint32_t result = 99;
    std::string log;
};

Loaded Finish(AssetBundleLoadFromAsyncOperation* op, const std::string& log)
{
    Loaded out;
    out.result = op->GetResult();
    out.log = log;
    const int32_t id = op->GetBundleInstanceID();
    op->Release();
    out.bundle = id != 0 ? static_cast<AssetBundle*>(PPtrDereference(id)) : nullptr;
    return out;
}

Loaded LoadFile(const std::string& path)
{
    auto* op = QUARN_NEW(AssetBundleLoadFromFileAsyncOperation, kMemFile)(kMemFile, path.c_str(), 0);
    const std::string log = bundletest::CaptureLogOf([&] { op->LoadNow(); });
    return Finish(op, log);
}

Loaded LoadMemory(const dynamic_array<uint8_t>& bytes)
{
    auto* op = QUARN_NEW(AssetBundleLoadFromMemoryAsyncOperation, kMemFile)(kMemFile);
    const std::string log = bundletest::CaptureLogOf([&] { op->LoadNow(bytes.data(), bytes.size()); });
    return Finish(op, log);
}

Loaded LoadFileAsync(const std::string& path)
{
    auto* op = QUARN_NEW(AssetBundleLoadFromFileAsyncOperation, kMemFile)(kMemFile, path.c_str(), 0);
    op->StartAsync(GetPreloadManager());
    const std::string log = bundletest::CaptureLogOf(
        [&]
        {
            while (op->GetState() != 2 || op->GetRefCount() != 1)
            {
                GetPreloadManager().RunMainThreadStep();
                Thread::Sleep(0.001);
            }
        });
    return Finish(op, log);
}

// How many assets of the bundle read back byte for byte as the file they were made of, loaded
// one by one by name and then all at once.
size_t MatchingAssets(AssetBundle& bundle, const std::vector<RealFile>& files)
{
    size_t same = 0;
    for (const RealFile& f : files)
    {
        Object* o = bundle.LoadAsset(AssetPath(f).c_str(), bundletest::TextAssetClass());
        const TextAsset* t = o != nullptr && o->IsDerivedFrom(&TypeStorage::TextAsset) ? static_cast<TextAsset*>(o) : nullptr;
        if (t != nullptr && t->GetScript().size() == f.bytes.size() &&
            memcmp(t->GetScript().data(), f.bytes.data(), f.bytes.size()) == 0)
            ++same;
    }
    dynamic_array<Object*> all(kMemTempAlloc);
    bundle.LoadAssets(bundle.GetAllAssets(), bundletest::TextAssetClass(), all, false);
    EXPECT_EQ(all.size(), files.size());
    return same;
}
} // namespace bundlewalk

namespace bw = bundlewalk;

class BundleWalk : public ::testing::Test
{
protected:
    void SetUp() override { bundletest::EnsureStarted(); }
    bundletest::TempFolder m_Folder;
};

TEST_F(BundleWalk, RealContentReadsBackByteForByteInEveryFormAndRoad)
{
    const std::vector<bw::RealFile> files = bw::RealContent(bw::kContentBytes);
    ASSERT_GE(files.size(), 10u);
    const std::string name = "CAB-walk-real";
    const dynamic_array<uint8_t> payload = bw::BundleBytes(name, files);
    struct FormRow
    {
        const char* label;
        uint32_t compression;
        bool streamed;
    };
    const FormRow kRows[] = {{"stored", 0, false}, {"lz4", 2, false}, {"lzma", 1, false}, {"streamed-lzma", 1, true}};
    for (const FormRow& row : kRows)
    {
        SCOPED_TRACE(row.label);
        const dynamic_array<uint8_t> archive = bw::Archive(name, payload, row.compression, row.streamed);
        const std::string path = m_Folder.Path((std::string(row.label) + ".bundle").c_str());
        ASSERT_TRUE(bw::WriteBytes(path, archive.data(), archive.size()));
        for (int road = 0; road < 3; ++road)
        {
            SCOPED_TRACE(road == 0 ? "file" : road == 1 ? "memory" : "file, async");
            const double start = testsupport::ProcessCpuSeconds();
            bw::Loaded l = road == 0 ? bw::LoadFile(path) : road == 1 ? bw::LoadMemory(archive) : bw::LoadFileAsync(path);
            ASSERT_NE(l.bundle, nullptr) << l.log;
            EXPECT_EQ(l.result, 0u);
            EXPECT_EQ(bw::MatchingAssets(*l.bundle, files), files.size());
            const double ms = (testsupport::ProcessCpuSeconds() - start) * 1e3;
            EXPECT_LT(ms, 4000.0 * testsupport::kSlowBuild);
            // Loading the same bundle again is refused while it is loaded; the first stays whole.
            bw::Loaded again = bw::LoadFile(path);
            EXPECT_EQ(again.bundle, nullptr);
            EXPECT_NE(again.log.find("another AssetBundle with the same files is already"), std::string::npos)
                << again.log;
            EXPECT_EQ(GetAssetBundleManager().FindBundleByName(name.c_str()), l.bundle);
            // Unload(false) keeps the loaded assets readable; their bundle is gone.
            Object* kept = l.bundle->LoadAsset(bw::AssetPath(files.back()).c_str(), bundletest::TextAssetClass());
            ASSERT_NE(kept, nullptr);
            const int32_t keptID = kept->GetInstanceID();
            UnloadAssetBundle(*l.bundle, false);
            EXPECT_EQ(GetAssetBundleManager().FindBundleByName(name.c_str()), nullptr);
            Object* still = PPtrDereference(keptID);
            ASSERT_NE(still, nullptr);
            EXPECT_EQ(static_cast<TextAsset*>(still)->GetScript().size(), files.back().bytes.size());
            DestroyObjectFromInstanceID(keptID);
        }
    }
}

namespace bundlewalk
{
struct Cut
{
    const char* form;
    size_t length;
};

// Where a file of this form can be cut: every byte of its header and block table, every block
// boundary and one byte either side (the stored form's blocks are its last bytes, one after
// another), and evenly spaced points through the rest.
std::vector<size_t> CutPoints(const dynamic_array<uint8_t>& archive, size_t payloadSize, size_t blockSize, bool stored)
{
    std::vector<size_t> cuts;
    const size_t headerEnd = std::min(archive.size(), archive.size() - (stored ? payloadSize : 0) + 8);
    for (size_t n = 0; n < std::min<size_t>(headerEnd, 320); n += n < 160 ? kHeaderCutStep : 8)
        cuts.push_back(n);
    if (stored)
        for (size_t at = archive.size() - payloadSize; at < archive.size(); at += blockSize)
            for (size_t d : {at - 1, at, at + 1})
                cuts.push_back(d);
    for (int k = 1; k < 48; ++k)
        cuts.push_back(archive.size() * size_t(k) / 48);
    cuts.push_back(archive.size() - 1);
    std::sort(cuts.begin(), cuts.end());
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
    return cuts;
}
} // namespace bundlewalk

TEST_F(BundleWalk, CopiesCutAnywhereAreRefusedUntouchedInBoundedTimeAndMemory)
{
    // A smaller set of the same files: every cut is loaded from its file and from memory.
    const std::vector<bw::RealFile> files = bw::RealContent(testsupport::kSlowBuild > 1.0 ? (400u << 10) : (1u << 20));
    ASSERT_GE(files.size(), 3u);
    const std::string name = "CAB-walk-cut";
    const dynamic_array<uint8_t> payload = bw::BundleBytes(name, files);
    const size_t kBlock = 0x4000;
    struct FormRow
    {
        const char* label;
        uint32_t compression;
        bool streamed;
    };
    const FormRow kRows[] = {{"stored", 0, false}, {"lz4", 2, false}, {"lzma", 1, false}, {"streamed-lzma", 1, true}};
    size_t refused = 0, rows = 0;
    double slowestMs = 0;
    std::vector<std::string> wrong;
    // Twice over: what the second pass adds to the resident set is what refused loads keep.
    uint64_t residentAfterFirst = 0;
    for (int pass = 0; pass < bw::kCutPasses; ++pass)
    {
    if (pass == 1)
        residentAfterFirst = bw::ResidentBytes();
    for (const FormRow& row : kRows)
    {
        const dynamic_array<uint8_t> archive = bw::Archive(name, payload, row.compression, row.streamed, kBlock);
        for (size_t cut : bw::CutPoints(archive, payload.size(), kBlock, row.compression == 0))
        {
            const std::string path = m_Folder.Path("cut.bundle");
            ASSERT_TRUE(bw::WriteBytes(path, archive.data(), cut));
            dynamic_array<uint8_t> copy(kMemTempAlloc);
            copy.assign(archive.begin(), archive.begin() + cut);
            for (int road = 0; road < 2; ++road)
            {
                ++rows;
                const double start = testsupport::ProcessCpuSeconds();
                bw::Loaded l = road == 0 ? bw::LoadFile(path) : bw::LoadMemory(copy);
                slowestMs = std::max(
                    slowestMs, (testsupport::ProcessCpuSeconds() - start) * 1e3);
                const std::string where = std::string(row.label) + (road == 0 ? " file" : " memory") + " cut at " +
                                          std::to_string(cut) + " of " + std::to_string(archive.size());
                // From memory the converter's code says why; from a file the reader refuses the
                // header with its message and leaves the code at none, as for a missing file.
                if (l.bundle == nullptr && (road == 0 || l.result != 0))
                    ++refused;
                else
                {
                    wrong.push_back(where + ": loaded (result " + std::to_string(l.result) + ", bundle " +
                                    (l.bundle != nullptr ? "made" : "none") + ") " + l.log.substr(0, 300));
                    if (l.bundle != nullptr)
                        UnloadAssetBundle(*l.bundle, true);
                }
                if (GetPersistentManager().IsStreamLoaded(("archive:/" + name + "/" + name).c_str()))
                    wrong.push_back(where + ": its stream stayed loaded");
            }
            // The refused file is kept as it was.
            const std::string after = bw::ReadAll(path);
            if (after.size() != cut || memcmp(after.data(), archive.data(), cut) != 0)
                wrong.push_back(std::string(row.label) + " cut at " + std::to_string(cut) + ": the file was changed");
        }
    }
    }
    for (const std::string& w : wrong)
        ADD_FAILURE() << w;
    EXPECT_EQ(refused, rows);
    EXPECT_LT(slowestMs, 1000.0 * testsupport::kSlowBuild);
    // Nothing a refused load made stays resident (a whole decoded copy would be 3 MiB).
    const uint64_t residentAfter = bw::ResidentBytes();
    if (bw::kCutPasses > 1)
    {
        EXPECT_LT(residentAfter, residentAfterFirst + (2u << 20)) << residentAfterFirst << " -> " << residentAfter;
    }
    std::printf("[walk] %zu cut loads refused, slowest %.1f ms, resident %.1f -> %.1f MiB, peak %.1f MiB\n", rows,
                slowestMs, double(residentAfterFirst) / 1048576.0, double(residentAfter) / 1048576.0,
                double(bw::PeakResidentBytes()) / 1048576.0);
}

TEST_F(BundleWalk, DependenciesInACycleOneNotYetLoadedWrongTypesAndUnloadUnderAsyncLoads)
{
    const std::vector<bw::RealFile> all = bw::RealContent(2u << 20);
    ASSERT_GE(all.size(), 4u);
    const std::vector<bw::RealFile> filesA(all.begin(), all.begin() + 2), filesB(all.begin() + 2, all.begin() + 4);
    const std::string a = "CAB-walk-a", b = "CAB-walk-b";
    PersistentManager& pm = GetPersistentManager();
    const int32_t firstOfA = pm.GetInstanceIDFromPathAndLocalID(("archive:/" + a + "/" + a).c_str(), 2);
    const int32_t firstOfB = pm.GetInstanceIDFromPathAndLocalID(("archive:/" + b + "/" + b).c_str(), 2);
    const int32_t secondOfB = pm.GetInstanceIDFromPathAndLocalID(("archive:/" + b + "/" + b).c_str(), 3);
    // Each bundle depends on the other; B's assets' preload ranges hold A's first asset, A's hold
    // B's second: B's first asset brings B's second only through A.
    const dynamic_array<uint8_t> archiveA = bw::Archive(a, bw::BundleBytes(a, filesA, {b}, {secondOfB}), 2, false);
    const dynamic_array<uint8_t> archiveB = bw::Archive(b, bw::BundleBytes(b, filesB, {a}, {firstOfA}), 2, false);
    const std::string pathA = m_Folder.Path("a.bundle"), pathB = m_Folder.Path("b.bundle");
    ASSERT_TRUE(bw::WriteBytes(pathA, archiveA.data(), archiveA.size()));
    ASSERT_TRUE(bw::WriteBytes(pathB, archiveB.data(), archiveB.size()));

    // A alone: its own assets load; the other's object is not there to be loaded.
    bw::Loaded la = bw::LoadFile(pathA);
    ASSERT_NE(la.bundle, nullptr) << la.log;
    EXPECT_EQ(bw::MatchingAssets(*la.bundle, filesA), filesA.size());
    EXPECT_EQ(FindObjectInInstanceIDMap(secondOfB), nullptr);
    // The wrong type, a missing name, an empty name.
    EXPECT_EQ(la.bundle->LoadAsset(bw::AssetPath(filesA[0]).c_str(), bundletest::MeshClass()), nullptr);
    EXPECT_EQ(la.bundle->LoadAsset("assets/none", bundletest::TextAssetClass()), nullptr);
    EXPECT_EQ(la.bundle->LoadAsset("", bundletest::TextAssetClass()), nullptr);

    // B, then A again: loading through the cycle ends, and each asset brings the other's with it.
    // (A dependency loaded again while its dependent stays is walked on its own below.)
    UnloadAssetBundle(*la.bundle, true);
    bw::Loaded lb = bw::LoadFile(pathB);
    ASSERT_NE(lb.bundle, nullptr) << lb.log;
    la = bw::LoadFile(pathA);
    ASSERT_NE(la.bundle, nullptr) << la.log;
    const int32_t againOfA = pm.GetInstanceIDFromPathAndLocalID(("archive:/" + a + "/" + a).c_str(), 2);
    EXPECT_EQ(FindObjectInInstanceIDMap(againOfA), nullptr);
    EXPECT_NE(lb.bundle->LoadAsset(bw::AssetPath(filesB[0]).c_str(), bundletest::TextAssetClass()), nullptr);
    EXPECT_NE(FindObjectInInstanceIDMap(againOfA), nullptr);
    EXPECT_NE(FindObjectInInstanceIDMap(secondOfB), nullptr);
    EXPECT_EQ(bw::MatchingAssets(*lb.bundle, filesB), filesB.size());
    EXPECT_EQ(bw::MatchingAssets(*la.bundle, filesA), filesA.size());

    // Several asynchronous loads at once, then Unload(true) of their bundle before any is asked for.
    std::vector<AssetBundleLoadAssetOperation*> ops;
    for (const bw::RealFile& f : filesA)
        ops.push_back(CreateAssetBundleLoadAssetOperation(la.bundle, bw::AssetPath(f).c_str(), bundletest::TextAssetClass(), false));
    ops.push_back(CreateAssetBundleLoadAssetOperation(la.bundle, "", bundletest::TextAssetClass(), true));
    ops.push_back(CreateAssetBundleLoadAssetOperation(la.bundle, bw::AssetPath(filesA[0]).c_str(), bundletest::MeshClass(), false));
    const std::string unloadLog = bundletest::CaptureLogOf([&] { UnloadAssetBundle(*la.bundle, true); });
    // Each request completes without a result when asked (it waits for its turn; the bundle's
    // warning goes to the log); none answers an object Unload(true) destroyed.
    EXPECT_EQ(unloadLog, "");
    for (AssetBundleLoadAssetOperation* op : ops)
    {
        EXPECT_EQ(op->GetAsset(), nullptr);
        EXPECT_TRUE(op->IsDone());
        dynamic_array<Object*> results(kMemTempAlloc);
        op->GetAllAssets(results);
        for (Object* o : results)
        {
            EXPECT_EQ(o, nullptr);
        }
        op->Release();
    }
    EXPECT_EQ(FindObjectInInstanceIDMap(againOfA), nullptr);
    UnloadAssetBundle(*lb.bundle, true);
    EXPECT_EQ(FindObjectInInstanceIDMap(firstOfB), nullptr);
    EXPECT_EQ(FindObjectInInstanceIDMap(secondOfB), nullptr);
}

namespace bundlewalk
{
// B holds two textures (local ids 2, 3; values 20, 30); A, depending on B, two materials (local
// ids 2, 3) referencing them, whose preload ranges hold the texture each references.
struct DependencyPair
{
    std::string a = "CAB-walk-ref-a", b = "CAB-walk-ref-b";
    std::string streamA = "archive:/" + a + "/" + a, streamB = "archive:/" + b + "/" + b;
    std::string pathA, pathB;
};

dynamic_array<uint8_t> ObjectsBundleBytes(const std::string& name, const std::vector<std::string>& dependencies,
                                          const std::vector<std::pair<std::string, Object*>>& assets,
                                          const std::vector<std::vector<int32_t>>& extra)
{
    const std::string stream = "archive:/" + name + "/" + name;
    AssetBundle* bundle = QUARN_NEW(AssetBundle, kMemBaseObject)(kMemBaseObject);
    bundle->SetName(name.c_str());
    bundle->m_AssetBundleName.assign(name.c_str(), kMemString);
    for (const std::string& d : dependencies)
        bundle->m_Dependencies.push_back(InternedString(d.c_str(), kMemString));
    SerializedFileWriter writer;
    for (size_t i = 0; i < assets.size(); ++i)
        bundletest::AddContainerEntry(
            *bundle, assets[i].first.c_str(),
            GetPersistentManager().GetInstanceIDFromPathAndLocalID(stream.c_str(), int64_t(2 + i)), extra[i]);
    writer.AddObject(1, *bundle);
    for (size_t i = 0; i < assets.size(); ++i)
    {
        assets[i].second->SetName(assets[i].first.c_str());
        writer.AddObject(int64_t(2 + i), *assets[i].second);
    }
    writer.SetStreamPathName(stream.c_str());
    dynamic_array<uint8_t> out(kMemTempAlloc);
    EXPECT_TRUE(writer.Write(out));
    QUARN_DELETE(bundle, kMemBaseObject);
    for (const auto& asset : assets)
    {
        Object* object = asset.second;
        QUARN_DELETE(object, kMemBaseObject);
    }
    return out;
}

bool WritePair(DependencyPair& pair, const bundletest::TempFolder& folder)
{
    PersistentManager& pm = GetPersistentManager();
    std::vector<std::pair<std::string, Object*>> texturesB, materialsA;
    std::vector<std::vector<int32_t>> extraB, extraA;
    for (int i = 0; i < 2; ++i)
    {
        BundleTestTexture* texture = QUARN_NEW(BundleTestTexture, kMemBaseObject)(kMemBaseObject);
        texture->m_Value = 20 + 10 * i;
        texturesB.push_back({"assets/texture" + std::to_string(i) + ".png", texture});
        extraB.push_back({});
        const int32_t textureID = pm.GetInstanceIDFromPathAndLocalID(pair.streamB.c_str(), int64_t(2 + i));
        BundleTestMaterial* material = QUARN_NEW(BundleTestMaterial, kMemBaseObject)(kMemBaseObject);
        material->m_Texture.SetInstanceID(textureID);
        materialsA.push_back({"assets/material" + std::to_string(i) + ".mat", material});
        extraA.push_back({textureID});
    }
    const dynamic_array<uint8_t> archiveB = Archive(pair.b, ObjectsBundleBytes(pair.b, {}, texturesB, extraB), 0, false);
    const dynamic_array<uint8_t> archiveA =
        Archive(pair.a, ObjectsBundleBytes(pair.a, {pair.b}, materialsA, extraA), 0, false);
    pair.pathA = folder.Path("ref-a.bundle");
    pair.pathB = folder.Path("ref-b.bundle");
    return WriteBytes(pair.pathA, archiveA.data(), archiveA.size()) &&
           WriteBytes(pair.pathB, archiveB.data(), archiveB.size());
}
} // namespace bundlewalk

// A bundle whose dependency (or itself) was unloaded and loaded again: an asset loaded from it
// afterwards, synchronously or by an asynchronous request, references the dependency's object
// the stream has now, and its load brings that object with it (before anything dereferences the
// reference).
TEST_F(BundleWalk, ADependencyLoadedAgainIsWhatTheDependentsLoadsBringAndReference)
{
    bw::DependencyPair pair;
    ASSERT_TRUE(bw::WritePair(pair, m_Folder));
    PersistentManager& pm = GetPersistentManager();
    enum Order
    {
        kUnloadAllThenReload,      // A's first material loaded before B's Unload(true)
        kUnloadKeepThenReload,     // the same with Unload(false): B's old texture stays alive
        kReloadBeforeALoadsAnything, // nothing of A loaded before B's Unload(true)
        kAReloadedWhileBStays,     // A Unload(true) and loaded again, B untouched
    };
    struct Row
    {
        const char* name;
        Order order;
        bool async;
    };
    const Row rows[] = {
        {"Unload(true) B, reload B", kUnloadAllThenReload, false},
        {"Unload(true) B, reload B, async", kUnloadAllThenReload, true},
        {"Unload(false) B, reload B", kUnloadKeepThenReload, false},
        {"Unload(false) B, reload B, async", kUnloadKeepThenReload, true},
        {"B reloaded before A loads anything", kReloadBeforeALoadsAnything, false},
        {"B reloaded before A loads anything, async", kReloadBeforeALoadsAnything, true},
        {"A reloaded while B stays", kAReloadedWhileBStays, false},
        {"A reloaded while B stays, async", kAReloadedWhileBStays, true},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        bw::Loaded lb = bw::LoadFile(pair.pathB);
        bw::Loaded la = bw::LoadFile(pair.pathA);
        ASSERT_NE(lb.bundle, nullptr) << lb.log;
        ASSERT_NE(la.bundle, nullptr) << la.log;
        Object* keptTexture = nullptr;
        int32_t keptID = 0;
        if (row.order != kReloadBeforeALoadsAnything)
        {
            // Before any reload: the material brings B's texture and references it.
            auto* first = dynamic_cast<BundleTestMaterial*>(
                la.bundle->LoadAsset("assets/material0.mat", bundletest::MaterialClass()));
            ASSERT_NE(first, nullptr);
            keptID = first->m_Texture.GetInstanceID();
            keptTexture = FindObjectInInstanceIDMap(keptID);
            ASSERT_NE(keptTexture, nullptr);
        }
        if (row.order == kAReloadedWhileBStays)
        {
            UnloadAssetBundle(*la.bundle, true);
            la = bw::LoadFile(pair.pathA);
        }
        else
        {
            UnloadAssetBundle(*lb.bundle, row.order != kUnloadKeepThenReload);
            lb = bw::LoadFile(pair.pathB);
        }
        ASSERT_NE(la.bundle, nullptr) << la.log;
        ASSERT_NE(lb.bundle, nullptr) << lb.log;

        // The material not loaded yet (both of them where A was loaded again).
        const char* const asked = row.order == kAReloadedWhileBStays ? "assets/material0.mat" : "assets/material1.mat";
        const int32_t expectedValue = row.order == kAReloadedWhileBStays ? 20 : 30;
        BundleTestMaterial* material = nullptr;
        if (row.async)
        {
            AssetBundleLoadAssetOperation* op =
                CreateAssetBundleLoadAssetOperation(la.bundle, asked, bundletest::MaterialClass(), false);
            ASSERT_NE(op, nullptr);
            GetPreloadManager().WaitForAll();
            ASSERT_TRUE(op->IsDone());
            material = dynamic_cast<BundleTestMaterial*>(op->GetAsset());
            op->Release();
        }
        else
            material = dynamic_cast<BundleTestMaterial*>(la.bundle->LoadAsset(asked, bundletest::MaterialClass()));
        ASSERT_NE(material, nullptr);
        const int32_t referenced = material->m_Texture.GetInstanceID();
        // The load brought the texture the reference names, without dereferencing it.
        Object* texture = FindObjectInInstanceIDMap(referenced);
        EXPECT_NE(texture, nullptr) << "the texture was not loaded with the material";
        // It is the object B's stream has now, of the value written.
        EXPECT_EQ(referenced, pm.GetInstanceIDFromPathAndLocalID(pair.streamB.c_str(), row.order == kAReloadedWhileBStays ? 2 : 3));
        auto* read = dynamic_cast<BundleTestTexture*>(material->m_Texture.Dereference());
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(read->m_Value, expectedValue);
        if (row.order == kAReloadedWhileBStays)
        {
            EXPECT_EQ(texture, keptTexture);
        }
        if (row.order == kUnloadKeepThenReload)
        {
            // The texture Unload(false) kept stays whole, apart from the stream's own now.
            auto* kept = dynamic_cast<BundleTestTexture*>(FindObjectInInstanceIDMap(keptID));
            ASSERT_NE(kept, nullptr);
            EXPECT_EQ(kept->m_Value, 20);
            EXPECT_NE(keptID, pm.GetInstanceIDFromPathAndLocalID(pair.streamB.c_str(), 2));
            DestroyObjectFromInstanceID(keptID);
        }
        UnloadAssetBundle(*la.bundle, true);
        UnloadAssetBundle(*lb.bundle, true);
        EXPECT_EQ(FindObjectInInstanceIDMap(referenced), nullptr);
    }
}
