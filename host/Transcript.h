#pragma once
// The transcript of movara-run: one JSON object per line, UTF-8, for every
// prompt the module raised (progress windows included) and every dump the
// script asked for.

#include "platform/ui/Prompt.h"
#include "platform/ui/Scripting.h"

#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

namespace movara::host {

class TranscriptWriter {
 public:
  explicit TranscriptWriter(std::ostream& out) : m_out(out) {}

  // Prompts hold GBK, as the module raised them.
  // {"event":"message","text":…,"caption":…,"style":N,"answer":"yes"|"no"|"ok"}
  void Message(const ui::MessagePrompt& prompt, int answer);
  // {"event":"balloon","control":ID,"title":…,"text":…}
  void Balloon(const ui::BalloonPrompt& prompt);
  // {"event":"file","filter":…,"defext":…,"answer":PATH|null}; `path` is
  // UTF-8, absent when the dialog was cancelled.
  void File(const ui::FilePrompt& prompt, const std::optional<std::string>& path);
  // {"event":"progress","caption":…,"text":…,"total":N} when a progress
  // window opens, {"event":"progress-closed","done":N,"total":N} when it
  // closes, with "cancelled":true after a cancel.
  void ProgressOpened(const ui::ProgressPrompt& prompt);
  void ProgressClosed(long done, long total, bool cancelled);
  // What the status bar's work part says, when it has changed:
  // {"event":"status","candidates":N} and, once a batch has ended,
  // "batch":"export"|"confirmation","written":N,"refused":N,"not-found":N,
  // "not-written":N,"path":… as well (the path GBK in `outcome`).
  void Status(std::optional<long> candidates, const std::optional<ui::BatchOutcome>& outcome);
  // A list: {"event":"list","control":ID,"enabled":B,"columns":[…],"rows":[[…]]};
  // any other control: {"event":"control","control":ID,"enabled":B,"text":…,
  // "entries":[{"code":…,"text":…,"selected":B,"ticked":B}]}.
  void Dump(int control, const ui::ControlState& state);

 private:
  void Line(const std::string& json);
  std::ostream& m_out;
};

}  // namespace movara::host
