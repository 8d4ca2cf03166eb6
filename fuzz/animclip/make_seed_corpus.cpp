// Writes the seed corpus of the clip fuzz target: the written form of a few clips (empty, every
// curve kind with a sampled muscle clip, compressed, compressed under the omitting option),
// each behind its selector byte (run by hand when the clip grows).
#include <cmath>
#include <cstring>
#include <cstdio>
#include <string>
#include "engine/animation/AnimationClip.h"
#include "engine/animation/ClipMuscle.h"
#include "engine/animation/kinemo/ValueArray.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/serialize/CacheWriterBase.h"
#include "engine/object/serialize/NamedObjectTransfer.h"
#include "engine/object/serialize/TransferFunctions.h"

namespace animclipseeds
{
void FillClip(AnimationClip& clip)
{
    clip.SetName("Seed");
    QuaternionCurve rotation;
    rotation.path = "Body/Arm";
    for (int i = 0; i < 3; ++i)
    {
        const float a = 0.6f * float(i);
        rotation.curve.AddKey(KeyframeT<Quaternionf>(0.5f * float(i), Quaternionf(0, std::sin(a), 0, std::cos(a))));
    }
    clip.GetRotationCurves().push_back(rotation);
    Vector3Curve position;
    position.path = "Body";
    position.curve.AddKey(KeyframeT<Vector3f>(0.0f, Vector3f(0, 0, 0)));
    position.curve.AddKey(KeyframeT<Vector3f>(1.0f, Vector3f(0, 1, 0)));
    clip.GetPositionCurves().push_back(position);
    FloatCurve f;
    f.attribute = "MotionT.x";
    f.classID = &TypeStorage::Animator;
    f.curve.AddKey(KeyframeT<float>(0.0f, 1.0f));
    clip.GetFloatCurves().push_back(f);
    PPtrCurve p;
    p.attribute = "m_Sprite";
    p.curve.push_back(PPtrKeyframe{0.5f, PPtr<Object>()});
    clip.GetPPtrCurves().push_back(p);
    AnimationEvent e;
    e.time = 0.5f;
    e.functionName = "Step";
    clip.AddEvent(e);
    GenericBinding b;
    b.path = 7;
    b.attribute = 1;
    b.typeID = 4;
    clip.GetBindingConstant().genericBindings.push_back(b);

    // A muscle clip: two streamed curves keyed twice, one dense curve, one constant.
    kinemo::memory::ChainedAllocator& allocator = clip.GetClipAllocator();
    kinemo::ClipMuscleConstant* constant =
        new (allocator.Allocate(sizeof(kinemo::ClipMuscleConstant), 16)) kinemo::ClipMuscleConstant();
    kinemo::Clip* muscle = kinemo::NewBlobElements<kinemo::Clip>(&allocator, 1);
    constant->m_Clip.Set(muscle);
    const float stream[] = {0.0f, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 1.0f, 0, 0, 0, 0, 2, 0, 1, 0, 0, 1, 0};
    uint32_t* words = kinemo::NewBlobElements<uint32_t>(&allocator, 24);
    std::memcpy(words, stream, sizeof(stream));
    words[1] = 2;
    words[2] = 0;
    words[7] = 1;
    words[13] = 2;
    words[14] = 0;
    words[19] = 1;
    muscle->m_StreamedClip.data.Set(words);
    muscle->m_StreamedClip.dataSize = 24;
    muscle->m_StreamedClip.curveCount = 2;
    float* dense = kinemo::NewBlobElements<float>(&allocator, 3);
    dense[0] = 0;
    dense[1] = 0.5f;
    dense[2] = 1;
    muscle->m_DenseClip.m_SampleArray.Set(dense);
    muscle->m_DenseClip.m_SampleArraySize = 3;
    muscle->m_DenseClip.m_FrameCount = 3;
    muscle->m_DenseClip.m_CurveCount = 1;
    muscle->m_DenseClip.m_SampleRate = 2;
    float* constants = kinemo::NewBlobElements<float>(&allocator, 1);
    constants[0] = 4;
    muscle->m_ConstantClip.data.Set(constants);
    muscle->m_ConstantClip.dataSize = 1;
    kinemo::ValueArrayConstant* binding = kinemo::NewBlobElements<kinemo::ValueArrayConstant>(&allocator, 1);
    kinemo::ValueConstant* values = kinemo::NewBlobElements<kinemo::ValueConstant>(&allocator, 4);
    for (uint32_t i = 0; i < 4; ++i)
        values[i] = kinemo::ValueConstant{100 + i, kinemo::kFloatType, i};
    binding->m_ValueArray.Set(values);
    binding->m_Count = 4;
    muscle->m_Binding.Set(binding);
    kinemo::ValueDelta* deltas = kinemo::NewBlobElements<kinemo::ValueDelta>(&allocator, 4);
    constant->m_ValueArrayDelta.Set(deltas);
    constant->m_ValueArrayDeltaCount = 4;
    constant->m_IndexArray[3] = 2;
    constant->m_StopTime = 1.0f;
    constant->m_LoopTime = true;
    clip.SetMuscleClip(constant, 4096);
}

bool WriteSeed(const std::string& folder, const char* name, uint8_t selector, AnimationClip& clip, uint32_t options)
{
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    MemoryCacheWriter cacher(bytes);
    BinaryWriteTransfer transfer(options, -2, 0);
    transfer.GetCachedWriter().InitWrite(cacher);
    clip.Transfer(transfer);
    transfer.GetCachedWriter().CompleteWriting();
    const std::string path = folder + "/" + name;
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        return false;
    std::fputc(selector, file);
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    return std::fclose(file) == 0;
}
} // namespace animclipseeds

int main(int argc, char** argv)
{
    using namespace animclipseeds;
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
        return 2;
    }
    InstallNamedObjectTransfers();
    const std::string folder = argv[1];
    bool ok = true;
    AnimationClip* empty = QUARN_NEW(AnimationClip, kMemAnimation)(kMemAnimation);
    ok = ok && WriteSeed(folder, "clip-empty", 0, *empty, 0);
    QUARN_DELETE(empty, kMemAnimation);

    AnimationClip* full = QUARN_NEW(AnimationClip, kMemAnimation)(kMemAnimation);
    FillClip(*full);
    ok = ok && WriteSeed(folder, "clip-full", 0, *full, 0);
    ok = ok && WriteSeed(folder, "clip-full-tree", 2, *full, 0);
    ok = ok && WriteSeed(folder, "clip-full-tree-version4", 2 | 0x20, *full, 0);
    full->SetCompressed(true);
    ok = ok && WriteSeed(folder, "clip-compressed", 0, *full, 0);
    ok = ok && WriteSeed(folder, "clip-compressed-tree", 2 | 8, *full, 0);
    ok = ok && WriteSeed(folder, "clip-compressed-omitted", 4, *full, 0x2000000);
    ok = ok && WriteSeed(folder, "clip-full-swapped-reader", 1, *full, 0);
    QUARN_DELETE(full, kMemAnimation);
    return ok ? 0 : 1;
}
