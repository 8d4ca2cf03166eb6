#include <gtest/gtest.h>
#include <cstring>
#include "engine/animation/AnimationClip.h"
#include "engine/animation/module/AnimatedPropertyEvaluator.h"
#include "engine/animation/module/KinemoAnimation.h"
#include "engine/animation/module/PropertyBindingCache.h"
#include "engine/object/ClassTypes.h"
#include "tests/engine/animation/ClipTestSupport.h"

namespace KinemoAnimationTests
{
// A script playable's managed object as the playables layer would see it.
struct PlayableFields
{
    float weight = 0.0f;
    double scale = 0.0;
    bool visible = false;
};

bool BindField(const char* path, void*, int32_t* type, int32_t* offset)
{
    if (std::strcmp(path, "weight") == 0)
        *type = 12, *offset = int32_t(offsetof(PlayableFields, weight));
    else if (std::strcmp(path, "scale") == 0)
        *type = 13, *offset = int32_t(offsetof(PlayableFields, scale));
    else if (std::strcmp(path, "visible") == 0)
        *type = 2, *offset = int32_t(offsetof(PlayableFields, visible));
    else
        return false;
    return true;
}

void WriteField(int32_t type, int32_t offset, void* instance, float value)
{
    char* address = static_cast<char*>(instance) + offset;
    if (type == 12)
        *reinterpret_cast<float*>(address) = value;
    else if (type == 13)
        *reinterpret_cast<double*>(address) = value;
    else
        *reinterpret_cast<bool*>(address) = value > 0.001f || value < -0.001f;
}

class RecordingBinder : public IAnimationBinding
{
public:
    float GetFloatValue(const BoundCurve&) const override { return 0.0f; }
    void SetFloatValue(const BoundCurve&, float) const override {}
    void SetPPtrValue(const BoundCurve&, int32_t) const override {}
    int32_t GetPPtrValue(const BoundCurve&) const override { return 0; }
    bool GenerateBinding(const core::string&, bool, GenericBinding&) const override { return true; }
    const Type* GetBindingType(Object*, const GenericBinding&, uint32_t&) const override { return nullptr; }
    core::string SerializedPropertyPathFor(const GenericBinding&) const override { return core::string(); }
    core::string AnimatedPropertyName(const GenericBinding&) const override { return core::string(); }
};

TEST(KinemoAnimation, StartupPublishesAndCleanupWithdraws)
{
    ASSERT_EQ(GetIAnimation(), nullptr);
    AnimationModuleInitialize();
    IAnimation* animation = GetIAnimation();
    ASSERT_NE(animation, nullptr);
    ASSERT_NE(GetPropertyBindingCache(), nullptr);
    AnimationModuleStartup(); // a second start-up keeps the same object
    EXPECT_EQ(GetIAnimation(), animation);

    RecordingBinder binder;
    {
        cliptest::LogCapture log;
        animation->RegisterAnimationBinding(&TypeStorage::Light, 31, &binder);
        EXPECT_EQ(log.Entries().size(), 1u);
    }
    RegisterCustomAnimationBinding(&TypeStorage::Light, 25, &binder);
    EXPECT_EQ(GetPropertyBindingCache()->GetCustomBinder(25), &binder);
    GenericBinding generic;
    GetPropertyBindingCache()->CreateBinding("", 0, &TypeStorage::Light, "m_Intensity", false, generic);
    EXPECT_EQ(generic.customType, 25);
    UnregisterCustomAnimationBinding(&TypeStorage::Light, 25);
    EXPECT_EQ(GetPropertyBindingCache()->GetCustomBinder(25), nullptr);

    AnimationModuleCleanup();
    EXPECT_EQ(GetIAnimation(), nullptr);
    EXPECT_EQ(GetPropertyBindingCache(), nullptr);
    // Without the interface, registrations go nowhere.
    RegisterCustomAnimationBinding(&TypeStorage::Light, 25, &binder);
}

TEST(KinemoAnimation, EvaluatorsDriveScriptFieldsFromAClip)
{
    AnimationModuleStartup();
    IAnimation* animation = GetIAnimation();
    AnimatedPropertyFieldHooks& hooks = GetAnimatedPropertyFieldHooks();
    hooks.bindField = BindField;
    hooks.writeField = WriteField;

    AnimationClip* clip = cliptest::NewClip("Fields");
    const char* names[] = {"weight", "scale", "visible", "missing"};
    for (const char* name : names)
    {
        FloatCurve c;
        c.attribute = name;
        c.curve.AddKey(KeyframeT<float>(0.0f, 0.0f));
        c.curve.AddKey(KeyframeT<float>(1.0f, 2.0f));
        clip->GetFloatCurves().push_back(c);
    }
    PlayableFields fields;
    EXPECT_EQ(animation->CreateAnimatedPropertyEvaluator(nullptr, &fields), nullptr);
    AnimatedPropertyEvaluator* evaluator = animation->CreateAnimatedPropertyEvaluator(clip, &fields);
    ASSERT_NE(evaluator, nullptr);
    EXPECT_EQ(evaluator->GetBindingCount(), 3u);
    EvaluateAnimatedProperties(evaluator, &fields, 1.0f);
    EXPECT_FLOAT_EQ(fields.weight, 2.0f);
    EXPECT_DOUBLE_EQ(fields.scale, 2.0);
    EXPECT_TRUE(fields.visible);
    EvaluateAnimatedProperties(evaluator, &fields, 0.0f);
    EXPECT_FLOAT_EQ(fields.weight, 0.0f);
    EXPECT_FALSE(fields.visible);

    // A destroyed clip writes nothing any more.
    cliptest::DestroyClip(clip);
    fields.weight = 7.0f;
    EvaluateAnimatedProperties(evaluator, &fields, 1.0f);
    EXPECT_FLOAT_EQ(fields.weight, 7.0f);

    animation->DestroyAnimatedPropertyEvaluator(evaluator);
    EXPECT_EQ(evaluator, nullptr);
    animation->DestroyAnimatedPropertyEvaluator(evaluator); // null: nothing happens

    // The bone mapping and the fence answer the absent path without an Animator component.
    EXPECT_EQ(animation->GetAnimatorFence(*reinterpret_cast<Animator*>(&fields)), nullptr);
    hooks = AnimatedPropertyFieldHooks();
    AnimationModuleCleanup();
}
} // namespace KinemoAnimationTests
