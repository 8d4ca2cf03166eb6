// The stored forms of the GUI texture, the flare asset and the lens flare: every field survives
// a binary write and read, in the listed order (the GUI texture's borders after its inset, the
// flare's elements as 32-byte records before its fog flag).
#include "tests/engine/graphics/effects/draws/EffectsDrawTestSupport.h"

#include "engine/graphics/effects/Flare.h"
#include "engine/graphics/effects/GUITexture.h"
#include "engine/object/serialize/CacheReaderBase.h"
#include "engine/object/serialize/CacheWriterBase.h"
#include "engine/object/serialize/TransferFunctions.h"

namespace effectsstoredform_tests
{
template <class T>
dynamic_array<uint8_t> Write(T& object)
{
    dynamic_array<uint8_t> buffer(kMemTempAlloc);
    MemoryCacheWriter cacher(buffer);
    BinaryWriteTransfer write(0);
    write.GetCachedWriter().InitWrite(cacher);
    object.Transfer(write);
    write.GetCachedWriter().CompleteWriting();
    return buffer;
}
template <class T>
void Read(T& object, dynamic_array<uint8_t>& buffer)
{
    MemoryCacheReader cacher(buffer);
    BinaryReadTransfer read(0);
    read.GetCachedReader().InitRead(cacher, 0, buffer.size());
    object.Transfer(read);
    read.GetCachedReader().End();
}
template <class T>
T* Make(const Type* type)
{
    T* o = static_cast<T*>(Object::Produce(type, 0, kMemBaseObject, kCreateObjectDefault));
    o->Reset();
    return o;
}
float FloatAt(const dynamic_array<uint8_t>& b, size_t at)
{
    float f;
    std::memcpy(&f, b.data() + at, 4);
    return f;
}
int32_t IntAt(const dynamic_array<uint8_t>& b, size_t at)
{
    int32_t v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

using StoredForm = shaderobject_tests::ShaderObjectTest;

TEST_F(StoredForm, GUITextureKeepsColourInsetAndBordersInOrder)
{
    GUITexture* source = Make<GUITexture>(&TypeStorage::GUITexture);
    EXPECT_FLOAT_EQ(source->GetColor().r, 0.5f);
    EXPECT_FLOAT_EQ(source->GetColor().a, 0.5f);
    source->SetColor(ColorRGBAf(0.1f, 0.2f, 0.3f, 0.4f));
    source->SetPixelInset(Rectf(-1, -2, 30, 40));
    source->SetBorders(1, 2, 3, 4);
    dynamic_array<uint8_t> bytes = Write(*source);
    ASSERT_GE(bytes.size(), 48u);
    // The last 16 bytes are the four borders, the 16 before them the inset.
    const size_t end = bytes.size();
    EXPECT_EQ(IntAt(bytes, end - 16), 1);
    EXPECT_EQ(IntAt(bytes, end - 4), 4);
    EXPECT_FLOAT_EQ(FloatAt(bytes, end - 32), -1.0f);
    EXPECT_FLOAT_EQ(FloatAt(bytes, end - 20), 40.0f);
    EXPECT_FLOAT_EQ(FloatAt(bytes, end - 48), 0.1f);
    GUITexture* copy = Make<GUITexture>(&TypeStorage::GUITexture);
    Read(*copy, bytes);
    EXPECT_FLOAT_EQ(copy->GetColor().b, 0.3f);
    EXPECT_FLOAT_EQ(copy->GetPixelInset().height, 40.0f);
    EXPECT_EQ(copy->GetTopBorder(), 3);
    EXPECT_EQ(copy->GetBottomBorder(), 4);
    DeleteObject(source);
    DeleteObject(copy);
}

TEST_F(StoredForm, FlareAndLensFlareKeepTheirFieldsAndDefaults)
{
    Flare* flare = Make<Flare>(&TypeStorage::Flare);
    ASSERT_EQ(flare->GetElements().size(), 1u);
    const FlareElement& def = flare->GetElements()[0];
    EXPECT_FLOAT_EQ(def.m_Size, 0.5f);
    EXPECT_TRUE(def.m_UseLightColor && def.m_Zoom && def.m_Fade && !def.m_Rotate);
    EXPECT_FLOAT_EQ(def.m_Color.a, 0.0f);
    EXPECT_TRUE(flare->GetUseFog());
    flare->SetTextureLayout(3);
    flare->SetUseFog(false);
    FlareElement e;
    e.m_ImageIndex = 2;
    e.m_Position = 1.5f;
    e.m_Rotate = true;
    flare->GetElementsForWrite().push_back(e);
    dynamic_array<uint8_t> bytes = Write(*flare);
    Flare* flareCopy = Make<Flare>(&TypeStorage::Flare);
    flareCopy->GetElementsForWrite().clear();
    Read(*flareCopy, bytes);
    ASSERT_EQ(flareCopy->GetElements().size(), 2u);
    EXPECT_EQ(flareCopy->GetElements()[1].m_ImageIndex, 2u);
    EXPECT_FLOAT_EQ(flareCopy->GetElements()[1].m_Position, 1.5f);
    EXPECT_TRUE(flareCopy->GetElements()[1].m_Rotate);
    EXPECT_EQ(flareCopy->GetTextureLayout(), 3);
    EXPECT_FALSE(flareCopy->GetUseFog());

    LensFlare* lens = Make<LensFlare>(&TypeStorage::LensFlare);
    EXPECT_FLOAT_EQ(lens->GetBrightness(), 1.0f);
    EXPECT_FLOAT_EQ(lens->GetFadeSpeed(), 3.0f);
    EXPECT_EQ(lens->GetIgnoreLayers(), 6u);
    EXPECT_FALSE(lens->GetDirectional());
    lens->SetBrightness(2.0f);
    lens->SetFadeSpeed(5.0f);
    lens->SetIgnoreLayers(0x104u);
    lens->SetDirectional(true);
    dynamic_array<uint8_t> lensBytes = Write(*lens);
    LensFlare* lensCopy = Make<LensFlare>(&TypeStorage::LensFlare);
    Read(*lensCopy, lensBytes);
    EXPECT_FLOAT_EQ(lensCopy->GetBrightness(), 2.0f);
    EXPECT_FLOAT_EQ(lensCopy->GetFadeSpeed(), 5.0f);
    EXPECT_EQ(lensCopy->GetIgnoreLayers(), 0x104u);
    EXPECT_TRUE(lensCopy->GetDirectional());
    for (Object* o : {static_cast<Object*>(flare), static_cast<Object*>(flareCopy), static_cast<Object*>(lens),
                      static_cast<Object*>(lensCopy)})
        DeleteObject(o);
}
} // namespace effectsstoredform_tests
