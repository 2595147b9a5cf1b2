#pragma once
// The channel's own failure texts, which reach the operator like the
// back-end's: a Chinese sentence, GBK as every text of an answer, with the
// technical detail (an error of the system or of TLS, as it came) in
// brackets after it.

#include <string>
#include <string_view>

namespace movara::comm {

// `sentence` is UTF-8; "无法连接后台127.0.0.1:7301" and "Connection
// refused" give "无法连接后台127.0.0.1:7301(Connection refused)" in GBK.
std::string ChannelText(std::string_view sentence, std::string_view detail = {});

}  // namespace movara::comm
