// The channel-group tree's mapping onto OpenAL loopback devices: the devices of the groups that
// carry units, the feeds that play a device's render into its parent's, the rebuild when the tree
// changes, and the group calls of the system.
#define AL_ALEXT_PROTOTYPES
#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include "platform/audiokit/AudioKitInternal.h"

namespace FMOD
{
namespace kit
{
namespace
{
int AlChannelsFor(int outputChannels)
{
    switch (outputChannels)
    {
    case 1: return ALC_MONO_SOFT;
    case 4: return ALC_QUAD_SOFT;
    case 6: return ALC_5POINT1_SOFT;
    case 8: return ALC_7POINT1_SOFT;
    default: return ALC_STEREO_SOFT;
    }
}
} // namespace

void SystemImpl::MakeCurrent(MixDevice* device) const
{
    // Setting the thread's context checks it against every device under OpenAL's list lock: only
    // a change of context pays for that.
    ALCcontext* context = static_cast<ALCcontext*>(device->context);
    if (alcGetThreadContext() != context)
        alcSetThreadContext(context);
}

void SystemImpl::ReleaseCurrent()
{
    alcSetThreadContext(nullptr);
}

MixDevice* SystemImpl::CreateMixDevice(GroupImpl* owner)
{
    // Only loopback devices are opened: OpenAL's own playback back ends need not be probed
    // (which would start their threads) unless the environment names some.
    static std::once_flag backendChoice;
    std::call_once(backendChoice, []() { setenv("ALSOFT_DRIVERS", "null", 0); });
    ALCdevice* device = alcLoopbackOpenDeviceSOFT(nullptr);
    if (device == nullptr)
        return nullptr;
    ALCint attributes[] = {ALC_FORMAT_CHANNELS_SOFT,
                           AlChannelsFor(outputChannels),
                           ALC_FORMAT_TYPE_SOFT,
                           ALC_FLOAT_SOFT,
                           ALC_FREQUENCY,
                           sampleRate,
                           ALC_HRTF_SOFT,
                           ALC_FALSE,
                           ALC_MONO_SOURCES,
                           std::max({softwareChannels, int(channels.size()), 4}),
                           ALC_STEREO_SOURCES,
                           std::max({softwareChannels, int(channels.size()), 4}) + 16,
                           ALC_MAX_AUXILIARY_SENDS,
                           1,
                           0};
    ALCcontext* context = alcCreateContext(device, attributes);
    if (context == nullptr)
    {
        alcCloseDevice(device);
        return nullptr;
    }
    MixDevice* mix = New<MixDevice>();
    mix->device = device;
    mix->context = context;
    mix->owner = owner;
    ++deviceCount;
    ApplyListener(mix);
    CreateDeviceReverb(mix);
    return mix;
}

void SystemImpl::DestroyMixDevice(MixDevice* device)
{
    if (device == nullptr)
        return;
    MakeCurrent(device);
    for (Feed* feed : device->feeds)
    {
        DeleteQueueSource(feed->source, feed->freeBuffers);
        if (feed->group != nullptr)
            feed->group->feed = nullptr;
        for (ChannelSlot& slot : channels)
            if (slot.dspFeed == feed)
                slot.dspFeed = nullptr;
        Delete(feed);
    }
    device->feeds.clear();
    for (SoundImpl* sound : sounds)
        ReleaseSoundBuffersOf(sound, device);
    MakeCurrent(device);
    DestroyDeviceReverb(device);
    alcSetThreadContext(nullptr);
    alcDestroyContext(static_cast<ALCcontext*>(device->context));
    alcCloseDevice(static_cast<ALCdevice*>(device->device));
    --deviceCount;
    Delete(device);
}

MixDevice* SystemImpl::DeviceFor(GroupImpl* group) const
{
    for (GroupImpl* g = group; g != nullptr; g = g->parent)
        if (g->device != nullptr)
            return g->device;
    return root;
}

Feed* CreateFeed(SystemImpl* system, MixDevice* parent)
{
    system->MakeCurrent(parent);
    ALuint source = 0;
    alGetError();
    alGenSources(1, &source);
    if (alGetError() != AL_NO_ERROR)
        return nullptr;
    alSourcei(source, AL_SOURCE_RELATIVE, AL_TRUE);
    alSourcei(source, AL_DIRECT_CHANNELS_SOFT, AL_TRUE);
    alSourcef(source, AL_MAX_GAIN, 16.0f);
    Feed* feed = New<Feed>();
    feed->parent = parent;
    feed->source = source;
    parent->feeds.push_back(feed);
    return feed;
}

void DeleteQueueSource(unsigned int source, std::vector<unsigned int>& freeBuffers)
{
    // A stopped source's queue is all processed: unqueued, its buffers are deleted with the free
    // ones (only the free ones were, so a feed's destroy left its queued blocks on the parent
    // device, which lives as long as the system: 2 KB each time a unit came and went).
    alSourceStop(source);
    ALint queued = 0;
    alGetSourcei(source, AL_BUFFERS_QUEUED, &queued);
    while (queued-- > 0)
    {
        ALuint buffer = 0;
        alSourceUnqueueBuffers(source, 1, &buffer);
        if (buffer != 0)
            freeBuffers.push_back(buffer);
    }
    alSourcei(source, AL_BUFFER, 0);
    alDeleteSources(1, &source);
    if (!freeBuffers.empty())
        alDeleteBuffers(ALsizei(freeBuffers.size()), freeBuffers.data());
    freeBuffers.clear();
}

void DestroyFeed(SystemImpl* system, Feed* feed)
{
    if (feed == nullptr)
        return;
    MixDevice* parent = feed->parent;
    system->MakeCurrent(parent);
    DeleteQueueSource(feed->source, feed->freeBuffers);
    parent->feeds.erase(std::remove(parent->feeds.begin(), parent->feeds.end(), feed), parent->feeds.end());
    Delete(feed);
}

// Devices follow the groups that carry units; voices and feeds follow their devices.
void SystemImpl::RebuildTopology()
{
    topologyDirty = false;
    if (root == nullptr)
        return;
    for (GroupImpl* group : groups)
    {
        bool wants = group != master && group->head != group->unit;
        if (wants && group->device == nullptr)
            group->device = CreateMixDevice(group);
        else if (!wants && group->device != nullptr)
        {
            MixDevice* old = group->device;
            group->device = nullptr;
            if (group->feed != nullptr)
            {
                DestroyFeed(this, group->feed);
                group->feed = nullptr;
            }
            for (size_t i = 0; i < usedChannelEnd; ++i)
                if (channels[i].used && channels[i].device == old)
                    BindSource(int(i));
            DestroyMixDevice(old);
        }
    }
    for (GroupImpl* group : groups)
    {
        if (group->device == nullptr || group == master)
            continue;
        MixDevice* parent = DeviceFor(group->parent);
        if (group->feed != nullptr && group->feed->parent != parent)
        {
            DestroyFeed(this, group->feed);
            group->feed = nullptr;
        }
        if (group->feed == nullptr)
        {
            group->feed = CreateFeed(this, parent);
            if (group->feed != nullptr)
                group->feed->group = group;
        }
    }
    for (size_t i = 0; i < usedChannelEnd; ++i)
    {
        ChannelSlot& slot = channels[i];
        if (!slot.used)
            continue;
        if (slot.dspSource != nullptr)
        {
            MixDevice* parent = DeviceFor(slot.group);
            if (slot.dspFeed != nullptr && slot.dspFeed->parent != parent)
            {
                DestroyFeed(this, slot.dspFeed);
                slot.dspFeed = nullptr;
            }
            if (slot.dspFeed == nullptr)
            {
                slot.dspFeed = CreateFeed(this, parent);
                if (slot.dspFeed != nullptr)
                {
                    slot.dspFeed->dsp = slot.dspSource;
                    slot.dspFeed->channelSlot = int(i);
                }
            }
        }
        else if (DeviceFor(slot.group) != slot.device)
            BindSource(int(i));
    }
    ApplyGroupTree();
}

bool SystemImpl::UnitlessGroups(const GroupImpl* top) const
{
    if (topologyDirty || root == nullptr)
        return false;
    const auto unitless = [this](const GroupImpl* g) {
        return g != master && g->head == g->unit && g->device == nullptr && g->feed == nullptr;
    };
    // A source's own groups have no children: answered without a walk list.
    if (top->children.empty())
        return unitless(top);
    std::vector<const GroupImpl*> pending{top};
    while (!pending.empty())
    {
        const GroupImpl* g = pending.back();
        pending.pop_back();
        if (!unitless(g))
            return false;
        pending.insert(pending.end(), g->children.begin(), g->children.end());
    }
    return true;
}

bool SystemImpl::ChannelsUnder(const GroupImpl* top, std::vector<int>* out) const
{
    // Without child groups only the group's own voices are under it: no walk up each voice's
    // groups.
    const bool leaf = top->children.empty();
    for (size_t i = 0; i < usedChannelEnd; ++i)
    {
        const ChannelSlot& slot = channels[i];
        if (!slot.used)
            continue;
        if (leaf)
        {
            if (slot.group != top)
                continue;
            if (slot.dspSource != nullptr)
                return false;
            if (out != nullptr)
                out->push_back(int(i));
            continue;
        }
        for (const GroupImpl* g = slot.group; g != nullptr; g = g->parent)
            if (g == top)
            {
                if (slot.dspSource != nullptr)
                    return false;
                if (out != nullptr)
                    out->push_back(int(i));
                break;
            }
    }
    return true;
}

bool SystemImpl::IsUnitlessSubtree(const GroupImpl* top) const
{
    return UnitlessGroups(top) && ChannelsUnder(top, nullptr);
}

void SystemImpl::RefreshChannels(const std::vector<int>& slots)
{
    for (int i : slots)
    {
        ChannelSlot& slot = channels[size_t(i)];
        if (!slot.used)
            continue;
        if (DeviceFor(slot.group) != slot.device)
            BindSource(i);
        ApplyChannel(i);
        ApplyChannelState(i);
    }
}

bool SystemImpl::RefreshUnitlessSubtree(GroupImpl* top)
{
    // One walk over the voices: those under the subtree are collected, and one playing a unit
    // sends the caller to the full rebuild.
    std::vector<int> under;
    if (!UnitlessGroups(top) || !ChannelsUnder(top, &under))
        return false;
    RefreshChannels(under);
    return true;
}

void SystemImpl::ApplyGroupTree()
{
    for (size_t i = 0; i < usedChannelEnd; ++i)
        if (channels[i].used)
        {
            ApplyChannel(int(i));
            ApplyChannelState(int(i));
        }
    for (GroupImpl* group : groups)
    {
        if (group->feed == nullptr)
            continue;
        float gain = group->Gain();
        for (GroupImpl* g = group->parent; g != nullptr && g->device == nullptr && g != master; g = g->parent)
            gain *= g->Gain();
        MakeCurrent(group->feed->parent);
        alSourcef(group->feed->source, AL_GAIN, gain);
    }
}

} // namespace kit

using kit::SystemImpl;

#define KIT_SYSTEM                                                                                                     \
    SystemImpl* self = static_cast<SystemImpl*>(this);                                                                 \
    kit::CallLock guard(self)

FMOD_RESULT System::createChannelGroup(const char* name, ChannelGroup** channelgroup)
{
    KIT_SYSTEM;
    if (channelgroup == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    *channelgroup = nullptr;
    if (!self->initialized)
        return FMOD_ERR_UNINITIALIZED;
    kit::GroupImpl* group = kit::New<kit::GroupImpl>();
    kit::DSPImpl* unit = kit::New<kit::DSPImpl>();
    if (group == nullptr || unit == nullptr)
    {
        kit::Delete(group);
        kit::Delete(unit);
        return FMOD_ERR_MEMORY;
    }
    group->system = self;
    if (name != nullptr)
        std::strncpy(group->name, name, sizeof(group->name) - 1);
    unit->system = self;
    unit->groupOwner = group;
    unit->active = true;
    std::memcpy(unit->description.name, group->name, sizeof(unit->description.name) - 1);
    unit->state.instance = reinterpret_cast<FMOD_DSP*>(static_cast<DSP*>(unit));
    group->unit = unit;
    group->head = unit;
    self->dsps.push_back(unit);
    self->groups.push_back(group);
    // A new group plays into the master group until it is added elsewhere.
    if (self->master != nullptr)
    {
        group->parent = self->master;
        self->master->children.push_back(group);
        kit::Connect(self->master->unit, group->head, true);
    }
    *channelgroup = group;
    return FMOD_OK;
}

FMOD_RESULT System::getMasterChannelGroup(ChannelGroup** channelgroup)
{
    KIT_SYSTEM;
    if (channelgroup == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    *channelgroup = self->master;
    return self->master != nullptr ? FMOD_OK : FMOD_ERR_UNINITIALIZED;
}

#undef KIT_SYSTEM
} // namespace FMOD
