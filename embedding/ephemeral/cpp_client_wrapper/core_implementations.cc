// The wrapper's non-template parts that plug-ins and the engine classes share: the messenger, the
// method result's reply and the texture registrar over the engine's C interface.
#include <flutter_messenger.h>
#include <flutter_texture_registrar.h>

#include <iostream>
#include <memory>
#include <variant>

#include "binary_messenger_impl.h"
#include "include/flutter/engine_method_result.h"
#include "texture_registrar_impl.h"

namespace flutter {
namespace {

// Holds the messenger's lock while it lives.
class MessengerLock {
 public:
  // Keeps the reference that the lock call returns, so that the destructor unlocks through the
  // same one on every way out of the scope.
  explicit MessengerLock(FlutterDesktopMessengerRef messenger)
      : messenger_(FlutterDesktopMessengerLock(messenger)) {}
  ~MessengerLock() { FlutterDesktopMessengerUnlock(messenger_); }

  // A copy would unlock a second time for a single lock.
  MessengerLock(MessengerLock const&) = delete;
  MessengerLock& operator=(MessengerLock const&) = delete;

 private:
  FlutterDesktopMessengerRef messenger_;
};

// Hands a message from the engine to the handler its channel was given.
void ForwardToHandler(FlutterDesktopMessengerRef messenger, const FlutterDesktopMessage* message,
                      void* user_data) {
  // The reply may be called on any thread, also once the engine has gone: it holds a reference on
  // the messenger and checks, under its lock, that the engine is still there.
  std::shared_ptr<FlutterDesktopMessenger> held(FlutterDesktopMessengerAddRef(messenger),
                                                &FlutterDesktopMessengerRelease);
  // Taken out of the message now, because the reply may run after this function has returned and
  // must not reach back into `message`.
  const FlutterDesktopMessageResponseHandle* response_handle = message->response_handle;
  // Mutable because the call clears its captured handle, which is how a later call knows that the
  // answer has gone out.
  BinaryReply reply = [held, response_handle](const uint8_t* data, size_t size) mutable {
    if (response_handle == nullptr) {
      std::cerr << "A reply was already sent: a response can be set only once; this one is "
                   "ignored."
                << std::endl;
      return;
    }
    // The lock spans both the check and the send; taken for the check alone, it would let the
    // engine go away between the two.
    MessengerLock lock(held.get());
    if (FlutterDesktopMessengerIsAvailable(held.get())) {
      FlutterDesktopMessengerSendResponse(held.get(), response_handle, data, size);
    }
    // Cleared even when the engine had gone and nothing was sent, so a further call is reported
    // and ignored in either case.
    response_handle = nullptr;
  };
  // `user_data` is the address of the map entry that SetMessageHandler registered for this
  // channel.
  const auto& handler = *static_cast<BinaryMessageHandler*>(user_data);
  handler(message->message, message->message_size, std::move(reply));
}

// Takes back the reply that Send put on the heap and frees it after the call, even if the reply
// throws. It must therefore run at most once for each message.
void ForwardReply(const uint8_t* data, size_t size, void* user_data) {
  std::unique_ptr<BinaryReply> reply(static_cast<BinaryReply*>(user_data));
  (*reply)(data, size);
}

}  // namespace

// Takes no reference on the messenger, unlike the replies given to handlers, which hold one of
// their own.
BinaryMessengerImpl::BinaryMessengerImpl(FlutterDesktopMessengerRef core_messenger)
    : messenger_(core_messenger) {}

BinaryMessengerImpl::~BinaryMessengerImpl() = default;

void BinaryMessengerImpl::Send(const std::string& channel, const uint8_t* message,
                               size_t message_size, BinaryReply reply) const {
  // An empty reply takes the plain send, so no answer is requested and nothing is allocated.
  if (!reply) {
    FlutterDesktopMessengerSend(messenger_, channel.c_str(), message, message_size);
    return;
  }
  // The C interface carries only a function and a pointer, so the reply moves to the heap to
  // outlive this call. After a successful send it belongs to ForwardReply.
  auto* heap_reply = new BinaryReply(std::move(reply));
  if (!FlutterDesktopMessengerSendWithReply(messenger_, channel.c_str(), message, message_size,
                                            ForwardReply, heap_reply)) {
    // A refused message gets no answer, so ForwardReply will not free the reply and it has to be
    // freed here.
    delete heap_reply;
  }
}

void BinaryMessengerImpl::SetMessageHandler(const std::string& channel,
                                            BinaryMessageHandler handler) {
  // An empty handler means removal: the stored entry goes, and the engine is given a null callback
  // for the channel.
  if (!handler) {
    handlers_.erase(channel);
    FlutterDesktopMessengerSetCallback(messenger_, channel.c_str(), nullptr, nullptr);
    return;
  }
  // Setting a second handler for a channel reuses its entry, so the address the engine already
  // holds stays the same and only the function behind it changes.
  BinaryMessageHandler& slot = handlers_[channel];
  slot = std::move(handler);
  // Registered after the slot is filled, so that a new channel's first message cannot meet an
  // empty function.
  FlutterDesktopMessengerSetCallback(messenger_, channel.c_str(), ForwardToHandler, &slot);
}

namespace internal {

// A non-empty `reply_handler_` means that the answer is still owed; the other two members go by
// that alone.
ReplyManager::ReplyManager(BinaryReply reply_handler) : reply_handler_(std::move(reply_handler)) {}

// Only logs: no answer is sent on the handler's behalf, so the sender is left waiting.
ReplyManager::~ReplyManager() {
  if (reply_handler_) {
    std::cerr << "Failed to respond to a message. This is a memory leak." << std::endl;
  }
}

void ReplyManager::SendResponseData(const std::vector<uint8_t>* data) {
  if (!reply_handler_) {
    std::cerr << "Only one of Success, Error, or NotImplemented can be called, once; this answer "
                 "is ignored."
              << std::endl;
    return;
  }
  // Null data and an empty vector give the same answer, a null pointer with size 0. A vector of 5
  // bytes gives its own storage and 5, which is valid only during the call.
  const uint8_t* bytes = data != nullptr && !data->empty() ? data->data() : nullptr;
  size_t size = data != nullptr ? data->size() : 0;
  reply_handler_(bytes, size);
  // Marks the answer as given, which silences the destructor and turns a second answer away.
  reply_handler_ = nullptr;
}

}  // namespace internal

namespace {

const FlutterDesktopPixelBuffer* CopyPixelBuffer(size_t width, size_t height, void* user_data) {
  return static_cast<PixelBufferTexture*>(user_data)->CopyPixelBuffer(width, height);
}

const FlutterDesktopGpuSurfaceDescriptor* ObtainDescriptor(size_t width, size_t height,
                                                           void* user_data) {
  return static_cast<GpuSurfaceTexture*>(user_data)->obtain_descriptor_callback()(width, height);
}

// Counterpart of the allocation in UnregisterTexture: owns the callback from here on and frees it
// once it has run.
void RunAndDelete(void* user_data) {
  std::unique_ptr<std::function<void()>> callback(static_cast<std::function<void()>*>(user_data));
  (*callback)();
}

}  // namespace

TextureRegistrarImpl::TextureRegistrarImpl(FlutterDesktopTextureRegistrarRef texture_registrar_ref)
    : texture_registrar_ref_(texture_registrar_ref) {}

TextureRegistrarImpl::~TextureRegistrarImpl() = default;

// The engine is given pointers to the alternative inside the caller's variant, not to a copy. The
// variant must stay in place and keep its alternative until the texture is unregistered. A variant
// holding neither kind gives -1.
int64_t TextureRegistrarImpl::RegisterTexture(TextureVariant* texture) {
  FlutterDesktopTextureInfo info = {};
  if (auto* pixels = std::get_if<PixelBufferTexture>(texture)) {
    info.type = kFlutterDesktopPixelBufferTexture;
    info.pixel_buffer_config.callback = CopyPixelBuffer;
    info.pixel_buffer_config.user_data = pixels;
  } else if (auto* surface = std::get_if<GpuSurfaceTexture>(texture)) {
    info.type = kFlutterDesktopGpuSurfaceTexture;
    // The size tells the engine which fields this build's struct has.
    info.gpu_surface_config.struct_size = sizeof(FlutterDesktopGpuSurfaceTextureConfig);
    info.gpu_surface_config.type = surface->surface_type();
    info.gpu_surface_config.callback = ObtainDescriptor;
    info.gpu_surface_config.user_data = surface;
  } else {
    std::cerr << "Unknown kind of texture; it is not registered." << std::endl;
    return -1;
  }
  return FlutterDesktopTextureRegistrarRegisterExternalTexture(texture_registrar_ref_, &info);
}

bool TextureRegistrarImpl::MarkTextureFrameAvailable(int64_t texture_id) {
  return FlutterDesktopTextureRegistrarMarkExternalTextureFrameAvailable(texture_registrar_ref_,
                                                                         texture_id);
}

void TextureRegistrarImpl::UnregisterTexture(int64_t texture_id, std::function<void()> callback) {
  // Calling an empty std::function throws, so the engine is given no callback at all instead of a
  // wrapper around nothing.
  if (!callback) {
    FlutterDesktopTextureRegistrarUnregisterExternalTexture(texture_registrar_ref_, texture_id,
                                                            nullptr, nullptr);
    return;
  }
  FlutterDesktopTextureRegistrarUnregisterExternalTexture(
      texture_registrar_ref_, texture_id, RunAndDelete,
      new std::function<void()>(std::move(callback)));
}

}  // namespace flutter
