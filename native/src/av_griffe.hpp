#pragma once
// libavcodec's handles, owned. Its free functions take the pointer's address, hence the wrappers.

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "basis/griff.hpp"

namespace shim::av {

inline void kontext_frei(AVCodecContext* c) { avcodec_free_context(&c); }
inline void paket_frei(AVPacket* p) { av_packet_free(&p); }
inline void bild_frei(AVFrame* f) { av_frame_free(&f); }

using KontextGriff = basis::Griff<AVCodecContext, kontext_frei>;
using PaketGriff = basis::Griff<AVPacket, paket_frei>;
using BildGriff = basis::Griff<AVFrame, bild_frei>;

}  // namespace shim::av
