#pragma once

// The start-up sequence of the process: console, COM, engine project, main window, message loop.
// Returns the process exit code: 0 after the main window was closed, 1 when it or the engine
// could not be created.
int runQuillamore();
