// The video clip asset and the video player's stored form: the byte layout written in the
// running machine's order and read back by all three readers (the other byte order built by the
// tests' own writer), the type trees with their type names and meta flags, the consistency pass
// and the reset defaults, and the video manager's player list.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>
#include "engine/audio/AudioSource.h"
#include "engine/core/log/CallbackArray.h"
#include "engine/core/log/Log.h"
#include "engine/core/log/LogEntry.h"
#include "engine/graphics/shaders/FastPropertyName.h"
#include "engine/object/Behaviour.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/ObjectModel.h"
#include "engine/object/TypeRegistry.h"
#include "engine/object/clone/GameObjectTransfer.h"
#include "engine/object/serialize/BehaviourTransfer.h"
#include "engine/object/serialize/CacheReaderBase.h"
#include "engine/object/serialize/CacheWriterBase.h"
#include "engine/object/serialize/NamedObjectTransfer.h"
#include "engine/object/serialize/TransferFunctions.h"
#include "engine/object/serialize/TransformTransfer.h"
#include "engine/object/serialize/TypeTree.h"
#include "engine/object/transform/Transform.h"
#include "engine/player/ModuleCallbacks.h"
#include "engine/player/PlayerLoop.h"
#include "engine/video/player/VideoClip.h"
#include "engine/video/player/VideoManager.h"
#include "engine/video/player/VideoPlayer.h"
#include "tests/engine/object/serialize/ReadObjectWithTree.h"

namespace videoplayerassettests
{
std::vector<std::string>& Warnings()
{
    static std::vector<std::string> w;
    return w;
}
void Record(const LogEntry& entry, LogType, bool)
{
    Warnings().push_back(entry.message.c_str());
}

class Environment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        InitializeObjectModelRuntime();
        SetGameObjectClassImplementation();
        SetTransformClassImplementations();
        SetBehaviourClassImplementation();
        RegisterVideoClasses();
        RegisterAndNumberNativeClasses();
        GetTypeRegistry()->InitializeAllClasses();
        RegisterBasicTypeConversions();
        InstallObjectModelTransfers();
        InstallTransformTransfers();
        InstallNamedObjectTransfers();
        InstallGameObjectTransfers();
        InstallBehaviourTransfers();
        if (!FastPropertyName::IsInitialized())
            FastPropertyName::StaticInitialize();
        EngineCallbacks::Get().logEntry().Register(&Record);
    }
};
::testing::Environment* const gEnvironment = ::testing::AddGlobalTestEnvironment(new Environment);

// A writer of the stored layout in either byte order.
struct Bytes
{
    bool big = false;
    std::vector<uint8_t> data;
    void Raw(const void* p, size_t n)
    {
        const uint8_t* b = static_cast<const uint8_t*>(p);
        if (big)
            for (size_t i = n; i > 0; --i)
                data.push_back(b[i - 1]);
        else
            data.insert(data.end(), b, b + n);
    }
    template <class T>
    void Value(T v)
    {
        Raw(&v, sizeof v);
    }
    void Align()
    {
        while (data.size() % 4 != 0)
            data.push_back(0);
    }
    void Str(const std::string& s)
    {
        Value(int32_t(s.size()));
        data.insert(data.end(), s.begin(), s.end());
        Align();
    }
};

std::vector<uint8_t> ClipLayout(bool big)
{
    Bytes b;
    b.big = big;
    b.Str("bars");
    b.Str("Assets/bars.webm");
    b.Value(uint32_t(80));
    b.Value(uint32_t(48));
    b.Value(uint32_t(160));
    b.Value(uint32_t(96));
    b.Value(30.0);
    b.Value(uint64_t(90));
    b.Value(int32_t(4));
    b.Value(int32_t(3));
    for (uint16_t c : {uint16_t(2), uint16_t(1), uint16_t(6)})
        b.Value(c);
    b.Align();
    b.Value(int32_t(3));
    for (uint32_t r : {44100u, 48000u, 22050u})
        b.Value(r);
    b.Value(int32_t(3));
    for (const char* l : {"eng", "fr", ""})
        b.Str(l);
    b.Str("Data/samplevideo.resource");
    b.Value(uint64_t(0x100000004ull));
    b.Value(uint64_t(12345));
    b.data.push_back(1);
    return b.data;
}

template <class T>
T* Make(const Type& type)
{
    T* o = static_cast<T*>(Object::Produce(&type, 0, kMemBaseObject, kCreateObjectDefault));
    o->Reset();
    return o;
}

dynamic_array<uint8_t> Write(Object& o)
{
    dynamic_array<uint8_t> buffer(kMemTempAlloc);
    MemoryCacheWriter cacher(buffer);
    BinaryWriteTransfer write(0);
    write.GetCachedWriter().InitWrite(cacher);
    o.Transfer(write);
    write.GetCachedWriter().CompleteWriting();
    return buffer;
}
template <class Reader>
bool Read(Object& o, const std::vector<uint8_t>& bytes, uint32_t options)
{
    dynamic_array<uint8_t> buffer(kMemTempAlloc);
    buffer.assign(bytes.data(), bytes.data() + bytes.size());
    MemoryCacheReader cacher(buffer);
    Reader read(options);
    read.GetCachedReader().InitRead(cacher, 0, buffer.size());
    o.Transfer(read);
    const bool inside = !read.GetCachedReader().IsOutOfBounds();
    read.GetCachedReader().End();
    return inside;
}
TypeTree BuildTree(Object& o, int32_t size)
{
    TypeTree tree;
    TypeTreeBuildTransfer build(0, tree, &o, size);
    build.BeginTransfer("Base", o.GetTypeRecord()->GetName(), nullptr, 0);
    o.Transfer(build);
    build.EndTransfer();
    return tree;
}
// A clip's stored form without "Width" and "Height".
struct NoSizeClip
{
    VideoClip* clip;
    static const char* GetTypeString() { return "VideoClip"; }
    template <class T>
    void Transfer(T& transfer)
    {
        core::string name, path;
        transfer.Transfer(name, "m_Name");
        transfer.Transfer(path, "m_OriginalPath", 1);
        transfer.Transfer(clip->m_ProxyWidth, "m_ProxyWidth", 1);
        transfer.Transfer(clip->m_ProxyHeight, "m_ProxyHeight", 1);
        transfer.Transfer(clip->m_FrameRate, "m_FrameRate", 1);
        transfer.Transfer(clip->m_FrameCount, "m_FrameCount", 1);
        transfer.Transfer(clip->m_Format, "m_Format", 1);
        transfer.Transfer(clip->m_AudioChannelCount, "m_AudioChannelCount", 1);
        transfer.Align();
        transfer.Transfer(clip->m_AudioSampleRate, "m_AudioSampleRate", 1);
        transfer.Align();
        transfer.Transfer(clip->m_AudioLanguage, "m_AudioLanguage", 1);
        transfer.Align();
        transfer.Transfer(clip->m_ExternalResources, "m_ExternalResources");
        transfer.Transfer(clip->m_HasSplitAlpha, "m_HasSplitAlpha");
    }
};
} // namespace videoplayerassettests

TEST(VideoClipAsset, TheLayoutIsWrittenAndReadBackInBothByteOrders)
{
    namespace d = videoplayerassettests;
    VideoClip* clip = d::Make<VideoClip>(TypeStorage::VideoClip);
    EXPECT_EQ(clip->m_Format, 6);
    EXPECT_EQ(clip->GetAudioTrackCount(), 0);
    clip->SetName("bars");
    clip->m_OriginalPath = "Assets/bars.webm";
    clip->m_ProxyWidth = 80;
    clip->m_ProxyHeight = 48;
    clip->m_Width = 160;
    clip->m_Height = 96;
    clip->m_FrameRate = 30.0;
    clip->m_FrameCount = 90;
    clip->m_Format = 4;
    for (uint16_t c : {uint16_t(2), uint16_t(1), uint16_t(6)})
        clip->m_AudioChannelCount.push_back(c);
    for (uint32_t r : {44100u, 48000u, 22050u})
        clip->m_AudioSampleRate.push_back(r);
    for (const char* l : {"eng", "fr", ""})
        clip->m_AudioLanguage.push_back(core::string(l));
    clip->m_ExternalResources.source = "Data/samplevideo.resource";
    clip->m_ExternalResources.offset = 0x100000004ull;
    clip->m_ExternalResources.size = 12345;
    clip->m_HasSplitAlpha = true;

    const dynamic_array<uint8_t> written = d::Write(*clip);
    const std::vector<uint8_t> expected = d::ClipLayout(false);
    ASSERT_EQ(std::vector<uint8_t>(written.begin(), written.end()), expected);

    for (int swapped = 0; swapped < 2; ++swapped)
    {
        VideoClip* back = d::Make<VideoClip>(TypeStorage::VideoClip);
        const bool inside = swapped != 0 ? d::Read<SwappedBinaryReadTransfer>(*back, d::ClipLayout(true), kSwapEndianess)
                                         : d::Read<BinaryReadTransfer>(*back, expected, 0);
        EXPECT_TRUE(inside);
        EXPECT_STREQ(back->GetName(), "bars") << swapped;
        EXPECT_EQ(back->m_OriginalPath, "Assets/bars.webm") << swapped;
        EXPECT_EQ(back->m_ProxyWidth, 80u);
        EXPECT_EQ(back->m_ProxyHeight, 48u);
        EXPECT_EQ(back->m_Width, 160u);
        EXPECT_EQ(back->m_Height, 96u);
        EXPECT_EQ(back->m_FrameRate, 30.0);
        EXPECT_EQ(back->m_FrameCount, 90u);
        EXPECT_EQ(back->m_Format, 4);
        ASSERT_EQ(back->GetAudioTrackCount(), 3) << swapped;
        EXPECT_EQ(back->m_AudioChannelCount[2], 6);
        EXPECT_EQ(back->m_AudioSampleRate[1], 48000u);
        EXPECT_EQ(back->m_AudioLanguage[1], "fr");
        EXPECT_EQ(back->m_AudioLanguage[2], "");
        EXPECT_EQ(back->m_ExternalResources.source, "Data/samplevideo.resource");
        EXPECT_EQ(back->m_ExternalResources.offset, 0x100000004ull);
        EXPECT_EQ(back->m_ExternalResources.size, 12345u);
        EXPECT_TRUE(back->m_HasSplitAlpha);
        DestroyObjectImmediate(back, true);
    }

    // Empty arrays and an empty resource path survive too.
    VideoClip* empty = d::Make<VideoClip>(TypeStorage::VideoClip);
    const dynamic_array<uint8_t> bytes = d::Write(*empty);
    VideoClip* emptyBack = d::Make<VideoClip>(TypeStorage::VideoClip);
    emptyBack->m_Format = 0;
    emptyBack->m_AudioChannelCount.push_back(1);
    EXPECT_TRUE(d::Read<BinaryReadTransfer>(*emptyBack, std::vector<uint8_t>(bytes.begin(), bytes.end()), 0));
    EXPECT_EQ(emptyBack->m_Format, 6);
    EXPECT_EQ(emptyBack->GetAudioTrackCount(), 0);
    EXPECT_TRUE(emptyBack->m_ExternalResources.source.empty());
    // An array count larger than the data stops at the end of the buffer.
    std::vector<uint8_t> cut = expected;
    cut.resize(cut.size() - 20);
    VideoClip* truncated = d::Make<VideoClip>(TypeStorage::VideoClip);
    EXPECT_FALSE(d::Read<BinaryReadTransfer>(*truncated, cut, 0));
    for (Object* o : {static_cast<Object*>(clip), static_cast<Object*>(empty), static_cast<Object*>(emptyBack),
                      static_cast<Object*>(truncated)})
        DestroyObjectImmediate(o, true);
}

TEST(VideoClipAsset, TheTypeTreeNamesTypesAndMetaFlagsAndMissingFieldsKeepTheirValues)
{
    namespace d = videoplayerassettests;
    VideoClip* clip = d::Make<VideoClip>(TypeStorage::VideoClip);
    clip->m_Width = 640;
    clip->m_Height = 360;
    clip->m_FrameCount = 7;
    clip->m_AudioChannelCount.push_back(2);
    TypeTree tree = d::BuildTree(*clip, int32_t(sizeof(VideoClip)));
    struct Field
    {
        const char* name;
        const char* type;
        uint32_t meta;
    };
    const Field fields[] = {
        {"m_Name", "string", 0xFFFFFFFFu},   {"m_OriginalPath", "string", 1},    {"m_ProxyWidth", "unsigned int", 1},
        {"m_ProxyHeight", "unsigned int", 1}, {"Width", "unsigned int", 1},       {"Height", "unsigned int", 1},
        {"m_FrameRate", "double", 1},         {"m_FrameCount", "UInt64", 1},      {"m_Format", "int", 1},
        {"m_AudioChannelCount", "vector", 1}, {"m_AudioSampleRate", "vector", 1}, {"m_AudioLanguage", "vector", 1},
        {"m_ExternalResources", "StreamedResource", 0}, {"m_HasSplitAlpha", "bool", 0},
    };
    TypeTreeIterator child = tree.Root().Children();
    for (const Field& f : fields)
    {
        ASSERT_FALSE(child.IsNull()) << f.name;
        EXPECT_STREQ(child.Name(), f.name);
        EXPECT_STREQ(child.Type(), f.type) << f.name;
        if (f.meta != 0xFFFFFFFFu)
        {
            EXPECT_EQ(child.GetNode().m_MetaFlag & 1u, f.meta) << f.name;
        }
        child = child.Next();
    }
    EXPECT_TRUE(child.IsNull());
    const TypeTreeIterator channels = tree.Root().FindChild("m_AudioChannelCount");
    const TypeTreeIterator array = channels.Children();
    ASSERT_FALSE(array.IsNull());
    EXPECT_STREQ(array.Name(), "Array");
    const TypeTreeIterator element = array.FindChild("data");
    ASSERT_FALSE(element.IsNull());
    EXPECT_STREQ(element.Type(), "UInt16");
    const TypeTreeIterator resource = tree.Root().FindChild("m_ExternalResources");
    for (const char* name : {"m_Source", "m_Offset", "m_Size"})
    {
        const TypeTreeIterator f = resource.FindChild(name);
        ASSERT_FALSE(f.IsNull()) << name;
        EXPECT_EQ(f.GetNode().m_MetaFlag & 1u, 1u) << name;
    }

    // Read through the tree; then through a tree without "Width" and "Height", which stay 0.
    dynamic_array<uint8_t> buffer = d::Write(*clip);
    VideoClip* back = d::Make<VideoClip>(TypeStorage::VideoClip);
    ReadObjectWithTree(*back, tree, buffer);
    EXPECT_EQ(back->m_Width, 640u);
    EXPECT_EQ(back->m_FrameCount, 7u);
    EXPECT_EQ(back->GetAudioTrackCount(), 1);

    // The stored form of a clip without the two fields: the same object's bytes minus them.
    VideoClip* noSize = d::Make<VideoClip>(TypeStorage::VideoClip);
    noSize->m_FrameCount = 7;
    TypeTree fullTree = d::BuildTree(*noSize, int32_t(sizeof(VideoClip)));
    dynamic_array<uint8_t> full = d::Write(*noSize);
    // m_Name (4) + m_OriginalPath (4) + two proxy sizes (8): then Width and Height.
    std::vector<uint8_t> without(full.begin(), full.end());
    without.erase(without.begin() + 16, without.begin() + 24);
    TypeTree shortTree;
    {
        d::NoSizeClip standIn{noSize};
        TypeTreeBuildTransfer build(0, shortTree, &standIn, int32_t(sizeof standIn));
        build.Transfer(standIn, "Base");
    }
    VideoClip* target = d::Make<VideoClip>(TypeStorage::VideoClip);
    dynamic_array<uint8_t> shortBytes(kMemTempAlloc);
    shortBytes.assign(without.data(), without.data() + without.size());
    ReadObjectWithTree(*target, shortTree, shortBytes);
    EXPECT_EQ(target->m_Width, 0u);
    EXPECT_EQ(target->m_Height, 0u);
    EXPECT_EQ(target->m_FrameCount, 7u);
    EXPECT_EQ(target->m_Format, 6);
    (void)fullTree;
    for (Object* o : {static_cast<Object*>(clip), static_cast<Object*>(back), static_cast<Object*>(noSize),
                      static_cast<Object*>(target)})
        DestroyObjectImmediate(o, true);
}

TEST(VideoPlayerStoredForm, TheSettingsRoundTripWithThePropertyAsItsName)
{
    namespace d = videoplayerassettests;
    VideoPlayer* player = d::Make<VideoPlayer>(TypeStorage::VideoPlayer);
    // The constructor's defaults.
    EXPECT_EQ(player->m_RenderMode, VideoPlayer::kNoOutput);
    EXPECT_EQ(player->m_AspectRatio, 2);
    EXPECT_EQ(player->m_TargetMaterialProperty, -1);
    EXPECT_EQ(player->m_AudioOutputMode, 0);
    EXPECT_TRUE(player->m_PlayOnAwake);
    EXPECT_TRUE(player->m_WaitForFirstFrame);
    EXPECT_FALSE(player->m_FrameReadyEventEnabled);
    EXPECT_EQ(player->m_ControlledAudioTrackCount, 0);

    player->m_TargetCameraAlpha = 0.5f;
    player->m_TimeReference = 1;
    FastPropertyName::Init(player->m_TargetMaterialProperty, "_VideoTex");
    player->m_RenderMode = 2;
    player->m_AspectRatio = 4;
    player->m_DataSource = 1;
    player->m_PlaybackSpeed = 1.5f;
    player->m_AudioOutputMode = 2;
    player->m_DirectAudioVolumes.push_back(0.25f);
    player->m_DirectAudioVolumes.push_back(0.75f);
    player->m_Url = "https://example.test/clip.webm";
    player->m_EnabledAudioTracks.push_back(false);
    player->m_EnabledAudioTracks.push_back(true);
    player->m_DirectAudioMutes.push_back(true);
    player->m_DirectAudioMutes.push_back(false);
    player->m_ControlledAudioTrackCount = 2;
    player->m_SkipOnDrop = false;
    player->m_Looping = true;
    player->m_FrameReadyEventEnabled = true;

    dynamic_array<uint8_t> bytes = d::Write(*player);
    TypeTree tree = d::BuildTree(*player, int32_t(sizeof(VideoPlayer)));
    std::vector<std::string> names;
    for (TypeTreeIterator c = tree.Root().Children(); !c.IsNull(); c = c.Next())
        names.push_back(c.Name());
    const std::vector<std::string> expected = {
        "m_GameObject", "m_Enabled", "m_VideoClip", "m_TargetCameraAlpha", "m_TargetCamera", "m_TargetTexture",
        "m_TimeReference", "m_TargetMaterialRenderer", "m_TargetMaterialProperty", "m_RenderMode", "m_AspectRatio",
        "m_DataSource", "m_PlaybackSpeed", "m_AudioOutputMode", "m_TargetAudioSources", "m_DirectAudioVolumes",
        "m_Url", "m_EnabledAudioTracks", "m_DirectAudioMutes", "m_ControlledAudioTrackCount", "m_PlayOnAwake",
        "m_SkipOnDrop", "m_Looping", "m_WaitForFirstFrame", "m_FrameReadyEventEnabled"};
    EXPECT_EQ(names, expected);
    EXPECT_STREQ(tree.Root().FindChild("m_TargetMaterialProperty").Type(), "string");
    EXPECT_STREQ(tree.Root().FindChild("m_ControlledAudioTrackCount").Type(), "UInt16");
    // The stored bytes end with the track count and the five flags, nothing after them.
    ASSERT_GE(bytes.size(), 7u);
    const size_t n = bytes.size();
    EXPECT_EQ(bytes[n - 5], 1); // play on awake
    EXPECT_EQ(bytes[n - 4], 0); // skip on drop
    EXPECT_EQ(bytes[n - 3], 1); // looping
    EXPECT_EQ(bytes[n - 1], 1); // frame ready events
    uint16_t count = 0;
    std::memcpy(&count, &bytes[n - 7], 2);
    EXPECT_EQ(count, 2);

    for (int byTree = 0; byTree < 2; ++byTree)
    {
        VideoPlayer* back = d::Make<VideoPlayer>(TypeStorage::VideoPlayer);
        if (byTree != 0)
            ReadObjectWithTree(*back, tree, bytes);
        else
            EXPECT_TRUE(d::Read<BinaryReadTransfer>(*back, std::vector<uint8_t>(bytes.begin(), bytes.end()), 0));
        EXPECT_EQ(back->m_TargetCameraAlpha, 0.5f);
        EXPECT_EQ(back->m_TimeReference, 1);
        EXPECT_STREQ(FastPropertyName::GetName(back->m_TargetMaterialProperty), "_VideoTex");
        EXPECT_EQ(back->m_RenderMode, 2);
        EXPECT_EQ(back->m_AspectRatio, 4);
        EXPECT_EQ(back->m_DataSource, 1);
        EXPECT_EQ(back->m_PlaybackSpeed, 1.5f);
        EXPECT_EQ(back->m_AudioOutputMode, 2);
        ASSERT_EQ(back->m_DirectAudioVolumes.size(), 2u);
        EXPECT_EQ(back->m_DirectAudioVolumes[1], 0.75f);
        EXPECT_EQ(back->m_Url, "https://example.test/clip.webm");
        ASSERT_EQ(back->m_EnabledAudioTracks.size(), 2u);
        EXPECT_FALSE(back->m_EnabledAudioTracks[0]);
        EXPECT_TRUE(back->m_DirectAudioMutes[0]);
        EXPECT_EQ(back->m_ControlledAudioTrackCount, 2);
        EXPECT_FALSE(back->m_SkipOnDrop);
        EXPECT_TRUE(back->m_Looping);
        EXPECT_TRUE(back->m_FrameReadyEventEnabled);
        DestroyObjectImmediate(back, true);
    }

    // An empty property name reads back as no property rather than a registered empty name.
    player->m_TargetMaterialProperty = -1;
    dynamic_array<uint8_t> none = d::Write(*player);
    VideoPlayer* noProperty = d::Make<VideoPlayer>(TypeStorage::VideoPlayer);
    FastPropertyName::Init(noProperty->m_TargetMaterialProperty, "_MainTex");
    EXPECT_TRUE(d::Read<BinaryReadTransfer>(*noProperty, std::vector<uint8_t>(none.begin(), none.end()), 0));
    EXPECT_EQ(noProperty->m_TargetMaterialProperty, -1);
    // Every cut of the stored bytes is read without leaving the buffer.
    for (size_t cut = 0; cut < bytes.size(); cut += 3)
    {
        VideoPlayer* partial = d::Make<VideoPlayer>(TypeStorage::VideoPlayer);
        d::Read<BinaryReadTransfer>(*partial, std::vector<uint8_t>(bytes.begin(), bytes.begin() + long(cut)), 0);
        DestroyObjectImmediate(partial, true);
    }
    DestroyObjectImmediate(noProperty, true);
    DestroyObjectImmediate(player, true);
}

TEST(VideoPlayerStoredForm, ConsistencyFitsTheTrackArraysAndTrimsTheUrl)
{
    namespace d = videoplayerassettests;
    VideoClip* clip = d::Make<VideoClip>(TypeStorage::VideoClip);
    for (int i = 0; i < 70; ++i)
        clip->m_AudioChannelCount.push_back(2);
    struct Case
    {
        int32_t source;
        uint16_t requested;
        bool withClip;
        size_t want;
    };
    const Case cases[] = {
        {1, 3, false, 3},   {1, 200, false, 64}, {2, 65, true, 64}, // URL sources cap at 64
        {0, 3, true, 70},                                           // a clip's tracks, no cap
        {0, 5, false, 0},                                           // no clip: none
    };
    for (const Case& c : cases)
    {
        VideoPlayer* p = d::Make<VideoPlayer>(TypeStorage::VideoPlayer);
        p->m_DataSource = c.source;
        p->m_ControlledAudioTrackCount = c.requested;
        if (c.withClip)
            p->m_VideoClip = PPtr<VideoClip>(clip);
        p->m_EnabledAudioTracks.push_back(false);
        p->m_DirectAudioVolumes.push_back(0.5f);
        p->m_Url = " \t https://example.test/a.webm\t ";
        p->CheckConsistency();
        EXPECT_EQ(p->m_ControlledAudioTrackCount, c.want) << c.source << " " << c.requested;
        EXPECT_EQ(p->m_EnabledAudioTracks.size(), c.want);
        EXPECT_EQ(p->m_TargetAudioSources.size(), c.want);
        EXPECT_EQ(p->m_DirectAudioVolumes.size(), c.want);
        EXPECT_EQ(p->m_DirectAudioMutes.size(), c.want);
        if (c.want >= 2)
        {
            // Kept entries stay; new ones take the defaults.
            EXPECT_FALSE(p->m_EnabledAudioTracks[0]);
            EXPECT_EQ(p->m_DirectAudioVolumes[0], 0.5f);
            EXPECT_TRUE(p->m_EnabledAudioTracks[1]);
            EXPECT_EQ(p->m_DirectAudioVolumes[1], 1.0f);
            EXPECT_FALSE(p->m_DirectAudioMutes[1]);
            EXPECT_EQ(p->m_TargetAudioSources[1].GetInstanceID(), 0);
        }
        EXPECT_EQ(p->m_Url, "https://example.test/a.webm");
        DestroyObjectImmediate(p, true);
    }
    DestroyObjectImmediate(clip, true);
}

TEST(VideoPlayerStoredForm, ResetWithoutAGameObjectChoosesNoAutomaticOutput)
{
    namespace d = videoplayerassettests;
    VideoPlayer* p = d::Make<VideoPlayer>(TypeStorage::VideoPlayer);
    p->m_Url = "x";
    p->m_PlaybackSpeed = 3.0f;
    p->m_TimeReference = 2;
    p->ResetToDefaults();
    EXPECT_EQ(p->m_RenderMode, VideoPlayer::kAPIOnly);
    EXPECT_EQ(p->m_AudioOutputMode, 1);
    EXPECT_EQ(p->m_TimeReference, 2); // unchanged
    EXPECT_STREQ(FastPropertyName::GetName(p->m_TargetMaterialProperty), "_MainTex");
    EXPECT_EQ(p->m_ControlledAudioTrackCount, 1);
    ASSERT_EQ(p->m_EnabledAudioTracks.size(), 1u);
    EXPECT_TRUE(p->m_EnabledAudioTracks[0]);
    ASSERT_EQ(p->m_DirectAudioVolumes.size(), 1u);
    EXPECT_EQ(p->m_DirectAudioVolumes[0], 1.0f);
    EXPECT_EQ(p->m_TargetAudioSources.size(), 1u);
    EXPECT_TRUE(p->m_Url.empty());
    EXPECT_EQ(p->m_PlaybackSpeed, 1.0f);
    DestroyObjectImmediate(p, true);
}

TEST(VideoManagerLists, PlayersJoinOnceInOrderAndTheModuleFillsItsSlots)
{
    namespace d = videoplayerassettests;
    VideoManager* manager = GetVideoManager();
    ASSERT_NE(manager, nullptr) << "the VideoPlayer class initialisation makes the manager";
    EXPECT_EQ(GetIVideo(), manager);
    EXPECT_EQ(manager->GetLastRealtime(), -1.0);
    VideoPlayer* a = d::Make<VideoPlayer>(TypeStorage::VideoPlayer);
    VideoPlayer* b = d::Make<VideoPlayer>(TypeStorage::VideoPlayer);
    d::Warnings().clear();
    manager->AddVideoPlayer(a);
    manager->AddVideoPlayer(b);
    manager->AddVideoPlayer(a);
    manager->AddVideoPlayer(nullptr);
    ASSERT_EQ(d::Warnings().size(), 2u);
    EXPECT_EQ(d::Warnings()[0], "VideoManager::AddVideoPlayer() : Invalid VideoPlayer");
    ASSERT_EQ(manager->GetPlayers().size(), 2u);
    EXPECT_EQ(manager->GetPlayers()[0], a);
    manager->RemoveVideoPlayer(a);
    manager->RemoveVideoPlayer(a);
    ASSERT_EQ(manager->GetPlayers().size(), 1u);
    EXPECT_EQ(manager->GetPlayers()[0], b);
    manager->RemoveVideoPlayer(b);

    // The module's callbacks: the initialise entry writes slots 58 and 78, clean-up clears 78.
    ModuleCallbacks callbacks;
    RegisterVideoModuleCallbacks(callbacks);
    callbacks.initialize.Invoke<>();
    EXPECT_EQ(PlayerLoopCallbacks[kVideoUpdate], &VideoUpdateSlot);
    EXPECT_EQ(PlayerLoopCallbacks[kVideoLateUpdate], &VideoRenderSlot);
    callbacks.cleanup.Invoke<>();
    EXPECT_EQ(PlayerLoopCallbacks[kVideoLateUpdate], nullptr);
    EXPECT_EQ(PlayerLoopCallbacks[kVideoUpdate], &VideoUpdateSlot);
    PlayerLoopCallbacks[kVideoUpdate] = nullptr;
    DestroyObjectImmediate(a, true);
    DestroyObjectImmediate(b, true);
}

TEST(VideoPlayerPlacement, TheSixAspectModesPlaceTheUnitSquareAndOthersPlaceNothing)
{
    struct Case
    {
        int32_t aspect;
        float vw, vh, W, H, s;
        float x0, y0, wf, hf;
        bool placed;
    };
    const Case cases[] = {
        // A 2:1 video in a 1:1 viewport: inside spans the width (hf 0.5), outside the height.
        {3, 200, 100, 100, 100, 0, 0.0f, 0.25f, 1.0f, 0.5f, true},
        {4, 200, 100, 100, 100, 0, -0.5f, 0.0f, 2.0f, 1.0f, true},
        {0, 50, 25, 100, 100, 0, 0.25f, 0.375f, 0.5f, 0.25f, true},
        {1, 200, 100, 100, 100, 0, -0.5f, 0.0f, 2.0f, 1.0f, true},
        {2, 200, 100, 100, 100, 0, 0.0f, 0.25f, 1.0f, 0.5f, true},
        {5, 200, 100, 100, 100, 0, 0.0f, 0.0f, 1.0f, 1.0f, true},
        // The eye offset widens fit-to-width and stretch and shifts them when negative.
        {5, 200, 100, 100, 100, -0.2f, -0.2f, 0.0f, 1.2f, 1.0f, true},
        {2, 100, 100, 100, 100, 0.2f, 0.0f, -0.1f, 1.2f, 1.2f, true},
        // A viewport of height 0 counts as 1; a video of size 0 has no extent.
        {5, 200, 100, 100, 0, 0, 0.0f, 0.0f, 1.0f, 1.0f, true},
        {2, 0, 0, 100, 100, 0, 0.0f, 0.5f, 1.0f, 0.0f, false},
        // Values outside 0-5 have no placement (the projection would divide by zero).
        {6, 200, 100, 100, 100, 0, 0.0f, 0.0f, 0.0f, 0.0f, false},
        {-1, 200, 100, 100, 100, 0, 0.0f, 0.0f, 0.0f, 0.0f, false},
    };
    for (const Case& c : cases)
    {
        float x0 = 9, y0 = 9, wf = 9, hf = 9;
        const bool placed = VideoPlayer::ComputePlacement(c.aspect, c.vw, c.vh, c.W, c.H, c.s, x0, y0, wf, hf);
        EXPECT_EQ(placed, c.placed) << c.aspect << " " << c.vw;
        EXPECT_NEAR(x0, c.x0, 1e-5f) << c.aspect << " " << c.vw;
        EXPECT_NEAR(y0, c.y0, 1e-5f) << c.aspect << " " << c.vw;
        EXPECT_NEAR(wf, c.wf, 1e-5f) << c.aspect << " " << c.vw;
        EXPECT_NEAR(hf, c.hf, 1e-5f) << c.aspect << " " << c.vw;
    }
}
