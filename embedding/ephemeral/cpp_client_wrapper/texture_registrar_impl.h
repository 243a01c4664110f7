// The TextureRegistrar over the engine's C texture registrar.
#ifndef FLUTTER_WRAPPER_TEXTURE_REGISTRAR_IMPL_H_
#define FLUTTER_WRAPPER_TEXTURE_REGISTRAR_IMPL_H_

#include <flutter_texture_registrar.h>

#include "include/flutter/texture_registrar.h"

namespace flutter {

class TextureRegistrarImpl : public TextureRegistrar {
 public:
  explicit TextureRegistrarImpl(FlutterDesktopTextureRegistrarRef texture_registrar_ref);
  virtual ~TextureRegistrarImpl();

  TextureRegistrarImpl(TextureRegistrarImpl const&) = delete;
  TextureRegistrarImpl& operator=(TextureRegistrarImpl const&) = delete;

  int64_t RegisterTexture(TextureVariant* texture) override;
  bool MarkTextureFrameAvailable(int64_t texture_id) override;
  void UnregisterTexture(int64_t texture_id, std::function<void()> callback) override;

 private:
  FlutterDesktopTextureRegistrarRef texture_registrar_ref_;
};

}  // namespace flutter

#endif  // FLUTTER_WRAPPER_TEXTURE_REGISTRAR_IMPL_H_
