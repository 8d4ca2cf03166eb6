// The binary sub-program entry reader: program type, keywords, code, channel bindings,
// constant buffers with their parameters, resource bindings, and every truncation.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/memory/MemoryMacros.h"
#include "engine/graphics/shaders/SerializedShader.h"
#include "engine/graphics/shaders/ShaderKeywords.h"
#include "engine/graphics/shaders/SubProgramBlob.h"

namespace subprogramblob_tests
{
// Little-endian words and padded strings.
struct Blob
{
    std::vector<uint8_t> bytes;
    Blob& U32(uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            bytes.push_back(uint8_t(v >> (8 * i)));
        return *this;
    }
    Blob& Str(const std::string& s)
    {
        U32(uint32_t(s.size()));
        bytes.insert(bytes.end(), s.begin(), s.end());
        while (bytes.size() % 4)
            bytes.push_back(0);
        return *this;
    }
    Blob& Header(uint32_t type)
    {
        return U32(kSubProgramBlobMagic).U32(type).U32(0).U32(0).U32(0).U32(0);
    }
    // name, type, rows, dim, is-matrix, array size, index
    Blob& Param(const std::string& name, uint32_t type, uint32_t rows, uint32_t dim, uint32_t matrix, uint32_t array,
                uint32_t index)
    {
        return Str(name).U32(type).U32(rows).U32(dim).U32(matrix).U32(array).U32(index);
    }
    const uint8_t* Begin() const { return bytes.data(); }
    const uint8_t* End() const { return bytes.data() + bytes.size(); }
};

struct SubProgramDeleter
{
    void operator()(SerializedSubProgram* p) const
    {
        if (p)
            QUARN_DELETE(p, kMemShader);
    }
};
typedef std::unique_ptr<SerializedSubProgram, SubProgramDeleter> SubProgramPtr;

SubProgramPtr Parse(const Blob& blob)
{
    return SubProgramPtr(ParseSubProgramBlob(blob.Begin(), blob.End()));
}

// A complete entry with every kind of record.
Blob FullEntry()
{
    Blob b;
    b.Header(3);
    b.U32(2).Str("FOG_LINEAR").Str("BLOB_KEY");
    b.Str("void main(){}"); // code: 13 bytes, padded to 16
    b.U32(0x100);           // source mask
    b.U32(3).U32(0).U32(0).U32(2).U32(5).U32(7).U32(0); // (0,0) (2,5) (7,0): the last replaces the first
    b.U32(2);
    b.Str("$Globals").U32(64).U32(2);
    b.Param("_Color", 0, 0, 4, 0, 1, 16);
    b.Param("_Matrix", 0, 4, 0, 1, 1, 32);
    b.Str("PerDraw").U32(128).U32(1);
    b.Param("_World", 0x1FF, 0x104, 0, 1, 2, 0);
    b.U32(6);
    b.Str("_MainTex").U32(0).U32(1).U32(0xFFFFFF02u);
    b.Str("PerDraw").U32(1).U32(2).U32(0);
    b.Str("_Data").U32(2).U32(3).U32(0);
    b.Str("_Out").U32(3).U32(4).U32(9);
    b.Str("sampler_Main").U32(4).U32(5).U32(77);
    b.Str("_Skipped").U32(7).U32(1).U32(1);
    return b;
}

class SubProgramBlobTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_Owned = !ShaderKeywords::IsInitialized();
        if (m_Owned)
            ShaderKeywords::Initialize();
    }
    void TearDown() override
    {
        if (m_Owned)
            ShaderKeywords::Cleanup();
    }
    bool m_Owned = false;
};
} // namespace subprogramblob_tests

using subprogramblob_tests::Blob;
using subprogramblob_tests::SubProgramBlobTest;

TEST_F(SubProgramBlobTest, FullEntryFillsEveryList)
{
    const Blob b = subprogramblob_tests::FullEntry();
    EXPECT_EQ(GetSubProgramBlobType(b.Begin(), b.End()), 3);
    subprogramblob_tests::SubProgramPtr sub = subprogramblob_tests::Parse(b);
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(sub->m_GpuProgramType, 3);
    EXPECT_EQ(sub->m_BlobIndex, 0xFFFFFFFFu) << "keeps its initial value";
    EXPECT_EQ(sub->m_ShaderHardwareTier, 3);
    EXPECT_TRUE(sub->m_KeywordIndices.empty());
    EXPECT_TRUE(sub->m_KeywordSet.IsEnabled(ShaderKeywords::GetKeywordIndex("FOG_LINEAR")));
    EXPECT_TRUE(sub->m_KeywordSet.IsEnabled(ShaderKeywords::GetKeywordIndex("BLOB_KEY")));
    EXPECT_EQ(sub->m_KeywordSet.Count(), 2);
    EXPECT_EQ(std::string(sub->m_Code.begin(), sub->m_Code.end()), "void main(){}");

    // Two bindings with target 0: the second source stays; both sources' bits are set, and
    // the mask word is ORed in.
    ASSERT_EQ(sub->m_Channels.m_Channels.size(), 2u);
    EXPECT_EQ(sub->m_Channels.m_Channels[0].source, 7);
    EXPECT_EQ(sub->m_Channels.m_Channels[0].target, 0);
    EXPECT_EQ(sub->m_Channels.m_Channels[1].source, 2);
    EXPECT_EQ(sub->m_Channels.m_Channels[1].target, 5);
    EXPECT_EQ(uint32_t(sub->m_Channels.m_SourceMap), (1u << 0) | (1u << 2) | (1u << 7) | 0x100u);

    // The first constant buffer's parameters are the program's own.
    ASSERT_EQ(sub->m_VectorParams.size(), 1u);
    EXPECT_STREQ(sub->m_VectorParams[0].m_Name.c_str(), "_Color");
    EXPECT_EQ(sub->m_VectorParams[0].m_Index, 16);
    EXPECT_EQ(sub->m_VectorParams[0].m_Dim, 4);
    EXPECT_EQ(sub->m_VectorParams[0].m_NameIndex, -1);
    ASSERT_EQ(sub->m_MatrixParams.size(), 1u);
    EXPECT_EQ(sub->m_MatrixParams[0].m_RowCount, 4);
    ASSERT_EQ(sub->m_ConstantBuffers.size(), 1u);
    const ConstantBuffer& cb = sub->m_ConstantBuffers[0];
    EXPECT_STREQ(cb.m_Name.c_str(), "PerDraw");
    EXPECT_EQ(cb.m_Size, 128);
    ASSERT_EQ(cb.m_MatrixParams.size(), 1u);
    // Only the low byte of the type and row words is kept (sign-extended as a signed byte).
    EXPECT_EQ(cb.m_MatrixParams[0].m_Type, -1);
    EXPECT_EQ(cb.m_MatrixParams[0].m_RowCount, 4);
    EXPECT_EQ(cb.m_MatrixParams[0].m_ArraySize, 2);

    ASSERT_EQ(sub->m_TextureParams.size(), 1u);
    EXPECT_EQ(sub->m_TextureParams[0].m_Index, 1);
    EXPECT_EQ(sub->m_TextureParams[0].m_SamplerIndex, -1);
    EXPECT_EQ(sub->m_TextureParams[0].m_Dim, 2);
    ASSERT_EQ(sub->m_ConstantBufferBindings.size(), 1u);
    EXPECT_EQ(sub->m_ConstantBufferBindings[0].m_Index, 2);
    ASSERT_EQ(sub->m_BufferParams.size(), 1u);
    EXPECT_STREQ(sub->m_BufferParams[0].m_Name.c_str(), "_Data");
    ASSERT_EQ(sub->m_UAVParams.size(), 1u);
    EXPECT_EQ(sub->m_UAVParams[0].m_Index, 4);
    EXPECT_EQ(sub->m_UAVParams[0].m_OriginalIndex, 9);
    ASSERT_EQ(sub->m_Samplers.size(), 1u);
    EXPECT_EQ(sub->m_Samplers[0].sampler, 77u);
    EXPECT_EQ(sub->m_Samplers[0].bindPoint, 5);
}

TEST_F(SubProgramBlobTest, TextureSamplerIndexAndDimensionFromTheExtraWord)
{
    const struct
    {
        uint32_t extra;
        int32_t sampler;
        int8_t dim;
    } cases[] = {{0xFFFFFF02u, -1, 2}, {0x00000302u, 3, 2}, {0x00000004u, 0, 4}, {0xFFFFFE03u, 0xFFFFFE, 3}};
    for (const auto& c : cases)
    {
        Blob b;
        b.Header(2).U32(0).U32(0).U32(0).U32(0).U32(0).U32(1).Str("_T").U32(0).U32(0).U32(c.extra);
        subprogramblob_tests::SubProgramPtr sub = subprogramblob_tests::Parse(b);
        ASSERT_NE(sub, nullptr);
        ASSERT_EQ(sub->m_TextureParams.size(), 1u);
        EXPECT_EQ(sub->m_TextureParams[0].m_SamplerIndex, c.sampler) << std::hex << c.extra;
        EXPECT_EQ(sub->m_TextureParams[0].m_Dim, c.dim);
    }
}

TEST_F(SubProgramBlobTest, SmallestEntriesAndStringLayout)
{
    // Exactly the magic and a type: the type answers, the parse fails.
    Blob eight;
    eight.U32(kSubProgramBlobMagic).U32(5);
    EXPECT_EQ(GetSubProgramBlobType(eight.Begin(), eight.End()), 5);
    EXPECT_EQ(subprogramblob_tests::Parse(eight), nullptr);
    // Wrong magic or fewer than 8 bytes: type 0, no parse.
    Blob wrong = subprogramblob_tests::FullEntry();
    wrong.bytes[0] ^= 1;
    EXPECT_EQ(GetSubProgramBlobType(wrong.Begin(), wrong.End()), 0);
    EXPECT_EQ(subprogramblob_tests::Parse(wrong), nullptr);
    EXPECT_EQ(GetSubProgramBlobType(eight.Begin(), eight.Begin() + 7), 0);
    // A keyword of five letters occupies 4 + 8 bytes: the next field starts right after.
    Blob keyword;
    keyword.Header(1).U32(1).Str("ABCDE");
    EXPECT_EQ(keyword.bytes.size(), 24u + 4u + 12u);
    keyword.U32(0).U32(0).U32(0).U32(0).U32(0);
    subprogramblob_tests::SubProgramPtr sub = subprogramblob_tests::Parse(keyword);
    ASSERT_NE(sub, nullptr);
    EXPECT_TRUE(sub->m_KeywordSet.IsEnabled(ShaderKeywords::GetKeywordIndex("ABCDE")));
    EXPECT_TRUE(sub->m_Code.empty());
}

TEST_F(SubProgramBlobTest, EveryTruncationFailsWithoutReadingPastTheEnd)
{
    const Blob full = subprogramblob_tests::FullEntry();
    ASSERT_NE(subprogramblob_tests::Parse(full), nullptr);
    for (size_t n = 0; n < full.bytes.size(); ++n)
    {
        // A copy of exactly n bytes, so the address sanitizer sees any read past it.
        std::vector<uint8_t> cut(full.bytes.begin(), full.bytes.begin() + long(n));
        SerializedSubProgram* sub = ParseSubProgramBlob(cut.data(), cut.data() + cut.size());
        EXPECT_EQ(sub, nullptr) << "cut at " << n;
        if (sub)
            QUARN_DELETE(sub, kMemShader);
    }
}

TEST_F(SubProgramBlobTest, LengthsNearTheTopOfTheRangeDoNotWrap)
{
    // A keyword length of 0xFFFFFFFF would round to 0 in 32 bits.
    Blob keyword;
    keyword.Header(1).U32(1).U32(0xFFFFFFFFu).U32(0).U32(0).U32(0).U32(0).U32(0);
    EXPECT_EQ(subprogramblob_tests::Parse(keyword), nullptr);
    Blob code;
    code.Header(1).U32(0).U32(0xFFFFFFFDu).U32(0).U32(0).U32(0).U32(0);
    EXPECT_EQ(subprogramblob_tests::Parse(code), nullptr);
    // Counts far beyond the data end the parse at the data's end.
    Blob counts;
    counts.Header(1).U32(0).U32(0).U32(0).U32(0x7FFFFFFFu).U32(1).U32(2);
    EXPECT_EQ(subprogramblob_tests::Parse(counts), nullptr);
    EXPECT_EQ(ParseSubProgramBlob(nullptr, nullptr), nullptr);
}
