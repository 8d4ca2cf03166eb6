#include "tools/sample/SampleAnimation.h"
#include "tools/sample/SampleLegacyAnimation.h"
#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include "engine/animation/AnimationClip.h"
#include "engine/animation/ClipMuscle.h"
#include "engine/animation/kinemo/ValueArray.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/core/utility/CRC32.h"
#include "engine/object/ClassTypes.h"
#include "engine/animation/rorarur/AnimatorController.h"
#include "engine/object/serialize/PersistentManager.h"
#include "tools/content/SerializedFileWriter.h"
#include "tools/sample/SampleActorBody.h"
#include "tools/sample/SampleAnimatorController.h"

namespace samplecontent
{
const char kSampleAnimationFile[] = "sampleanimation.assets";
const char kSampleAnimatedPath[] = "Body/Spinner";
const char kSampleSpinEventName[] = "OnSampleSpinHalfTurn";

const std::vector<SampleAnimationClip>& SampleAnimationClips()
{
    static const std::vector<SampleAnimationClip> clips = {{"SampleIdle", 1}, {"SampleSpin", 2}};
    return clips;
}

namespace sampleanimation_detail
{
const float kPi = 3.14159265358979f;
const int32_t kTransformClassID = 4;
const uint32_t kPositionAttribute = 1;
const uint32_t kRotationAttribute = 2;

uint32_t HashName(const char* text)
{
    return CRC32End(CRC32Update(CRC32Begin(), text, std::strlen(text)));
}

// Counts what the muscle clip takes from the clip's allocator (with alignment room).
class MeasuringAllocator : public kinemo::memory::Allocator
{
public:
    explicit MeasuringAllocator(kinemo::memory::Allocator& target) : m_Target(target) {}
    void* Allocate(size_t size, size_t alignment) override
    {
        m_Bytes += size + alignment;
        return m_Target.Allocate(size, alignment);
    }
    void Deallocate(void*) override {}
    size_t GetBytes() const { return m_Bytes; }

private:
    kinemo::memory::Allocator& m_Target;
    size_t m_Bytes = 0;
};

// One binding of the clip with where its values come from.
struct AuthoredBinding
{
    GenericBinding binding;
    const AnimationCurveQuat* rotation = nullptr;
    const AnimationCurveVec3* position = nullptr;
    int components = 0;
    int form = 0; // 0 streamed, 1 dense, 2 constant

    float KeyValue(int key, int c) const
    {
        return rotation != nullptr ? rotation->GetKey(key).value[c] : position->GetKey(key).value[c];
    }
    int KeyCount() const { return rotation != nullptr ? rotation->GetKeyCount() : position->GetKeyCount(); }
    float KeyTime(int key) const { return rotation != nullptr ? rotation->GetKey(key).time : position->GetKey(key).time; }
    float InSlope(int key, int c) const
    {
        return rotation != nullptr ? rotation->GetKey(key).inSlope[c] : position->GetKey(key).inSlope[c];
    }
    float OutSlope(int key, int c) const
    {
        return rotation != nullptr ? rotation->GetKey(key).outSlope[c] : position->GetKey(key).outSlope[c];
    }
    float Evaluate(float time, int c) const
    {
        return rotation != nullptr ? rotation->EvaluateClamped(time)[c] : position->EvaluateClamped(time)[c];
    }
    bool IsConstant() const
    {
        for (int k = 1; k < KeyCount(); ++k)
            for (int c = 0; c < components; ++c)
                if (KeyValue(k, c) != KeyValue(0, c))
                    return false;
        return true;
    }
};

struct StreamedEntry
{
    uint32_t curve;
    float coeff[4];
};

// The cubic of the Hermite segment from key j to key j + 1 in d = t - t(j):
// ((c0 d + c1) d + c2) d + c3.
void SegmentCoefficients(const AuthoredBinding& b, int j, int c, float out[4])
{
    const float dt = b.KeyTime(j + 1) - b.KeyTime(j);
    const float p0 = b.KeyValue(j, c);
    const float p1 = b.KeyValue(j + 1, c);
    const float m0 = b.OutSlope(j, c);
    const float m1 = b.InSlope(j + 1, c);
    const float slope = (p1 - p0) / dt;
    out[0] = (m0 + m1 - 2.0f * slope) / (dt * dt);
    out[1] = (3.0f * slope - 2.0f * m0 - m1) / dt;
    out[2] = m0;
    out[3] = p0;
}

template <typename T>
T* NewElements(kinemo::memory::Allocator& allocator, size_t count)
{
    return kinemo::NewBlobElements<T>(&allocator, count);
}

void AddRotationKeys(AnimationCurveQuat& curve, float turns, float duration, int keys)
{
    for (int i = 0; i < keys; ++i)
    {
        const float t = duration * float(i) / float(keys - 1);
        const float half = kPi * turns * t / duration;
        KeyframeT<Quaternionf> key(t, Quaternionf(0, std::sin(half), 0, std::cos(half)));
        const float rate = kPi * turns / duration;
        key.inSlope = key.outSlope = Quaternionf(0, rate * std::cos(half), 0, -rate * std::sin(half));
        curve.m_Curve.push_back(key);
    }
    curve.InvalidateCache();
}

// y = base + amplitude * sin(2 pi t / period), with exact slopes.
void AddBobKeys(AnimationCurveVec3& curve, float base, float amplitude, float period, float duration, int keys)
{
    for (int i = 0; i < keys; ++i)
    {
        const float t = duration * float(i) / float(keys - 1);
        const float phase = 2.0f * kPi * t / period;
        KeyframeT<Vector3f> key(t, Vector3f(0, base + amplitude * std::sin(phase), 0));
        const float slope = amplitude * 2.0f * kPi / period * std::cos(phase);
        key.inSlope = key.outSlope = Vector3f(0, slope, 0);
        curve.m_Curve.push_back(key);
    }
    curve.InvalidateCache();
}
} // namespace sampleanimation_detail

void FillSampleClipCurves(AnimationClip& clip, long long localID)
{
    namespace d = sampleanimation_detail;
    clip.SetSampleRate(30.0f);
    QuaternionCurve rotation;
    rotation.path = kSampleAnimatedPath;
    Vector3Curve position;
    position.path = kSampleAnimatedPath;
    if (localID == 1)
    {
        clip.SetName("SampleIdle");
        // The rotation is held: two identical keys.
        rotation.curve.AddKey(KeyframeT<Quaternionf>(0.0f, Quaternionf(0, 0, 0, 1)));
        rotation.curve.AddKey(KeyframeT<Quaternionf>(2.0f, Quaternionf(0, 0, 0, 1)));
        d::AddBobKeys(position.curve, 1.0f, 0.05f, 2.0f, 2.0f, 5);
    }
    else
    {
        clip.SetName("SampleSpin");
        d::AddRotationKeys(rotation.curve, 1.0f, 1.0f, 5);
        d::AddBobKeys(position.curve, 1.0f, 0.1f, 1.0f, 1.0f, 5);
    }
    clip.GetRotationCurves().push_back(rotation);
    clip.GetPositionCurves().push_back(position);
    // The curves changed behind the clip's back: its cached range goes.
    clip.ClipWasModified(false);
    if (localID != 1)
    {
        AnimationEvent event;
        event.time = 0.5f;
        event.functionName = kSampleSpinEventName;
        event.intParameter = 1;
        clip.AddEvent(event);
    }
    clip.SetWrapMode(2);
    clip.SetBounds(AABB(Vector3f(0, 1, 0), Vector3f(0.5f, 0.5f, 0.5f)));
}

bool BuildSampleMuscleClip(AnimationClip& clip)
{
    namespace d = sampleanimation_detail;
    std::vector<d::AuthoredBinding> bindings;
    for (const QuaternionCurve& c : clip.GetRotationCurves())
    {
        d::AuthoredBinding b;
        b.binding.path = d::HashName(c.path.c_str());
        b.binding.attribute = d::kRotationAttribute;
        b.binding.typeID = d::kTransformClassID;
        b.rotation = &c.curve;
        b.components = 4;
        b.form = 0;
        bindings.push_back(b);
    }
    for (const Vector3Curve& c : clip.GetPositionCurves())
    {
        d::AuthoredBinding b;
        b.binding.path = d::HashName(c.path.c_str());
        b.binding.attribute = d::kPositionAttribute;
        b.binding.typeID = d::kTransformClassID;
        b.position = &c.curve;
        b.components = 3;
        b.form = 1;
        bindings.push_back(b);
    }
    bindings.erase(std::remove_if(bindings.begin(), bindings.end(),
                                  [](const d::AuthoredBinding& b) { return b.KeyCount() == 0; }),
                   bindings.end());
    if (bindings.empty())
        return false;
    for (d::AuthoredBinding& b : bindings)
        if (b.IsConstant())
            b.form = 2;
    // Curves are numbered in binding order: streamed bindings, then dense, then constant.
    std::stable_sort(bindings.begin(), bindings.end(),
                     [](const d::AuthoredBinding& a, const d::AuthoredBinding& b) { return a.form < b.form; });
    uint32_t counts[3] = {0, 0, 0};
    for (const d::AuthoredBinding& b : bindings)
        counts[b.form] += uint32_t(b.components);
    const uint32_t total = counts[0] + counts[1] + counts[2];
    const AnimationClip::Range range = clip.GetRange();
    const float rate = clip.GetSampleRate();

    // Streamed keys: at every key time, the segments that start there.
    std::map<float, std::vector<d::StreamedEntry>> keys;
    uint32_t curve = 0;
    for (const d::AuthoredBinding& b : bindings)
    {
        if (b.form != 0)
            continue;
        for (int c = 0; c < b.components; ++c, ++curve)
        {
            for (int j = 0; j + 1 < b.KeyCount(); ++j)
            {
                d::StreamedEntry e{curve, {0, 0, 0, 0}};
                d::SegmentCoefficients(b, j, c, e.coeff);
                keys[b.KeyTime(j)].push_back(e);
            }
            // The last key holds its value.
            const int last = b.KeyCount() - 1;
            keys[b.KeyTime(last)].push_back(d::StreamedEntry{curve, {0, 0, 0, b.KeyValue(last, c)}});
        }
    }
    std::vector<uint32_t> words;
    for (const auto& key : keys)
    {
        uint32_t timeBits;
        std::memcpy(&timeBits, &key.first, 4);
        words.push_back(timeBits);
        words.push_back(uint32_t(key.second.size()));
        for (const d::StreamedEntry& e : key.second)
        {
            words.push_back(e.curve);
            for (float f : e.coeff)
            {
                uint32_t bits;
                std::memcpy(&bits, &f, 4);
                words.push_back(bits);
            }
        }
    }

    clip.GetClipAllocator().Reset();
    clip.GetBindingConstant().genericBindings.clear();
    d::MeasuringAllocator allocator(clip.GetClipAllocator());
    void* memory = allocator.Allocate(sizeof(kinemo::ClipMuscleConstant), 16);
    kinemo::ClipMuscleConstant* constant = new (memory) kinemo::ClipMuscleConstant();
    kinemo::Clip* muscle = d::NewElements<kinemo::Clip>(allocator, 1);
    constant->m_Clip.Set(muscle);

    uint32_t* stream = d::NewElements<uint32_t>(allocator, words.size());
    std::copy(words.begin(), words.end(), stream);
    muscle->m_StreamedClip.data.Set(stream);
    muscle->m_StreamedClip.dataSize = uint32_t(words.size());
    muscle->m_StreamedClip.curveCount = counts[0];

    kinemo::DenseClip& dense = muscle->m_DenseClip;
    dense.m_CurveCount = counts[1];
    dense.m_SampleRate = rate;
    dense.m_BeginTime = range.first;
    dense.m_FrameCount = counts[1] == 0 ? 0 : int32_t(std::ceil((range.second - range.first) * rate - 1e-4f)) + 1;
    const size_t samples = size_t(dense.m_FrameCount) * counts[1];
    float* frames = d::NewElements<float>(allocator, samples);
    dense.m_SampleArray.Set(frames);
    dense.m_SampleArraySize = uint32_t(samples);
    float* constants = d::NewElements<float>(allocator, counts[2]);
    muscle->m_ConstantClip.data.Set(constants);
    muscle->m_ConstantClip.dataSize = counts[2];

    kinemo::ValueArrayConstant* values = d::NewElements<kinemo::ValueArrayConstant>(allocator, 1);
    kinemo::ValueConstant* value = d::NewElements<kinemo::ValueConstant>(allocator, bindings.size());
    values->m_ValueArray.Set(value);
    values->m_Count = uint32_t(bindings.size());
    muscle->m_Binding.Set(values);
    kinemo::ValueDelta* deltas = d::NewElements<kinemo::ValueDelta>(allocator, total);
    constant->m_ValueArrayDelta.Set(deltas);
    constant->m_ValueArrayDeltaCount = total;

    uint32_t next = 0, denseCurve = 0, constantCurve = 0;
    for (size_t i = 0; i < bindings.size(); ++i)
    {
        const d::AuthoredBinding& b = bindings[i];
        value[i].m_ID = b.binding.path;
        value[i].m_Type = b.rotation != nullptr ? kinemo::kQuaternionType : kinemo::kPositionType;
        value[i].m_Index = next;
        for (int c = 0; c < b.components; ++c, ++next)
        {
            deltas[next].m_Start = b.Evaluate(range.first, c);
            deltas[next].m_Stop = b.Evaluate(range.second, c);
            if (b.form == 1)
            {
                for (int32_t f = 0; f < dense.m_FrameCount; ++f)
                {
                    const float t = std::min(range.first + float(f) / rate, range.second);
                    frames[size_t(f) * counts[1] + denseCurve] = b.Evaluate(t, c);
                }
                ++denseCurve;
            }
            else if (b.form == 2)
                constants[constantCurve++] = b.KeyValue(0, c);
        }
        clip.GetBindingConstant().genericBindings.push_back(b.binding);
    }
    constant->m_StartTime = range.first;
    constant->m_StopTime = range.second;
    constant->m_LoopTime = true;
    clip.SetMuscleClip(constant, uint32_t(allocator.GetBytes()));
    return kinemo::ValidateMuscleClip(*constant);
}

bool WriteSampleAnimation(const std::string& dataFolder)
{
    SerializedFileWriter writer;
    // The controller's clip references are stored relative to this file.
    writer.SetStreamPathName(kSampleAnimationFile);
    std::vector<AnimationClip*> clips;
    bool ok = true;
    for (const SampleAnimationClip& entry : SampleAnimationClips())
    {
        AnimationClip* clip = QUARN_NEW(AnimationClip, kMemTempAlloc)(kMemTempAlloc);
        clips.push_back(clip);
        FillSampleClipCurves(*clip, entry.localID);
        ok = BuildSampleMuscleClip(*clip) && ok;
        writer.AddObject(entry.localID, *clip);
    }
    PersistentManager& pm = GetPersistentManager();
    AnimatorController* controller = QUARN_NEW(AnimatorController, kMemTempAlloc)(kMemTempAlloc);
    ok = BuildSampleController(*controller, pm.GetInstanceIDFromPathAndLocalID(kSampleAnimationFile, 1),
                               pm.GetInstanceIDFromPathAndLocalID(kSampleAnimationFile, 2)) &&
         ok;
    writer.AddObject(kSampleControllerLocalID, *controller);
    // The legacy component's clip, after the controller (the writer takes ascending ids).
    AnimationClip* bob = QUARN_NEW(AnimationClip, kMemTempAlloc)(kMemTempAlloc);
    clips.push_back(bob);
    FillSampleBobClip(*bob);
    writer.AddObject(kSampleBobClipLocalID, *bob);
    // The sample actor's attack swing, last.
    AnimationClip* attack = QUARN_NEW(AnimationClip, kMemTempAlloc)(kMemTempAlloc);
    clips.push_back(attack);
    FillSampleActorAttackClip(*attack);
    ok = BuildSampleMuscleClip(*attack) && ok;
    writer.AddObject(kSampleActorAttackClipLocalID, *attack);
    const std::string path = dataFolder + "/" + kSampleAnimationFile;
    ok = ok && writer.WriteToFile(path.c_str());
    QUARN_DELETE(controller, kMemTempAlloc);
    for (AnimationClip* clip : clips)
        QUARN_DELETE(clip, kMemTempAlloc);
    pm.UnloadStream(kSampleAnimationFile);
    return ok;
}
} // namespace samplecontent
