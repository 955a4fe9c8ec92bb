#include "codec/av_bibliothek.hpp"

#include <dlfcn.h>

#include <optional>

namespace shim::av {
namespace {

// A symbol of handle as the pointer type of ziel; false when missing.
template <class F>
bool holen(void* handle, const char* name, F& ziel) {
  void* symbol = dlsym(handle, name);
  ziel = reinterpret_cast<F>(symbol);
  return symbol != nullptr;
}

std::optional<Bibliothek> laden() {
  // The names of the libraries' files are their major versions, as the headers give them.
  void* codec = dlopen("libavcodec.so." AV_STRINGIFY(LIBAVCODEC_VERSION_MAJOR), RTLD_NOW | RTLD_LOCAL);
  void* util = dlopen("libavutil.so." AV_STRINGIFY(LIBAVUTIL_VERSION_MAJOR), RTLD_NOW | RTLD_LOCAL);
  if (codec == nullptr || util == nullptr) return std::nullopt;
  Bibliothek b{};
  const bool alle =
      holen(codec, "avcodec_find_decoder", b.avcodec_find_decoder) &&
      holen(codec, "avcodec_alloc_context3", b.avcodec_alloc_context3) &&
      holen(codec, "avcodec_free_context", b.avcodec_free_context) && holen(codec, "avcodec_open2", b.avcodec_open2) &&
      holen(codec, "avcodec_send_packet", b.avcodec_send_packet) &&
      holen(codec, "avcodec_receive_frame", b.avcodec_receive_frame) &&
      holen(codec, "avcodec_default_get_buffer2", b.avcodec_default_get_buffer2) &&
      holen(codec, "avcodec_align_dimensions2", b.avcodec_align_dimensions2) &&
      holen(codec, "av_packet_alloc", b.av_packet_alloc) && holen(codec, "av_packet_free", b.av_packet_free) &&
      holen(codec, "av_packet_unref", b.av_packet_unref) && holen(codec, "av_new_packet", b.av_new_packet) &&
      holen(util, "av_frame_alloc", b.av_frame_alloc) && holen(util, "av_frame_free", b.av_frame_free) &&
      holen(util, "av_frame_unref", b.av_frame_unref) && holen(util, "av_frame_move_ref", b.av_frame_move_ref) &&
      holen(util, "av_buffer_create", b.av_buffer_create) && holen(util, "av_buffer_unref", b.av_buffer_unref) &&
      holen(util, "av_buffer_pool_init2", b.av_buffer_pool_init2) &&
      holen(util, "av_buffer_pool_get", b.av_buffer_pool_get) &&
      holen(util, "av_buffer_pool_uninit", b.av_buffer_pool_uninit) &&
      holen(util, "av_image_fill_linesizes", b.av_image_fill_linesizes) &&
      holen(util, "av_image_fill_plane_sizes", b.av_image_fill_plane_sizes) && holen(util, "av_mallocz", b.av_mallocz);
  if (!alle) return std::nullopt;
  return b;
}

}  // namespace

const Bibliothek* bibliothek() {
  static const std::optional<Bibliothek> geladen = laden();
  return geladen ? &*geladen : nullptr;
}

}  // namespace shim::av
