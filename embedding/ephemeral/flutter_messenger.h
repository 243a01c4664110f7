// The engine's messenger: platform messages between the host and the Dart side.
//
// Threads: the platform thread (the one that created the engine) may call every function here.
// Any other thread must call them between FlutterDesktopMessengerLock and
// FlutterDesktopMessengerUnlock, and first check FlutterDesktopMessengerIsAvailable inside the
// lock: once the engine has gone the messenger is no longer available, and nothing else may be
// called on it. AddRef, Release, Lock and Unlock are callable from any thread at any time.
#ifndef FLUTTER_MESSENGER_H_
#define FLUTTER_MESSENGER_H_

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "flutter_export.h"

#if defined(__cplusplus)
extern "C" {
#endif

typedef struct FlutterDesktopMessenger* FlutterDesktopMessengerRef;

// Identifies the Dart side's wait for the answer to one message.
typedef struct _FlutterPlatformMessageResponseHandle FlutterDesktopMessageResponseHandle;

// The answer to a message sent with FlutterDesktopMessengerSendWithReply.
typedef void (*FlutterDesktopBinaryReply)(const uint8_t* data, size_t data_size, void* user_data);

// One message from the Dart side.
typedef struct {
  // sizeof(FlutterDesktopMessage), set by the engine.
  size_t struct_size;
  const char* channel;
  const uint8_t* message;
  size_t message_size;
  // Answer it with FlutterDesktopMessengerSendResponse exactly once; the handle is invalid after.
  const FlutterDesktopMessageResponseHandle* response_handle;
} FlutterDesktopMessage;

// Receives the messages of one channel, on the platform thread.
typedef void (*FlutterDesktopMessageCallback)(FlutterDesktopMessengerRef messenger,
                                              const FlutterDesktopMessage* message,
                                              void* user_data);

// Sends a message to the Dart side without waiting for an answer. False when it cannot be sent.
FLUTTER_EXPORT bool FlutterDesktopMessengerSend(FlutterDesktopMessengerRef messenger,
                                                const char* channel, const uint8_t* message,
                                                const size_t message_size);

// Sends a message whose answer goes to `reply`. False when it cannot be sent; `reply` is then
// never called.
FLUTTER_EXPORT bool FlutterDesktopMessengerSendWithReply(
    FlutterDesktopMessengerRef messenger, const char* channel, const uint8_t* message,
    const size_t message_size, const FlutterDesktopBinaryReply reply, void* user_data);

// Answers a message from the Dart side; `handle` is invalid afterwards.
FLUTTER_EXPORT void FlutterDesktopMessengerSendResponse(
    FlutterDesktopMessengerRef messenger, const FlutterDesktopMessageResponseHandle* handle,
    const uint8_t* data, size_t data_length);

// Installs the receiver of a channel's messages, replacing an earlier one; a null callback
// removes it.
FLUTTER_EXPORT void FlutterDesktopMessengerSetCallback(FlutterDesktopMessengerRef messenger,
                                                       const char* channel,
                                                       FlutterDesktopMessageCallback callback,
                                                       void* user_data);

// Counted references: the messenger lives while a reference is held, also after its engine has
// gone. Both return at once.
FLUTTER_EXPORT FlutterDesktopMessengerRef
FlutterDesktopMessengerAddRef(FlutterDesktopMessengerRef messenger);
FLUTTER_EXPORT void FlutterDesktopMessengerRelease(FlutterDesktopMessengerRef messenger);

// Whether the messenger still reaches a running engine. Cannot change while the lock is held.
FLUTTER_EXPORT bool FlutterDesktopMessengerIsAvailable(FlutterDesktopMessengerRef messenger);

// The lock that threads other than the platform thread hold around their calls. Lock returns its
// argument.
FLUTTER_EXPORT FlutterDesktopMessengerRef
FlutterDesktopMessengerLock(FlutterDesktopMessengerRef messenger);
FLUTTER_EXPORT void FlutterDesktopMessengerUnlock(FlutterDesktopMessengerRef messenger);

#if defined(__cplusplus)
}  // extern "C"
#endif

#endif  // FLUTTER_MESSENGER_H_
