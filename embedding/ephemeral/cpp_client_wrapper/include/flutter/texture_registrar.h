// External textures: pictures a plug-in hands to the engine to draw.
#ifndef FLUTTER_WRAPPER_TEXTURE_REGISTRAR_H_
#define FLUTTER_WRAPPER_TEXTURE_REGISTRAR_H_

#include <flutter_texture_registrar.h>

#include <cstdint>
#include <functional>
#include <utility>
#include <variant>

namespace flutter {

// A texture whose content is a pixel buffer the plug-in gives when asked, at the size asked.
class PixelBufferTexture {
 public:
  typedef std::function<const FlutterDesktopPixelBuffer*(size_t width, size_t height)>
      CopyBufferCallback;

  explicit PixelBufferTexture(CopyBufferCallback copy_buffer_callback)
      : copy_buffer_callback_(std::move(copy_buffer_callback)) {}

  const FlutterDesktopPixelBuffer* CopyPixelBuffer(size_t width, size_t height) const {
    return copy_buffer_callback_(width, height);
  }

 private:
  const CopyBufferCallback copy_buffer_callback_;
};

// A texture whose content is a GPU surface the plug-in gives when asked.
class GpuSurfaceTexture {
 public:
  typedef std::function<const FlutterDesktopGpuSurfaceDescriptor*(size_t width, size_t height)>
      ObtainDescriptorCallback;

  GpuSurfaceTexture(FlutterDesktopGpuSurfaceType surface_type,
                    ObtainDescriptorCallback obtain_descriptor_callback)
      : surface_type_(surface_type),
        obtain_descriptor_callback_(std::move(obtain_descriptor_callback)) {}

  FlutterDesktopGpuSurfaceType surface_type() const { return surface_type_; }

  const ObtainDescriptorCallback& obtain_descriptor_callback() const {
    return obtain_descriptor_callback_;
  }

 private:
  const FlutterDesktopGpuSurfaceType surface_type_;
  const ObtainDescriptorCallback obtain_descriptor_callback_;
};

typedef std::variant<PixelBufferTexture, GpuSurfaceTexture> TextureVariant;

class TextureRegistrar {
 public:
  virtual ~TextureRegistrar() = default;

  // The new texture's id, or -1 when it cannot be registered. The texture must outlive its
  // registration.
  virtual int64_t RegisterTexture(TextureVariant* texture) = 0;

  // Tells the engine that a texture has a new frame; false for an unknown texture.
  virtual bool MarkTextureFrameAvailable(int64_t texture_id) = 0;

  // Unregisters a texture; `callback` runs on the platform thread once the engine has let it go.
  virtual void UnregisterTexture(int64_t texture_id, std::function<void()> callback) = 0;
};

}  // namespace flutter

#endif  // FLUTTER_WRAPPER_TEXTURE_REGISTRAR_H_
