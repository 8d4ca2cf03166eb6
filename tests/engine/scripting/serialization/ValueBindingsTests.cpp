#include <gtest/gtest.h>
#include <cmath>
#include <string>
#include <thread>
#include "engine/core/math/AnimationCurve.h"
#include "engine/core/math/Gradient.h"
#include "engine/core/math/Rectf.h"
#include "engine/json/JSONTransferTypes.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/api/Matrix4x4.h"
#include "tests/engine/scripting/serialization/ManagedFieldTestSupport.h"

namespace mfstest
{
namespace bindings_detail
{
template <typename F>
F Binding(const char* name)
{
    return reinterpret_cast<F>(managed::ResolveInternalCall(name, managed::InternalCallSignatureOf<F>()));
}

// The raised managed exception's "Namespace.Class: message" text, or empty.
template <typename Body>
std::string RaisedText(Body body)
{
    try
    {
        body();
    }
    catch (const managed::ManagedExceptionThrow& thrown)
    {
        return Utf8(managed::GetExceptionMessage(thrown.exception.Get()).Get());
    }
    return std::string();
}

typedef QuarnEngine::Quaternion Quat;
typedef QuarnEngine::Vector3 Vec;

class ValueBindings : public ::testing::Test
{
protected:
    void SetUp() override { EnsureManagedFieldsStarted(); }
    void TearDown() override { ScriptingGarbageCollect(); }
};
} // namespace bindings_detail

using namespace bindings_detail;

TEST_F(ValueBindings, QuaternionBindings)
{
    auto angleAxis = Binding<void (*)(float, const Vec*, Quat*)>("QuarnEngine.Quaternion::INTERNAL_CALL_AngleAxis");
    Vec axis{0, 2, 0};
    Quat q{};
    angleAxis(90, &axis, &q);
    EXPECT_NEAR(q.y, 0.7071068f, 1e-6f);
    EXPECT_NEAR(q.w, 0.7071068f, 1e-6f);
    EXPECT_EQ(q.x, 0.0f);
    Vec zero{0, 0, 0};
    angleAxis(90, &zero, &q);
    EXPECT_EQ(q.w, 1.0f);
    EXPECT_EQ(q.y, 0.0f);

    auto slerp = Binding<void (*)(const Quat*, const Quat*, float, Quat*)>("QuarnEngine.Quaternion::INTERNAL_CALL_Slerp");
    Quat a{0, 0, 0, 1}, b{0, 0.7071068f, 0, 0.7071068f}, over{}, one{};
    slerp(&a, &b, 1.5f, &over);
    slerp(&a, &b, 1.0f, &one);
    EXPECT_EQ(0, memcmp(&over, &one, sizeof(Quat)));

    auto inverse = Binding<void (*)(const Quat*, Quat*)>("QuarnEngine.Quaternion::INTERNAL_CALL_Inverse");
    Quat in{1, 2, 3, 4}, inv{};
    inverse(&in, &inv);
    EXPECT_EQ(inv.x, -1.0f);
    EXPECT_EQ(inv.y, -2.0f);
    EXPECT_EQ(inv.z, -3.0f);
    EXPECT_EQ(inv.w, 4.0f);

    auto toEuler = Binding<void (*)(const Quat*, Vec*)>("QuarnEngine.Quaternion::INTERNAL_CALL_Internal_ToEulerRad");
    Quat degenerate{0, 0, 0, 0};
    Vec euler{9, 9, 9};
    toEuler(&degenerate, &euler);
    EXPECT_EQ(euler.x, 0.0f);
    EXPECT_EQ(euler.y, 0.0f);
    EXPECT_EQ(euler.z, 0.0f);

    auto look = Binding<void (*)(const Vec*, const Vec*, Quat*)>("QuarnEngine.Quaternion::INTERNAL_CALL_LookRotation");
    Vec up{0, 1, 0};
    Quat looked{5, 5, 5, 5};
    std::string log = scriptingtest::CaptureLogOf([&] { look(&zero, &up, &looked); });
    EXPECT_NE(log.find("Look rotation viewing vector is zero"), std::string::npos);
    EXPECT_EQ(looked.w, 1.0f);
    EXPECT_EQ(looked.x, 0.0f);
}

TEST_F(ValueBindings, MatrixGammaAndBoundsBindings)
{
    typedef QuarnEngine::Matrix4x4 M;
    auto trs = Binding<void (*)(const Vec*, const Quat*, const Vec*, M*)>("QuarnEngine.Matrix4x4::INTERNAL_CALL_TRS");
    auto det = Binding<float (*)(const M*)>("QuarnEngine.Matrix4x4::INTERNAL_CALL_Determinant");
    auto identity = Binding<bool (*)(const M*)>("QuarnEngine.Matrix4x4::get_isIdentity");
    auto invert = Binding<void (*)(const M*, M*)>("QuarnEngine.Matrix4x4::INTERNAL_CALL_Inverse");
    Vec position{1, 2, 3}, scale{2, 2, 2};
    Quat rotation{0, 0, 0, 1};
    M m{}, inv{};
    trs(&position, &rotation, &scale, &m);
    EXPECT_EQ(m.m03, 1.0f); // translation in the last column
    EXPECT_EQ(m.m00, 2.0f);
    EXPECT_NEAR(det(&m), 8.0f, 1e-5f);
    EXPECT_FALSE(identity(&m));
    invert(&m, &inv);
    EXPECT_NEAR(inv.m00, 0.5f, 1e-6f);
    EXPECT_NEAR(inv.m03, -0.5f, 1e-6f);
    Vec unit{1, 1, 1};
    Vec origin{0, 0, 0};
    trs(&origin, &rotation, &unit, &m);
    EXPECT_TRUE(identity(&m));

    auto toLinear = Binding<float (*)(float)>("QuarnEngine.Mathf::GammaToLinearSpace");
    auto toGamma = Binding<float (*)(float)>("QuarnEngine.Mathf::LinearToGammaSpace");
    EXPECT_EQ(toLinear(1.0f), 1.0f);
    EXPECT_EQ(toGamma(1.0f), 1.0f);
    EXPECT_EQ(toGamma(-1.0f), 0.0f);
    EXPECT_FLOAT_EQ(toLinear(0.04f), 0.04f / 12.92f);
    EXPECT_FLOAT_EQ(toGamma(0.5f), 1.055f * std::pow(0.5f, 0.4166667f) - 0.055f);
}

TEST_F(ValueBindings, CurveBindingsSortKeysAndCheckIndexBeforeTheValue)
{
    managed::Ref<managed::Array> keys = managed::Array::New(managed::ClassOf<QuarnEngine::Keyframe>(), 3);
    QuarnEngine::Keyframe* k = keys->Data<QuarnEngine::Keyframe>();
    k[0] = {2, 20, 0, 0};
    k[1] = {0, 0, 0, 0};
    k[2] = {1, 10, 0, 0};
    managed::Ref<QuarnEngine::AnimationCurve> curve = managed::New<QuarnEngine::AnimationCurve>(keys.Get());
    const ::AnimationCurve* native = static_cast<const ::AnimationCurve*>(curve->m_Ptr);
    ASSERT_EQ(native->GetKeyCount(), 3);
    EXPECT_EQ(native->GetKey(0).time, 0.0f);
    EXPECT_EQ(native->GetKey(1).time, 1.0f);
    EXPECT_EQ(native->GetKey(2).value, 20.0f);
    auto preWrap = Binding<int32_t (*)(ScriptingObjectPtr)>("QuarnEngine.AnimationCurve::get_preWrapMode");
    EXPECT_EQ(preWrap(curve.Get()), 8);
    auto length = Binding<int32_t (*)(ScriptingObjectPtr)>("QuarnEngine.AnimationCurve::get_length");
    EXPECT_EQ(length(curve.Get()), 3);

    auto getKey = Binding<void (*)(ScriptingObjectPtr, int32_t, QuarnEngine::Keyframe*)>(
        "QuarnEngine.AnimationCurve::INTERNAL_CALL_GetKey_Internal");
    QuarnEngine::Keyframe out{};
    EXPECT_EQ(RaisedText([&] { getKey(curve.Get(), 3, &out); }), "System.IndexOutOfRangeException: GetKey");
    auto cleanup = Binding<void (*)(ScriptingObjectPtr)>("QuarnEngine.AnimationCurve::Cleanup");
    cleanup(curve.Get());
    EXPECT_EQ(curve->m_Ptr, nullptr);
    EXPECT_EQ(RaisedText([&] { getKey(curve.Get(), -1, &out); }), "System.IndexOutOfRangeException: GetKey");
    EXPECT_EQ(RaisedText([&] { getKey(curve.Get(), 0, &out); }), "System.NullReferenceException: GetRef");
    EXPECT_EQ(RaisedText([&] { length(curve.Get()); }), "System.NullReferenceException: GetRef");
}

TEST_F(ValueBindings, GradientKeyConversionMessagesLeaveTheGradientUnchanged)
{
    managed::Ref<QuarnEngine::Gradient> gradient = managed::New<QuarnEngine::Gradient>();
    ::Gradient* native = static_cast<::Gradient*>(gradient->m_Ptr);
    ASSERT_NE(native, nullptr);
    EXPECT_EQ(native->m_NumColorKeys, 2);
    auto setColors = Binding<void (*)(ScriptingObjectPtr, ScriptingArrayPtr)>("QuarnEngine.Gradient::set_colorKeys");
    managed::Ref<managed::Array> nine = managed::Array::New(managed::ClassOf<QuarnEngine::GradientColorKey>(), 9);
    std::string log = scriptingtest::CaptureLogOf([&] { setColors(gradient.Get(), nine.Get()); });
    EXPECT_NE(log.find("Max number of color keys is 8 (given 9)"), std::string::npos) << log;
    EXPECT_EQ(native->m_NumColorKeys, 2);
    log = scriptingtest::CaptureLogOf([&] { setColors(gradient.Get(), nullptr); });
    EXPECT_NE(log.find("SetKeys: Invalid input ColorKey array"), std::string::npos);

    native->m_Key[0] = ColorRGBAf(0.2f, 0.3f, 0.4f, 0.1f);
    auto getColors = Binding<ScriptingArrayPtr (*)(ScriptingObjectPtr)>("QuarnEngine.Gradient::get_colorKeys");
    ScriptingArrayPtr colors = getColors(gradient.Get());
    ASSERT_EQ(ScriptingArrayLength(colors), 2u);
    const QuarnEngine::GradientColorKey* c =
        static_cast<const QuarnEngine::GradientColorKey*>(ScriptingArrayElementAddress(colors, 0, 20));
    EXPECT_EQ(c[0].color.a, 1.0f);
    EXPECT_EQ(c[0].color.r, 0.2f);
    EXPECT_EQ(c[1].time, 1.0f);
}

// The key records' constructors store their arguments in order (value, then time) and the keys
// reach the native gradient through SetKeys, which clamps the time.
TEST_F(ValueBindings, GradientKeyConstructorsStoreValueThenTime)
{
    managed::Method* colorCtor = managed::FindMethod(managed::ClassOf<QuarnEngine::GradientColorKey>(), ".ctor", 2);
    managed::Method* alphaCtor = managed::FindMethod(managed::ClassOf<QuarnEngine::GradientAlphaKey>(), ".ctor", 2);
    ASSERT_NE(colorCtor, nullptr);
    ASSERT_NE(alphaCtor, nullptr);
    QuarnEngine::Color red(1.0f, 0.0f, 0.0f, 1.0f);
    float colorTime = 0.25f, alpha = 0.5f, alphaTime = 1.5f;
    void* colorArgs[2] = {&red, &colorTime};
    void* alphaArgs[2] = {&alpha, &alphaTime};
    managed::Ref<managed::Exception> raised;
    managed::Ref<managed::Object> colorKey = colorCtor->Invoke(nullptr, colorArgs, raised);
    ASSERT_FALSE(raised);
    managed::Ref<managed::Object> alphaKey = alphaCtor->Invoke(nullptr, alphaArgs, raised);
    ASSERT_FALSE(raised);
    ASSERT_TRUE(colorKey && alphaKey);
    const auto* c = static_cast<const QuarnEngine::GradientColorKey*>(
        static_cast<managed::BoxedValue*>(colorKey.Get())->GetValue());
    const auto* a = static_cast<const QuarnEngine::GradientAlphaKey*>(
        static_cast<managed::BoxedValue*>(alphaKey.Get())->GetValue());
    EXPECT_EQ(c->color.r, 1.0f);
    EXPECT_EQ(c->time, 0.25f);
    EXPECT_EQ(a->alpha, 0.5f);
    EXPECT_EQ(a->time, 1.5f);

    managed::Ref<QuarnEngine::Gradient> gradient = managed::New<QuarnEngine::Gradient>();
    managed::Ref<managed::Array> colors = managed::Array::New(managed::ClassOf<QuarnEngine::GradientColorKey>(), 2);
    managed::Ref<managed::Array> alphas = managed::Array::New(managed::ClassOf<QuarnEngine::GradientAlphaKey>(), 2);
    auto* colorSlots = static_cast<QuarnEngine::GradientColorKey*>(ScriptingArrayElementAddress(colors.Get(), 0, 20));
    auto* alphaSlots = static_cast<QuarnEngine::GradientAlphaKey*>(ScriptingArrayElementAddress(alphas.Get(), 0, 8));
    colorSlots[0] = *c;
    colorSlots[1] = QuarnEngine::GradientColorKey(QuarnEngine::Color(0.0f, 0.0f, 1.0f, 1.0f), 0.75f);
    alphaSlots[0] = *a;
    alphaSlots[1] = QuarnEngine::GradientAlphaKey(1.0f, 0.0f);
    auto setKeys =
        Binding<void (*)(ScriptingObjectPtr, ScriptingArrayPtr, ScriptingArrayPtr)>("QuarnEngine.Gradient::SetKeys");
    setKeys(gradient.Get(), colors.Get(), alphas.Get());
    const ::Gradient* native = static_cast<const ::Gradient*>(gradient->m_Ptr);
    ASSERT_EQ(native->m_NumColorKeys, 2);
    ASSERT_EQ(native->m_NumAlphaKeys, 2);
    EXPECT_EQ(native->m_Key[0].r, 1.0f);
    EXPECT_EQ(native->m_ColorTime[0], 16384) << "0.25 of the 16-bit range";
    EXPECT_EQ(native->m_Key[1].b, 1.0f);
    // Sorted by time: the constructed key at 1.5 is last, its time clamped to the end.
    EXPECT_EQ(native->m_Key[0].a, 1.0f);
    EXPECT_EQ(native->m_Key[1].a, 0.5f);
    EXPECT_EQ(native->m_AlphaTime[1], 65535) << "times past 1 are clamped";
}

TEST_F(ValueBindings, WrappersMadeOffTheMainThreadAreCleanedUpOnIt)
{
    size_t before = managed::GetPendingMainThreadReleaseCount();
    std::thread worker([] {
        managed::LocalScope scope;
        managed::Ref<QuarnEngine::Gradient> gradient = managed::New<QuarnEngine::Gradient>();
        EXPECT_NE(gradient->m_Ptr, nullptr);
    });
    worker.join();
    EXPECT_EQ(managed::GetPendingMainThreadReleaseCount(), before + 1);
    ScriptingGarbageCollect();
    EXPECT_EQ(managed::GetPendingMainThreadReleaseCount(), 0u);
}

TEST_F(ValueBindings, InternalOnAfterDeserializeRunsOnlyWithAStyleClass)
{
    managed::Ref<FakeStyle> style = managed::New<FakeStyle>();
    InvokeInternalOnAfterDeserialize(style.Get());
    EXPECT_EQ(style->calls, 0);
    SetManagedGUIStyleClass(FakeStyle::StaticClass());
    InvokeInternalOnAfterDeserialize(style.Get());
    InvokeInternalOnAfterDeserialize(nullptr);
    SetManagedGUIStyleClass(nullptr);
    EXPECT_EQ(style->calls, 1);
}

TEST_F(ValueBindings, RectOffsetBindings)
{
    managed::Ref<QuarnEngine::RectOffset> offset = managed::New<QuarnEngine::RectOffset>();
    auto setLeft = Binding<void (*)(ScriptingObjectPtr, int32_t)>("QuarnEngine.RectOffset::set_left");
    auto setRight = Binding<void (*)(ScriptingObjectPtr, int32_t)>("QuarnEngine.RectOffset::set_right");
    auto setTop = Binding<void (*)(ScriptingObjectPtr, int32_t)>("QuarnEngine.RectOffset::set_top");
    auto setBottom = Binding<void (*)(ScriptingObjectPtr, int32_t)>("QuarnEngine.RectOffset::set_bottom");
    auto horizontal = Binding<int32_t (*)(ScriptingObjectPtr)>("QuarnEngine.RectOffset::get_horizontal");
    auto add = Binding<void (*)(ScriptingObjectPtr, const Rectf*, Rectf*)>("QuarnEngine.RectOffset::INTERNAL_CALL_Add");
    auto remove = Binding<void (*)(ScriptingObjectPtr, const Rectf*, Rectf*)>("QuarnEngine.RectOffset::INTERNAL_CALL_Remove");
    setLeft(offset.Get(), 1);
    setRight(offset.Get(), 2);
    setTop(offset.Get(), 3);
    setBottom(offset.Get(), 4);
    EXPECT_EQ(horizontal(offset.Get()), 3);
    Rectf rect(10, 10, 100, 100), out;
    add(offset.Get(), &rect, &out);
    EXPECT_EQ(out.x, 9);
    EXPECT_EQ(out.y, 7);
    EXPECT_EQ(out.width, 103);
    EXPECT_EQ(out.height, 107);
    remove(offset.Get(), &rect, &out);
    EXPECT_EQ(out.x, 11);
    EXPECT_EQ(out.height, 93);
    auto cleanup = Binding<void (*)(ScriptingObjectPtr)>("QuarnEngine.RectOffset::Cleanup");
    cleanup(offset.Get());
    EXPECT_EQ(RaisedText([&] { horizontal(offset.Get()); }), "System.NullReferenceException: GetRef");
}
} // namespace mfstest
