// Audio source and listener records come from scenes and bundles: every stored object of either
// class is read into a real component (through the stored type tree when the file has one, so
// the older-version conversions run) and then repaired by the consistency check, which must
// leave every value in range whatever the input held.
#include <cmath>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include "engine/audio/AudioListener.h"
#include "engine/audio/AudioModule.h"
#include "engine/audio/AudioSource.h"
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/log/Log.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/ObjectModel.h"
#include "engine/object/TypeRegistry.h"
#include "engine/object/serialize/CacheReaderBase.h"
#include "engine/object/serialize/SerializedFile.h"
#include "engine/object/serialize/TransferFunctions.h"
#include "engine/object/serialize/TypeTree.h"

namespace
{
bool QuietAudioSourceFuzz(int, const char*, va_list)
{
    return false;
}

void InitializeAudioSourceFuzzOnce()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    InitializeObjectModelRuntime();
    RegisterAudioComponentClasses();
    RegisterAndNumberNativeClasses();
    RegisterBasicTypeConversions();
    SetConsoleHook(QuietAudioSourceFuzz);
}

// What the consistency check promises for any input.
void CheckRepaired(const AudioSource& s)
{
    bool ok = s.m_Volume >= 0.0f && s.m_Volume <= 1.0f && s.m_Pitch >= -3.0f && s.m_Pitch <= 3.0f &&
              s.m_Priority >= 0 && s.m_Priority <= 256 && s.m_DopplerLevel >= 0.0f && s.m_DopplerLevel <= 5.0f &&
              s.m_MinDistance >= 0.0f && !(s.m_MaxDistance < s.m_MinDistance) &&
              s.m_RolloffCustomCurve.GetKeyCount() > 0 && s.m_PanLevelCustomCurve.GetKeyCount() > 0 &&
              s.m_SpreadCustomCurve.GetKeyCount() > 0 && s.m_ReverbZoneMixCustomCurve.GetKeyCount() > 0;
    const AnimationCurve* curves[4] = {&s.m_RolloffCustomCurve, &s.m_PanLevelCustomCurve, &s.m_SpreadCustomCurve,
                                       &s.m_ReverbZoneMixCustomCurve};
    for (const AnimationCurve* c : curves)
        for (int i = 0; i < c->GetKeyCount(); ++i)
            ok = ok && std::isfinite(c->GetKey(i).time) && std::isfinite(c->GetKey(i).value) &&
                 (i == 0 || c->GetKey(i - 1).time <= c->GetKey(i).time);
    if (!ok)
        std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    InitializeAudioSourceFuzzOnce();
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    bytes.assign(data, data + size);
    SerializedFile* file = QUARN_NEW(SerializedFile, kMemSerialization)();
    MemoryCacheReader* reader = QUARN_NEW(MemoryCacheReader, kMemSerialization)(bytes);
    if (file->InitializeRead(reader, true, "fuzz.assets", 0) == kSerializedFileSuccess)
    {
        size_t budget = 32;
        for (const SerializedFile::ObjectInfo& info : file->GetObjects())
        {
            if (budget-- == 0)
                break;
            const Type* type = nullptr;
            SerializedFile::LocalSerializedObjectIdentifier script;
            MemLabelId label = kMemBaseObject;
            file->GetProduceData(info, type, script, label);
            if (type != TypeOf<AudioSource>() && type != TypeOf<AudioListener>())
                continue;
            Object* object = Object::Produce(type, 0, kMemAudio, 0);
            if (object == nullptr)
                continue;
            file->ReadObject(info, false, *object);
            object->CheckConsistency();
            if (type == TypeOf<AudioSource>())
                CheckRepaired(*static_cast<AudioSource*>(object));
            DeleteObject(object);
        }
    }
    file->Release();
    return 0;
}
