#include "tests/framework/audio/AudioFakeEngine.h"

#include "framework/audio/AudioService.h"

namespace audiofakeengine
{
namespace
{
FakeEngine* gFake = nullptr;
FakeObject* Find(int32_t id)
{
    auto it = gFake->objects.find(id);
    return it != gFake->objects.end() && it->second.alive ? &it->second : nullptr;
}
using VelmoraRuntime::AudioRotation;
using VelmoraRuntime::AudioVector3;

const VelmoraRuntime::AudioEngineCalls kFakeCalls = {
    [](int32_t id) { return Find(id) != nullptr; },
    [](const char* name) {
        int32_t id = gFake->nextId++;
        FakeObject& o = gFake->objects[id];
        o.name = name;
        o.gameObject = id;
        return id;
    },
    [](int32_t go) {
        int32_t id = gFake->nextId++;
        FakeObject& o = gFake->objects[id];
        o.isSource = true;
        o.gameObject = go;
        return id;
    },
    [](int32_t component) { return Find(component) ? Find(component)->gameObject : 0; },
    [](int32_t go, const char* name) { Find(go)->name = name; },
    [](int32_t go, int32_t parent) { Find(go)->parent = parent; },
    [](int32_t go, bool active) { Find(go)->active = active; },
    [](int32_t go) { Find(go)->dontDestroy = true; },
    [](int32_t go, const AudioVector3& p, const AudioRotation& r, const AudioVector3& s) {
        Find(go)->position = p;
        Find(go)->rotation = r;
        Find(go)->scale = s;
    },
    [](int32_t go, const AudioVector3& p) { Find(go)->position = p; },
    [](int32_t go, AudioVector3* p, AudioRotation* r, AudioVector3* s) {
        *p = Find(go)->position;
        *r = Find(go)->rotation;
        *s = Find(go)->scale;
    },
    [](int32_t s) { Find(s)->playing = true; Find(s)->delayed = 0.0f; ++Find(s)->plays; },
    [](int32_t s, float d) { Find(s)->playing = true; Find(s)->delayed = d; ++Find(s)->plays; },
    [](int32_t s) { Find(s)->playing = false; },
    [](int32_t s) { return Find(s)->playing; },
    [](int32_t s) { return Find(s)->volume; },
    [](int32_t s, float v) { Find(s)->volume = v; },
    [](int32_t s, float v) { Find(s)->pitch = v; },
    [](int32_t s) { return Find(s)->time; },
    [](int32_t s, float v) { Find(s)->time = v; },
    [](int32_t s, int32_t clip) { Find(s)->clip = clip; },
    [](int32_t s, int32_t group) { Find(s)->group = group; },
    [](int32_t s, float v) { Find(s)->spatialBlend = v; },
    [](int32_t s, bool loop) { Find(s)->loop = loop; },
    [](int32_t clip) {
        auto it = gFake->clipLengths.find(clip);
        return it != gFake->clipLengths.end() ? it->second : 0.0f;
    },
    []() { return gFake->now; },
    [](float min, float) {
        if (gFake->floats.empty())
            return min < 0.0f ? 0.0f : min;
        float v = gFake->floats.front();
        gFake->floats.pop_front();
        return v;
    },
    [](int32_t min, int32_t) {
        if (gFake->ints.empty())
            return min;
        int32_t v = gFake->ints.front();
        gFake->ints.pop_front();
        return v;
    },
    [](const char* m) { gFake->asserts.push_back(m); },
    [](const char* m) { gFake->errors.push_back(m); },
    [](int32_t s) { return Find(s)->held; },
};
} // namespace

int32_t FakeEngine::Clip(float length)
{
    int32_t id = nextId++;
    objects[id].name = "clip";
    clipLengths[id] = length;
    return id;
}

FakeEngine& Start()
{
    if (gFake != nullptr)
        Stop();
    gFake = new FakeEngine();
    VelmoraRuntime::SetAudioEngineCalls(&kFakeCalls);
    VelmoraRuntime::SetAudioItemLoader(VelmoraRuntime::AudioItemLoader());
    return *gFake;
}

void Stop()
{
    VelmoraRuntime::AudioServiceHost::DestroyInstance();
    VelmoraRuntime::SetAudioEngineCalls(nullptr);
    delete gFake;
    gFake = nullptr;
}
} // namespace audiofakeengine
