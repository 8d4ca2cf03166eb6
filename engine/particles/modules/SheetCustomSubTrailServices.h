#pragma once
// Fills the simulation's service entries of the custom data, sub-emitter and trail modules and
// the lights module's birth choice.
// Called at the particle module's start-up; tests call it again after clearing the services.
void InstallSheetCustomSubTrailServices();

class ParticleSystem;
struct ParticleUpdateContext;
// The step's sub-emitter lists from the sub-emitter module (births with their timing). The
// sub-systems' optional arrays are made by their own updates (their jobs may already run).
void CollectSubEmitters(ParticleUpdateContext& context, ParticleSystem& system);
