#pragma once
// The ears of the scene: the kit's 3D listener (position, velocity and orientation from the
// transform, once per frame or per fixed step when a rigid body is above) and the filter chain
// on the manager's "FX" branch that every source routed through it hears.
#include <cstdint>
#include "engine/audio/AudioBehaviour.h"
#include "engine/audio/AudioManager.h"
#include "engine/core/math/Matrix4x4f.h"
#include "engine/core/math/Vector3f.h"

class AudioListener : public AudioBehaviour
{
public:
    explicit AudioListener(MemLabelId label);
    ~AudioListener() override;
    const Type* GetTypeRecord() const override;
    static const Type* GetTypeStatic();

    void Update() override;
    void FixedUpdate() override;
    void AddToManager() override;
    void RemoveFromManager() override;
    void CleanupBeforeDestroy() override;

    void ApplyFilters();
    void ReleaseFilters();
    void Update3DAttributes();

    const Vector3f& GetPosition() const { return m_LastPosition; }
    const Vector3f& GetVelocity() const { return m_Velocity; }
    const Matrix4x4f& GetMatrix() const { return m_Matrix; }
    int GetVelocityUpdateMode() const { return m_VelocityUpdateMode; }

    static void RegisterClass();
    // The manager's chosen listener, or null.
    static AudioListener* GetActiveListener();
    // Every live listener (the audio manager's shutdown and restart steps).
    static void ForEachListener(void (*visit)(AudioListener& listener));

private:
    void ResolveVelocityUpdateMode();
    static void EntryUpdate(void* owner);
    static void EntryFixedUpdate(void* owner);

    Vector3f m_LastPosition;
    Vector3f m_Velocity;
    int32_t m_VelocityUpdateMode;
    Matrix4x4f m_Matrix;
    AudioComponentEntry m_Entry;
    AudioListener* m_AllPrev;
    AudioListener* m_AllNext;
    // In the process-wide lists (only the main thread touches them): the main-thread step of a
    // delete takes the listener out, so that its destructor, which may run on the batch-delete
    // thread, leaves them alone.
    bool m_Listed = false;
    void Unlist();
};
