#pragma once
// The sample's audio items bundle: the AudioItem "SampleBells" (a high and a low bell tone,
// picked in sequence, at volume 0.8) with its script object and its two clips, whose encoded
// data is the bundle's resource node. The main script plays it through the framework's audio
// service by bundle and asset name; the framework's cache loads it from the bundle.
namespace samplegame
{
// Adds the bundle to the sample's bundle set (MakeSampleBundles) once.
void AddSampleAudioItemBundle();
} // namespace samplegame
