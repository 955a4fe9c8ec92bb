#pragma once
// The RTCP forwarder: hands every incoming RTCP datagram to the application ahead of the normal
// path, so that the media sender's RTCP consumer sees each picture-loss request, NACK and receiver
// report whatever the layers between do. The copy keeps the datagram's id, and the chain delivers
// each id to the application once, so nothing is counted twice.

#include <rtc/interceptor.hpp>

namespace quandel::rtcp_forwarder {

class RtcpForwarderInterceptor : public rtc::Interceptor {
 public:
  void read_rtcp(rtc::RtcpMessage message) override;
};

}  // namespace quandel::rtcp_forwarder
