#include "game/world/interaction/CutsceneTimeline.h"

#include "engine/animation/director/bindings/ManagedPlayables.h"
#include "engine/animation/director/component/bindings/PlayableDirectorBindings.h"
#include "engine/animation/timeline/SequenceAsset.h"
#include "engine/animation/timeline/SequenceTrack.h"
#include "game/world/WorldCalls.h"
#include "game/world/interaction/InteractionCalls.h"
#include "platform/managed/Format.h"

namespace VelmoraGame
{
namespace cutscenetimeline_detail
{
using QuarnEngine::Playables::PlayableDirector;
using QuarnEngine::Timeline::SequenceAsset;
using QuarnEngine::Timeline::SequenceTrack;

PlayableDirector& Director(managed::Object* o)
{
    PlayableDirector* d = dynamic_cast<PlayableDirector*>(o);
    if (d == nullptr)
        managed::ThrowNullReference();
    return *d;
}

managed::Class* DirectorClass() { return PlayableDirector::StaticClass(); }
int32_t State(managed::Object* d) { return Director(d).GetState(); }
double Time(managed::Object* d) { return Director(d).GetTime(); }
double Duration(managed::Object* d) { return Director(d).GetDuration(); }
void Play(managed::Object* d) { Director(d).Play(); }
void Stop(managed::Object* d) { Director(d).Stop(); }
managed::Ref<managed::Object> Asset(managed::Object* d)
{
    return managed::Ref<managed::Object>(Director(d).GetPlayableAsset());
}
managed::Ref<managed::Object> Binding(managed::Object* d, managed::Object* key)
{
    return managed::Ref<managed::Object>(Director(d).GetGenericBinding(key));
}
void SetBinding(managed::Object* d, managed::Object* key, managed::Object* value)
{
    Director(d).SetGenericBinding(key, value);
}

std::vector<CutsceneOutput> Outputs(managed::Object* asset)
{
    std::vector<CutsceneOutput> out;
    auto* operations = dynamic_cast<QuarnEngine::Playables::PlayableAssetOperations*>(asset);
    if (operations == nullptr)
        return out;
    for (const QuarnEngine::Playables::PlayableBinding& b : operations->GetOutputs())
    {
        CutsceneOutput o;
        if (b.streamName)
            o.streamName = managed::Utf8Of(std::u16string_view(b.streamName->GetChars(), size_t(b.streamName->GetLength())));
        o.source = managed::Ref<managed::Object>(b.sourceObject.Get());
        out.push_back(o);
    }
    return out;
}

managed::Ref<managed::Object> AsTrack(managed::Object* source)
{
    return managed::Ref<managed::Object>(dynamic_cast<SequenceTrack*>(source));
}

std::vector<managed::Ref<managed::Object>> RootTracks(managed::Object* asset)
{
    std::vector<managed::Ref<managed::Object>> out;
    auto* timeline = dynamic_cast<SequenceAsset*>(asset);
    if (timeline == nullptr)
        return out;
    const int32_t n = timeline->GetRootTrackCount();
    for (int32_t i = 0; i < n; ++i)
        out.push_back(managed::Ref<managed::Object>(timeline->GetRootTrack(i).Get()));
    return out;
}

std::string TrackName(managed::Object* track)
{
    return InteractionCalls::Name(static_cast<QuarnEngine::Object*>(track));
}

void SetTrackMuted(managed::Object* track, bool muted)
{
    if (auto* t = dynamic_cast<SequenceTrack*>(track))
        t->m_Muted = muted;
}

std::vector<managed::Ref<managed::Object>> ChildTracks(managed::Object* track)
{
    std::vector<managed::Ref<managed::Object>> out;
    if (auto* t = dynamic_cast<SequenceTrack*>(track))
        for (const managed::Ref<SequenceTrack>& c : t->GetChildTracks())
            out.push_back(managed::Ref<managed::Object>(c.Get()));
    return out;
}
} // namespace cutscenetimeline_detail

CutsceneTimelineCalls& GetCutsceneTimelineCalls()
{
    static CutsceneTimelineCalls calls;
    return calls;
}

void InstallEngineCutsceneTimeline()
{
    namespace d = cutscenetimeline_detail;
    CutsceneTimelineCalls& c = GetCutsceneTimelineCalls();
    c.directorClass = &d::DirectorClass;
    c.state = &d::State;
    c.time = &d::Time;
    c.duration = &d::Duration;
    c.play = &d::Play;
    c.stop = &d::Stop;
    c.playableAsset = &d::Asset;
    c.genericBinding = &d::Binding;
    c.setGenericBinding = &d::SetBinding;
    c.outputs = &d::Outputs;
    c.asTrack = &d::AsTrack;
    c.rootTracks = &d::RootTracks;
    c.trackName = &d::TrackName;
    c.setTrackMuted = &d::SetTrackMuted;
    c.childTracks = &d::ChildTracks;
}
} // namespace VelmoraGame
