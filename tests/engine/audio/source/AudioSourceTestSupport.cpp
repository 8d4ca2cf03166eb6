#include "tests/engine/audio/source/AudioSourceTestSupport.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include "engine/audio/AudioModule.h"
#include "engine/core/threads/Thread.h"
#include "engine/core/utility/Compression.h"
#include "engine/files/FileSystem.h"
#include "engine/files/archive/ArchiveStorageReader.h"
#include "engine/files/archive/ArchiveStorageWriter.h"
#include "engine/files/archive/AssetBundleFileSystem.h"
#include "engine/object/Behaviour.h"
#include "engine/object/BehaviourManager.h"
#include "engine/object/MessageHandler.h"
#include "engine/object/ObjectModel.h"
#include "engine/object/TypeRegistry.h"
#include "engine/object/serialize/BehaviourTransfer.h"
#include "engine/object/serialize/TransferFunctions.h"
#include "engine/object/serialize/TransformTransfer.h"
#include "engine/object/serialize/TypeTreeReadTransfer.h"

namespace audiosourcetestsupport
{
namespace
{
class AudioSourceEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        Thread::mainThreadId = Thread::GetCurrentThreadID();
        CreateFileSystem();
        InitializeObjectModelRuntime();
        SetTransformClassImplementations();
        RegisterAudioClipClasses();
        RegisterAudioComponentClasses();
        RegisterAndNumberNativeClasses();
        GetTypeRegistry()->InitializeAllClasses();
        GetMessageHandler().ResolveCallbacks();
        RegisterBasicTypeConversions();
        InstallTransformTransfers();
    }
    void TearDown() override
    {
        GetTypeRegistry()->CleanupAllClasses();
        CleanupObjectModelRuntime();
    }
};

::testing::Environment* const gSourceEnvironment = ::testing::AddGlobalTestEnvironment(new AudioSourceEnvironment);
} // namespace

std::vector<uint8_t> ConstantWav(int16_t level, int frames, int rate)
{
    std::vector<uint8_t> out;
    auto put32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i))); };
    auto put16 = [&](uint16_t v) { out.push_back(uint8_t(v)); out.push_back(uint8_t(v >> 8)); };
    out.insert(out.end(), {'R', 'I', 'F', 'F'});
    put32(36 + uint32_t(frames) * 2);
    out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    put32(16);
    put16(1);
    put16(1);
    put32(uint32_t(rate));
    put32(uint32_t(rate) * 2);
    put16(2);
    put16(16);
    out.insert(out.end(), {'d', 'a', 't', 'a'});
    put32(uint32_t(frames) * 2);
    for (int i = 0; i < frames; ++i)
        put16(uint16_t(level));
    return out;
}

void AudioSourceTest::SetUp()
{
    char folder[] = "/tmp/audiosourceXXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    m_Folder = folder;
    Start();
    ASSERT_NE(manager->GetFMODSystem(), nullptr);
}

void AudioSourceTest::TearDown()
{
    for (auto it = m_Objects.rbegin(); it != m_Objects.rend(); ++it)
    {
        Object* o = FindObjectInInstanceIDMap(*it);
        if (o == nullptr)
            continue;
        if (o->IsDerivedFrom(TypeOf<GameObject>()))
            DestroyGameObjectHierarchyNative(static_cast<GameObject*>(o));
        else
        {
            o->CleanupBeforeDestroy();
            DeleteObject(o);
        }
    }
    m_Objects.clear();
    Stop();
    for (ArchiveStorageReader* reader : m_Bundles)
    {
        GetAssetBundleFileSystem()->UnmountStorage(reader);
        reader->Release();
    }
    m_Bundles.clear();
    for (const std::string& file : m_BundleFiles)
        remove(file.c_str());
    m_BundleFiles.clear();
    std::string command = m_Folder;
    for (int i = 0; i < 64; ++i)
        remove((m_Folder + "/clip" + std::to_string(i) + ".sounddata").c_str());
    rmdir(m_Folder.c_str());
}

AudioClip* AudioSourceTest::MakeClip(int16_t level, int frames, int rate)
{
    return MakeClipOf(ConstantWav(level, frames, rate), rate, float(frames) / float(rate));
}

AudioClip* AudioSourceTest::ClipOfResource(const std::string& source, size_t size, int rate, float length, int channels,
                                           int loadType)
{
    AudioClip* clip = static_cast<AudioClip*>(Object::Produce(TypeOf<AudioClip>(), 0, kMemAudio, 0));
    clip->m_Resource.source = source.c_str();
    clip->m_Resource.offset = 0;
    clip->m_Resource.size = size;
    clip->m_Channels = channels;
    clip->m_LoadType = loadType;
    clip->m_Frequency = rate;
    clip->m_Length = length;
    clip->m_Legacy3D = true;
    clip->PostLoad(0);
    m_Objects.push_back(clip->GetInstanceID());
    return clip;
}

AudioClip* AudioSourceTest::MakeClipOf(const std::vector<uint8_t>& bytes, int rate, float length, int channels,
                                       int loadType)
{
    static int counter = 0;
    std::string path = m_Folder + "/clip" + std::to_string(counter++ % 64) + ".sounddata";
    FILE* file = fopen(path.c_str(), "wb");
    fwrite(bytes.data(), 1, bytes.size(), file);
    fclose(file);
    return ClipOfResource(path, bytes.size(), rate, length, channels, loadType);
}

AudioClip* AudioSourceTest::MakeBundledClipOf(const std::vector<uint8_t>& bytes, int rate, float length, int channels,
                                              int loadType, int compression, std::string* failure)
{
    static int counter = 0;
    const std::string node = "CAB-clip" + std::to_string(counter++);
    const std::string path = m_Folder + "/" + node + ".bundle";
    // The serialized file's place in the block: bytes of its size before the clip's.
    const std::vector<uint8_t> serialized(4096, uint8_t(0x5A));
    ArchiveStorageWriter archive;
    const bool written =
        archive.Open(path.c_str(), true) && archive.BeginBlock(false, uint32_t(compression), 1, 128 * 1024) &&
        archive.AddData(serialized.data(), serialized.size()) && archive.AddData(bytes.data(), bytes.size()) &&
        archive.EndBlock(true) && archive.AddNode(node.c_str(), kArchiveNodeSerializedFile, 0, serialized.size()) &&
        archive.AddNode((node + ".sounddata").c_str(), 0, serialized.size(), bytes.size());
    uint32_t crc = 0;
    if (!written || !archive.Finalize(&crc))
    {
        *failure = "the archive " + path + " could not be written";
        return nullptr;
    }
    m_BundleFiles.push_back(path);
    // Mounted as the bundle loader mounts a loaded bundle's storage.
    ArchiveStorageReader* reader = QUARN_NEW(ArchiveStorageReader, kMemFile)(kMemFile);
    AssetBundleFileSystem* fs = GetAssetBundleFileSystem();
    if (!fs->IsRegistered())
        fs->MountHandler();
    if (reader->Open(path.c_str(), 0) != 0)
    {
        reader->Release();
        *failure = "the archive " + path + " does not open";
        return nullptr;
    }
    reader->SetNodePrefix((node + "/").c_str());
    if (!fs->MountStorage(reader))
    {
        reader->Release();
        *failure = "the archive " + path + " does not mount";
        return nullptr;
    }
    m_Bundles.push_back(reader);
    return ClipOfResource("archive:/" + node + "/" + node + ".sounddata", bytes.size(), rate, length, channels,
                          loadType);
}

GameObject* AudioSourceTest::MakeGO(const char* name, const Vector3f& position)
{
    GameObject* go = static_cast<GameObject*>(Object::Produce(TypeOf<GameObject>(), 0, kMemBaseObject, 0));
    go->Reset();
    go->SetName(name);
    Transform* t = static_cast<Transform*>(Object::Produce(TypeOf<Transform>(), 0, kMemBaseObject, 0));
    go->AddComponentInternal(t);
    t->SetPosition(position);
    go->PostLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
    go->Activate();
    m_Objects.push_back(go->GetInstanceID());
    return go;
}

AudioSource* AudioSourceTest::AddSource(GameObject* go, AudioClip* clip, bool playOnAwake)
{
    AudioSource* source = static_cast<AudioSource*>(Object::Produce(TypeOf<AudioSource>(), 0, kMemAudio, 0));
    source->Reset();
    // Full 3D unless a test says otherwise.
    Keyframe key(0.0f, 1.0f);
    source->m_PanLevelCustomCurve.Assign(&key, &key + 1);
    source->m_AudioClip = PPtr<AudioClip>(clip);
    source->m_PlayOnAwake = playOnAwake;
    go->AddComponentInternal(source);
    source->PostLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
    source->UpdateManagerState(go->IsActive());
    return source;
}

AudioListener* AudioSourceTest::AddListener(GameObject* go)
{
    AudioListener* listener = static_cast<AudioListener*>(Object::Produce(TypeOf<AudioListener>(), 0, kMemAudio, 0));
    go->AddComponentInternal(listener);
    listener->PostLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
    listener->UpdateManagerState(go->IsActive());
    return listener;
}

void AudioSourceTest::Frame()
{
    manager->Update();
}

int AudioSourceTest::Rate() const
{
    return manager->GetOutputSampleRate();
}

float ChannelRMS(const std::vector<float>& stereo, int channel, size_t from)
{
    double sum = 0.0;
    size_t n = 0;
    for (size_t i = from * 2 + size_t(channel); i < stereo.size(); i += 2, ++n)
        sum += double(stereo[i]) * double(stereo[i]);
    return n > 0 ? float(std::sqrt(sum / double(n))) : 0.0f;
}

long FirstAudibleFrame(const std::vector<float>& stereo, float threshold)
{
    for (size_t i = 0; i < stereo.size(); ++i)
        if (std::fabs(stereo[i]) > threshold)
            return long(i / 2);
    return -1;
}
} // namespace audiosourcetestsupport
