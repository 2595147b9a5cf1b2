#pragma once
// Shared by the fetch tests: the owner dialog's prompter records each
// message together with the channel's state at the moment it is shown.

#include "platform/comm/Channel.h"
#include "platform/ui/Prompt.h"
#include "platform/ui/TesselDialog.h"

#include <string>
#include <vector>

struct ShownMessage {
  std::string text;
  std::string caption;
  unsigned style;
  int timeOutThen;
  bool asyncThen;
};

class ChannelProbe : public movara::ui::Prompter {
 public:
  explicit ChannelProbe(CCustomFix& comm) : m_comm(comm) {}
  int AskMessage(const movara::ui::MessagePrompt& prompt) override {
    shown.push_back({prompt.text, prompt.caption, prompt.style, m_comm.GetTimeOut(), m_comm.GetAsyncAns()});
    return movara::ui::kIdOk;
  }
  bool AskFile(const movara::ui::FilePrompt&, std::string&) override { return false; }
  void ShowBalloon(const movara::ui::BalloonPrompt&) override {}
  std::vector<ShownMessage> shown;

 private:
  CCustomFix& m_comm;
};
