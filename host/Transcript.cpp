/*
 * Turns prompts, status changes and control dumps into JSON objects, one per line of the output
 * stream. Each event method chains its fields onto a JsonObject, whose text grows in call order,
 * and hands the finished string to Line, which writes and flushes it. Prompt texts are converted
 * from GBK to UTF-8 on the way; control states and the answered file path go in as they come.
 */
#include "host/Transcript.h"

#include "host/Script.h"

#include "platform/text/Gbk.h"
#include "platform/text/Quote.h"

#include <ostream>

namespace movara::host {
namespace {

// Builds one object: {"key":value,...}.
class JsonObject {
 public:
  JsonObject& String(std::string_view key, std::string_view utf8) { return Raw(key, JsonString(utf8)); }
  JsonObject& Number(std::string_view key, long long value) { return Raw(key, std::to_string(value)); }
  JsonObject& Bool(std::string_view key, bool value) { return Raw(key, value ? "true" : "false"); }
  // The value goes in verbatim, so it must already be valid JSON: the other adders quote or format
  // theirs first, and arrays and null are passed straight in. An empty m_text marks the first
  // member, which gets the opening brace; later ones get a comma.
  JsonObject& Raw(std::string_view key, std::string_view json) {
    m_text += m_text.empty() ? "{" : ",";
    m_text += JsonString(key);
    m_text += ':';
    m_text += json;
    return *this;
  }
  // The closing brace goes onto the returned copy, not into m_text.
  std::string Done() const { return m_text.empty() ? "{}" : m_text + "}"; }

 private:
  std::string m_text;
};

// `write` must return finished JSON for one item. A size over 1 means that something already
// follows the bracket, so two items a and b give [a,b] and no items give [].
template <class Items, class Write>
std::string JsonArray(const Items& items, Write write) {
  std::string json = "[";
  for (const auto& item : items) {
    if (json.size() > 1) json += ',';
    json += write(item);
  }
  return json + "]";
}

std::string StringArray(const std::vector<std::string>& texts) {
  return JsonArray(texts, [](const std::string& text) { return JsonString(text); });
}

}  // namespace

void TranscriptWriter::Message(const ui::MessagePrompt& prompt, int answer) {
  Line(JsonObject()
           .String("event", "message")
           .String("text", GbkToUtf8(prompt.text))
           .String("caption", GbkToUtf8(prompt.caption))
           .Number("style", prompt.style)
           .String("answer", AnswerWord(answer))
           .Done());
}

void TranscriptWriter::Balloon(const ui::BalloonPrompt& prompt) {
  Line(JsonObject()
           .String("event", "balloon")
           .Number("control", prompt.control)
           .String("title", GbkToUtf8(prompt.title))
           .String("text", GbkToUtf8(prompt.text))
           .Done());
}

// A cancelled dialog is written as a bare null and a chosen path as a quoted string, so a file
// named "null" stays distinct from a cancel.
void TranscriptWriter::File(const ui::FilePrompt& prompt, const std::optional<std::string>& path) {
  Line(JsonObject()
           .String("event", "file")
           .String("filter", GbkToUtf8(prompt.filter))
           .String("defext", GbkToUtf8(prompt.defaultExtension))
           .Raw("answer", path ? JsonString(*path) : "null")
           .Done());
}

void TranscriptWriter::ProgressOpened(const ui::ProgressPrompt& prompt) {
  Line(JsonObject()
           .String("event", "progress")
           .String("caption", GbkToUtf8(prompt.caption))
           .String("text", GbkToUtf8(prompt.text))
           .Number("total", prompt.total)
           .Done());
}

// The "cancelled" key is left out, not written as false, when the window closed without a cancel.
void TranscriptWriter::ProgressClosed(long done, long total, bool cancelled) {
  JsonObject event;
  event.String("event", "progress-closed").Number("done", done).Number("total", total);
  if (cancelled) event.Bool("cancelled", true);
  Line(event.Done());
}

// Each part is tested for presence, not for its value, so a candidate count of 0 is still written.
void TranscriptWriter::Status(std::optional<long> candidates, const std::optional<ui::BatchOutcome>& outcome) {
  JsonObject event;
  event.String("event", "status");
  if (candidates) event.Number("candidates", *candidates);
  if (outcome) {
    event.String("batch", outcome->kind == ui::BatchOutcome::Kind::Export ? "export" : "confirmation")
        .Number("written", outcome->written)
        .Number("refused", outcome->refused)
        .Number("not-found", outcome->notFound)
        .Number("not-written", outcome->notWritten)
        .String("path", GbkToUtf8(outcome->path));
  }
  Line(event.Done());
}

// In a list, rows become an array of arrays, StringArray writing each row for JsonArray. A
// negative selectedRow means no selection and becomes null, since 0 is the first row.
void TranscriptWriter::Dump(int control, const ui::ControlState& state) {
  if (state.isList) {
    Line(JsonObject()
             .String("event", "list")
             .Number("control", control)
             .Bool("enabled", state.enabled)
             .Raw("columns", StringArray(state.columns))
             .Raw("rows", JsonArray(state.rows, StringArray))
             .Raw("selected", state.selectedRow < 0 ? "null" : std::to_string(state.selectedRow))
             .Done());
    return;
  }
  const std::string entries = JsonArray(state.entries, [](const ui::EntryState& entry) {
    return JsonObject()
        .String("code", entry.code)
        .String("text", entry.text)
        .Bool("selected", entry.selected)
        .Bool("ticked", entry.ticked)
        .Done();
  });
  Line(JsonObject()
           .String("event", "control")
           .Number("control", control)
           .Bool("enabled", state.enabled)
           .String("text", state.text)
           .Raw("entries", entries)
           .Done());
}

// Flushing each line lets whoever follows the transcript see an event at once, and keeps finished
// lines from waiting in the stream's buffer if the program ends abruptly.
void TranscriptWriter::Line(const std::string& json) {
  m_out << json << '\n';
  m_out.flush();
}

}  // namespace movara::host
