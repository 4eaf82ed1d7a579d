// Ending the program on a signal that asks it to stop: Ctrl-C (SIGINT), a
// kill that can be caught (SIGTERM), the terminal going away (SIGHUP) and
// SIGQUIT. What must be undone first, such as the terminal's modes, is
// undone by the cleanup registered here; then the program ends at once with
// status 128 + the signal number (130 for Ctrl-C), as shells report it.
// Nothing is saved: a tape file being read is lost, as it would be at any
// other point before its save.
#pragma once

namespace tarnu {

// Runs inside the signal handler, so it may only do what is safe there
// (tcsetattr, write).
using SignalCleanup = void (*)();

// Installs the handlers; once, at the start of the program.
void install_exit_signals();

// The cleanup to run before ending (nullptr: none); the presenter that
// changed the terminal sets it, and clears it when it has restored it.
void set_signal_cleanup(SignalCleanup cleanup);

}  // namespace tarnu
