#pragma once
// Fills the simulation's service entries of the shape, size and rotation modules (and the run
// restart of the shape stream). Called at the particle module's start-up; tests call it again
// after clearing the services.
void InstallShapeSizeRotationServices();
