#pragma once
// Fills the audio sources' physics entries: a game object's rigid body and its velocity (for the
// Doppler effect and the velocity update mode). Called when the physics module registers.
void ConnectPhysicsToAudio();
