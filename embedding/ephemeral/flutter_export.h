// The export macro of the engine library's C interface: functions are imported from
// flutter_windows.dll by its clients and exported by the library itself, which defines
// FLUTTER_DESKTOP_LIBRARY. Elsewhere than on Windows the macro is empty.
#ifndef FLUTTER_EXPORT_H_
#define FLUTTER_EXPORT_H_

#ifdef FLUTTER_DESKTOP_LIBRARY
#ifdef _WIN32
#define FLUTTER_EXPORT __declspec(dllexport)
#else
#define FLUTTER_EXPORT __attribute__((visibility("default")))
#endif
#else
#ifdef _WIN32
#define FLUTTER_EXPORT __declspec(dllimport)
#else
#define FLUTTER_EXPORT
#endif
#endif

#endif  // FLUTTER_EXPORT_H_
