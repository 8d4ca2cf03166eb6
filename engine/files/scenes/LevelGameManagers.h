#pragma once
// A loaded scene's per-scene managers (global manager slots 24 to 27): taken from bucket 0 of
// its awake queue, missing ones produced with their defaults.
class Scene;
class AwakeFromLoadQueue;

// Clears the scene's four slots, takes the first object of exactly each per-scene manager
// class from the queue's manager bucket (a second one logs "Multiple managers are loaded of
// type: %s" and is left alone), then produces, resets, wakes (0) and names the missing ones
// whose class can be produced.
void AssignLevelGameManagers(Scene& scene, AwakeFromLoadQueue& queue);
// The same with an empty queue: a fresh set of defaults (created scenes).
void AssignDefaultLevelGameManagers(Scene& scene);
