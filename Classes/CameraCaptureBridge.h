#pragma once
// The engine's camera-capture calls over the platform layer's camera capture (pal), and the
// delivery of captured frames: once a frame, on the main thread, each capture whose session has
// a newer frame uploads it into its record's device texture and then marks the record's new
// frame, which the webcam texture's update reads. V4L2 cameras have no rotation and are not
// mirrored.

// Fills the engine's table (entries a test already set are kept).
void InstallCameraCapture();
// Uploads every capture's newer frame (main thread, once per frame).
void DeliverCameraFrames();
// Captures the bridge holds (tests).
int GetActiveCameraCaptureCount();
