// Audio components freed on the batch-delete thread: the process-wide lists of listeners, sources
// and reverb zones (walked by the audio manager's shutdown and restart steps) are the main
// thread's, so the main-thread step of a delete takes a component out and its destructor leaves
// them alone. The thread sanitizer build reports any touch of them from a destructor.
#include <gtest/gtest.h>
#include "engine/audio/AudioReverbZone.h"
#include "engine/player/services/BatchDelete.h"
#include "tests/engine/audio/source/AudioSourceTestSupport.h"

namespace audiobatchdeletetests
{
using audiosourcetestsupport::AudioSourceTest;

int g_Counted = 0;
template <class T>
void Count(T&)
{
    ++g_Counted;
}

class AudioBatchDeleteTest : public AudioSourceTest
{
protected:
    void TearDown() override
    {
        StopBatchDeleteThread();
        AudioSourceTest::TearDown();
    }
};
} // namespace audiobatchdeletetests

using audiobatchdeletetests::AudioBatchDeleteTest;

TEST_F(AudioBatchDeleteTest, ComponentsFreedOnTheBatchDeleteThreadLeaveTheSharedListsToTheMainThread)
{
    namespace t = audiobatchdeletetests;
    enum class Kind
    {
        Listener,
        Source,
        Zone
    };
    const struct
    {
        const char* label;
        Kind kind;
    } rows[] = {{"listener", Kind::Listener}, {"source", Kind::Source}, {"reverb zone", Kind::Zone}};
    auto add = [&](Kind kind, GameObject* go) {
        if (kind == Kind::Listener)
            AddListener(go);
        else if (kind == Kind::Source)
            AddSource(go, MakeClip(100, 480));
        else
        {
            auto* zone = static_cast<AudioReverbZone*>(Object::Produce(TypeOf<AudioReverbZone>(), 0, kMemAudio, 0));
            zone->Reset();
            go->AddComponentInternal(zone);
            zone->PostLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
            zone->UpdateManagerState(go->IsActive());
        }
    };
    auto count = [](Kind kind) {
        t::g_Counted = 0;
        if (kind == Kind::Listener)
            AudioListener::ForEachListener(&t::Count<AudioListener>);
        else if (kind == Kind::Source)
            AudioSource::ForEachSource(&t::Count<AudioSource>);
        else
            AudioReverbZone::ForEachZone(&t::Count<AudioReverbZone>);
        return t::g_Counted;
    };
    StartBatchDeleteThread();
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.label);
        const int before = count(row.kind);
        for (int round = 0; round < 8; ++round)
        {
            GameObject* gone = MakeGO("gone", Vector3f(0, 0, 0));
            add(row.kind, gone);
            ASSERT_EQ(count(row.kind), before + 1);
            DestroyGameObjectHierarchy(*gone);
            EXPECT_EQ(count(row.kind), before) << "round " << round << ": out of the list at the main-thread step";
            // The main thread goes on listing and unlisting while the thread frees the first.
            GameObject* next = MakeGO("next", Vector3f(0, 0, 0));
            add(row.kind, next);
            EXPECT_EQ(count(row.kind), before + 1) << "round " << round;
            DestroyGameObjectHierarchy(*next);
        }
        EXPECT_EQ(count(row.kind), before);
    }
    StopBatchDeleteThread();
}
