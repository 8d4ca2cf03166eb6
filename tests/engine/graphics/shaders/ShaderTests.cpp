// The shader asset record: choosing the compiler platform of the running device, unpacking its
// LZ4 program data (and refusing tables and blocks that do not fit), the entry accessor, the
// writer's empty arrays and baked flag, reference remapping; the shader name map and the CG
// program class.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/core/utility/Compression.h"
#include "engine/graphics/device/GfxDeviceSetup.h"
#include "engine/graphics/device/testing/GfxDeviceNull.h"
#include "engine/graphics/shaders/CGProgram.h"
#include "engine/graphics/shaders/ScriptMapper.h"
#include "engine/graphics/shaders/Shader.h"
#include "engine/graphics/shaders/ShaderRuntimeGlobals.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/serialize/NamedObjectTransfer.h"
#include "tests/engine/graphics/GraphicsTestSupport.h"
#include "tests/engine/graphics/shaders/ShaderFormTestSupport.h"

namespace shader_tests
{
using namespace shaderform_tests;
using graphics_tests::GfxLogCapture;

// The record as a file stores it, with the platform tables the engine's writer leaves empty.
struct StoredShader
{
    core::string m_Name;
    SerializedShader m_ParsedForm;
    dynamic_array<uint32_t> platforms, offsets, compressedLengths, decompressedLengths;
    dynamic_array<uint8_t> compressedBlob;
    dynamic_array<PPtr<Shader>> m_Dependencies;
    bool m_ShaderIsBaked = false;
    static const char* GetTypeString() { return "Shader"; }
    template <class T>
    void Transfer(T& transfer)
    {
        transfer.Transfer(m_Name, "m_Name");
        transfer.Transfer(m_ParsedForm, "m_ParsedForm");
        transfer.Transfer(platforms, "platforms");
        transfer.Align();
        transfer.Transfer(offsets, "offsets");
        transfer.Align();
        transfer.Transfer(compressedLengths, "compressedLengths");
        transfer.Align();
        transfer.Transfer(decompressedLengths, "decompressedLengths");
        transfer.Align();
        transfer.Transfer(compressedBlob, "compressedBlob");
        transfer.Align();
        transfer.Transfer(m_Dependencies, "m_Dependencies");
        transfer.Align();
        transfer.Transfer(m_ShaderIsBaked, "m_ShaderIsBaked");
        transfer.Align();
    }

    // Program data: a table of `entries` followed by their bytes, LZ4-compressed and appended.
    static std::vector<uint8_t> ProgramData(const std::vector<std::string>& entries)
    {
        std::vector<uint8_t> data(4 + 8 * entries.size());
        auto put = [&data](size_t at, uint32_t v) {
            for (int i = 0; i < 4; ++i)
                data[at + size_t(i)] = uint8_t(v >> (8 * i));
        };
        put(0, uint32_t(entries.size()));
        for (size_t i = 0; i < entries.size(); ++i)
        {
            put(4 + 8 * i, uint32_t(data.size()));
            put(8 + 8 * i, uint32_t(entries[i].size()));
            data.insert(data.end(), entries[i].begin(), entries[i].end());
        }
        return data;
    }
    void AddPlatform(uint32_t platform, const std::vector<uint8_t>& data)
    {
        ICompressor* compressor = CreateCompressor(kCompressionLZ4, kMemTempAlloc);
        std::vector<uint8_t> block(compressor->GetMaxCompressedSize(data.size()));
        size_t size = block.size();
        EXPECT_TRUE(compressor->Compress(data.data(), data.size(), block.data(), &size));
        DestroyCompressor(compressor, kMemTempAlloc);
        platforms.push_back(platform);
        offsets.push_back(uint32_t(compressedBlob.size()));
        compressedLengths.push_back(uint32_t(size));
        decompressedLengths.push_back(uint32_t(data.size()));
        compressedBlob.insert(compressedBlob.end(), block.data(), block.data() + size);
    }
};

// Runs one of the object's transfers over a buffer (the object is the record's root).
template <typename R>
bool ReadShader(dynamic_array<uint8_t>& buffer, Shader& shader)
{
    MemoryCacheReader cacher(buffer);
    R transfer;
    transfer.GetCachedReader().InitRead(cacher, 0, buffer.size());
    shader.Transfer(transfer);
    const bool ok = !transfer.GetCachedReader().IsOutOfBounds();
    transfer.GetCachedReader().End();
    return ok;
}

bool ReadShaderWithTypeTree(dynamic_array<uint8_t>& buffer, Shader& shader, StoredShader& layout)
{
    TypeTree tree;
    BuildTree(tree, layout);
    MemoryCacheReader cacher(buffer);
    TypeTreeReadTransfer transfer;
    transfer.InitRead(tree.Root(), 0, buffer.size(), 0);
    transfer.GetCachedReader().InitRead(cacher, 0, buffer.size());
    // The object's fields are children of the stored root.
    transfer.BeginTransfer("Base", "Shader", nullptr, 0);
    shader.Transfer(transfer);
    transfer.EndTransfer();
    const bool ok = !transfer.GetCachedReader().IsOutOfBounds();
    transfer.GetCachedReader().End();
    return ok;
}

dynamic_array<uint8_t> WriteObject(Object& object)
{
    dynamic_array<uint8_t> buffer;
    MemoryCacheWriter cacher(buffer);
    BinaryWriteTransfer transfer(0);
    transfer.GetCachedWriter().InitWrite(cacher);
    object.Transfer(transfer);
    transfer.GetCachedWriter().CompleteWriting();
    return buffer;
}

std::string Data(const Shader& shader)
{
    const dynamic_array<uint8_t>& d = shader.GetProgramData();
    return std::string(d.begin(), d.end());
}

std::string AsText(const std::vector<uint8_t>& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

class ShaderRecordTest : public graphics_tests::GfxTest
{
protected:
    void SetUp() override
    {
        GfxTest::SetUp();
        m_Form.SetUp();
        InstallNamedObjectTransfers();
        log.Clear();
    }
    void TearDown() override
    {
        SetRealGfxDevice(nullptr);
        if (m_Device)
            QUARN_DELETE(m_Device, kMemGfxDevice);
        m_Form.TearDown();
        GfxTest::TearDown();
    }
    void UseRenderer(int32_t renderer)
    {
        if (!m_Device)
            m_Device = QUARN_NEW(GfxDeviceNull, kMemGfxDevice)();
        m_Device->SetRenderer(renderer);
        SetRealGfxDevice(m_Device);
    }
    // A shader with three platforms whose program data tells them apart.
    static StoredShader ThreePlatforms()
    {
        StoredShader s;
        s.m_Name = "Sample/Shader";
        s.AddPlatform(5, StoredShader::ProgramData({"es2"}));
        s.AddPlatform(9, StoredShader::ProgramData({"es3", "second"}));
        s.AddPlatform(15, StoredShader::ProgramData({"es31"}));
        return s;
    }
    std::string ReadData(StoredShader& stored)
    {
        dynamic_array<uint8_t> bytes = WriteValue<BinaryWriteTransfer>(stored);
        Shader shader(kMemBaseObject);
        EXPECT_TRUE(ReadShader<BinaryReadTransfer>(bytes, shader));
        return Data(shader);
    }

    struct FormFixture : ShaderFormTest
    {
        void SetUp() override { ShaderFormTest::SetUp(); }
        void TearDown() override { ShaderFormTest::TearDown(); }
        void TestBody() override {}
    } m_Form;
    GfxDeviceNull* m_Device = nullptr;
    GfxLogCapture log;
};

class ShaderRecordReaders : public ShaderRecordTest, public ::testing::WithParamInterface<Reader>
{
};
} // namespace shader_tests

namespace shader_tests
{

TEST_P(ShaderRecordReaders, EveryReaderUnpacksTheFirstPlatformWithoutADevice)
{
    StoredShader stored = ThreePlatforms();
    stored.m_ParsedForm.m_Name = "Sample/Shader";
    stored.m_ParsedForm.m_SubShaders.resize(1);
    stored.m_Dependencies.push_back(PPtr<Shader>(42));
    stored.m_ShaderIsBaked = true;
    dynamic_array<uint8_t> bytes = GetParam() == kSwapped ? WriteValue<SwappedBinaryWriteTransfer>(stored)
                                                          : WriteValue<BinaryWriteTransfer>(stored);
    Shader shader(kMemBaseObject);
    bool ok = false;
    if (GetParam() == kBinary)
        ok = ReadShader<BinaryReadTransfer>(bytes, shader);
    else if (GetParam() == kSwapped)
        ok = ReadShader<SwappedBinaryReadTransfer>(bytes, shader);
    else
    {
        StoredShader layout;
        ok = ReadShaderWithTypeTree(bytes, shader, layout);
    }
    ASSERT_TRUE(ok);
    EXPECT_STREQ(shader.GetName(), "Sample/Shader");
    ASSERT_NE(shader.GetParsedForm(), nullptr);
    EXPECT_EQ(shader.GetParsedForm()->m_SubShaders.size(), 1u);
    EXPECT_EQ(Data(shader), AsText(StoredShader::ProgramData({"es2"})));
    ASSERT_EQ(shader.GetDependencies().size(), 1u);
    EXPECT_EQ(shader.GetDependencies()[0].GetInstanceID(), 42);
    EXPECT_TRUE(shader.IsBaked());
    EXPECT_TRUE(log.Entries().empty());
}

INSTANTIATE_TEST_SUITE_P(AllReaders, ShaderRecordReaders, ::testing::Values(kBinary, kSwapped, kTypeTree),
                         [](const ::testing::TestParamInfo<Reader>& info) { return std::string(ReaderName(info.param)); });

TEST_F(ShaderRecordTest, TheRunningRendererPicksItsCompilerPlatform)
{
    const struct
    {
        int32_t renderer;
        std::vector<std::string> entries;
    } cases[] = {{8, {"es2"}}, {11, {"es3", "second"}}, {17, {"es31"}}};
    for (const auto& c : cases)
    {
        UseRenderer(c.renderer);
        StoredShader stored = ThreePlatforms();
        EXPECT_EQ(ReadData(stored), AsText(StoredShader::ProgramData(c.entries))) << c.renderer;
    }
    // The table itself, for the kinds this system's devices report.
    EXPECT_EQ(Shader::GetCompilerPlatform(8), 5u);
    EXPECT_EQ(Shader::GetCompilerPlatform(11), 9u);
    EXPECT_EQ(Shader::GetCompilerPlatform(17), 15u);
    EXPECT_EQ(Shader::GetCompilerPlatform(16), 14u);
    EXPECT_EQ(Shader::GetCompilerPlatform(22), 19u);
    EXPECT_EQ(Shader::GetCompilerPlatform(23), 20u);
    // Metal's platform 14 stored second.
    UseRenderer(16);
    StoredShader metal;
    metal.AddPlatform(5, StoredShader::ProgramData({"es2"}));
    metal.AddPlatform(14, StoredShader::ProgramData({"metal"}));
    EXPECT_EQ(ReadData(metal), AsText(StoredShader::ProgramData({"metal"})));
    EXPECT_TRUE(log.Entries().empty());
}

TEST_F(ShaderRecordTest, AMissingPlatformIsLoggedAndTheFirstIsUsed)
{
    UseRenderer(16);
    StoredShader stored = ThreePlatforms();
    EXPECT_EQ(ReadData(stored), AsText(StoredShader::ProgramData({"es2"})));
    const std::vector<graphics_tests::LoggedEntry> entries = log.Entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].message, "Desired shader compiler platform 14 is not available in shader blob");
    EXPECT_EQ(entries[0].mode, kLogModeError);
}

TEST_F(ShaderRecordTest, NothingToUnpackLeavesTheProgramDataAsItWas)
{
    Shader shader(kMemBaseObject);
    const char kept[] = "kept";
    shader.GetProgramData().assign(reinterpret_cast<const uint8_t*>(kept), reinterpret_cast<const uint8_t*>(kept) + 4);
    // No platform at all; a zero compressed length; an offset at the blob's end.
    StoredShader none;
    StoredShader zero = ThreePlatforms();
    zero.compressedLengths[0] = 0;
    StoredShader atEnd = ThreePlatforms();
    atEnd.offsets[0] = uint32_t(atEnd.compressedBlob.size());
    for (StoredShader* stored : {&none, &zero, &atEnd})
    {
        dynamic_array<uint8_t> bytes = WriteValue<BinaryWriteTransfer>(*stored);
        ASSERT_TRUE(ReadShader<BinaryReadTransfer>(bytes, shader));
        EXPECT_EQ(Data(shader), "kept");
    }
    EXPECT_TRUE(log.Entries().empty());
}

TEST_F(ShaderRecordTest, TablesAndSlicesThatDoNotFitGiveNoProgramData)
{
    // Offsets and lengths shorter than the platform list: no data, nothing read outside.
    StoredShader shortTables = ThreePlatforms();
    UseRenderer(17);
    shortTables.offsets.resize(1);
    shortTables.compressedLengths.resize(2);
    EXPECT_EQ(ReadData(shortTables), "");
    // A slice that starts inside the blob but runs past its end.
    StoredShader pastEnd = ThreePlatforms();
    pastEnd.compressedLengths[2] += 1;
    EXPECT_EQ(ReadData(pastEnd), "");
    EXPECT_TRUE(log.Entries().empty());
}

TEST_F(ShaderRecordTest, AFailedDecompressionEmptiesTheProgramDataWithAnError)
{
    const struct
    {
        const char* what;
        void (*spoil)(StoredShader&);
    } cases[] = {
        {"corrupt block", [](StoredShader& s) { std::memset(s.compressedBlob.data(), 0xFF, s.compressedLengths[0]); }},
        {"declared longer than produced", [](StoredShader& s) { s.decompressedLengths[0] += 10; }},
        {"declared beyond any block of that size", [](StoredShader& s) { s.decompressedLengths[0] = 0x7FFFFFF0u; }},
    };
    for (const auto& c : cases)
    {
        log.Clear();
        StoredShader stored = ThreePlatforms();
        c.spoil(stored);
        EXPECT_EQ(ReadData(stored), "") << c.what;
        const std::vector<graphics_tests::LoggedEntry> entries = log.Entries();
        ASSERT_EQ(entries.size(), 1u) << c.what;
        EXPECT_EQ(entries[0].mode, kLogModeError);
    }
}

TEST_F(ShaderRecordTest, EntryAccessorChecksTheTableAndEveryEntry)
{
    Shader shader(kMemBaseObject);
    const std::vector<uint8_t> good = StoredShader::ProgramData({"first", "", "third"});
    shader.GetProgramData().assign(good.data(), good.data() + good.size());
    ASSERT_EQ(shader.GetProgramDataEntryCount(), 3u);
    const uint8_t* data = nullptr;
    size_t size = 0;
    ASSERT_TRUE(shader.GetProgramDataEntry(2, data, size));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(data), size), "third");
    ASSERT_TRUE(shader.GetProgramDataEntry(1, data, size));
    EXPECT_EQ(size, 0u);
    EXPECT_FALSE(shader.GetProgramDataEntry(3, data, size));
    EXPECT_FALSE(shader.GetProgramDataEntry(0xFFFFFFFFu, data, size));

    // An entry whose range runs past the data, and one whose offset lies far outside.
    std::vector<uint8_t> bad = good;
    bad[8 + 8 * 0] = 200; // length of entry 0
    bad[4 + 8 * 2 + 3] = 0xFF; // offset of entry 2
    shader.GetProgramData().assign(bad.data(), bad.data() + bad.size());
    EXPECT_FALSE(shader.GetProgramDataEntry(0, data, size));
    EXPECT_TRUE(shader.GetProgramDataEntry(1, data, size));
    EXPECT_FALSE(shader.GetProgramDataEntry(2, data, size));
    // A count the data cannot hold: no entries at all; empty data and N = 0 likewise.
    std::vector<uint8_t> huge = good;
    huge[3] = 0x10;
    shader.GetProgramData().assign(huge.data(), huge.data() + huge.size());
    EXPECT_EQ(shader.GetProgramDataEntryCount(), 0u);
    EXPECT_FALSE(shader.GetProgramDataEntry(0, data, size));
    shader.GetProgramData().clear();
    EXPECT_EQ(shader.GetProgramDataEntryCount(), 0u);
    const std::vector<uint8_t> empty = StoredShader::ProgramData({});
    shader.GetProgramData().assign(empty.data(), empty.data() + empty.size());
    EXPECT_EQ(shader.GetProgramDataEntryCount(), 0u);
    EXPECT_FALSE(shader.GetProgramDataEntry(0, data, size));
}

TEST_F(ShaderRecordTest, WritingStoresEmptyPlatformArraysAndTheBakedFlag)
{
    Shader shader(kMemBaseObject);
    shader.SetName("Written");
    shader.SetBaked(false);
    shader.GetProgramData().resize_initialized(16, 7);
    SerializedPass pass;
    pass.m_ProgramMask = 0x2;
    pass.m_Programs[1].m_SubPrograms.resize(1);
    pass.m_Programs[1].m_SubPrograms[0].m_VectorParams.push_back(VectorParameter());
    pass.m_Programs[1].m_SubPrograms[0].m_VectorParams[0].m_Name = "_X";
    shader.GetParsedForm()->m_SubShaders.resize(1);
    shader.GetParsedForm()->m_SubShaders[0].m_Passes.push_back(pass);
    dynamic_array<uint8_t> bytes = WriteObject(shader);
    // The form was re-indexed by the write.
    EXPECT_EQ(shader.GetParsedForm()->m_SubShaders[0].m_Passes[0].m_NameIndices.size(), 1u);

    StoredShader stored;
    ASSERT_TRUE(ReadValue<BinaryReadTransfer>(bytes, stored));
    EXPECT_STREQ(stored.m_Name.c_str(), "Written");
    EXPECT_TRUE(stored.platforms.empty() && stored.offsets.empty() && stored.compressedLengths.empty() &&
                stored.decompressedLengths.empty() && stored.compressedBlob.empty());
    EXPECT_TRUE(stored.m_ShaderIsBaked);
    Shader read(kMemBaseObject);
    ASSERT_TRUE(ReadShader<BinaryReadTransfer>(bytes, read));
    EXPECT_TRUE(read.IsBaked());
    EXPECT_TRUE(read.GetProgramData().empty());
    EXPECT_STREQ(read.GetParsedForm()->m_SubShaders[0].m_Passes[0].m_Programs[1].m_SubPrograms[0].m_VectorParams[0]
                     .m_Name.c_str(),
                 "_X");

    // A shader whose form was discarded writes an empty one and reads past one without
    // getting it back.
    read.DiscardParsedForm();
    dynamic_array<uint8_t> formless = WriteObject(read);
    Shader again(kMemBaseObject);
    ASSERT_TRUE(ReadShader<BinaryReadTransfer>(formless, again));
    EXPECT_TRUE(again.GetParsedForm()->m_SubShaders.empty());
    ASSERT_TRUE(ReadShader<BinaryReadTransfer>(bytes, read));
    EXPECT_EQ(read.GetParsedForm(), nullptr);
    EXPECT_STREQ(read.GetName(), "Written");
}

struct AddThousand : GenerateIDFunctor
{
    int calls = 0;
    int32_t GenerateInstanceID(int32_t id, uint32_t) override
    {
        ++calls;
        return id + 1000;
    }
};

TEST_F(ShaderRecordTest, RemappingVisitsOnlyTheDependencies)
{
    Shader shader(kMemBaseObject);
    shader.GetDependencies().push_back(PPtr<Shader>(3));
    shader.GetDependencies().push_back(PPtr<Shader>(8));
    AddThousand functor;
    PPtrRemapTransfer remap(0, true);
    remap.SetGenerateIDFunctor(&functor);
    shader.Transfer(remap);
    EXPECT_EQ(functor.calls, 2);
    EXPECT_EQ(shader.GetDependencies()[0].GetInstanceID(), 1003);
    EXPECT_EQ(shader.GetDependencies()[1].GetInstanceID(), 1008);
    PPtrRemapTransfer peek(0, false);
    peek.SetGenerateIDFunctor(&functor);
    shader.Transfer(peek);
    EXPECT_EQ(shader.GetDependencies()[0].GetInstanceID(), 1003) << "no write-back";
}

struct StoredMapEntry
{
    PPtr<Shader> first;
    core::string second;
    static const char* GetTypeString() { return "pair"; }
    template <class T>
    void Transfer(T& transfer)
    {
        transfer.Transfer(first, "first");
        transfer.Transfer(second, "second");
    }
};
struct StoredMapper
{
    SerializedStoredMap<StoredMapEntry> m_ObjectToName;
    bool m_PreloadShaders = false;
    static const char* GetTypeString() { return "ScriptMapper"; }
    template <class T>
    void Transfer(T& transfer)
    {
        transfer.Transfer(m_ObjectToName, "m_ObjectToName");
        transfer.Transfer(m_PreloadShaders, "m_PreloadShaders");
    }
    void Add(int32_t id, const char* name)
    {
        StoredMapEntry e;
        e.first = PPtr<Shader>(id);
        e.second = name;
        m_ObjectToName.push_back(e);
    }
};

bool ReadMapper(dynamic_array<uint8_t>& bytes, ScriptMapper& mapper, uint32_t options)
{
    MemoryCacheReader cacher(bytes);
    BinaryReadTransfer transfer(options);
    transfer.GetCachedReader().InitRead(cacher, 0, bytes.size());
    mapper.Transfer(transfer);
    const bool ok = !transfer.GetCachedReader().IsOutOfBounds();
    transfer.GetCachedReader().End();
    return ok;
}

TEST_F(ShaderRecordTest, ShaderNameMapKeepsFirstNamesAndIndexesSharedNames)
{
    StoredMapper stored;
    stored.Add(30, "Sample/Vertex Color");
    stored.Add(10, "Sample/Unlit Texture");
    stored.Add(20, "Sample/Vertex Color");
    stored.Add(10, "Renamed");
    stored.m_PreloadShaders = true;
    dynamic_array<uint8_t> bytes = WriteValue<BinaryWriteTransfer>(stored);
    ScriptMapper mapper(kMemBaseObject);
    ASSERT_TRUE(ReadMapper(bytes, mapper, 0));
    EXPECT_TRUE(mapper.GetPreloadShaders());
    const auto& entries = mapper.GetShaders().GetObjectToName();
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].object.GetInstanceID(), 10);
    EXPECT_STREQ(entries[0].name.c_str(), "Sample/Unlit Texture") << "the first name stays";
    NameToObjectMap::NameRange range = mapper.GetShaders().FindByName(core::string("Sample/Vertex Color"));
    std::vector<int32_t> ids;
    for (auto it = range.first; it != range.second; ++it)
        ids.push_back(it->second.GetInstanceID());
    EXPECT_EQ(ids, (std::vector<int32_t>{20, 30})) << "instance-id order";
    // Written back in instance-id order, the flag byte last and unaligned.
    dynamic_array<uint8_t> written = WriteObject(mapper);
    StoredMapper again;
    ASSERT_TRUE(ReadValue<BinaryReadTransfer>(written, again));
    ASSERT_EQ(again.m_ObjectToName.size(), 3u);
    EXPECT_EQ(again.m_ObjectToName[1].first.GetInstanceID(), 20);
    EXPECT_EQ(written.size() % 4, 1u);
}

TEST_F(ShaderRecordTest, ShaderNameMapSkipsItsListWhenPreloadingIsOffUnderTheOption)
{
    ScriptMapper mapper(kMemBaseObject);
    mapper.GetShaders().Insert(PPtr<Shader>(5), core::string("Kept"));
    mapper.GetShaders().RebuildNameIndex();
    StoredMapper stored;
    stored.Add(6, "Other");
    dynamic_array<uint8_t> full = WriteValue<BinaryWriteTransfer>(stored);
    // With the option and preloading off, the stream holds only the flag byte.
    dynamic_array<uint8_t> flagOnly;
    flagOnly.push_back(1);
    ASSERT_TRUE(ReadMapper(flagOnly, mapper, kScriptMapperPreloadOnlyOption));
    EXPECT_TRUE(mapper.GetPreloadShaders());
    ASSERT_EQ(mapper.GetShaders().GetObjectToName().size(), 1u);
    EXPECT_EQ(mapper.GetShaders().GetObjectToName()[0].object.GetInstanceID(), 5);
    // Preloading now on: the list is read under the option too.
    ASSERT_TRUE(ReadMapper(full, mapper, kScriptMapperPreloadOnlyOption));
    ASSERT_EQ(mapper.GetShaders().GetObjectToName().size(), 1u);
    EXPECT_EQ(mapper.GetShaders().GetObjectToName()[0].object.GetInstanceID(), 6);
    EXPECT_FALSE(mapper.GetPreloadShaders());
    // And written without the list when it is off.
    MemoryCacheWriter cacher(full);
    full.clear();
    BinaryWriteTransfer write(kScriptMapperPreloadOnlyOption);
    write.GetCachedWriter().InitWrite(cacher);
    mapper.Transfer(write);
    write.GetCachedWriter().CompleteWriting();
    EXPECT_EQ(full.size(), 1u);
}

TEST_F(ShaderRecordTest, CGProgramLoadsAndSavesAsATextAsset)
{
    CGProgram program(kMemBaseObject);
    EXPECT_EQ(program.GetTypeRecord(), &TypeStorage::CGProgram);
    program.SetName("Program");
    program.SetScript(core::string("void main() {}"));
    program.GetSourceTextForWrite() = "source";
    program.GetProgramTextForWrite() = "compiled";
    TextAsset text(kMemBaseObject);
    text.SetName("Program");
    text.SetScript(core::string("void main() {}"));
    dynamic_array<uint8_t> bytes = WriteObject(program);
    dynamic_array<uint8_t> textBytes = WriteObject(text);
    ASSERT_EQ(bytes.size(), textBytes.size());
    EXPECT_EQ(std::memcmp(bytes.data(), textBytes.data(), bytes.size()), 0) << "its own strings are not stored";
    CGProgram read(kMemBaseObject);
    MemoryCacheReader cacher(bytes);
    BinaryReadTransfer transfer;
    transfer.GetCachedReader().InitRead(cacher, 0, bytes.size());
    read.Transfer(transfer);
    transfer.GetCachedReader().End();
    EXPECT_STREQ(read.GetName(), "Program");
    EXPECT_STREQ(read.GetScript().c_str(), "void main() {}");
    EXPECT_TRUE(read.GetProgramText().empty());
    EXPECT_STREQ(program.GetProgramText().c_str(), "compiled");
}

TEST_F(ShaderRecordTest, BuiltinConstantBufferNamesResolve)
{
    const struct
    {
        const FastPropertyName* id;
        const char* text;
    } names[] = {{&kStereoGlobalsName, "QuarnStereoGlobals"},
                 {&kStereoGlobalsLeftRightName, "QuarnStereoGlobals_LeftRight"},
                 {&kStereoEyeIndexName, "QuarnStereoEyeIndex"},
                 {&kEyeIndexLeftName, "QuarnEyeIndex_Left"},
                 {&kEyeIndexRightName, "QuarnEyeIndex_Right"},
                 {&kStereoEyeIndicesName, "QuarnStereoEyeIndices"},
                 {&kStereoEyeIndicesLeftRightName, "QuarnStereoEyeIndices_LeftRight"},
                 {&kDrawCallInfoName, "QuarnDrawCallInfo"}};
    for (const auto& n : names)
    {
        ASSERT_TRUE(n.id->IsValid()) << n.text;
        EXPECT_STREQ(n.id->GetName(), n.text);
        EXPECT_EQ(FastPropertyName::FromName(n.text), n.id->index);
    }
    EXPECT_TRUE(GetShaderDeferredList(kShaderDeferredListFirst).empty());
    EXPECT_NE(&GetShaderDeferredList(kShaderDeferredListFirst), &GetShaderDeferredList(kShaderDeferredListSecond));
}
} // namespace shader_tests
