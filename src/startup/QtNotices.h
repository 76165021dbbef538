#pragma once

// Qt looks for the user's runtime folder while it starts a graphical application (it checks
// whether it runs in a sandbox), and where XDG_RUNTIME_DIR is unset (a service, a CI job, root
// without a desktop login) it says so on standard error, though it then takes a folder of its own
// and nothing of ours uses one. Scripts read our standard error, so that notice must not be on it.
// Installed first thing in main, before any application object: drops that one notice and passes
// every other message on to Qt's handler unchanged.
void QuietenRuntimeDirNotice();
