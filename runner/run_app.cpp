#include "run_app.h"

#include <objbase.h>
#include <windows.h>

#include <cstdlib>

#include "flutter/dart_project.h"
#include "flutter_window.h"
#include "utils.h"

int runQuillamore() {
  // A console is useful for diagnostics when started from one, or under a debugger.
  if (!::AttachConsole(ATTACH_PARENT_PROCESS) && ::IsDebuggerPresent()) openDebugConsole();

  // For the engine and the plug-in libraries.
  ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);

  // The compiled Dart program, its assets and ICU data, in "data" beside the executable.
  flutter::DartProject project(L"data");
  project.set_dart_entrypoint_arguments(commandLineArguments());

  FlutterWindow window(project);
  if (!window.openWindow(L"Quillamore", {10, 10}, {1280, 720})) return EXIT_FAILURE;
  window.setQuitWhenClosed(true);

  MSG message;
  while (::GetMessageW(&message, nullptr, 0, 0)) {
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
  }

  ::CoUninitialize();
  return EXIT_SUCCESS;
}
