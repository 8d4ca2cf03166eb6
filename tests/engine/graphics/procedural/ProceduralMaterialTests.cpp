// Procedural materials with their behaviours installed: loading behaviours, linking through the
// kit, generated texels against the kit's node definitions, inputs (clamping, animation,
// recomputation of altered outputs, image inputs), clones, frozen materials, and the cache
// files (written, read back without computing, corrupt ones deleted and recomputed).
#include <gtest/gtest.h>
#include <dirent.h>
#include <algorithm>
#include <sys/stat.h>
#include <unistd.h>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>
#include "engine/core/utility/Lz4Compression.h"
#include "engine/files/FileSystem.h"
#include "engine/files/bundles/AssetBundleCache.h"
#include "engine/graphics/shaders/Material.h"
#include "engine/player/PlayerLoop.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "platform/managed/Runtime.h"
#include "platform/pal/FileAttributes.h"
#include "platform/proctexkit/ProcTexPackage.h"
#include "tests/engine/graphics/procedural/ProceduralTestSupport.h"

namespace proceduralmaterial_tests
{
using procedural_tests::ProceduralTest;
using namespace proctexkit;

const uint32_t kChecker = 40;  // output: checker of cell 2
const uint32_t kTinted = 41;   // output: constant colour from the "tint" input
const uint32_t kMultiply = 42; // output: constant times the image input
const uint8_t kColourA[4] = {200, 30, 10, 255};
const uint8_t kColourB[4] = {20, 220, 90, 255};

// One graph "tiles" of 4 x 4 outputs; the image input is asked for in `imageFormat`.
std::vector<uint8_t> TilesPackage(bool withImage, uint8_t imageFormat = kSubstanceKitRGBA8)
{
    Package p;
    Graph g;
    g.name = "tiles";
    g.inputs.push_back(IntInput(1, "$outputsize", kSubstanceKitInputInt2, 2, 2));
    g.inputs.push_back(IntInput(2, "$randomseed", kSubstanceKitInputInt, 0));
    g.inputs.push_back(FloatInput(3, "tint", kSubstanceKitInputFloat4, 1.0f, 0.5f, 0.25f, 1.0f));
    if (withImage)
        g.inputs.push_back(ImageInput(4, "albedo"));
    Output checker;
    checker.identifier = kChecker;
    checker.nodes.push_back(CheckerNode(2, kColourA, kColourB));
    Output tinted;
    tinted.identifier = kTinted;
    tinted.nodes.push_back(ConstantNode(0, 0, 0, 0, 3));
    g.outputs = {checker, tinted};
    if (withImage)
    {
        Output multiply;
        multiply.identifier = kMultiply;
        multiply.nodes.push_back(ConstantNode(255, 128, 64, 255));
        multiply.nodes.push_back(MultiplyNode(4, imageFormat));
        g.outputs.push_back(multiply);
    }
    p.graphs.push_back(g);
    std::vector<uint8_t> out;
    WritePackage(p, out);
    return out;
}

// Generation passes and the outputs (texture ids) each produced.
struct PassLog
{
    int passes = 0;
    std::vector<std::set<int32_t>> outputs;
    std::vector<bool> fromCacheOnly;
};
PassLog* gPasses = nullptr;

bool CountingGenerate(ProceduralMaterialData& record)
{
    std::map<int32_t, SubstanceOutputImage>& jobs = GetSubstanceSystem()->GetJobOutputs();
    // Filled again only by a pass that asks the kit for outputs.
    GetSubstanceSystem()->GetOutputMap().clear();
    const bool result = record.Generate(jobs);
    if (gPasses != nullptr)
    {
        ++gPasses->passes;
        std::set<int32_t> ids;
        for (auto& e : jobs)
            ids.insert(e.first);
        gPasses->outputs.push_back(ids);
        // No output map entry: nothing was asked of the kit.
        gPasses->fromCacheOnly.push_back(GetSubstanceSystem()->GetOutputMap().empty());
    }
    return result;
}

// Records the exclude-from-backup marks (the temporary folder's file system may refuse them).
struct RecordingAttributes : pal::FileAttributes
{
    bool SetBackupMark(const char* path) override
    {
        std::lock_guard<std::mutex> guard(lock);
        marked.insert(path);
        return true;
    }
    bool RemoveBackupMark(const char*) override { return false; }
    bool HasBackupMark(const char* path) override
    {
        std::lock_guard<std::mutex> guard(lock);
        return marked.count(path) != 0;
    }
    std::mutex lock;
    std::set<std::string> marked;
};

// Every logged message, one a line (for failure output).
std::string LoggedText()
{
    std::string text;
    for (const graphics_tests::LoggedEntry& e : graphics_tests::GfxLogCapture::Entries())
        text += e.message + "\n";
    return text;
}

std::string MakeTempFolder()
{
    char pattern[] = "/tmp/quarn-proctex-XXXXXX";
    const char* made = mkdtemp(pattern);
    return made != nullptr ? std::string(made) : std::string();
}

std::vector<uint8_t> ReadFile(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}
void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}
bool Exists(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

class ProceduralMaterialTest : public ProceduralTest
{
protected:
    void SetUp() override
    {
        ProceduralTest::SetUp();
        DestroySubstanceSystem();
        CreateSubstanceSystem();
        system = GetSubstanceSystem();
        InstallProceduralMaterialBehaviours();
        GetProceduralMaterialHooks().generate = &CountingGenerate;
        gPasses = &passes;
        library = MakeTempFolder();
        SetCacheLibraryPath(library.c_str());
        ResetAssetBundleCacheForTests();
        pal::SetFileAttributes(&marks);
    }
    void TearDown() override
    {
        if (GetSubstanceSystem() != nullptr)
            GetSubstanceSystem()->WaitForAll();
        for (int32_t id : made)
            if (Object* o = FindObjectInInstanceIDMap(id))
                DeleteObject(o);
        made.clear();
        DestroySubstanceSystem();
        CreateSubstanceSystem();
        gPasses = nullptr;
        ResetAssetBundleCacheForTests();
        SetCacheLibraryPath("");
        DeleteFileOrDirectory(core::string(library.c_str()));
        pal::SetFileAttributes(nullptr);
        ProceduralTest::TearDown();
    }

    SubstanceArchive* Archive(bool withImage = false, uint8_t imageFormat = kSubstanceKitRGBA8)
    {
        SubstanceArchive* a = Make<SubstanceArchive>();
        const std::vector<uint8_t> bytes = TilesPackage(withImage, imageFormat);
        a->GetPackage()->m_PackageData.assign(bytes.data(), bytes.data() + bytes.size());
        return a;
    }
    ProceduralTexture* Output(uint32_t identifier, const char* name)
    {
        ProceduralTexture* t = Make<ProceduralTexture>();
        t->SetName(name);
        t->GetDesc().substanceTextureUID = uint64_t(identifier) << 32;
        t->GetDesc().type = int32_t(identifier);
        // Alpha from the output's own alpha channel (a grey alpha source would take red).
        t->GetDesc().alphaSourceIsGrayscale = false;
        t->PostLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
        return t;
    }
    SubstanceInput Input(const char* name, int32_t internalType, uint32_t identifier, std::set<uint32_t> altered)
    {
        SubstanceInput in;
        in.name = name;
        in.label = std::string(name).append(" label").c_str();
        in.internalType = internalType;
        in.internalIdentifier = identifier;
        in.type = internalType == kSubstanceKitInputImage ? 8 : 0;
        in.alteredTexturesUID = altered;
        return in;
    }
    // A material of the package's outputs (not yet post-loaded).
    ProceduralMaterial* MakeMaterial(SubstanceArchive* archive, int32_t behaviour, const std::vector<uint32_t>& outputs,
                                 const char* name = "Tiles")
    {
        ProceduralMaterial* m = Make<ProceduralMaterial>();
        m->SetName(name);
        m->m_SubstancePackage = PPtr<SubstanceArchive>(archive);
        m->GetData().m_PrototypeName = "tiles";
        m->GetData().m_LoadingBehavior = behaviour;
        m->GetData().m_Inputs.push_back(Input("$outputsize", kSubstanceKitInputInt2, 1, {}));
        m->GetData().m_Inputs.back().value.scalar[0] = m->GetData().m_Inputs.back().value.scalar[1] = 2;
        m->GetData().m_Inputs.push_back(Input("tint", kSubstanceKitInputFloat4, 3, {kTinted}));
        const float tint[4] = {1.0f, 0.5f, 0.25f, 1.0f};
        std::memcpy(m->GetData().m_Inputs.back().value.scalar, tint, sizeof(tint));
        for (uint32_t id : outputs)
        {
            ProceduralTexture* t = Output(id, id == kChecker ? "Checker" : id == kTinted ? "Tinted" : "Multiplied");
            t->m_SubstanceMaterial = PPtr<ProceduralMaterial>(m);
            m->m_Textures.push_back(PPtr<ProceduralTexture>(t));
        }
        Hash128 hash;
        hash.hashData.u64[0] = 0x0102030405060708ull;
        hash.hashData.u64[1] = 0x00FF00FF0A0B0C0Dull;
        m->GetData().m_Hash = hash;
        return m;
    }
    ProceduralTexture* TextureOf(ProceduralMaterial* m, size_t i)
    {
        return static_cast<ProceduralTexture*>(FindObjectInInstanceIDMap(m->m_Textures[i].GetInstanceID()));
    }
    const uint8_t* Texel(ProceduralTexture* t, uint32_t x, uint32_t y)
    {
        const RecordingGfxDevice::CpuTexture* cpu = device->FindTexture(t->GetTextureID());
        if (cpu == nullptr || cpu->width != 4)
            return nullptr;
        return cpu->data + (size_t(y) * 4 + x) * 4;
    }
    // The checker's closed form: cells of 2 pixels, colour B where the cell sum is odd.
    void ExpectChecker(ProceduralTexture* t)
    {
        for (uint32_t y = 0; y < 4; ++y)
            for (uint32_t x = 0; x < 4; ++x)
            {
                const uint8_t* texel = Texel(t, x, y);
                ASSERT_NE(texel, nullptr);
                const uint8_t* expected = ((x / 2 + y / 2) & 1u) != 0 ? kColourB : kColourA;
                EXPECT_EQ(std::memcmp(texel, expected, 4), 0) << x << "," << y;
            }
    }
    std::string CacheFolderPath(ProceduralMaterial* m) { return std::string(m->GetData().CacheFolder().c_str()); }

    SubstanceSystem* system = nullptr;
    PassLog passes;
    std::string library;
    RecordingAttributes marks;
};

TEST_F(ProceduralMaterialTest, LoadingBehavioursQueueLinkAndGenerateAsTheirTableSays)
{
    struct Case
    {
        int32_t behaviour;
        bool generated;
    };
    const Case cases[] = {{0, false}, {1, true}, {2, false}, {3, false}, {4, true}, {5, false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.behaviour);
        passes = PassLog();
        ProceduralMaterial* m = MakeMaterial(Archive(), c.behaviour, {kChecker, kTinted});
        m->PostLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
        EXPECT_EQ(m->GetData().materialID, m->GetInstanceID());
        system->WaitForAll();
        EXPECT_EQ(passes.passes, c.generated ? 1 : 0);
        EXPECT_EQ(m->GetData().linkedData != nullptr, c.generated);
        EXPECT_EQ(TextureOf(m, 0)->IsGenerated(), c.generated);
        if (c.generated)
        {
            ExpectChecker(TextureOf(m, 0));
            // The tint (1, 0.5, 0.25, 1) as bytes.
            const uint8_t tint[4] = {255, 128, 64, 255};
            ASSERT_NE(Texel(TextureOf(m, 1), 3, 3), nullptr);
            EXPECT_EQ(std::memcmp(Texel(TextureOf(m, 1), 3, 3), tint, 4), 0);
            EXPECT_EQ(m->GetData().m_Flags & kProceduralFlagRebuildAll, 0u);
        }
    }
}

TEST_F(ProceduralMaterialTest, BrokenMaterialsAreNeverQueued)
{
    // No textures; a missing archive (not an error in 'BakeAndDiscard'); a missing output texture.
    ProceduralMaterial* empty = MakeMaterial(Archive(), 1, {});
    empty->PostLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
    ProceduralMaterial* noArchive = MakeMaterial(nullptr, 1, {kChecker});
    noArchive->PostLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
    ProceduralMaterial* baked = MakeMaterial(nullptr, 3, {kChecker});
    baked->PostLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
    ProceduralMaterial* missing = MakeMaterial(Archive(), 1, {kChecker});
    missing->m_Textures.push_back(PPtr<ProceduralTexture>());
    missing->PostLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
    EXPECT_EQ(system->GetPendingCommands(), 0);
    EXPECT_NE(empty->GetData().m_Flags & kProceduralFlagBroken, 0u);
    EXPECT_NE(noArchive->GetData().m_Flags & kProceduralFlagBroken, 0u);
    EXPECT_EQ(baked->GetData().m_Flags & kProceduralFlagBroken, 0u);
    EXPECT_NE(missing->GetData().m_Flags & kProceduralFlagBroken, 0u);
    system->QueueSubstance(*empty, false);
    EXPECT_FALSE(system->QueueForLinking(*empty));
    EXPECT_EQ(system->GetPendingCommands(), 0);
    system->WaitForAll();
    EXPECT_EQ(passes.passes, 0);
}

TEST_F(ProceduralMaterialTest, RequestsBeforeTheWorkerRunsCostOneQueuedCopy)
{
    ProceduralMaterial* m = MakeMaterial(Archive(), 2, {kChecker, kTinted});
    m->PostLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
    EXPECT_FALSE(system->QueueForLinking(*m));
    EXPECT_TRUE(system->QueueForLinking(*m));
    system->QueueSubstance(*m, false);
    EXPECT_EQ(system->GetToWorkerQueue().size, 1u);
    system->WaitForAll();
    ASSERT_NE(m->GetData().linkedData, nullptr);
    ASSERT_EQ(passes.passes, 1);
    // Linked: two generation requests in one frame give one generation with the later state.
    const float first[4] = {0, 0, 0, 1}, later[4] = {0, 1, 0, 1};
    m->SetInput("tint", first);
    m->RebuildTextures();
    m->SetInput("tint label", later); // found by its label
    m->RebuildTextures();
    EXPECT_EQ(system->GetToWorkerQueue().size, 1u);
    system->WaitForAll();
    EXPECT_EQ(passes.passes, 2);
    const uint8_t green[4] = {0, 255, 0, 255};
    EXPECT_EQ(std::memcmp(Texel(TextureOf(m, 1), 0, 0), green, 4), 0);
}

TEST_F(ProceduralMaterialTest, ChangingAnInputRecomputesOnlyTheOutputsItAlters)
{
    ProceduralMaterial* m = MakeMaterial(Archive(), 1, {kChecker, kTinted});
    m->PostLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
    system->WaitForAll();
    ASSERT_EQ(passes.passes, 1);
    EXPECT_EQ(passes.outputs[0].size(), 2u);
    const int32_t tinted = m->m_Textures[1].GetInstanceID();
    const float value[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    m->SetInput("tint", value);
    EXPECT_NE(m->GetData().m_Inputs[1].flags & kSubstanceInputChanged, 0u);
    m->RebuildTextures();
    system->WaitForAll();
    ASSERT_EQ(passes.passes, 2);
    EXPECT_EQ(passes.outputs[1], std::set<int32_t>({tinted}));
    const uint8_t blue[4] = {0, 0, 255, 255};
    EXPECT_EQ(std::memcmp(Texel(TextureOf(m, 1), 2, 1), blue, 4), 0);
    ExpectChecker(TextureOf(m, 0));
    // The same value again marks nothing; a rebuild then computes nothing and changes nothing.
    m->SetInput("tint", value);
    EXPECT_EQ(m->GetData().m_Inputs[1].flags & kSubstanceInputChanged, 0u);
    m->RebuildTextures();
    system->WaitForAll();
    ASSERT_EQ(passes.passes, 3);
    EXPECT_TRUE(passes.outputs[2].empty());
}

TEST_F(ProceduralMaterialTest, ClampingRoundsIntegersLimitsRangesAndKeepsEnumerationsOnTheirItems)
{
    struct Case
    {
        const char* what;
        int32_t type, internalType;
        uint32_t flags;
        float minimum, maximum, given, expected;
    };
    const Case cases[] = {
        {"integer clamped above", 0, 4, kSubstanceInputClamp, 0, 10, 12.7f, 10},
        {"integer rounded down", 0, 4, kSubstanceInputClamp, 0, 10, 3.4f, 3},
        {"integer rounded up at one half", 0, 4, kSubstanceInputClamp, 0, 10, 3.5f, 4},
        {"integer without clamp keeps its range", 0, 4, 0, 0, 10, 12.7f, 13},
        {"float clamped below", 0, 0, kSubstanceInputClamp, 0.25f, 0.75f, 0.1f, 0.25f},
        {"float without clamp", 0, 0, 0, 0.25f, 0.75f, 0.1f, 0.1f},
        {"enumeration off its items", 7, 4, 0, 0, 0, 4.0f, 2.0f},
        {"enumeration on an item", 7, 4, 0, 0, 0, 5.9f, 5.9f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        SubstanceInput in;
        in.type = c.type;
        in.internalType = c.internalType;
        in.flags = c.flags;
        in.minimum = c.minimum;
        in.maximum = c.maximum;
        if (c.type == 7)
        {
            SubstanceEnumItem a, b;
            a.value = 2;
            b.value = 5;
            in.enumValues.push_back(a);
            in.enumValues.push_back(b);
        }
        SubstanceValue v;
        v.scalar[0] = c.given;
        SubstanceInput::ClampValue(in, v);
        EXPECT_FLOAT_EQ(v.scalar[0], c.expected);
    }
    // An integer vector rounds each of its components only.
    SubstanceInput in;
    in.internalType = 8;
    SubstanceValue v;
    v.scalar[0] = 1.6f;
    v.scalar[1] = -2.2f;
    v.scalar[2] = 7.7f;
    SubstanceInput::ClampValue(in, v);
    EXPECT_FLOAT_EQ(v.scalar[0], 2.0f);
    EXPECT_FLOAT_EQ(v.scalar[1], -1.0f); // trunc(-2.2 + 0.5)
    EXPECT_FLOAT_EQ(v.scalar[2], 7.7f);
}

// Script-set values beyond what an int32 holds (NaN, infinities, huge magnitudes) become whole
// numbers the kit takes, never an out-of-range conversion; enumerations match exactly or fall
// back to their first item.
TEST_F(ProceduralMaterialTest, OutsideValuesOfIntegerAndEnumerationInputsStayInRange)
{
    const float nan = std::nanf("");
    const struct
    {
        float given;
        int32_t converted;
    } conversions[] = {
        {nan, 0},
        {INFINITY, INT32_MAX},
        {-INFINITY, INT32_MIN},
        {1e20f, INT32_MAX},
        {-1e20f, INT32_MIN},
        {2147483648.0f, INT32_MAX},    // 2^31, the first float past the range
        {2147483520.0f, 2147483520},   // the last float below it
        {-2147483648.0f, INT32_MIN},
        {-2147483904.0f, INT32_MIN},   // the first float below -2^31
        {1e-30f, 0},
        {-0.75f, 0},
        {-7.9f, -7},
        {123.9f, 123},
    };
    for (const auto& c : conversions)
        EXPECT_EQ(SubstanceInputToInt(c.given), c.converted) << c.given;

    struct Case
    {
        const char* what;
        int32_t type, internalType;
        uint32_t flags;
        float minimum, maximum, given, expected;
    };
    const Case cases[] = {
        {"integer NaN", 0, 4, 0, 0, 0, nan, 0.0f},
        {"integer NaN, clamped to [3, 9]", 0, 4, kSubstanceInputClamp, 3, 9, nan, 3.0f},
        {"integer +inf", 0, 4, 0, 0, 0, INFINITY, 2147483648.0f},
        {"integer -inf", 0, 4, 0, 0, 0, -INFINITY, -2147483648.0f},
        {"integer huge", 0, 4, 0, 0, 0, 3e38f, 2147483648.0f},
        {"integer huge negative", 0, 4, 0, 0, 0, -3e38f, -2147483648.0f},
        {"integer +inf clamped", 0, 4, kSubstanceInputClamp, -5, 5, INFINITY, 5.0f},
        {"integer with an infinite maximum", 0, 4, kSubstanceInputClamp, 0, INFINITY, 1e30f, 2147483648.0f},
        {"integer tiny", 0, 4, 0, 0, 0, 1e-30f, 0.0f},
        {"float NaN, clamped", 0, 0, kSubstanceInputClamp, 0.25f, 0.75f, nan, 0.25f},
        {"float +inf, clamped", 0, 0, kSubstanceInputClamp, 0.25f, 0.75f, INFINITY, 0.75f},
        {"enumeration NaN", 7, 4, 0, 0, 0, nan, 2.0f},
        {"enumeration +inf", 7, 4, 0, 0, 0, INFINITY, 2.0f},
        {"enumeration huge (its int conversion would be out of range)", 7, 4, 0, 0, 0, 1e20f, 2.0f},
        {"enumeration -2^31, an item", 7, 4, 0, 0, 0, -2147483648.0f, -2147483648.0f},
        {"enumeration 2^31, past the item 2^31 - 1", 7, 4, 0, 0, 0, 2147483648.0f, 2.0f},
        {"enumeration -5.5 on the item -5", 7, 4, 0, 0, 0, -5.5f, -5.5f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        SubstanceInput in;
        in.type = c.type;
        in.internalType = c.internalType;
        in.flags = c.flags;
        in.minimum = c.minimum;
        in.maximum = c.maximum;
        if (c.type == 7)
            for (int32_t value : {2, -5, INT32_MIN, INT32_MAX})
            {
                SubstanceEnumItem item;
                item.value = value;
                in.enumValues.push_back(item);
            }
        SubstanceValue v;
        v.scalar[0] = c.given;
        SubstanceInput::ClampValue(in, v);
        EXPECT_EQ(v.scalar[0], c.expected);
    }
}

// A material's integer input read as it was stored (no clamping on the way) reaches the kit
// saturated: a noise seeded by NaN is the noise of seed 0, +1e20 that of the largest seed and
// -1e20 that of the smallest, as the generated texels show.
TEST_F(ProceduralMaterialTest, StoredIntegerInputsReachTheKitSaturated)
{
    const uint32_t kNoise = 43;
    Package p;
    Graph g;
    g.name = "tiles";
    g.inputs.push_back(IntInput(1, "$outputsize", kSubstanceKitInputInt2, 2, 2));
    g.inputs.push_back(IntInput(2, "$randomseed", kSubstanceKitInputInt, 0));
    g.inputs.push_back(FloatInput(3, "tint", kSubstanceKitInputFloat4, 1.0f, 0.5f, 0.25f, 1.0f)); // MakeMaterial's
    proctexkit::Output noise;
    noise.identifier = kNoise;
    noise.nodes.push_back(NoiseNode(2, 2, 2));
    g.outputs = {noise};
    p.graphs.push_back(g);
    std::vector<uint8_t> bytes;
    WritePackage(p, bytes);
    auto texels = [&](float seed) {
        SubstanceArchive* a = Make<SubstanceArchive>();
        a->GetPackage()->m_PackageData.assign(bytes.data(), bytes.data() + bytes.size());
        ProceduralMaterial* m = MakeMaterial(a, 1, {kNoise});
        m->GetData().m_Inputs.push_back(Input("$randomseed", kSubstanceKitInputInt, 2, {}));
        m->GetData().m_Inputs.back().value.scalar[0] = seed;
        m->PostLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
        system->WaitForAll();
        std::vector<uint8_t> out;
        for (uint32_t y = 0; y < 4; ++y)
            for (uint32_t x = 0; x < 4; ++x)
                if (const uint8_t* t = Texel(TextureOf(m, 0), x, y))
                    out.push_back(t[0]);
        EXPECT_EQ(out.size(), 16u) << seed << "\n" << LoggedText();
        return out;
    };
    const std::vector<uint8_t> zero = texels(0.0f), largest = texels(2147483520.0f), smallest = texels(-2147483648.0f);
    ASSERT_NE(zero, largest);
    ASSERT_NE(zero, smallest);
    ASSERT_NE(largest, smallest);
    EXPECT_EQ(texels(std::nanf("")), zero);
    EXPECT_EQ(texels(1e20f), texels(2147483648.0f));
    EXPECT_EQ(texels(-1e20f), smallest);
    EXPECT_EQ(texels(-INFINITY), smallest);
    EXPECT_NE(texels(1e20f), smallest);
}

TEST_F(ProceduralMaterialTest, TimeFollowsTheClockAtTheUpdateRate)
{
    ProceduralMaterial* m = MakeMaterial(Archive(), 2, {kChecker});
    m->GetData().m_Inputs.push_back(Input("$time", kSubstanceKitInputFloat, 3, {}));
    m->GetData().m_Flags |= kProceduralFlagAnimated;
    m->PostLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
    ASSERT_EQ(system->GetAnimated().size(), 1u);
    std::vector<int> setFrames;
    for (int frame = 1; frame <= 9; ++frame)
    {
        const float before = m->GetLastAnimationTime();
        m->UpdateAnimation(0.02f * float(frame));
        if (m->GetLastAnimationTime() != before)
            setFrames.push_back(frame);
    }
    EXPECT_EQ(setFrames, std::vector<int>({3, 6, 9}));
    EXPECT_FLOAT_EQ(m->GetData().m_Inputs[2].value.scalar[0], 0.18f);
    // The clock going back sets it at once.
    m->UpdateAnimation(0.01f);
    EXPECT_FLOAT_EQ(m->GetData().m_Inputs[2].value.scalar[0], 0.01f);
    m->m_AnimationUpdateRate = 0;
    m->UpdateAnimation(5.0f);
    EXPECT_FLOAT_EQ(m->GetData().m_Inputs[2].value.scalar[0], 0.01f);
    // A renderer's copy does not join the animated list.
    ProceduralMaterial* clone = ProceduralMaterial::Clone(*m);
    made.push_back(clone->GetInstanceID());
    EXPECT_EQ(system->GetAnimated().size(), 1u);
    DeleteObject(m);
    EXPECT_TRUE(system->GetAnimated().empty());
}

TEST_F(ProceduralMaterialTest, ARenderersCopySharesTexturesUntilItsFirstRebuild)
{
    ProceduralMaterial* source = MakeMaterial(Archive(), 1, {kChecker, kTinted});
    source->PostLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
    system->WaitForAll();
    ProceduralMaterial* renderer = Make<ProceduralMaterial>(); // any object stands for the renderer
    Material* copy = Material::GetInstantiatedMaterial(source, *renderer, 1);
    ASSERT_NE(copy, nullptr);
    made.push_back(copy->GetInstanceID());
    ASSERT_TRUE(copy->Is<ProceduralMaterial>());
    ProceduralMaterial* clone = static_cast<ProceduralMaterial*>(copy);
    EXPECT_STREQ(clone->GetName(), "Tiles (Instance)");
    EXPECT_NE(clone->GetData().m_Flags & kProceduralFlagSharedTextures, 0u);
    EXPECT_NE(clone->GetData().m_Flags & kProceduralFlagBlobInPackage, 0u);
    EXPECT_EQ(clone->m_Textures[0], source->m_Textures[0]);
    EXPECT_EQ(Material::GetInstantiatedMaterial(clone, *renderer, 1), clone);

    clone->RebuildTextures();
    EXPECT_EQ(clone->GetData().m_Flags & kProceduralFlagSharedTextures, 0u);
    ProceduralTexture* own = TextureOf(clone, 0);
    ASSERT_NE(own, nullptr);
    made.push_back(own->GetInstanceID());
    made.push_back(clone->m_Textures[1].GetInstanceID());
    EXPECT_NE(own, TextureOf(source, 0));
    EXPECT_STREQ(own->GetName(), "Checker (Clone)");
    EXPECT_EQ(own->GetDesc().uploadState, kProceduralUploadPlaceholder);
    EXPECT_FALSE(own->IsGenerated());
    system->WaitForAll();
    EXPECT_TRUE(own->IsGenerated());
    ExpectChecker(own);
    ExpectChecker(TextureOf(source, 0));
}

TEST_F(ProceduralMaterialTest, AFrozenMaterialRefusesGeneration)
{
    ProceduralMaterial* m = MakeMaterial(Archive(), 2, {kChecker}, "Ice");
    m->PostLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
    m->GetData().m_Flags |= kProceduralFlagFrozen;
    std::string message;
    try
    {
        system->QueueSubstance(*m, false);
    }
    catch (const managed::ManagedExceptionThrow& thrown)
    {
        message = ScriptingStringToCoreString(thrown.exception->m_Message.Get()).c_str();
        EXPECT_STREQ(thrown.exception->GetClass()->name, "InvalidOperationException");
    }
    EXPECT_EQ(message, "ProceduralMaterial Ice has been frozen with FreezeAndReleaseSourceData() and QueueSubstance() "
                       "cannot be used anymore.");
    EXPECT_EQ(system->GetPendingCommands(), 0);
}

TEST_F(ProceduralMaterialTest, ImageInputsFeedTheTextureOrTransparentBlackOnceItIsGone)
{
    for (bool destroyed : {false, true})
    {
        SCOPED_TRACE(destroyed);
        passes = PassLog();
        Texture2D* input = Make<Texture2D>();
        ASSERT_TRUE(input->InitTexture(4, 4, kTexFormatRGBA32, 0, 1, -1, 0));
        for (int i = 0; i < 16; ++i)
        {
            const uint8_t texel[4] = {255, 255, 0, 255};
            std::memcpy(input->GetImageData()->pixels + i * 4, texel, 4);
        }
        ProceduralMaterial* m = MakeMaterial(Archive(true), 2, {kMultiply});
        SubstanceInput albedo = Input("albedo", kSubstanceKitInputImage, 4, {kMultiply});
        albedo.value.texture = PPtr<Texture2D>(input);
        m->GetData().m_Inputs.push_back(albedo);
        if (destroyed)
            DeleteObject(input);
        m->PostLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
        ASSERT_EQ(m->GetData().textureInputs.size(), 1u);
        EXPECT_EQ(m->GetData().textureInputs[0].textureID, destroyed ? 0 : input->GetInstanceID());
        system->QueueSubstance(*m, false);
        system->WaitForAll();
        ASSERT_EQ(passes.passes, 1);
        const uint8_t* texel = Texel(TextureOf(m, 0), 1, 2);
        ASSERT_NE(texel, nullptr);
        // (255, 128, 64, 255) times the texel (1, 1, 0, 1), or times transparent black.
        const uint8_t lit[4] = {255, 128, 0, 255}, black[4] = {0, 0, 0, 0};
        EXPECT_EQ(std::memcmp(texel, destroyed ? black : lit, 4), 0)
            << int(texel[0]) << " " << int(texel[1]) << " " << int(texel[2]) << " " << int(texel[3]);
        // The material knows which handle its image fed.
        ASSERT_NE(m->GetData().linkedData, nullptr);
        EXPECT_EQ(system->GetHandleUsers().count(m->GetData().linkedData->handle), 1u);
        // The material's own record never holds the slot's images.
        EXPECT_EQ(m->GetData().textureInputs[0].pixels, nullptr);
    }
}

// Every request format the kit may ask an image in: the texture converted, or (without one)
// transparent black, in the 16-bit buffer as in the 8-bit image. The material fed by the texture
// goes first, so the buffer of the one without starts on memory that held the texture's pixels.
TEST_F(ProceduralMaterialTest, ImageInputsInEveryRequestFormatFeedTheTextureOrBlack)
{
    struct Case
    {
        uint8_t format;
        uint8_t lit[4];   // (255, 128, 64, 255) times yellow as the format carries it
        uint8_t black[4]; // times black; formats without alpha read it as opaque
    };
    const Case cases[] = {
        {kSubstanceKitRGBA8, {255, 128, 0, 255}, {0, 0, 0, 0}},
        {kSubstanceKitRGB8, {255, 128, 0, 255}, {0, 0, 0, 255}},
        {kSubstanceKitL8, {170, 85, 43, 255}, {0, 0, 0, 255}},
        {kSubstanceKitRGBA16, {255, 128, 0, 255}, {0, 0, 0, 0}},
        {kSubstanceKitRGB16, {255, 128, 0, 255}, {0, 0, 0, 255}},
        {kSubstanceKitL16, {170, 85, 43, 255}, {0, 0, 0, 255}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(int(c.format));
        for (bool withTexture : {true, false})
        {
            SCOPED_TRACE(withTexture);
            Texture2D* input = nullptr;
            if (withTexture)
            {
                input = Make<Texture2D>();
                ASSERT_TRUE(input->InitTexture(4, 4, kTexFormatRGBA32, 0, 1, -1, 0));
                for (int i = 0; i < 16; ++i)
                {
                    const uint8_t texel[4] = {255, 255, 0, 255};
                    std::memcpy(input->GetImageData()->pixels + i * 4, texel, 4);
                }
            }
            ProceduralMaterial* m = MakeMaterial(Archive(true, c.format), 1, {kMultiply});
            SubstanceInput albedo = Input("albedo", kSubstanceKitInputImage, 4, {kMultiply});
            albedo.value.texture = PPtr<Texture2D>(input);
            m->GetData().m_Inputs.push_back(albedo);
            m->PostLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
            system->WaitForAll();
            const uint8_t* texel = Texel(TextureOf(m, 0), 2, 1);
            ASSERT_NE(texel, nullptr);
            const uint8_t* want = withTexture ? c.lit : c.black;
            EXPECT_EQ(std::memcmp(texel, want, 4), 0)
                << int(texel[0]) << " " << int(texel[1]) << " " << int(texel[2]) << " " << int(texel[3]);
            EXPECT_FALSE(log.Contains("Error Code"));
            DeleteObject(m);
            if (input != nullptr)
                DeleteObject(input);
        }
    }
}

// Failures of a generation reach the log as "<message> Material(<name>) Error Code (<code>)".
TEST_F(ProceduralMaterialTest, GenerationErrorsNameTheMaterialAndTheKitsCode)
{
    // The material's tint says two floats where the package has four: the kit refuses the value
    // (code 0 from the engine's side), the other outputs are still generated.
    ProceduralMaterial* m = MakeMaterial(Archive(), 1, {kChecker, kTinted}, "Misfit");
    m->GetData().m_Inputs[1].internalType = kSubstanceKitInputFloat2;
    m->PostLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
    system->WaitForAll();
    EXPECT_TRUE(log.Contains("Failed to apply substance input Material(Misfit) Error Code (0)")) << LoggedText();
    ExpectChecker(TextureOf(m, 0));
}

// An input whose identifier the package does not have, or an output it does not have: the
// material is refused at linking with its message and never generated.
TEST_F(ProceduralMaterialTest, InputsAndOutputsOutsideThePackagesTablesBreakTheMaterial)
{
    ProceduralMaterial* unknownInput = MakeMaterial(Archive(), 1, {kChecker}, "Stranger");
    unknownInput->GetData().m_Inputs.push_back(Input("ghost", kSubstanceKitInputFloat, 77, {kChecker}));
    unknownInput->PostLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
    ProceduralMaterial* unknownOutput = MakeMaterial(Archive(), 1, {99}, "Nowhere");
    unknownOutput->PostLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
    system->WaitForAll();
    EXPECT_TRUE(log.Contains("Failed to pack substances (SubstanceInputDesc)")) << LoggedText();
    EXPECT_TRUE(log.Contains("Failed to pack substance (ShuffleOutputs")) << LoggedText();
    for (ProceduralMaterial* m : {unknownInput, unknownOutput})
    {
        SCOPED_TRACE(m->GetName());
        EXPECT_NE(m->GetData().m_Flags & kProceduralFlagBroken, 0u);
        EXPECT_EQ(m->GetData().linkedData, nullptr);
        EXPECT_FALSE(TextureOf(m, 0)->IsGenerated());
    }
    EXPECT_EQ(passes.passes, 0);
    // A name the material does not have changes nothing.
    ProceduralMaterial* good = MakeMaterial(Archive(), 2, {kChecker});
    good->PostLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
    const float value[4] = {1, 1, 1, 1};
    good->SetInput("no such input", value);
    for (const SubstanceInput& in : good->GetData().m_Inputs)
        EXPECT_EQ(in.flags & kSubstanceInputChanged, 0u) << in.name.c_str();
}

// The channels each usage mode asks the kit for: plain colour with its own or an inverted alpha,
// a normal map with green flipped, a packed normal map (the flipped green in RGB, red in alpha).
TEST_F(ProceduralMaterialTest, OutputsAreShuffledByTheirUsageMode)
{
    struct Case
    {
        const char* what;
        int32_t usage;
        bool invertAlpha;
        uint8_t expected[4]; // of colour A (200, 30, 10, 255)
    };
    const Case cases[] = {
        {"colour", 0, false, {200, 30, 10, 255}},
        {"colour with inverted alpha", 0, true, {200, 30, 10, 0}},
        {"normal map", 4, false, {200, 225, 10, 255}},
        {"packed normal map", 3, false, {225, 225, 225, 200}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        ProceduralMaterial* m = MakeMaterial(Archive(), 2, {kChecker});
        ProceduralTexture* t = TextureOf(m, 0);
        t->SetUsageMode(c.usage);
        t->GetDesc().alphaSourceIsInverted = c.invertAlpha;
        m->PostLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
        system->QueueSubstance(*m, false);
        system->WaitForAll();
        const uint8_t* texel = Texel(t, 0, 0);
        ASSERT_NE(texel, nullptr);
        EXPECT_EQ(std::memcmp(texel, c.expected, 4), 0)
            << int(texel[0]) << " " << int(texel[1]) << " " << int(texel[2]) << " " << int(texel[3]);
        DeleteObject(m);
    }
}

// An output whose alpha comes from another output named by its type: the other output's package
// identifier is filled in at load, and the kit takes the alpha from that output's red channel
// (grey alpha); an input that alters the source then alters this output too.
TEST_F(ProceduralMaterialTest, AnOutputTakesItsAlphaFromTheOutputOfItsAlphaSourceType)
{
    ProceduralMaterial* m = MakeMaterial(Archive(), 2, {kChecker, kTinted});
    ProceduralTexture* tinted = TextureOf(m, 1);
    tinted->GetDesc().alphaSource = int32_t(kChecker);
    tinted->GetDesc().alphaSourceIsGrayscale = true;
    m->GetData().m_Inputs.push_back(Input("$randomseed", kSubstanceKitInputInt, 2, {kChecker}));
    m->PostLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
    ASSERT_EQ(m->GetData().textures.size(), 2u);
    EXPECT_EQ(m->GetData().textures[1].alphaSourceUID >> 32, uint64_t(kChecker));
    system->QueueSubstance(*m, false);
    system->WaitForAll();
    ASSERT_NE(Texel(tinted, 0, 0), nullptr);
    const uint8_t overA[4] = {255, 128, 64, kColourA[0]}, overB[4] = {255, 128, 64, kColourB[0]};
    EXPECT_EQ(std::memcmp(Texel(tinted, 0, 0), overA, 4), 0) << int(Texel(tinted, 0, 0)[3]);
    EXPECT_EQ(std::memcmp(Texel(tinted, 2, 0), overB, 4), 0) << int(Texel(tinted, 2, 0)[3]);
    // Linked: the seed that alters the checker now lists the tinted output as well.
    EXPECT_EQ(m->GetData().m_Inputs.back().alteredTexturesUID.count(kTinted), 1u);
}

// A value set on the main thread while the worker generates from its copy survives the copy's
// return; the worker is held inside its pass by the test, not by time.
struct HeldPass
{
    std::mutex lock;
    std::condition_variable changed;
    bool entered = false;
    bool released = false;
};
HeldPass* gHeld = nullptr;

bool HeldGenerate(ProceduralMaterialData& record)
{
    if (gHeld != nullptr)
    {
        std::unique_lock<std::mutex> guard(gHeld->lock);
        gHeld->entered = true;
        gHeld->changed.notify_all();
        gHeld->changed.wait(guard, [] { return gHeld->released; });
    }
    return CountingGenerate(record);
}

TEST_F(ProceduralMaterialTest, ValuesSetWhileTheWorkerRunsAreKeptWhenItsRecordReturns)
{
    HeldPass held;
    gHeld = &held;
    GetProceduralMaterialHooks().generate = &HeldGenerate;
    ProceduralMaterial* m = MakeMaterial(Archive(), 1, {kChecker, kTinted});
    m->PostLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
    // Link requests and hand-overs go through the main thread's update until the pass starts.
    for (;;)
    {
        {
            std::lock_guard<std::mutex> guard(held.lock);
            if (held.entered)
                break;
        }
        system->Update(false);
        std::this_thread::yield();
    }
    const float later[4] = {0.0f, 1.0f, 0.0f, 1.0f};
    m->SetInput("tint", later);
    {
        std::lock_guard<std::mutex> guard(held.lock);
        held.released = true;
    }
    held.changed.notify_all();
    system->WaitForAll();
    gHeld = nullptr;
    GetProceduralMaterialHooks().generate = &CountingGenerate;
    ASSERT_GE(passes.passes, 1);
    // The returned record took the worker's outputs, the input kept the main thread's value.
    EXPECT_FLOAT_EQ(m->GetData().m_Inputs[1].value.scalar[0], 0.0f);
    EXPECT_FLOAT_EQ(m->GetData().m_Inputs[1].value.scalar[1], 1.0f);
    ExpectChecker(TextureOf(m, 0));
    // Generated before the change: the tint the worker had.
    const uint8_t tint[4] = {255, 128, 64, 255};
    ASSERT_NE(Texel(TextureOf(m, 1), 0, 0), nullptr);
    EXPECT_EQ(std::memcmp(Texel(TextureOf(m, 1), 0, 0), tint, 4), 0);
}

// Without a texture, what the kit reads is cleared on every request, also when the slot keeps
// its memory from an earlier request of the same size and format (the 16-bit buffer included).
TEST(SubstanceTextureInputTest, ARequestWithoutATextureIsClearedInEveryFormat)
{
    const struct
    {
        uint8_t format;
        size_t bytesPerPixel;
    } cases[] = {{kSubstanceKitRGBA8, 4}, {kSubstanceKitRGB8, 3}, {kSubstanceKitL8, 1},
                 {kSubstanceKitRGBA16, 8}, {kSubstanceKitRGB16, 6}, {kSubstanceKitL16, 2}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(int(c.format));
        ProceduralMaterialData record;
        SubstanceInput image;
        image.name = "albedo";
        image.internalType = kSubstanceKitInputImage;
        image.internalIndex = 0;
        record.m_Inputs.push_back(image);
        record.textureInputs.resize(1);
        SubstanceKitImageRequest request;
        std::memset(&request, 0, sizeof(request));
        request.width = 4;
        request.height = 4;
        request.pixelFormat = c.format;
        request.mipmaps = 1;
        ApplyTextureInput(record, 0, &request);
        ASSERT_NE(request.image.buffer, nullptr);
        const size_t bytes = 16 * c.bytesPerPixel;
        // What an earlier texture left there.
        std::memset(request.image.buffer, 0xAB, bytes);
        SubstanceKitImageRequest again = request;
        std::memset(&again.image, 0, sizeof(again.image));
        ApplyTextureInput(record, 0, &again);
        ASSERT_EQ(again.image.buffer, request.image.buffer);
        const uint8_t* read = static_cast<const uint8_t*>(again.image.buffer);
        EXPECT_EQ(std::count(read, read + bytes, uint8_t(0)), std::ptrdiff_t(bytes));
    }
}

TEST(SubstanceTextureInputTest, ConversionsFollowTheRequestFormats)
{
    SubstanceTextureInput slot;
    slot.pixels = QUARN_NEW(Image, kMemSubstance)(2, 1, kTexFormatRGB24);
    const uint8_t rgb[6] = {255, 255, 255, 10, 20, 31};
    std::memcpy(slot.pixels->GetImageData(), rgb, 6);
    slot.buffer = static_cast<uint8_t*>(QUARN_MALLOC(kMemSubstance, 12));
    slot.ConvertImage(true, true, 2);
    const uint16_t* grey16 = reinterpret_cast<const uint16_t*>(slot.buffer);
    EXPECT_EQ(grey16[0], 65280);
    EXPECT_EQ(grey16[1], (10 + 20 + 31) * 256 / 3);
    slot.ConvertImage(false, true, 6);
    EXPECT_EQ(grey16[0], 65535);
    EXPECT_EQ(grey16[3], 10 * 257);
    EXPECT_EQ(grey16[5], 31 * 257);
    slot.ConvertImage(true, false, 1);
    ASSERT_EQ(slot.pixels->GetFormat(), kTexFormatAlpha8);
    EXPECT_EQ(slot.pixels->GetImageData()[0], 255);
    EXPECT_EQ(slot.pixels->GetImageData()[1], (10 + 20 + 31) / 3);
    EXPECT_EQ(slot.image.buffer, slot.pixels->GetImageData());
    // A copy starts without the slot's memory.
    SubstanceTextureInput copy(slot);
    EXPECT_EQ(copy.pixels, nullptr);
    EXPECT_EQ(copy.buffer, nullptr);
    EXPECT_EQ(copy.image.buffer, nullptr);
}

// --- linking -------------------------------------------------------------------------------

TEST_F(ProceduralMaterialTest, OneLinkServesEveryWaitingMaterialAndBadPackagesBreakOnlyTheirOwn)
{
    SubstanceArchive* archive = Archive();
    ProceduralMaterial* a = MakeMaterial(archive, 2, {kChecker});
    ProceduralMaterial* b = MakeMaterial(archive, 2, {kTinted});
    SubstanceArchive* bad = Make<SubstanceArchive>();
    const uint8_t junk[8] = {'Q', 'P', 'T', 'K', 9, 9, 9, 9};
    bad->GetPackage()->m_PackageData.assign(junk, junk + 8);
    ProceduralMaterial* c = MakeMaterial(bad, 2, {kChecker}, "Junk");
    // The first input's identifier is unknown: it is learnt from a separate link.
    b->GetData().m_Inputs[0].internalIdentifier = 0;
    b->GetData().m_Inputs[0].internalIndex = 0;
    b->GetData().m_Inputs[1].internalIdentifier = 0;
    b->GetData().m_Inputs[1].internalIndex = 2;
    for (ProceduralMaterial* m : {a, b, c})
    {
        m->PostLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
        system->QueueSubstance(*m, false);
    }
    system->WaitForAll();
    ASSERT_NE(a->GetData().linkedData, nullptr);
    EXPECT_EQ(a->GetData().linkedData, b->GetData().linkedData);
    // The two materials' references and the memory-budget holder's (the last generation's).
    EXPECT_EQ(system->GetBudgetHolder(), a->GetData().linkedData);
    EXPECT_EQ(a->GetData().linkedData->referenceCount.load(), 3);
    EXPECT_EQ(b->GetData().m_Inputs[0].internalIdentifier, 1u);
    EXPECT_EQ(b->GetData().m_Inputs[1].internalIdentifier, 3u);
    EXPECT_EQ(c->GetData().linkedData, nullptr);
    EXPECT_NE(c->GetData().m_Flags & kProceduralFlagBroken, 0u);
    EXPECT_TRUE(log.Contains("Failed to pack substance (substanceLinkerHandlePushAssemblyMemory)"));
    ExpectChecker(TextureOf(a, 0));
    // Each input found its index in the shared handle.
    for (const SubstanceInput& in : b->GetData().m_Inputs)
        EXPECT_NE(in.internalIndex, 0xFFFFFFFFu) << in.name.c_str();
    EXPECT_EQ(passes.passes, 2);
}

// Two packages with the same identifiers in one link: the linker renumbers the second one's and
// the callback carries the new numbers into its material, whose outputs and inputs still work.
TEST_F(ProceduralMaterialTest, CollidingIdentifiersOfTwoPackagesAreRenumberedForTheirMaterial)
{
    ProceduralMaterial* a = MakeMaterial(Archive(), 2, {kChecker, kTinted}, "First");
    ProceduralMaterial* b = MakeMaterial(Archive(), 2, {kChecker, kTinted}, "Second");
    const float green[4] = {0.0f, 1.0f, 0.0f, 1.0f};
    std::memcpy(b->GetData().m_Inputs[1].value.scalar, green, sizeof(green));
    for (ProceduralMaterial* m : {a, b})
    {
        m->PostLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
        system->QueueSubstance(*m, false);
    }
    system->WaitForAll();
    ASSERT_NE(a->GetData().linkedData, nullptr);
    ASSERT_EQ(a->GetData().linkedData, b->GetData().linkedData);
    EXPECT_NE(b->GetData().m_Inputs[1].linkedIdentifier, a->GetData().m_Inputs[1].linkedIdentifier);
    ExpectChecker(TextureOf(a, 0));
    ExpectChecker(TextureOf(b, 0));
    const uint8_t tint[4] = {255, 128, 64, 255}, greenBytes[4] = {0, 255, 0, 255};
    ASSERT_NE(Texel(TextureOf(a, 1), 1, 1), nullptr);
    ASSERT_NE(Texel(TextureOf(b, 1), 1, 1), nullptr);
    EXPECT_EQ(std::memcmp(Texel(TextureOf(a, 1), 1, 1), tint, 4), 0);
    EXPECT_EQ(std::memcmp(Texel(TextureOf(b, 1), 1, 1), greenBytes, 4), 0);
    EXPECT_FALSE(log.Contains("Failed")) << LoggedText();
}

TEST_F(ProceduralMaterialTest, FixedLinkInputsAndBlobsKeptInThePackage)
{
    SubstanceArchive* archive = Archive();
    ProceduralMaterial* m = MakeMaterial(archive, 2, {kChecker});
    m->GetData().m_Inputs.push_back(Input("$randomseed", kSubstanceKitInputInt, 2, {}));
    m->GetData().m_Inputs.back().value.scalar[0] = 7.9f;
    m->GetData().m_Flags |= kProceduralFlagFusedLinkInputs | kProceduralFlagBlobInPackage;
    m->PostLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
    system->QueueSubstance(*m, false);
    system->WaitForAll();
    ASSERT_NE(m->GetData().linkedData, nullptr);
    EXPECT_TRUE(m->GetData().linkedData->blobBelongsToPackage);
    ASSERT_EQ(archive->GetPackage()->linkedBlobs.size(), 1u);
    EXPECT_GT(archive->GetPackage()->linkedBlobSizes["tiles"], 0u);
    // Fixed at link time: the seed has no index in the runtime handle.
    EXPECT_EQ(m->GetData().m_Inputs.back().internalIndex, 0xFFFFFFFFu);
    const void* blob = archive->GetPackage()->linkedBlobs["tiles"];
    EXPECT_EQ(m->GetData().linkedData->blob, blob);
    // Released and relinked: the package's blob is taken without a link.
    m->ReleaseLinkedData();
    EXPECT_EQ(m->GetData().linkedData, nullptr);
    m->GetData().package = archive->GetPackage();
    archive->GetPackage()->AddReference();
    system->QueueSubstance(*m, false);
    system->WaitForAll();
    ASSERT_NE(m->GetData().linkedData, nullptr);
    EXPECT_EQ(m->GetData().linkedData->blob, blob);
    EXPECT_EQ(archive->GetPackage()->linkedBlobs.size(), 1u);

    // Setting the fixed seed relinks without fixing it.
    m = MakeMaterial(Archive(), 2, {kChecker});
    m->GetData().m_Inputs.push_back(Input("$randomseed", kSubstanceKitInputInt, 2, {}));
    m->GetData().m_Flags |= kProceduralFlagFusedLinkInputs;
    m->PostLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
    system->QueueSubstance(*m, false);
    system->WaitForAll();
    ASSERT_NE(m->GetData().linkedData, nullptr);
    EXPECT_EQ(m->GetData().m_Inputs.back().internalIndex, 0xFFFFFFFFu);
    const float seed[4] = {3, 0, 0, 0};
    m->SetInput("$randomseed", seed);
    EXPECT_EQ(m->GetData().m_Flags & kProceduralFlagFusedLinkInputs, 0u);
    EXPECT_EQ(m->GetData().linkedData, nullptr);
    EXPECT_NE(m->GetData().package, nullptr);
    m->RebuildTextures();
    system->WaitForAll();
    ASSERT_NE(m->GetData().linkedData, nullptr);
    EXPECT_NE(m->GetData().m_Inputs.back().internalIndex, 0xFFFFFFFFu);
}

TEST(SubstancePackageTest, StoringABlobTwiceUnderOneNameIsRefused)
{
    SubstancePackage* p = SubstancePackage::Create();
    const uint8_t bytes[5] = {1, 2, 3, 4, 5};
    EXPECT_TRUE(p->StoreLinkedBlob("a", bytes, 5));
    EXPECT_FALSE(p->StoreLinkedBlob("a", bytes, 5));
    EXPECT_EQ(std::memcmp(p->linkedBlobs["a"], bytes, 5), 0);
    EXPECT_EQ(p->linkedBlobSizes["a"], 5u);
    p->Release();
}

// --- cache files ---------------------------------------------------------------------------

TEST_F(ProceduralMaterialTest, CachedMaterialsWriteTheirFilesAndReadThemBackWithoutComputing)
{
    SubstanceArchive* archive = Archive();
    ProceduralMaterial* first = MakeMaterial(archive, 4, {kChecker, kTinted});
    const std::string folder = CacheFolderPath(first);
    // The hash bytes as decimal digits run together (little-endian words).
    EXPECT_EQ(folder.substr(folder.rfind('/') + 1), "876543211312111025502550");
    first->PostLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
    system->WaitForAll();
    ASSERT_EQ(passes.passes, 1);
    EXPECT_FALSE(passes.fromCacheOnly[0]);
    EXPECT_NE(first->GetData().m_Flags & kProceduralFlagCacheWritten, 0u);
    const std::string checkerFile = folder + "/40.cache";
    const std::string tintedFile = folder + "/41.cache";
    ASSERT_TRUE(Exists(checkerFile));
    ASSERT_TRUE(Exists(tintedFile));
    int64_t lastUse = 0;
    dynamic_array<core::string> listed;
    ASSERT_TRUE(ReadItemInfo(folder.c_str(), &lastUse, &listed));
    EXPECT_EQ(listed.size(), 2u);
    std::vector<uint8_t> bytes = ReadFile(checkerFile);
    ASSERT_GE(bytes.size(), 20u);
    uint32_t magic, compressed, uncompressed;
    std::memcpy(&magic, bytes.data(), 4);
    std::memcpy(&compressed, bytes.data() + 12, 4);
    std::memcpy(&uncompressed, bytes.data() + 16, 4);
    EXPECT_EQ(magic, 0xF0000D01u);
    EXPECT_EQ(bytes.size(), compressed + 20u);
    // Asked for the full chain, the kit names its 3 levels: U covers 4 x 4 RGBA (16 + 4 + 1 texels).
    EXPECT_EQ(bytes[10], 3);
    EXPECT_EQ(uncompressed, 21u * 4u);
    EXPECT_EQ(marks.marked.count(checkerFile), 1u);
    EXPECT_EQ(marks.marked.count(tintedFile), 1u);

    // Loaded again: both images come from the files, the kit computes nothing.
    DeleteObject(first);
    passes = PassLog();
    ProceduralMaterial* second = MakeMaterial(archive, 4, {kChecker, kTinted});
    second->PostLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
    system->WaitForAll();
    ASSERT_EQ(passes.passes, 1);
    EXPECT_TRUE(passes.fromCacheOnly[0]);
    EXPECT_EQ(passes.outputs[0].size(), 2u);
    ExpectChecker(TextureOf(second, 0));
    int64_t refreshed = 0;
    ASSERT_TRUE(ReadItemInfo(folder.c_str(), &refreshed, nullptr));
    EXPECT_GE(refreshed, lastUse);

    // An input set at run time stops reading and writing, without deleting a file.
    const float value[4] = {0, 0, 0, 1};
    second->SetInput("tint", value);
    EXPECT_NE(second->GetData().m_Flags & kProceduralFlagTransient, 0u);
    second->RebuildTextures();
    system->WaitForAll();
    EXPECT_FALSE(passes.fromCacheOnly.back());
    EXPECT_TRUE(Exists(tintedFile));
    EXPECT_EQ(ReadFile(checkerFile), bytes);
}

TEST_F(ProceduralMaterialTest, CorruptCacheFilesAreDeletedAndTheirOutputsRecomputed)
{
    SubstanceArchive* archive = Archive();
    ProceduralMaterial* writer = MakeMaterial(archive, 4, {kChecker});
    const std::string folder = CacheFolderPath(writer);
    writer->PostLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
    system->WaitForAll();
    DeleteObject(writer);
    const std::string file = folder + "/40.cache";
    const std::vector<uint8_t> good = ReadFile(file);
    ASSERT_GT(good.size(), 20u);
    struct Case
    {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    std::vector<Case> cases;
    cases.push_back({"truncated", std::vector<uint8_t>(good.begin(), good.end() - 1)});
    std::vector<uint8_t> padded = good;
    padded.push_back(0);
    cases.push_back({"padded", padded});
    std::vector<uint8_t> magic = good;
    magic[0] ^= 0xFF;
    cases.push_back({"wrong magic", magic});
    std::vector<uint8_t> shortU = good;
    shortU[16] = uint8_t(shortU[16] - 4);
    cases.push_back({"U short of the mip chain", shortU});
    std::vector<uint8_t> bigger = good;
    bigger[4] = 8; // an 8-pixel-wide header over the 4-pixel chain
    cases.push_back({"width against U", bigger});
    std::vector<uint8_t> zeroC = good;
    std::memset(zeroC.data() + 12, 0, 4);
    zeroC.resize(20);
    cases.push_back({"C of 0", zeroC});
    std::vector<uint8_t> lz4 = good;
    for (size_t i = 20; i < lz4.size(); ++i)
        lz4[i] = 0xFF;
    cases.push_back({"altered block", lz4});
    cases.push_back({"header only", std::vector<uint8_t>(good.begin(), good.begin() + 12)});
    // The fuzz target's seeds: QUARN_PROCTEXCACHE_SEEDS=fuzz/proctexcache/corpus writes them.
    if (const char* seeds = std::getenv("QUARN_PROCTEXCACHE_SEEDS"))
    {
        WriteFile(std::string(seeds) + "/valid.cache", good);
        for (size_t i = 0; i < cases.size(); ++i)
            WriteFile(std::string(seeds) + "/corrupt-" + std::to_string(i) + ".cache", cases[i].bytes);
    }
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        WriteFile(file, c.bytes);
        passes = PassLog();
        ProceduralMaterial* m = MakeMaterial(archive, 4, {kChecker});
        m->PostLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
        system->WaitForAll();
        ASSERT_EQ(passes.passes, 1);
        EXPECT_FALSE(passes.fromCacheOnly[0]);
        ExpectChecker(TextureOf(m, 0));
        // Recomputed and written again.
        EXPECT_EQ(ReadFile(file), good);
        DeleteObject(m);
    }
    // A missing "__info": everything computed, then the files and the index written.
    DeleteFileOrDirectory(core::string(folder.c_str()));
    passes = PassLog();
    ProceduralMaterial* m = MakeMaterial(archive, 4, {kChecker});
    m->PostLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
    system->WaitForAll();
    EXPECT_FALSE(passes.fromCacheOnly[0]);
    EXPECT_TRUE(Exists(folder + "/__info"));
    EXPECT_EQ(ReadFile(file), good);
}

// The files count in the cache's space; without room the material is generated and nothing is
// written, without a message.
TEST_F(ProceduralMaterialTest, CacheFilesCountInTheCachesSpaceAndAFullCacheSkipsWriting)
{
    CacheFolder* cache = GetAssetBundleCache().GetCurrentCache();
    ASSERT_NE(cache, nullptr);
    cache->WaitForIndex();
    const int64_t before = cache->GetUsedBytes();
    ProceduralMaterial* first = MakeMaterial(Archive(), 4, {kChecker, kTinted});
    const std::string folder = CacheFolderPath(first);
    first->PostLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
    system->WaitForAll();
    const int64_t written = int64_t(ReadFile(folder + "/40.cache").size() + ReadFile(folder + "/41.cache").size());
    ASSERT_GT(written, 40);
    EXPECT_EQ(cache->GetUsedBytes() - before, written);

    const int64_t maximum = cache->GetMaximumBytes();
    cache->SetMaximumBytes(0);
    log.Clear();
    ProceduralMaterial* second = MakeMaterial(Archive(), 4, {kChecker});
    second->GetData().m_Hash.hashData.u64[0] ^= 1;
    const std::string secondFolder = CacheFolderPath(second);
    second->PostLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
    system->WaitForAll();
    cache->SetMaximumBytes(maximum);
    ExpectChecker(TextureOf(second, 0));
    EXPECT_FALSE(Exists(secondFolder + "/40.cache"));
    EXPECT_TRUE(log.Entries().empty()) << LoggedText();
    // The first material's files are left alone.
    EXPECT_TRUE(Exists(folder + "/40.cache"));
}

TEST_F(ProceduralMaterialTest, AZeroHashNamesTheFolderBySixteenZeros)
{
    ProceduralMaterial* m = MakeMaterial(Archive(), 4, {kChecker});
    m->GetData().m_Hash = Hash128();
    const std::string folder = CacheFolderPath(m);
    EXPECT_EQ(folder.substr(folder.rfind('/') + 1), "0000000000000000");
}
} // namespace proceduralmaterial_tests
