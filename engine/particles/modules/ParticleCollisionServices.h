#pragma once
// Fills the simulation's collision and trigger services (the collision module's preparation,
// plane transform, step and end; the trigger step; the hand-over of rigid-body forces); called
// at start-up.
class ParticleSystem;

void InstallParticleCollisionServices();
// Applies the world collision's queued rigid-body forces through the 3D or 2D physics and empties
// the list (main thread).
void SubmitParticleCollisionForces(ParticleSystem& system, bool physics2D);
