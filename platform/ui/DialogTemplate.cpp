/*
 * Parses the text form of a dialog template into a DialogDefinition. ParseDialogTemplate takes the
 * text line by line; Tokenize splits each line that is neither blank nor a comment, and its first
 * word sends it to ParseDialogLine or ParseControlLine. The dialog line must come before the
 * controls and only once, since they are appended to the definition it fills. A helper that fails
 * puts its reason in `error`, and the first failure ends the parse.
 */
#include "platform/ui/DialogTemplate.h"

#include <charconv>
#include <optional>
#include <utility>

namespace movara::ui {
namespace {

constexpr int kMaxUnits = 32767;  // what a 16-bit dialog coordinate holds
constexpr int kMaxControlId = 65535;
constexpr int kMaxFontPoints = 72;

// `quoted` keeps what the text alone loses: "dialog" in quotes is not the keyword, and "12" in
// quotes is not a number. Only a quoted token can have an empty text.
struct Token {
  std::string text;
  bool quoted = false;
};

// Matched as whole words, case included: "Label" is not "label".
constexpr std::pair<std::string_view, ControlKind> kKinds[] = {
    {"label", ControlKind::Label},   {"combo-list", ControlKind::ComboList},
    {"combo-edit", ControlKind::ComboEdit}, {"radio", ControlKind::Radio},
    {"button", ControlKind::Button}, {"default-button", ControlKind::DefaultButton},
    {"edit", ControlKind::Edit},     {"list-view", ControlKind::ListView},
    {"static", ControlKind::Static}, {"group-box", ControlKind::GroupBox},
    {"bar-chart", ControlKind::BarChart},
};

constexpr std::pair<std::string_view, unsigned> kControlStyles[] = {
    {"group", kStyleGroup},         {"disabled", kStyleDisabled}, {"sorted", kStyleSorted},
    {"owner-draw", kStyleOwnerDraw}, {"has-strings", kStyleHasStrings}, {"tabstop", kStyleTabStop},
    {"center", kStyleCenter},       {"sunken", kStyleSunken},     {"border", kStyleBorder},
    {"auto-hscroll", kStyleAutoHScroll},
};

// Kept apart from the control styles, so that "sunken" on a dialog line is refused as unknown.
constexpr std::pair<std::string_view, unsigned> kDialogStyles[] = {
    {"child", kDialogChild},     {"popup", kDialogPopup},             {"caption", kDialogCaption},
    {"sysmenu", kDialogSysMenu}, {"maximizebox", kDialogMaximizeBox}, {"modalframe", kDialogModalFrame},
};

// The carriage return counts as blank so that a line ending in CR LF leaves none in its last word.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// Splits a line into bare words and quoted texts; false on an unterminated
// quote, an unknown escape or a quote glued to a word.
bool Tokenize(std::string_view line, std::vector<Token>& tokens, std::string& error) {
  size_t pos = 0;
  while (true) {
    while (pos < line.size() && IsBlank(line[pos])) ++pos;
    // The only successful way out; blanks at the end of a line add no token.
    if (pos == line.size()) return true;
    Token token;
    if (line[pos] == '"') {
      token.quoted = true;
      ++pos;
      while (true) {
        if (pos == line.size()) {
          error = "unterminated quoted text";
          return false;
        }
        const char c = line[pos++];
        if (c == '"') break;
        if (c == '\\') {
          // The length is tested first, so a backslash that ends the line is refused without
          // reading past it. The text "a\"b\\" yields a"b\.
          if (pos == line.size() || (line[pos] != '"' && line[pos] != '\\')) {
            error = "only \\\" and \\\\ may follow a backslash";
            return false;
          }
          token.text += line[pos++];
        } else {
          token.text += c;
        }
      }
      // Without this, "Arial"9 would pass as two tokens.
      if (pos < line.size() && !IsBlank(line[pos])) {
        error = "a blank must follow a quoted text";
        return false;
      }
    } else {
      while (pos < line.size() && !IsBlank(line[pos])) {
        if (line[pos] == '"') {
          error = "a quote inside a word";
          return false;
        }
        token.text += line[pos++];
      }
    }
    tokens.push_back(std::move(token));
  }
}

// Accepts a bare token that is a decimal number as a whole: from_chars stops at the "p" of "12px",
// short of `end`, and takes no leading plus. A number out of range is already in `value` when this
// returns false, so the caller has to drop what it was filling.
bool ParseInt(const Token& token, int low, int high, const char* what, int& value, std::string& error) {
  const char* begin = token.text.data();
  const char* end = begin + token.text.size();
  const auto [stop, ec] = std::from_chars(begin, end, value);
  if (token.quoted || ec != std::errc{} || stop != end || value < low || value > high) {
    error = std::string(what) + " must be a number from " + std::to_string(low) + " to " + std::to_string(high) +
            ", not \"" + token.text + "\"";
    return false;
  }
  return true;
}

// N comes from the table passed in, so dialog and control styles share this code. Bits are or-ed
// into `styles`: order does not matter and a repeated name changes nothing.
template <size_t N>
bool ParseStyles(const Token& token, const std::pair<std::string_view, unsigned> (&names)[N], unsigned& styles,
                 std::string& error) {
  std::string_view rest = token.text;
  while (true) {
    const size_t comma = rest.find(',');
    // Without a comma left, the count is npos and the name is all of the rest. "group,tabstop"
    // gives "group", then "tabstop": 1 | 32 = 33.
    const std::string_view name = rest.substr(0, comma);
    bool known = false;
    for (const auto& [styleName, bit] : names) {
      if (name == styleName) {
        styles |= bit;
        known = true;
      }
    }
    // An empty name is in no table, so "group," and "group,,border" fail here too.
    if (!known) {
      error = "unknown style \"" + std::string(name) + "\"";
      return false;
    }
    if (comma == std::string_view::npos) return true;
    rest.remove_prefix(comma + 1);
  }
}

// An index past the end is allowed and gives its own message, so callers need not check the count
// first.
bool ExpectWord(const std::vector<Token>& tokens, size_t index, std::string_view word, std::string& error) {
  if (index < tokens.size() && !tokens[index].quoted && tokens[index].text == word) return true;
  std::string message(1, '"');
  message.append(word).append("\" expected");
  if (index < tokens.size()) {
    message.append(" instead of \"").append(tokens[index].text).append("\"");
  } else {
    message.append(" at the end of the line");
  }
  error = std::move(message);
  return false;
}

// After true, the caller may read tokens[index] without a further check.
bool ExpectQuoted(const std::vector<Token>& tokens, size_t index, const char* what, std::string& error) {
  if (index < tokens.size() && tokens[index].quoted) return true;
  error = std::string(what) + " must be a quoted text";
  return false;
}

// dialog ID W H font "FACE" POINTS [caption "TEXT"] style STYLES
bool ParseDialogLine(const std::vector<Token>& tokens, DialogDefinition& dialog, std::string& error) {
  // Seven tokens reach up to POINTS and make the fixed indices below valid; the caption and style
  // parts are checked as they are reached.
  if (tokens.size() < 7) {
    error = "a dialog line needs: dialog ID W H font \"FACE\" POINTS [caption \"TEXT\"] style STYLES";
    return false;
  }
  // The chain stops at its first failure, so the message names the leftmost bad field.
  if (!ParseInt(tokens[1], 1, kMaxControlId, "the dialog id", dialog.id, error) ||
      !ParseInt(tokens[2], 1, kMaxUnits, "the width", dialog.width, error) ||
      !ParseInt(tokens[3], 1, kMaxUnits, "the height", dialog.height, error) || !ExpectWord(tokens, 4, "font", error) ||
      !ExpectQuoted(tokens, 5, "the font face", error) ||
      !ParseInt(tokens[6], 1, kMaxFontPoints, "the font size", dialog.fontPoints, error)) {
    return false;
  }
  dialog.fontFace = tokens[5].text;
  // Index of the word "style": 7 without a caption, 9 with one.
  size_t next = 7;
  if (next < tokens.size() && !tokens[next].quoted && tokens[next].text == "caption") {
    if (!ExpectQuoted(tokens, next + 1, "the caption", error)) return false;
    dialog.caption = tokens[next + 1].text;
    next += 2;
  }
  if (!ExpectWord(tokens, next, "style", error)) return false;
  if (next + 1 >= tokens.size()) {
    error = "the dialog styles are missing after \"style\"";
    return false;
  }
  // The styles are a single token: "popup, caption" with a blank after the comma becomes two and
  // is refused here.
  if (next + 2 < tokens.size()) {
    error = "unexpected \"" + tokens[next + 2].text + "\" after the styles";
    return false;
  }
  return ParseStyles(tokens[next + 1], kDialogStyles, dialog.styles, error);
}

std::optional<ControlKind> FindKind(const Token& token) {
  if (token.quoted) return std::nullopt;
  for (const auto& [name, kind] : kKinds)
    if (token.text == name) return kind;
  return std::nullopt;
}

// KIND ID "TEXT" X Y W H [STYLES]
bool ParseControlLine(const std::vector<Token>& tokens, ControlDefinition& control, std::string& error) {
  // Looked up before the tokens are counted, so a misspelt first word is reported as such and not
  // as a wrong number of fields.
  const std::optional<ControlKind> kind = FindKind(tokens[0]);
  if (!kind) {
    error = "unknown control kind \"" + tokens[0].text + "\"";
    return false;
  }
  control.kind = *kind;
  if (tokens.size() < 7 || tokens.size() > 8) {
    error = "a control line needs: KIND ID \"TEXT\" X Y W H [STYLES]";
    return false;
  }
  // -1 is allowed as an id, the IDC_STATIC of Windows; ids are not checked for duplicates.
  // Positions and sizes may be 0 but not negative.
  if (!ParseInt(tokens[1], -1, kMaxControlId, "the control id", control.id, error) ||
      !ExpectQuoted(tokens, 2, "the control text", error) ||
      !ParseInt(tokens[3], 0, kMaxUnits, "x", control.x, error) ||
      !ParseInt(tokens[4], 0, kMaxUnits, "y", control.y, error) ||
      !ParseInt(tokens[5], 0, kMaxUnits, "the width", control.width, error) ||
      !ParseInt(tokens[6], 0, kMaxUnits, "the height", control.height, error)) {
    return false;
  }
  control.text = tokens[2].text;
  // With seven tokens there are no styles, and control.styles keeps its 0.
  return tokens.size() == 7 || ParseStyles(tokens[7], kControlStyles, control.styles, error);
}

// "#" counts only as the first character that is not blank; after other words it is ordinary text
// and makes no comment.
bool IsCommentOrBlank(std::string_view line) {
  size_t pos = 0;
  while (pos < line.size() && IsBlank(line[pos])) ++pos;
  return pos == line.size() || line[pos] == '#';
}

}  // namespace

bool ParseDialogTemplate(std::string_view text, DialogDefinition& out, std::string& error) {
  // Filled locally, so `out` keeps its old content when any line fails.
  DialogDefinition dialog;
  bool haveDialog = false;
  int lineNumber = 0;
  while (!text.empty()) {
    const size_t newline = text.find('\n');
    const std::string_view line = text.substr(0, newline);
    // A last line without a newline uses up the text; a newline at the very end adds no empty
    // line.
    text.remove_prefix(newline == std::string_view::npos ? text.size() : newline + 1);
    // Counted before the skip, so blank and comment lines count and the number in an error matches
    // the file.
    ++lineNumber;
    if (IsCommentOrBlank(line)) continue;

    std::vector<Token> tokens;
    std::string reason;
    bool ok = Tokenize(line, tokens, reason);
    // tokens[0] exists: the line has a character that is not blank, and Tokenize makes a token of
    // it or fails.
    if (ok && !tokens[0].quoted && tokens[0].text == "dialog") {
      if (haveDialog) {
        reason = "a second dialog line";
        ok = false;
      } else {
        ok = ParseDialogLine(tokens, dialog, reason);
        haveDialog = ok;
      }
    } else if (ok) {
      ControlDefinition control;
      if (!haveDialog) {
        reason = "a control before the dialog line";
        ok = false;
      } else {
        ok = ParseControlLine(tokens, control, reason);
        // Appended in the order of the lines, which becomes the tab order.
        if (ok) dialog.controls.push_back(std::move(control));
      }
    }
    if (!ok) {
      error = "line " + std::to_string(lineNumber) + ": " + reason;
      return false;
    }
  }
  // Reached by an empty text or one with nothing but comments; there is no line to blame, so the
  // message carries no number.
  if (!haveDialog) {
    error = "no dialog line";
    return false;
  }
  out = std::move(dialog);
  return true;
}

}  // namespace movara::ui
