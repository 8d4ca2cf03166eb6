#pragma once
// The sound output's start-up, told once a process. Where there is no sound card, ALSA (which
// SDL's audio loads) prints its failed lookups of the default device to stderr, some eight lines
// a try; its printer is replaced by one that keeps the first message, and one line says what
// the client plays through instead. Any thread.
namespace pal
{
// Before SDL's audio starts: ALSA's error printer (where the library is installed) keeps the
// first message for the notice instead of printing.
void QuietenAudioLibraryErrors();
// After an output was opened or not: once a process, one line naming SDL's audio driver and the
// output used, or that there is no sound card (with ALSA's first message) and the null output
// plays. `who` names the caller's output ("sound", "movie sound").
void NoteAudioOutput(const char* who, bool deviceOpened);
// What the notice said ("" before it): for tests.
const char* AudioOutputNoticeText();
// ALSA's first message since QuietenAudioLibraryErrors ("" for none): for tests.
const char* FirstAudioLibraryError();
} // namespace pal
