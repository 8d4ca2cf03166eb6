#include <gtest/gtest.h>
#include <cstring>
#include "engine/graphics/textures/LowerResBlitTexture.h"
#include "engine/graphics/textures/RenderTexture.h"
#include "tests/engine/object/serialize/SerializeTestSupport.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/serialize/SerializeUtility.h"
#include "tests/engine/graphics/textures/objects/TextureTestSupport.h"

namespace rendertexturetransfer_tests
{
using texture_tests::TextureTest;

RenderTexture* NewRT(std::vector<RenderTexture*>& made)
{
    Object* o = Object::Produce(&TypeStorage::RenderTexture, 0, kMemBaseObject, kCreateObjectDefault);
    o->Reset();
    made.push_back(static_cast<RenderTexture*>(o));
    return made.back();
}

class RenderTextureTransferTest : public TextureTest
{
protected:
    void TearDown() override
    {
        for (RenderTexture* t : rts)
            if (FindObjectInInstanceIDMap(t->GetInstanceID()) == t)
                DeleteObject(t);
        rts.clear();
        TextureTest::TearDown();
    }
    std::vector<RenderTexture*> rts;
};

TEST_F(RenderTextureTransferTest, RoundTripKeepsDescriptorFlagsAndSettings)
{
    RenderTexture* a = NewRT(rts);
    a->SetWidth(128);
    a->SetHeight(32);
    a->SetAntiAliasing(2);
    a->SetDepthFormat(1);
    a->SetColorFormat(2);
    a->SetMipMap(true);
    a->SetGenerateMips(false);
    a->SetSRGBReadWrite(true);
    a->SetDimension(5);
    a->SetVolumeDepth(3);
    a->GetSettingsForWrite().m_FilterMode = 2;
    a->GetSettingsForWrite().m_WrapU = 0;
    dynamic_array<uint8_t> buffer;
    WriteObjectToBuffer(*a, buffer);
    // Name (empty: its length), five ints, three bools aligned to four, six settings, two ints.
    EXPECT_EQ(buffer.size(), 4u + 20u + 4u + 24u + 8u);
    RenderTexture* b = NewRT(rts);
    ReadObjectFromBuffer(*b, buffer);
    const RenderTextureDescriptor da = a->GetDescriptor(), db = b->GetDescriptor();
    EXPECT_EQ(db.width, 128);
    EXPECT_EQ(db.height, 32);
    EXPECT_EQ(db.antiAliasing, 2);
    EXPECT_EQ(db.depthFormat, 1);
    EXPECT_EQ(db.colorFormat, 2);
    EXPECT_EQ(db.dimension, 5);
    EXPECT_EQ(db.volumeDepth, 3);
    EXPECT_EQ(db.flags & 0x7u, da.flags & 0x7u);
    EXPECT_EQ(db.flags & 0x7u, uint32_t(kRTFlagMipMap | kRTFlagSRGB));
    EXPECT_EQ(b->GetSettings().m_FilterMode, 2);
    EXPECT_EQ(b->GetSettings().m_WrapU, 0);
    EXPECT_EQ(b->GetSettings().m_WrapV, 1);
}

TEST_F(RenderTextureTransferTest, PostLoadBoundsStoredValues)
{
    RenderTexture* a = NewRT(rts);
    RenderTextureDescriptor d;
    d.width = 0;
    d.height = -4;
    d.antiAliasing = 1;
    d.volumeDepth = 0;
    d.dimension = 4;
    a->ApplyDescriptor(d);
    a->SetWidth(64);
    a->PostLoad(0);
    EXPECT_EQ(a->GetWidth(), 64);
    EXPECT_EQ(a->GetHeight(), 64); // a cube is square
    EXPECT_EQ(a->GetVolumeDepth(), 1);
    EXPECT_GE(RenderTexture::GetLoadedCount(), 1u);
}

// Stored sizes can be anything: the memory estimate stops at the largest value instead of
// overflowing, and a small texture still counts exactly.
TEST_F(RenderTextureTransferTest, MemorySizeOfHugeStoredSizesSaturates)
{
    RenderTexture* a = NewRT(rts);
    RenderTextureDescriptor d;
    d.width = 0x7FFFFFFF;
    d.height = 0x7FFFFFFF;
    d.antiAliasing = 64;
    d.volumeDepth = 0x7FFFFFFF;
    d.dimension = 3;
    d.colorFormat = 2;
    a->ApplyDescriptor(d);
    EXPECT_EQ(a->GetRuntimeMemorySize(), INT64_MAX);
    RenderTexture* b = NewRT(rts);
    RenderTextureDescriptor small;
    small.width = 4;
    small.height = 2;
    small.depthFormat = 0;
    small.flags = 0;
    b->ApplyDescriptor(small);
    EXPECT_EQ(b->GetRuntimeMemorySize(), 4 * 2 * 4); // ARGB32, no depth, no mips
}
} // namespace rendertexturetransfer_tests

namespace rendertexturetransfer_tests
{
TEST(SparseTextureRecordTest, StoredFormIsFiveIntsAndTheSettings)
{
    SparseTextureRecord r;
    r.m_Width = 256;
    r.m_Height = 128;
    r.m_Format = 4;
    r.m_MipCount = 9;
    r.m_ColorSpace = 1;
    r.m_TextureSettings.m_Aniso = 3;
    dynamic_array<uint8_t> buffer = WriteValue<BinaryWriteTransfer>(r);
    // Empty name: its 4-byte length; then 20 bytes of integers and 24 of settings.
    ASSERT_EQ(buffer.size(), 4u + 20u + 24u);
    int32_t ints[5];
    std::memcpy(ints, buffer.data() + 4, sizeof(ints));
    EXPECT_EQ(ints[0], 256);
    EXPECT_EQ(ints[1], 128);
    EXPECT_EQ(ints[2], 9);
    EXPECT_EQ(ints[3], 4);
    EXPECT_EQ(ints[4], 1);
    SparseTextureRecord back;
    ASSERT_TRUE(ReadValue<BinaryReadTransfer>(buffer, back));
    EXPECT_EQ(back.m_Width, 256);
    EXPECT_EQ(back.m_Format, 4);
    EXPECT_EQ(back.m_TextureSettings.m_Aniso, 3);
}
} // namespace rendertexturetransfer_tests
