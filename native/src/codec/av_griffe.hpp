#pragma once
// libavcodec's handles, owned. Its free functions take the pointer's address, hence the wrappers;
// a handle exists only once the libraries are loaded (codec/av_bibliothek.hpp).

#include "basis/griff.hpp"
#include "codec/av_bibliothek.hpp"

namespace shim::av {

inline void kontext_frei(AVCodecContext* c) { av().avcodec_free_context(&c); }
inline void paket_frei(AVPacket* p) { av().av_packet_free(&p); }
inline void bild_frei(AVFrame* f) { av().av_frame_free(&f); }
inline void vorrat_frei(AVBufferPool* v) { av().av_buffer_pool_uninit(&v); }
inline void puffer_frei(AVBufferRef* b) { av().av_buffer_unref(&b); }

using KontextGriff = basis::Griff<AVCodecContext, kontext_frei>;
using PaketGriff = basis::Griff<AVPacket, paket_frei>;
using BildGriff = basis::Griff<AVFrame, bild_frei>;
// Its buffers still in use keep the pool's memory until they come back.
using VorratGriff = basis::Griff<AVBufferPool, vorrat_frei>;
using PufferGriff = basis::Griff<AVBufferRef, puffer_frei>;

}  // namespace shim::av
