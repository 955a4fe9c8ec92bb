#pragma once
// libavcodec and libavutil, loaded when the first decoder is made rather than linked: a host only
// encodes (x264), and Debian's libavcodec brings about fifty libraries of its own (other codecs,
// SVG, TLS, ICU), 9-12 MB resident in every process that maps them (docs/leistung.md, "Memory").

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/buffer.h>
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libavutil/mem.h>
}

namespace shim::av {

// The functions the decoder calls, from the major versions it was built against.
struct Bibliothek {
  decltype(&::avcodec_find_decoder) avcodec_find_decoder;
  decltype(&::avcodec_alloc_context3) avcodec_alloc_context3;
  decltype(&::avcodec_free_context) avcodec_free_context;
  decltype(&::avcodec_open2) avcodec_open2;
  decltype(&::avcodec_send_packet) avcodec_send_packet;
  decltype(&::avcodec_receive_frame) avcodec_receive_frame;
  decltype(&::avcodec_default_get_buffer2) avcodec_default_get_buffer2;
  decltype(&::avcodec_align_dimensions2) avcodec_align_dimensions2;
  decltype(&::av_packet_alloc) av_packet_alloc;
  decltype(&::av_packet_free) av_packet_free;
  decltype(&::av_packet_unref) av_packet_unref;
  decltype(&::av_new_packet) av_new_packet;
  decltype(&::av_frame_alloc) av_frame_alloc;
  decltype(&::av_frame_free) av_frame_free;
  decltype(&::av_frame_unref) av_frame_unref;
  decltype(&::av_frame_move_ref) av_frame_move_ref;
  decltype(&::av_buffer_create) av_buffer_create;
  decltype(&::av_buffer_unref) av_buffer_unref;
  decltype(&::av_buffer_pool_init2) av_buffer_pool_init2;
  decltype(&::av_buffer_pool_get) av_buffer_pool_get;
  decltype(&::av_buffer_pool_uninit) av_buffer_pool_uninit;
  decltype(&::av_image_fill_linesizes) av_image_fill_linesizes;
  decltype(&::av_image_fill_plane_sizes) av_image_fill_plane_sizes;
  decltype(&::av_mallocz) av_mallocz;
};

// The libraries, loaded by the first call (later calls wait for it, then return at once); null
// when they or one of the functions are missing. Once loaded they stay for the process's life: a
// picture lent to the application may outlive every decoder and calls into libavutil when freed.
const Bibliothek* bibliothek();

// For code that runs only where a decoder exists, so the libraries are loaded.
inline const Bibliothek& av() { return *bibliothek(); }

}  // namespace shim::av
