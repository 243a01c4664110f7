// What the engine stand-in offers beyond the engine's published C interface, for tests and the
// other stand-ins only: the product never includes this header and imports none of these
// functions, so that it runs on the real engine library as well.
#pragma once

#include <flutter_windows.h>
#include <stddef.h>
#include <stdint.h>

#if !defined(_WIN32)
#define QUILLAMORE_STAND_IN_EXPORT __attribute__((visibility("default")))
#elif defined(FLUTTER_DESKTOP_LIBRARY)
#define QUILLAMORE_STAND_IN_EXPORT __declspec(dllexport)
#else
#define QUILLAMORE_STAND_IN_EXPORT __declspec(dllimport)
#endif

extern "C" {

// A process-wide log of what the engine saw ("registrar:NAME", "reload-fonts", "view-focused",
// "view-size:WxH", "engine-destroyed"), which the imported plug-in stand-ins also write to. Tests
// read it to check order. Each engine creation logs what it was given, in this order:
// "engine-assets:PATH", "engine-icu-data:PATH", "engine-aot-library:PATH" (UTF-8, as given),
// "engine-entrypoint:NAME", one "engine-argument:TEXT" per entry-point argument, and
// "engine-properties:A,B,C" (GPU preference, UI thread policy, accessibility mode); a null text is
// logged as "(null)".
QUILLAMORE_STAND_IN_EXPORT void QuillamoreEngineRecord(const char* event);
QUILLAMORE_STAND_IN_EXPORT size_t QuillamoreEngineEventCount();
// The text of event `index`, valid until the log is cleared; null past the end.
QUILLAMORE_STAND_IN_EXPORT const char* QuillamoreEngineEvent(size_t index);
QUILLAMORE_STAND_IN_EXPORT void QuillamoreEngineClearEvents();

// Uses of the interface that the real engine does not allow, each reported once as it happens:
// on standard error, as a line starting with "Flutter engine stand-in: ", and in this process-wide
// list, which tests fail on. Among them: a messenger call from a thread other than the platform
// thread outside FlutterDesktopMessengerLock, a call on a messenger whose engine has gone, a
// response handle answered twice.
QUILLAMORE_STAND_IN_EXPORT size_t QuillamoreEngineReportCount();
// The text of report `index`, valid until the list is cleared; null past the end.
QUILLAMORE_STAND_IN_EXPORT const char* QuillamoreEngineReport(size_t index);
QUILLAMORE_STAND_IN_EXPORT void QuillamoreEngineClearReports();

// The Dart side for tests, without a bridge. Platform thread only, unless said otherwise.

// The Dart side's receipt of the host's answer to one of its messages; called on the thread that
// answers.
typedef void (*QuillamoreDartReply)(const uint8_t* data, size_t size, void* user_data);

// Delivers a message from the Dart side to the channel's handler, as a message arriving over the
// bridge would be, and returns at once; `reply` receives the answer once the host sends it (an
// empty one at once when nothing handles the channel). False for an engine that does not run.
QUILLAMORE_STAND_IN_EXPORT bool QuillamoreEngineSendFromDart(FlutterDesktopEngineRef engine,
                                                             const char* channel,
                                                             const uint8_t* data, size_t size,
                                                             QuillamoreDartReply reply,
                                                             void* user_data);

// Receives each message the host sends to the Dart side, on the sending thread. `reply_token` is 0
// for a message sent without reply; otherwise answer it with QuillamoreEngineReplyFromDart.
typedef void (*QuillamoreDartReceiver)(const char* channel, const uint8_t* data, size_t size,
                                       int64_t reply_token, void* user_data);

// Makes `receiver` the engine's Dart side (null: none, so that messages with reply are answered
// empty). Set it before anything sends.
QUILLAMORE_STAND_IN_EXPORT void QuillamoreEngineSetDartReceiver(FlutterDesktopEngineRef engine,
                                                                QuillamoreDartReceiver receiver,
                                                                void* user_data);

// Whether a handler is installed for the channel.
QUILLAMORE_STAND_IN_EXPORT bool QuillamoreEngineHasHandler(FlutterDesktopEngineRef engine,
                                                           const char* channel);

// The Dart side's answer to a message that asked for one; false for an unknown token.
QUILLAMORE_STAND_IN_EXPORT bool QuillamoreEngineReplyFromDart(FlutterDesktopEngineRef engine,
                                                              int64_t reply_token,
                                                              const uint8_t* data, size_t size);

}  // extern "C"
