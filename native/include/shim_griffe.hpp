#pragma once
// The shim's handles, owned (for C++ callers): a frame, capture, capture's preparation, encoder or
// decoder goes back to the shim when its holder lets go.

#include "basis/griff.hpp"
#include "sck.h"
#include "vt_decoder.h"
#include "vt_encoder.h"

namespace shim {

using SckFrameGriff = basis::Griff<SckFrame, sck_release_frame>;
using SckCaptureGriff = basis::Griff<SckCapture, sck_stop>;
using SckPreparationGriff = basis::Griff<SckPreparation, sck_preparation_free>;
using VtEncoderGriff = basis::Griff<VtEncoder, vt_encoder_destroy>;
using VtDecoderGriff = basis::Griff<VtDecoder, vt_decoder_destroy>;

}  // namespace shim
