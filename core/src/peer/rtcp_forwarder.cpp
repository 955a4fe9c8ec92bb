#include "peer/rtcp_forwarder.hpp"

namespace quandel::rtcp_forwarder {

void RtcpForwarderInterceptor::read_rtcp(rtc::RtcpMessage message) {
  outer().read_rtcp(message);  // the copy, same id
  Interceptor::read_rtcp(std::move(message));
}

}  // namespace quandel::rtcp_forwarder
