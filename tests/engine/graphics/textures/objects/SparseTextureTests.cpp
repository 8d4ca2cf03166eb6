// SparseTexture: made by the registry it is an empty 2D texture with no device storage; its
// record round-trips through the object transfers; reads of pixels fail without device calls.
#include <gtest/gtest.h>
#include <cstring>
#include "engine/graphics/textures/Image.h"
#include "engine/graphics/textures/LowerResBlitTexture.h"
#include "engine/graphics/textures/SparseTexture.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/serialize/SerializeUtility.h"
#include "tests/engine/graphics/textures/objects/TextureTestSupport.h"
#include "tests/engine/object/serialize/SerializeTestSupport.h"

namespace sparsetexture_tests
{
using texture_tests::TextureTest;

SparseTexture* NewSparse()
{
    Object* o = Object::Produce(&TypeStorage::SparseTexture, 0, kMemBaseObject, kCreateObjectDefault);
    if (o != nullptr)
        o->Reset();
    return static_cast<SparseTexture*>(o);
}

TEST_F(TextureTest, SparseTextureIsAnEmpty2DTextureWithoutDeviceStorage)
{
    SparseTexture* t = NewSparse();
    ASSERT_NE(t, nullptr);
    const size_t callsBefore = device->GetCallCount();
    EXPECT_TRUE(t->IsDerivedFrom(&TypeStorage::Texture));
    EXPECT_EQ(0, t->GetDataWidth());
    EXPECT_EQ(0, t->GetDataHeight());
    EXPECT_EQ(2, t->GetDimension());
    EXPECT_EQ(5, t->GetFormat());
    EXPECT_FALSE(t->HasDeviceStorage());
    // Reading pixels fails and touches nothing on the device; uploads and unloads do nothing.
    Image image(4, 4, kTexFormatRGBA32);
    std::memset(image.GetImageData(), 0x5A, 64);
    EXPECT_FALSE(t->ExtractImage(image, 0, false, 0));
    EXPECT_EQ(0x5A, image.GetImageData()[0]);
    t->UploadToDevice();
    t->UnloadFromDevice(true);
    EXPECT_EQ(callsBefore, device->GetCallCount()) << "no device call for reads, uploads or unloads";
    DeleteObject(t);
    EXPECT_EQ(0, device->CountCalls("DeleteTexture")) << "no device storage to delete";
}

TEST_F(TextureTest, SparseTextureStoresTheSparseRecord)
{
    SparseTexture* a = NewSparse();
    ASSERT_NE(a, nullptr);
    // A stored record (the record type writes the same bytes) read into a new object.
    SparseTextureRecord record;
    record.m_Name = "tiles";
    record.m_Width = 256;
    record.m_Height = 128;
    record.m_MipCount = 9;
    record.m_Format = 4;
    record.m_ColorSpace = 1;
    record.m_TextureSettings.m_Aniso = 3;
    dynamic_array<uint8_t> stored = WriteValue<BinaryWriteTransfer>(record);
    ReadObjectFromBuffer(*a, stored);
    EXPECT_STREQ("tiles", a->GetName());
    EXPECT_EQ(256, a->GetDataWidth());
    EXPECT_EQ(128, a->GetDataHeight());
    EXPECT_EQ(9, a->CountMipmaps());
    EXPECT_EQ(4, a->GetFormat());
    EXPECT_EQ(1, a->GetStoredColorSpace());
    EXPECT_EQ(3, a->GetSettings().m_Aniso);
    EXPECT_FALSE(a->HasDeviceStorage()) << "a read creates no device storage";
    // Written back, the object gives the same bytes: 4 + 8 name bytes, 20 of integers, 24 of settings.
    dynamic_array<uint8_t> written;
    WriteObjectToBuffer(*a, written);
    ASSERT_EQ(stored.size(), written.size());
    EXPECT_EQ(0, std::memcmp(stored.data(), written.data(), stored.size()));
    DeleteObject(a);
}
} // namespace sparsetexture_tests
