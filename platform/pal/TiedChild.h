#pragma once
// Programs the client starts for what the user answers (a message box, a picture chooser): each
// in a process group of its own, tied to the client's life. It gets `deathSignal` when the
// thread that started it ends (the client's end, however it comes: the parent-death signal,
// checked against a parent that went before it was set), and every live one's group is killed
// when the client's end begins, on the end signal and at the forced end (EndTiedChildren). The
// child starts with every signal at its default action and none blocked; between the fork and
// the exec it makes only async-signal-safe calls, and it runs none of the client's exit handlers.
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace pal
{
// Starts `argv[0]` (a path) with `argv` and the client's environment; each (from, to) of
// `descriptors` is duplicated to `to` in the child; every other descriptor but the standard three
// is closed in it, close-on-exec or not. The child's pid (its group's too), or -1 when it could not
// be started (also when 64 are alive: one more could not be tied).
pid_t StartTiedChild(const std::vector<std::string>& argv, const std::vector<std::pair<int, int>>& descriptors,
                     int deathSignal);
// Kills the child's group and reaps the child (waiting for it: it has been killed).
void EndTiedChild(pid_t pid);
// Waits for the child to end by itself and reaps it: its wait status (-1 when it was not ours).
int WaitTiedChild(pid_t pid);
// Every live child's group killed (async-signal-safe; the children are reaped by their owners).
void EndTiedChildren();
} // namespace pal
