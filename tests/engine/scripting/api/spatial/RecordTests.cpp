#include <gtest/gtest.h>
#include <cmath>
#include <cstring>
#include <limits>
#include "engine/scripting/api/ContactFilter2D.h"
#include "engine/scripting/api/Hash128.h"
#include "engine/scripting/api/ModuleClasses.h"
#include "engine/scripting/api/Ray.h"
#include "engine/scripting/api/RenderTextureDescriptor.h"
#include "platform/managed/Class.h"
#include "tests/engine/scripting/api/spatial/SpatialTestSupport.h"

namespace recordtests
{
using QuarnEngine::ContactFilter2D;
using QuarnEngine::RenderTextureDescriptor;
using QuarnEngine::Vector2;
using QuarnEngine::Vector3;

class RecordTest : public spatialtest::SpatialTest
{
protected:
    // A managed wrapper of class T whose native object is the transform of a real game object,
    // so the component calls (game object, transform, lookups) answer for it.
    template <typename T> managed::Ref<T> Attach(::Transform* native)
    {
        managed::Ref<T> w = managed::New<T>();
        w->m_CachedPtr = native;
        return w;
    }
};

const float kMaxFloat = 3.40282347e38f;

TEST_F(RecordTest, ContactFilterSanitizeSteps)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        float minDepth, maxDepth, minAngle, maxAngle;
        float expMinDepth, expMaxDepth, expMinAngle, expMaxAngle;
    } cases[] = {
        {inf, -inf, 0, 0, -kMaxFloat, kMaxFloat, 0, 0},
        {nan, 5, nan, nan, -kMaxFloat, 5, 0, 359.9999f},
        {5, 1, 400, -10, 1, 5, 0, 359.9999f},
        {-2, 3, 10, 20, -2, 3, 10, 20},
        {0, 0, 30, 10, 0, 0, 10, 30},
    };
    for (const Case& c : cases)
    {
        ContactFilter2D f{};
        f.outsideDepth = true;
        f.minDepth = c.minDepth;
        f.maxDepth = c.maxDepth;
        f.minNormalAngle = c.minAngle;
        f.maxNormalAngle = c.maxAngle;
        f.Sanitize();
        EXPECT_EQ(f.minDepth, c.expMinDepth);
        EXPECT_EQ(f.maxDepth, c.expMaxDepth);
        EXPECT_EQ(f.minNormalAngle, c.expMinAngle);
        EXPECT_EQ(f.maxNormalAngle, c.expMaxAngle);
        EXPECT_TRUE(f.outsideDepth);
        EXPECT_FALSE(f.filterByDepth);
    }
}

TEST_F(RecordTest, ContactFilterSetDepthLegacyFilterAndNativeForm)
{
    const float inf = std::numeric_limits<float>::infinity();
    ContactFilter2D f{};
    f.SetDepth(inf, -inf);
    EXPECT_TRUE(f.filterByDepth);
    EXPECT_EQ(f.minDepth, -kMaxFloat);
    EXPECT_EQ(f.maxDepth, kMaxFloat);
    f.SetLayerMask(0x30);
    EXPECT_TRUE(f.filterByLayer);
    EXPECT_EQ(f.layerMask, 0x30);

    spatialtest::GetFakes().queriesHitTriggers = true;
    ContactFilter2D legacy = ContactFilter2D::CreateLegacyFilter(0x11, std::numeric_limits<float>::quiet_NaN(), 5);
    EXPECT_TRUE(legacy.includeTriggers);
    EXPECT_TRUE(legacy.filterByLayer);
    EXPECT_TRUE(legacy.filterByDepth);
    EXPECT_FALSE(legacy.outsideDepth || legacy.filterByNormalAngle || legacy.outsideNormalAngle);
    EXPECT_EQ(legacy.layerMask, 0x11);
    EXPECT_EQ(legacy.minDepth, -kMaxFloat);
    EXPECT_EQ(legacy.maxDepth, 5);
    EXPECT_EQ(legacy.minNormalAngle, 0);
    EXPECT_EQ(legacy.maxNormalAngle, 0);

    QuarnEngine::ContactFilter2DNative n = legacy.ToNative();
    const int32_t flags[6] = {1, 1, 1, 0, 0, 0};
    EXPECT_EQ(std::memcmp(&n, flags, sizeof(flags)), 0);
    EXPECT_EQ(n.layerMask, 0x11);
    EXPECT_EQ(n.maxDepth, 5);
    n.outsideNormalAngle = 7; // any non-zero flag reads back as true
    ContactFilter2D back = ContactFilter2D::FromNative(n);
    EXPECT_TRUE(back.outsideNormalAngle);
    EXPECT_TRUE(back.includeTriggers);
    EXPECT_FALSE(back.outsideDepth);
    EXPECT_EQ(back.minDepth, -kMaxFloat);
}

TEST_F(RecordTest, ControllerHitGettersAndByValueRefusal)
{
    ::Transform* t = MakeTransform("hit");
    managed::Ref<QuarnEngine::ControllerColliderHit> hit = managed::New<QuarnEngine::ControllerColliderHit>();
    hit->m_MoveLength = 2.5f;
    hit->m_Push = 3;
    EXPECT_TRUE(hit->get_push());
    hit->set_push(false);
    EXPECT_EQ(hit->m_Push, 0);
    hit->set_push(true);
    EXPECT_EQ(hit->m_Push, 1);
    EXPECT_EQ(spatialtest::RaisedClass([&] { hit->get_transform(); }), "NullReferenceException");
    EXPECT_EQ(spatialtest::RaisedClass([&] { hit->get_gameObject(); }), "NullReferenceException");
    EXPECT_EQ(spatialtest::RaisedClass([&] { hit->get_rigidbody(); }), "NullReferenceException");
    hit->m_Collider = Attach<QuarnEngine::Collider>(t);
    EXPECT_EQ(hit->get_transform().Get(), Wrap(t));
    EXPECT_EQ(hit->get_gameObject().Get(), WrapGO(t->GetGameObjectPtr()));
    EXPECT_FALSE(hit->get_rigidbody());

    std::string message;
    EXPECT_EQ(
        spatialtest::RaisedClass(
            [&] { QuarnEngine::CheckMarshalByValue(QuarnEngine::ControllerColliderHit::StaticClass()); }, &message),
        "MarshalDirectiveException");
    EXPECT_EQ(message, "Cannot marshal field 'm_Controller' of type 'ControllerColliderHit': Reference type field "
                       "marshaling is not supported.");
    EXPECT_EQ(spatialtest::RaisedClass([] { QuarnEngine::CheckMarshalByValue(managed::ClassOf<ContactFilter2D>()); }),
              "");
}

TEST_F(RecordTest, CombineInstanceMeshAndTransform)
{
    ::Transform* t = MakeTransform("mesh holder");
    managed::Ref<QuarnEngine::Mesh> mesh = managed::New<QuarnEngine::Mesh>();
    mesh->m_CachedPtr = t; // any live native object: the id is read at byte 8
    QuarnEngine::CombineInstance c{};
    c.set_mesh(mesh.Get());
    EXPECT_EQ(c.m_MeshInstanceID, t->GetInstanceID());
    spatialtest::GetFakes().meshes[t->GetInstanceID()] = mesh.Get();
    EXPECT_EQ(c.get_mesh().Get(), mesh.Get());
    mesh->m_CachedPtr = nullptr; // destroyed
    c.set_mesh(mesh.Get());
    EXPECT_EQ(c.m_MeshInstanceID, 0);
    c.set_mesh(nullptr);
    EXPECT_EQ(c.m_MeshInstanceID, 0);
    EXPECT_FALSE(c.get_mesh());
    QuarnEngine::Matrix4x4 m = QuarnEngine::Matrix4x4::get_identity();
    m.m13 = 7;
    c.set_transform(m);
    EXPECT_EQ(std::memcmp(&c.m_Transform, &m, sizeof(m)), 0);
}

TEST_F(RecordTest, DescriptorDefaultsDepthTableAndFlags)
{
    RenderTextureDescriptor d = RenderTextureDescriptor::Create(256, 128, 0, 24);
    EXPECT_EQ(d.antiAliasing, 1);
    EXPECT_EQ(d.volumeDepth, 1);
    EXPECT_EQ(d.GetDepthBits(), 24);
    EXPECT_EQ(d.dimension, 2);
    EXPECT_EQ(d.samplingMode, 2);
    EXPECT_EQ(d.descriptorFlags, 0x82);
    EXPECT_FALSE(d.get_useMipMap());
    EXPECT_TRUE(d.get_autoGenerateMips());
    EXPECT_FALSE(d.get_sRGB());
    EXPECT_EQ(RenderTextureDescriptor(64, 32).colorFormat, 7);
    EXPECT_EQ(RenderTextureDescriptor(64, 32).GetDepthBits(), 0);
    const int32_t depths[][2] = {{1, 16}, {8, 16}, {16, 16}, {17, 24}, {32, 24}, {-5, 0}, {0, 0}};
    for (const auto& p : depths)
    {
        d.SetDepthBits(p[0]);
        EXPECT_EQ(d.GetDepthBits(), p[1]) << p[0];
    }
    d.set_enableRandomWrite(true);
    d.set_sRGB(true);
    EXPECT_EQ(d.descriptorFlags, 0x82 | 0x10 | 0x04);
    d.set_autoGenerateMips(false);
    EXPECT_EQ(d.descriptorFlags, 0x80 | 0x10 | 0x04);
    d.depthIndex = 3; // only a record written natively can hold this
    EXPECT_EQ(spatialtest::RaisedClass([&] { d.GetDepthBits(); }), "IndexOutOfRangeException");
}

TEST_F(RecordTest, DescriptorValidationOrderAndCreation)
{
    struct Case
    {
        void (*spoil)(RenderTextureDescriptor&);
        int message; // -1: valid
    } cases[] = {
        {[](RenderTextureDescriptor& d)
         {
             d.width = 0;
             d.height = 0;
         },
         0},
        {[](RenderTextureDescriptor& d)
         {
             d.height = -1;
             d.volumeDepth = 0;
         },
         1},
        {[](RenderTextureDescriptor& d)
         {
             d.volumeDepth = 0;
             d.antiAliasing = 3;
         },
         2},
        {[](RenderTextureDescriptor& d) { d.antiAliasing = 3; }, 3},
        {[](RenderTextureDescriptor& d) { d.antiAliasing = 16; }, 3},
        {[](RenderTextureDescriptor& d) { d.antiAliasing = 8; }, -1},
        {[](RenderTextureDescriptor& d) { d.depthIndex = 5; }, -2},
    };
    for (const Case& c : cases)
    {
        RenderTextureDescriptor d(16, 16);
        c.spoil(d);
        std::string message, param;
        std::string raised =
            spatialtest::RaisedClass([&] { QuarnEngine::RenderTexture::CreateFromDescriptor(d); }, &message, &param);
        if (c.message == -1)
            EXPECT_EQ(raised, "");
        else if (c.message == -2)
            EXPECT_EQ(raised, "IndexOutOfRangeException");
        else
        {
            EXPECT_EQ(raised, "ArgumentException");
            EXPECT_EQ(message, QuarnEngine::kRenderTextureDescriptorErrors[c.message]);
            EXPECT_EQ(param, QuarnEngine::kRenderTextureDescriptorParam);
        }
    }
    // Only the valid one reached the native side: created, then the descriptor applied.
    EXPECT_EQ(spatialtest::GetFakes().createdRenderTextures, 1);
    ASSERT_EQ(spatialtest::GetFakes().appliedDescriptors.size(), 1u);
    EXPECT_EQ(spatialtest::GetFakes().appliedDescriptors[0].antiAliasing, 8);
}

TEST_F(RecordTest, CopyConstructReadsTheSourceDescriptor)
{
    std::string param;
    EXPECT_EQ(spatialtest::RaisedClass([] { QuarnEngine::RenderTexture::CopyConstruct(nullptr); }, nullptr, &param),
              "ArgumentNullException");
    EXPECT_EQ(param, QuarnEngine::kRenderTextureSourceParam);
    managed::Ref<QuarnEngine::RenderTexture> dead = managed::New<QuarnEngine::RenderTexture>();
    EXPECT_EQ(spatialtest::RaisedClass([&] { QuarnEngine::RenderTexture::CopyConstruct(dead.Get()); }),
              "ArgumentNullException");
    EXPECT_EQ(spatialtest::GetFakes().createdRenderTextures, 0);

    ::Transform* t = MakeTransform("texture");
    managed::Ref<QuarnEngine::RenderTexture> source = managed::New<QuarnEngine::RenderTexture>();
    source->m_CachedPtr = t;
    spatialtest::GetFakes().nativeDescriptor = RenderTextureDescriptor(300, 200, 7, 16);
    managed::Ref<QuarnEngine::RenderTexture> copy = QuarnEngine::RenderTexture::CopyConstruct(source.Get());
    ASSERT_TRUE(copy);
    EXPECT_EQ(spatialtest::GetFakes().createdRenderTextures, 1);
    ASSERT_EQ(spatialtest::GetFakes().appliedDescriptors.size(), 1u);
    EXPECT_EQ(spatialtest::GetFakes().appliedDescriptors[0].width, 300);
    EXPECT_EQ(spatialtest::GetFakes().appliedDescriptors[0].depthIndex, 1);

    // The property setter skips validation.
    RenderTextureDescriptor invalid(0, 0);
    EXPECT_EQ(spatialtest::RaisedClass([&] { copy->SetDescriptorProperty(invalid); }), "");
    EXPECT_EQ(spatialtest::GetFakes().appliedDescriptors.back().width, 0);
}

TEST_F(RecordTest, GetTemporaryFlagsAndDefaults)
{
    struct Case
    {
        int32_t readWrite;
        int32_t flags;
    } cases[] = {{1, 0xA2}, {0, 0xA6}, {2, 0xA6}};
    for (const Case& c : cases)
    {
        managed::Ref<QuarnEngine::RenderTexture> rt =
            QuarnEngine::RenderTexture::GetTemporary(64, 32, 24, 0, c.readWrite);
        EXPECT_TRUE(rt);
        const RenderTextureDescriptor& d = spatialtest::GetFakes().temporaryRequest;
        EXPECT_EQ(d.descriptorFlags, c.flags) << c.readWrite;
        EXPECT_EQ(d.get_sRGB(), c.readWrite != 1);
        EXPECT_EQ(d.GetDepthBits(), 24);
        EXPECT_EQ(d.antiAliasing, 1);
        EXPECT_EQ(d.volumeDepth, 1);
        EXPECT_EQ(d.dimension, 2);
        EXPECT_EQ(d.samplingMode, 2);
    }
    QuarnEngine::RenderTexture::GetTemporary(8, 8);
    EXPECT_EQ(spatialtest::GetFakes().temporaryRequest.colorFormat, 7);
    spatialtest::GetFakes().temporaryRequest = RenderTextureDescriptor();
    EXPECT_EQ(spatialtest::RaisedClass([] { QuarnEngine::RenderTexture::GetTemporary(8, 8, 0, 7, 0, 3); }),
              "ArgumentException");
    EXPECT_EQ(spatialtest::GetFakes().temporaryRequest.width, 0); // nothing requested
}

TEST_F(RecordTest, RaycastHitDerivedValues)
{
    ::Transform* t = MakeTransform("collider");
    managed::Ref<QuarnEngine::Collider> collider = Attach<QuarnEngine::Collider>(t);
    QuarnEngine::RaycastHit hit{};
    hit.m_UV = Vector2(0.25f, 0.5f);
    spatialtest::ExpectVec3Near(hit.GetBarycentric(), Vector3(0.25f, 0.25f, 0.5f), 0);
    hit.m_Collider = collider.Get();
    spatialtest::GetFakes().texCoords[0] = Vector2(0.1f, 0.2f);
    spatialtest::GetFakes().texCoords[1] = Vector2(0.5f, 0.25f);
    spatialtest::ExpectVec2Near(hit.GetTextureCoord(), Vector2(0.1f, 0.2f), 0);
    spatialtest::ExpectVec2Near(hit.get_textureCoord2(), Vector2(0.5f, 0.25f), 0);
    spatialtest::ExpectVec2Near(hit.SecondTexCoordAlias(), Vector2(0.5f, 0.25f), 0);
    // No renderer: the set-1 coordinate unchanged.
    spatialtest::ExpectVec2Near(hit.GetLightmapCoord(), Vector2(0.5f, 0.25f), 0);
    managed::Ref<QuarnEngine::Renderer> renderer = Attach<QuarnEngine::Renderer>(t);
    spatialtest::GetFakes().components[{t, QuarnEngine::Renderer::StaticClass()}] = renderer.Get();
    spatialtest::GetFakes().lightmapScaleOffset = QuarnEngine::Vector4(2, 4, 0.5f, 1);
    spatialtest::ExpectVec2Near(hit.GetLightmapCoord(), Vector2(1.5f, 2), 0);

    // Without a rigid body the collider's transform; with one, the body's.
    EXPECT_FALSE(hit.GetRigidbody());
    EXPECT_EQ(hit.GetTransform().Get(), Wrap(t));
    ::Transform* bodyTransform = MakeTransform("body");
    managed::Ref<QuarnEngine::Rigidbody> body = Attach<QuarnEngine::Rigidbody>(bodyTransform);
    spatialtest::GetFakes().attachedRigidbody[collider.Get()] = body.Get();
    EXPECT_EQ(hit.GetRigidbody().Get(), body.Get());
    EXPECT_EQ(hit.GetTransform().Get(), Wrap(bodyTransform));
    collider->m_CachedPtr = nullptr; // destroyed collider
    EXPECT_FALSE(hit.GetRigidbody());
    EXPECT_FALSE(hit.GetTransform());

    QuarnEngine::RaycastHit none{};
    EXPECT_EQ(spatialtest::RaisedClass([&] { none.GetLightmapCoord(); }), "NullReferenceException");
}

TEST_F(RecordTest, GyroscopeIsCachedAndHumanBoneTextsCross)
{
    QuarnEngine::Input::ResetMainGyro();
    spatialtest::GetFakes().gyroIndex = 3;
    managed::Ref<QuarnEngine::GyroscopeHandle> g = QuarnEngine::Input::GetMainGyro();
    EXPECT_EQ(g->m_GyroIndex, 3);
    EXPECT_EQ(QuarnEngine::Input::GetMainGyro().Get(), g.Get());
    EXPECT_EQ(spatialtest::GetFakes().gyroAsked, 1);
    QuarnEngine::Input::ResetMainGyro();

    QuarnEngine::HumanBone bone{};
    bone.set_boneName(managed::String::NewUTF8("Hips_\xC3\xA9").Get());
    for (int i = 0; i < 48; ++i)
        bone.limit[i] = uint8_t(i * 3);
    QuarnEngine::HumanBone back;
    {
        QuarnEngine::HumanBoneNativeScope native(bone);
        EXPECT_STREQ(native.Get().boneName, "Hips_\xC3\xA9");
        EXPECT_EQ(native.Get().humanName, nullptr);
        EXPECT_EQ(std::memcmp(native.Get().limit, bone.limit, 48), 0);
        back = QuarnEngine::HumanBoneFromNative(native.Get());
    }
    EXPECT_EQ(spatialtest::Utf8(back.get_boneName().Get()), "Hips_\xC3\xA9");
    EXPECT_FALSE(back.get_humanName());
    EXPECT_EQ(std::memcmp(back.limit, bone.limit, 48), 0);
}

TEST_F(RecordTest, RegisteredLayoutsMatchTheNativeOffsets)
{
    // Field offsets count the 16-byte header, as the native side reads a box.
    struct Case
    {
        const char* klass;
        const char* field;
        int32_t offset;
    } cases[] = {
        {"Bounds", "m_Extents", 16 + 12},      {"Ray", "m_Direction", 16 + 12},
        {"RaycastHit", "m_Collider", 16 + 40}, {"RaycastHit2D", "m_Collider", 16 + 32},
        {"Plane", "m_Distance", 16 + 12},      {"CombineInstance", "m_Transform", 16 + 8},
        {"Matrix4x4", "m01", 16 + 16},         {"ContactFilter2D", "layerMask", 16 + 8},
    };
    managed::Image* image = managed::GetOrCreateImage("QuarnEngine.dll");
    for (const Case& c : cases)
    {
        managed::Class* k = image->FindClass("QuarnEngine", c.klass);
        ASSERT_NE(k, nullptr) << c.klass;
        managed::Field* f = k->GetFieldByName(c.field);
        ASSERT_NE(f, nullptr) << c.klass << "." << c.field;
        EXPECT_EQ(f->offset, c.offset) << c.klass << "." << c.field;
    }
}
} // namespace recordtests
