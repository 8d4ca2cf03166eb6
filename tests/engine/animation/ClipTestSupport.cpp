#include "tests/engine/animation/ClipTestSupport.h"
#include <gtest/gtest.h>
#include <cstring>
#include "engine/animation/legacy/Animation.h"
#include "engine/animation/module/RuntimeAnimatorController.h"
#include "engine/core/log/CallbackArray.h"
#include "engine/core/log/LogEntry.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/MessageHandler.h"
#include "engine/object/Messages.h"
#include "engine/object/ObjectModel.h"
#include "engine/object/TypeRegistry.h"
#include "engine/object/serialize/CacheReaderBase.h"
#include "engine/object/serialize/CacheWriterBase.h"
#include "engine/object/serialize/NamedObjectTransfer.h"
#include "engine/object/serialize/TransferFunctions.h"

namespace cliptest
{
namespace
{
std::vector<LoggedEntry> gLogged;

std::vector<ClipTestClassRegistration>& ExtraRegistrations()
{
    static std::vector<ClipTestClassRegistration> registrations;
    return registrations;
}

void RecordEntry(const LogEntry& entry, LogType, bool)
{
    gLogged.push_back({entry.message.c_str(), entry.mode, entry.instanceID});
}

void RecordMessage(void* receiver, int messageID, MessageData&)
{
    static_cast<MotionUserObject*>(receiver)->received.push_back(messageID);
}

class ClipEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        RegisterAnimationClipClasses();
        RegisterLegacyAnimationClasses();
        for (ClipTestClassRegistration registration : ExtraRegistrations())
            registration();
        RegisterModuleTestClasses();
        InitializeObjectModelRuntime();
        RegisterAndNumberNativeClasses();
        AnimationClip::RegisterFieldRenames();
        InstallObjectModelTransfers();
        InitializeModuleTestClasses();
        MessageHandler& handler = GetMessageHandler();
        const MessageIdentifier* messages[] = {&Messages::kOnDidModifyMotion, &Messages::kOnDidDeleteMotion,
                                               &Messages::kOnDidModifyAnimatorController,
                                               &Messages::kOnDidModifyAvatar};
        for (const MessageIdentifier* m : messages)
            handler.RegisterMessageCallback(&TypeStorage::Animator, *m, RecordMessage, m->parameterType);
        handler.ResolveCallbacks();
    }
    void TearDown() override
    {
        GetMessageHandler().Cleanup();
        CleanupObjectModelRuntime();
    }
};

::testing::Environment* const gClipEnvironment = ::testing::AddGlobalTestEnvironment(new ClipEnvironment);
} // namespace

bool AddClipTestClassRegistration(ClipTestClassRegistration registration)
{
    ExtraRegistrations().push_back(registration);
    return true;
}

MotionUserObject::MotionUserObject(MemLabelId label) : Object(label), users(this, kMemDefault)
{
    UpdateTypeIndex(this);
}

const Type* MotionUserObject::GetTypeRecord() const
{
    return &TypeStorage::Animator;
}

LogCapture::LogCapture()
{
    gLogged.clear();
    EngineCallbacks::Get().logEntry().Register(&RecordEntry);
}

LogCapture::~LogCapture()
{
    EngineCallbacks::Get().logEntry().Unregister(&RecordEntry);
}

const std::vector<LoggedEntry>& LogCapture::Entries() const
{
    return gLogged;
}

int LogCapture::Count(const std::string& text) const
{
    int n = 0;
    for (const LoggedEntry& e : gLogged)
        n += e.text == text;
    return n;
}

bool LogCapture::ContainsPart(const std::string& part) const
{
    for (const LoggedEntry& e : gLogged)
        if (e.text.find(part) != std::string::npos)
            return true;
    return false;
}

AnimationClip* NewClip(const char* name)
{
    Object* object = Object::Produce(&TypeStorage::AnimationClip, 0, kMemBaseObject, kCreateObjectDefault);
    AnimationClip* clip = static_cast<AnimationClip*>(object);
    if (clip != nullptr)
        clip->SetName(name);
    return clip;
}

void DestroyClip(AnimationClip* clip)
{
    // The object model runs the clean-up before the object goes.
    DestroyObjectFromInstanceID(clip->GetInstanceID());
}

dynamic_array<uint8_t> WriteClip(AnimationClip& clip, uint32_t options)
{
    dynamic_array<uint8_t> buffer;
    MemoryCacheWriter cacher(buffer);
    BinaryWriteTransfer transfer(options, -2, 0);
    transfer.GetCachedWriter().InitWrite(cacher);
    clip.Transfer(transfer);
    transfer.GetCachedWriter().CompleteWriting();
    return buffer;
}

template <typename Reader>
bool ReadClipWith(AnimationClip& clip, dynamic_array<uint8_t>& buffer, uint32_t options)
{
    MemoryCacheReader cacher(buffer);
    Reader transfer(options);
    transfer.GetCachedReader().InitRead(cacher, 0, buffer.size());
    clip.Transfer(transfer);
    const bool ok = !transfer.GetCachedReader().IsOutOfBounds();
    transfer.GetCachedReader().End();
    return ok;
}

bool ReadClip(AnimationClip& clip, dynamic_array<uint8_t>& buffer, uint32_t options)
{
    return ReadClipWith<BinaryReadTransfer>(clip, buffer, options);
}

bool ReadClipSwapped(AnimationClip& clip, dynamic_array<uint8_t>& buffer)
{
    return ReadClipWith<SwappedBinaryReadTransfer>(clip, buffer, kSwapEndianess);
}

void BuildClipTree(AnimationClip& clip, TypeTree& tree, uint32_t options)
{
    GenerateTypeTree(clip, tree, options);
}

bool ReadClipWithTree(AnimationClip& clip, const TypeTree& tree, dynamic_array<uint8_t>& buffer, uint32_t options)
{
    MemoryCacheReader cacher(buffer);
    TypeTreeReadTransfer transfer;
    transfer.InitRead(tree.Root(), 0, buffer.size(), options);
    transfer.GetCachedReader().InitRead(cacher, 0, buffer.size());
    transfer.BeginTransfer("Base", "AnimationClip", nullptr, 0);
    clip.Transfer(transfer);
    transfer.EndTransfer();
    const bool ok = !transfer.GetCachedReader().IsOutOfBounds();
    transfer.GetCachedReader().End();
    return ok;
}

int FindNode(const TypeTree& tree, const char* name)
{
    for (size_t i = 0; i < tree.GetNodeCount(); ++i)
        if (std::strcmp(tree.GetString(tree.GetNodes()[i].m_NameStrOffset), name) == 0)
            return int(i);
    return -1;
}

bool SameBytes(const dynamic_array<uint8_t>& a, const dynamic_array<uint8_t>& b)
{
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size()) == 0);
}

uint32_t U32At(const dynamic_array<uint8_t>& b, size_t at)
{
    uint32_t v = 0;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

float F32At(const dynamic_array<uint8_t>& b, size_t at)
{
    float v = 0;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}
} // namespace cliptest
