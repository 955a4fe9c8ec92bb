#include "codec/decoder_schluesselbild.hpp"

#include <bit>

namespace shim {

namespace {

// The bits of one NAL unit's payload, most significant first.
class Bits {
 public:
  void u(std::uint32_t wert, int anzahl) {
    for (int i = anzahl - 1; i >= 0; --i) bit((wert >> i) & 1u);
  }
  // Exp-Golomb, unsigned and signed.
  void ue(std::uint32_t wert) {
    const int laenge = std::bit_width(wert + 1);
    u(0, laenge - 1);
    u(wert + 1, laenge);
  }
  void se(std::int32_t wert) {
    ue(wert > 0 ? static_cast<std::uint32_t>(2 * wert - 1) : static_cast<std::uint32_t>(-2 * wert));
  }
  // The stop bit and the zero bits up to the byte's end; the NAL unit with its header byte, with
  // the emulation-prevention bytes that keep start codes out of it.
  std::vector<std::uint8_t> nal(std::uint8_t kopf) {
    bit(1);
    while (frei_ != 0) bit(0);
    std::vector<std::uint8_t> aus{kopf};
    int nullen = 0;
    for (const std::uint8_t b : bytes_) {
      if (nullen == 2 && b <= 3) {
        aus.push_back(3);
        nullen = 0;
      }
      aus.push_back(b);
      nullen = b == 0 ? nullen + 1 : 0;
    }
    return aus;
  }

 private:
  void bit(std::uint32_t b) {
    if (frei_ == 0) bytes_.push_back(0), frei_ = 8;
    --frei_;
    bytes_.back() = static_cast<std::uint8_t>(bytes_.back() | (b << frei_));
  }

  std::vector<std::uint8_t> bytes_;
  int frei_ = 0;  // bits left in the last byte
};

constexpr std::uint8_t kSpsKopf = 0x67, kPpsKopf = 0x68, kIdrKopf = 0x65;  // nal_ref_idc 3

}  // namespace

std::optional<Schluesselbild> schluesselbild(std::int32_t w, std::int32_t h) {
  if (w < 16 || h < 16 || w > 8192 || h > 8192 || w % 2 != 0 || h % 2 != 0) return std::nullopt;
  const auto mb_w = static_cast<std::uint32_t>((w + 15) / 16), mb_h = static_cast<std::uint32_t>((h + 15) / 16);
  Schluesselbild bild;

  Bits sps;
  sps.u(66, 8);    // profile: Baseline
  sps.u(0xc0, 8);  // constraint_set0 and 1: Constrained Baseline
  sps.u(40, 8);    // level 4.0
  sps.ue(0);       // seq_parameter_set_id
  sps.ue(0);       // log2_max_frame_num_minus4
  sps.ue(2);       // pic_order_cnt_type
  sps.ue(1);       // max_num_ref_frames
  sps.u(0, 1);     // gaps_in_frame_num_value_allowed_flag
  sps.ue(mb_w - 1);
  sps.ue(mb_h - 1);
  sps.u(1, 1);  // frame_mbs_only_flag
  sps.u(1, 1);  // direct_8x8_inference_flag
  const auto rechts = (mb_w * 16 - static_cast<std::uint32_t>(w)) / 2,
             unten = (mb_h * 16 - static_cast<std::uint32_t>(h)) / 2;  // in 4:2:0's crop units of 2
  sps.u(rechts != 0 || unten != 0 ? 1 : 0, 1);
  if (rechts != 0 || unten != 0) sps.ue(0), sps.ue(rechts), sps.ue(0), sps.ue(unten);
  // The video signal as the encoder describes it (BT.709, limited range): libavcodec makes its
  // tables anew when the colour space of the stream's sets differs from the one it runs with.
  sps.u(1, 1);  // vui_parameters_present_flag
  sps.u(0, 1);  // aspect_ratio_info_present_flag
  sps.u(0, 1);  // overscan_info_present_flag
  sps.u(1, 1);  // video_signal_type_present_flag
  sps.u(5, 3);  // video_format: unspecified
  sps.u(0, 1);  // video_full_range_flag
  sps.u(1, 1);  // colour_description_present_flag
  sps.u(1, 8), sps.u(1, 8), sps.u(1, 8);
  sps.u(0, 1);             // chroma_loc_info_present_flag
  sps.u(0, 1);             // timing_info_present_flag
  sps.u(0, 1);             // nal_hrd_parameters_present_flag
  sps.u(0, 1);             // vcl_hrd_parameters_present_flag
  sps.u(0, 1);             // pic_struct_present_flag
  sps.u(1, 1);             // bitstream_restriction_flag
  sps.u(1, 1);             // motion_vectors_over_pic_boundaries_flag
  sps.ue(0), sps.ue(0);    // max_bytes_per_pic_denom, max_bits_per_mb_denom
  sps.ue(15), sps.ue(15);  // log2_max_mv_length horizontal and vertical
  sps.ue(0);               // max_num_reorder_frames
  sps.ue(1);               // max_dec_frame_buffering
  bild.sps = sps.nal(kSpsKopf);

  Bits pps;
  pps.ue(0), pps.ue(0);  // pic_ and seq_parameter_set_id
  pps.u(0, 1);           // entropy_coding_mode_flag: CAVLC
  pps.u(0, 1);           // bottom_field_pic_order_in_frame_present_flag
  pps.ue(0);             // num_slice_groups_minus1
  pps.ue(0), pps.ue(0);  // num_ref_idx_l0/l1_default_active_minus1
  pps.u(0, 1);           // weighted_pred_flag
  pps.u(0, 2);           // weighted_bipred_idc
  pps.se(0), pps.se(0);  // pic_init_qp_minus26, pic_init_qs_minus26
  pps.se(0);             // chroma_qp_index_offset
  pps.u(1, 1);           // deblocking_filter_control_present_flag
  pps.u(0, 1);           // constrained_intra_pred_flag
  pps.u(0, 1);           // redundant_pic_cnt_present_flag
  bild.pps = pps.nal(kPpsKopf);

  Bits idr;
  idr.ue(0);    // first_mb_in_slice
  idr.ue(7);    // slice_type: I, every slice of the picture
  idr.ue(0);    // pic_parameter_set_id
  idr.u(0, 4);  // frame_num
  idr.ue(0);    // idr_pic_id
  idr.u(0, 1);  // no_output_of_prior_pics_flag
  idr.u(0, 1);  // long_term_reference_flag
  idr.se(0);    // slice_qp_delta
  idr.ue(0);    // disable_deblocking_filter_idc: the filter runs
  idr.se(0), idr.se(0);
  // mb_type I_16x16_2_0_0 (DC prediction, no coded block), chroma DC prediction, qp delta 0, and
  // the luma DC block's coeff_token for no coefficients: 00100 1 1 1.
  for (std::uint32_t mb = 0; mb < mb_w * mb_h; ++mb) idr.u(0x27, 8);
  bild.scheibe = idr.nal(kIdrKopf);
  return bild;
}

}  // namespace shim
