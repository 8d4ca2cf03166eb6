#include <gtest/gtest.h>
#include <cmath>
#include "engine/animation/AnimationClip.h"
#include "engine/animation/legacy/ClipCurveEditing.h"
#include "engine/core/math/CurveBuilding.h"
#include "engine/object/ClassTypes.h"
#include "tests/engine/animation/ClipTestSupport.h"

namespace ClipCurveEditingTests
{
using cliptest::DestroyClip;
using cliptest::LogCapture;
using cliptest::NewClip;

AnimationCurve Ramp(float t0, float v0, float t1, float v1)
{
    AnimationCurve c;
    c.AddKey(KeyframeT<float>(t0, v0));
    c.AddKey(KeyframeT<float>(t1, v1));
    SetLinearSlopes(c);
    return c;
}

class EditFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        clip = NewClip("Edit");
        ASSERT_NE(clip, nullptr);
        clip->SetLegacy(true);
    }
    void TearDown() override { DestroyClip(clip); }
    void Set(const char* path, const Type* klass, const char* property, const AnimationCurve* curve, int32_t script = 0)
    {
        clip->SetCurve(path, klass, script, property, curve, true);
    }
    AnimationClip* clip = nullptr;
    const Type* transform = &TypeStorage::Transform;
    const Type* rect = &TypeStorage::RectTransform;
};

TEST_F(EditFixture, RefusalsLogAndChangeNothing)
{
    const AnimationCurve ramp = Ramp(0, 0, 1, 1);
    struct Case
    {
        bool legacy;
        const Type* klass;
        const char* property;
        bool remove;
        const char* message;
    } cases[] = {
        {false, &TypeStorage::Transform, "localPosition.x", false,
         "Can't use AnimationClip::SetCurve at Runtime on non Legacy AnimationClips"},
        {true, nullptr, "m_Intensity", false, "Can't assign curve because the type does not inherit from Object."},
        {true, &TypeStorage::Transform, "m_LocalEuler.q", false,
         "Can't assign curve because m_LocalEuler.q is not a valid Transform property."},
        {true, &TypeStorage::Transform, "m_LocalPosition.w", false,
         "Can't assign curve because m_LocalPosition.w is not a valid Transform property."},
        {true, &TypeStorage::Transform, "m_LocalRotation.x", true,
         "Can't remove individual animation rotation curve m_LocalRotation.x you must remove the entire animation "
         "curve with m_LocalRotation."},
        {true, &TypeStorage::Transform, "localEulerAngles.y", true,
         "Can't remove individual rotation animation curve localEulerAngles.y you must remove the entire animation "
         "curve with m_LocalEuler."},
        {true, &TypeStorage::Transform, "localPosition.z", true,
         "Can't remove individual position animation curve localPosition.z you must remove the entire animation "
         "curve with m_LocalPosition."},
        {true, &TypeStorage::Transform, "m_LocalScale.x", true,
         "Can't remove individual scale animation curve m_LocalScale.x you must remove the entire animation curve "
         "with m_LocalScale."},
    };
    for (const Case& c : cases)
    {
        clip->SetLegacy(c.legacy);
        LogCapture log;
        Set("Arm", c.klass, c.property, c.remove ? nullptr : &ramp);
        EXPECT_EQ(log.Count(c.message), 1) << c.property;
        EXPECT_TRUE(clip->GetPositionCurves().empty() && clip->GetRotationCurves().empty() &&
                    clip->GetEulerCurves().empty() && clip->GetScaleCurves().empty() &&
                    clip->GetFloatCurves().empty());
    }
}

TEST_F(EditFixture, PositionComponentsShareOneRecord)
{
    const AnimationCurve x = Ramp(0, 1, 1, 2);
    const AnimationCurve y = Ramp(0, 3, 1, 4);
    Set("Arm", transform, "localPosition.x", &x);
    Set("Arm", transform, "m_LocalPosition.y", &y);
    ASSERT_EQ(clip->GetPositionCurves().size(), 1u);
    const Vector3Curve& rec = clip->GetPositionCurves()[0];
    EXPECT_EQ(rec.path, core::string("Arm"));
    ASSERT_EQ(rec.curve.GetKeyCount(), 2);
    EXPECT_EQ(rec.curve.GetKey(1).value, Vector3f(2.0f, 4.0f, 0.0f));
    EXPECT_EQ(rec.curve.m_RotationOrder, 4);
    EXPECT_EQ(clip->GetLength(), 1.0f);
}

TEST_F(EditFixture, DefaultsOfCreatedKeysAndRowRouting)
{
    const AnimationCurve c = Ramp(0, 5, 2, 6);
    Set("Hand", transform, "m_LocalScale.x", &c);
    ASSERT_EQ(clip->GetScaleCurves().size(), 1u);
    EXPECT_EQ(clip->GetScaleCurves()[0].curve.GetKey(0).value, Vector3f(5.0f, 1.0f, 1.0f));
    Set("Hand", transform, "localRotation.w", &c);
    ASSERT_EQ(clip->GetRotationCurves().size(), 1u);
    const Quaternionf q = clip->GetRotationCurves()[0].curve.GetKey(0).value;
    EXPECT_EQ(q.x, 0.0f);
    EXPECT_EQ(q.w, 5.0f);
    Set("Hand", transform, "localEulerAngles.z", &c);
    EXPECT_EQ(clip->GetEulerCurves().size(), 1u);
    // Position only for the transform itself; scale for any class derived from it.
    Set("Panel", rect, "localPosition.x", &c);
    Set("Panel", rect, "localScale.x", &c);
    EXPECT_EQ(clip->GetPositionCurves().size(), 0u);
    EXPECT_EQ(clip->GetScaleCurves().size(), 2u);
    ASSERT_EQ(clip->GetFloatCurves().size(), 1u);
    EXPECT_EQ(clip->GetFloatCurves()[0].attribute, core::string("localPosition.x"));
    EXPECT_EQ(clip->GetFloatCurves()[0].classID, rect);
}

TEST_F(EditFixture, RemovingWholeTransformCurvesAndFloatCurves)
{
    const AnimationCurve c = Ramp(0, 0, 1, 1);
    Set("A", transform, "m_LocalRotation.x", &c);
    Set("B", transform, "m_LocalRotation.y", &c);
    Set("A", transform, "m_LocalRotation", nullptr);
    ASSERT_EQ(clip->GetRotationCurves().size(), 1u);
    EXPECT_EQ(clip->GetRotationCurves()[0].path, core::string("B"));
    // Removing what is not there is silent and announces nothing.
    LogCapture log;
    Set("Z", transform, "localRotation", nullptr);
    Set("Z", &TypeStorage::Light, "m_Intensity", nullptr);
    EXPECT_TRUE(log.Entries().empty());
}

TEST_F(EditFixture, FloatCurveReplacedPerTargetAndScript)
{
    const AnimationCurve a = Ramp(0, 0, 1, 1);
    const AnimationCurve b = Ramp(0, 0, 3, 7);
    const Type* light = &TypeStorage::Light;
    Set("Lamp", light, "m_Intensity", &a);
    Set("Lamp", light, "m_Intensity", &b);
    ASSERT_EQ(clip->GetFloatCurves().size(), 1u);
    EXPECT_EQ(clip->GetFloatCurves()[0].curve.GetKey(1).value, 7.0f);
    Set("Lamp", &TypeStorage::ManagedBehaviour, "speed", &a, 11);
    Set("Lamp", &TypeStorage::ManagedBehaviour, "speed", &a, 12);
    EXPECT_EQ(clip->GetFloatCurves().size(), 3u);
    Set("Lamp", &TypeStorage::ManagedBehaviour, "speed", nullptr, 11);
    ASSERT_EQ(clip->GetFloatCurves().size(), 2u);
    EXPECT_EQ(clip->GetFloatCurves()[1].script, 12);
    clip->ClearCurves();
    EXPECT_TRUE(clip->GetFloatCurves().empty());
}

TEST_F(EditFixture, RangeCopies)
{
    AnimationClip::FloatCurves source;
    FloatCurve f;
    f.path = "Lamp";
    f.attribute = "m_Intensity";
    f.classID = &TypeStorage::Light;
    f.script = 3;
    f.curve = Ramp(0, 0, 3, 3);
    source.push_back(f);
    FloatCurve empty;
    source.push_back(empty);

    struct Case
    {
        float start, stop;
        bool loop;
        size_t copied;
        float lastTime;
    } cases[] = {
        {1.0f, 2.0f, false, 1u, 1.0f},
        {1.0f, 1.0005f, false, 0u, 0.0f}, // too short: left out
        {1.0f, 2.0f, true, 1u, 1.0f + 1.0f / 30.0f},
    };
    for (const Case& c : cases)
    {
        AnimationClip::FloatCurves out;
        CopyFloatCurveRange(source, c.loop, out, c.start, c.stop, 30.0f);
        ASSERT_EQ(out.size(), c.copied);
        if (c.copied == 0)
            continue;
        const AnimationCurve& curve = out[0].curve;
        EXPECT_NEAR(curve.GetKey(0).value, 1.0f, 1e-5f);
        EXPECT_EQ(curve.GetKey(0).time, 0.0f);
        EXPECT_NEAR(curve.GetKey(curve.GetKeyCount() - 1).time, c.lastTime, 1e-5f);
        EXPECT_EQ(out[0].script, 3);
        EXPECT_EQ(out[0].attribute, core::string("m_Intensity"));
        EXPECT_EQ(curve.m_PreInfinity, WrapModeToInternal(1));
        EXPECT_EQ(curve.m_PostInfinity, WrapModeToInternal(1));
        if (c.loop) // the loop frame repeats the first key
        {
            EXPECT_NEAR(curve.GetKey(curve.GetKeyCount() - 1).value, 1.0f, 1e-5f);
        }
    }
    AnimationClip::Vector3Curves pos, posOut;
    pos.resize(1);
    pos[0].path = "Arm";
    pos[0].curve.AddKey(KeyframeT<Vector3f>(0.0f, Vector3f(0, 0, 0)));
    pos[0].curve.AddKey(KeyframeT<Vector3f>(3.0f, Vector3f(3, 0, 0)));
    CopyVector3CurveRange(pos, false, posOut, 1.0f, 2.0f, 30.0f);
    ASSERT_EQ(posOut.size(), 1u);
    EXPECT_NEAR(posOut[0].curve.Evaluate(0.5f).x, 1.5f, 1e-5f);
}
} // namespace ClipCurveEditingTests
