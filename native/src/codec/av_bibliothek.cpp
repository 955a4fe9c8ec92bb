/*
 * Loads libavcodec and libavutil at run time and hands out their functions as a table of pointers.
 * The first call to bibliothek() runs laden(), which opens both libraries and looks up each name
 * through holen(). The table is complete or absent: one missing library or symbol makes
 * bibliothek() return null.
 */
#include "codec/av_bibliothek.hpp"

#include <dlfcn.h>

#include <cstdio>
#include <optional>

#include "basis/griff.hpp"

namespace shim::av {
namespace {

using BibliothekGriff = basis::Griff<void, dlclose>;

// A symbol of handle as the pointer type of ziel; false when missing.
template <class F>
bool holen(void* handle, const char* name, F& ziel) {
  // F is deduced from the table's field, so the cast follows the type declared there; dlsym
  // matches the name alone and checks no signature.
  void* symbol = dlsym(handle, name);
  ziel = reinterpret_cast<F>(symbol);
  return symbol != nullptr;
}

std::optional<Bibliothek> laden() {
  // The names of the libraries' files are their major versions, as the headers give them.
  BibliothekGriff codec(dlopen("libavcodec.so." AV_STRINGIFY(LIBAVCODEC_VERSION_MAJOR), RTLD_NOW | RTLD_LOCAL));
  // Without libavcodec the second dlopen is skipped, so dlerror() below still tells why the first
  // one failed.
  BibliothekGriff util(codec ? dlopen("libavutil.so." AV_STRINGIFY(LIBAVUTIL_VERSION_MAJOR), RTLD_NOW | RTLD_LOCAL)
                             : nullptr);
  Bibliothek b{};
  // util is tested first and is null when either library failed, so holen() runs only with both
  // handles open. The chain stops at the first missing symbol, which is then the one dlerror()
  // names.
  const bool alle =
      util && holen(codec.get(), "avcodec_find_decoder", b.avcodec_find_decoder) &&
      holen(codec.get(), "avcodec_alloc_context3", b.avcodec_alloc_context3) &&
      holen(codec.get(), "avcodec_free_context", b.avcodec_free_context) &&
      holen(codec.get(), "avcodec_open2", b.avcodec_open2) &&
      holen(codec.get(), "avcodec_send_packet", b.avcodec_send_packet) &&
      holen(codec.get(), "avcodec_receive_frame", b.avcodec_receive_frame) &&
      holen(codec.get(), "avcodec_default_get_buffer2", b.avcodec_default_get_buffer2) &&
      holen(codec.get(), "avcodec_align_dimensions2", b.avcodec_align_dimensions2) &&
      holen(codec.get(), "av_packet_alloc", b.av_packet_alloc) &&
      holen(codec.get(), "av_packet_free", b.av_packet_free) &&
      holen(codec.get(), "av_packet_unref", b.av_packet_unref) &&
      holen(codec.get(), "av_new_packet", b.av_new_packet) && holen(util.get(), "av_frame_alloc", b.av_frame_alloc) &&
      holen(util.get(), "av_frame_free", b.av_frame_free) && holen(util.get(), "av_frame_unref", b.av_frame_unref) &&
      holen(util.get(), "av_frame_move_ref", b.av_frame_move_ref) &&
      holen(util.get(), "av_buffer_create", b.av_buffer_create) &&
      holen(util.get(), "av_buffer_unref", b.av_buffer_unref) &&
      holen(util.get(), "av_buffer_pool_init2", b.av_buffer_pool_init2) &&
      holen(util.get(), "av_buffer_pool_get", b.av_buffer_pool_get) &&
      holen(util.get(), "av_buffer_pool_uninit", b.av_buffer_pool_uninit) &&
      holen(util.get(), "av_image_fill_linesizes", b.av_image_fill_linesizes) &&
      holen(util.get(), "av_image_fill_plane_sizes", b.av_image_fill_plane_sizes) &&
      holen(util.get(), "av_mallocz", b.av_mallocz);
  if (!alle) {
    // A library or a function missing: the decoder reports none, this says why.
    std::fprintf(stderr, "[vt] libavcodec nicht geladen: %s\n", dlerror());
    return std::nullopt;
  }
  // They stay loaded for the process's life (bibliothek()).
  (void)codec.release();
  (void)util.release();
  return b;
}

}  // namespace

const Bibliothek* bibliothek() {
  // A function-local static: concurrent first calls wait for a single laden(), and a failure is
  // kept as well, not tried again.
  static const std::optional<Bibliothek> geladen = laden();
  return geladen ? &*geladen : nullptr;
}

}  // namespace shim::av
