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
// SDL's audio subsystem held by an output while it lists or holds a device (SDL counts each
// start): true when it started. Each hold is let go once its output holds no device (none opened,
// the last one closed), so that with no device open SDL keeps no driver running (ALSA's hot-plug
// thread lists the cards every 5 s, loading its plug-ins each time). Any thread.
bool HoldSDLAudio();
void LetGoSDLAudio();
// The holds taken and not let go: for tests.
int SDLAudioHolds();
// What the notice said ("" before it): for tests.
const char* AudioOutputNoticeText();
// ALSA's first message since QuietenAudioLibraryErrors ("" for none): for tests.
const char* FirstAudioLibraryError();
} // namespace pal
