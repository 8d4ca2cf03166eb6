#pragma once
// Fills the simulation's services of the velocity, noise, inherit velocity, force, external
// forces and limit velocity modules (per step, closed forms, bounds); called at start-up.
void InstallVelocityForceNoiseServices();
