/*
 * Converts only the sentence to GBK; the detail's bytes go in unchanged, and an empty detail adds
 * no brackets.
 */
#include "platform/comm/ChannelText.h"

#include "platform/text/Gbk.h"

namespace movara::comm {

std::string ChannelText(std::string_view sentence, std::string_view detail) {
  std::string text = Utf8ToGbk(sentence);
  if (!detail.empty()) {
    text += '(';
    text.append(detail);
    text += ')';
  }
  return text;
}

}  // namespace movara::comm
