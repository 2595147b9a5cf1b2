#pragma once
// Dialog templates as text, one line each for the dialog and its controls:
//
//   dialog ID W H font "FACE" POINTS [caption "TEXT"] style STYLE,STYLE...
//   KIND ID "TEXT" X Y W H [STYLE,STYLE...]
//
// Positions and sizes in dialog units; "#" starts a comment line; quoted
// texts may hold \" and \\. Texts are UTF-8, as the template files are.

#include <string>
#include <string_view>
#include <vector>

namespace movara::ui {

enum class ControlKind {
  Label,          // static text; width 0: as wide as its text
  ComboList,      // drop-down list
  ComboEdit,      // editable drop-down combo
  Radio,
  Button,
  DefaultButton,
  Edit,
  ListView,
  Static,         // static text with a frame or alignment
  GroupBox,
  BarChart,       // a stacked bar chart (BarChart.h)
};

// Control styles, as bits.
enum ControlStyle : unsigned {
  kStyleGroup = 1u << 0,  // starts a group (radio buttons up to the next group)
  kStyleDisabled = 1u << 1,
  kStyleSorted = 1u << 2,
  kStyleOwnerDraw = 1u << 3,
  kStyleHasStrings = 1u << 4,
  kStyleTabStop = 1u << 5,
  kStyleCenter = 1u << 6,
  kStyleSunken = 1u << 7,
  kStyleBorder = 1u << 8,
  kStyleAutoHScroll = 1u << 9,
};

enum DialogStyle : unsigned {
  kDialogChild = 1u << 0,
  kDialogPopup = 1u << 1,
  kDialogCaption = 1u << 2,
  kDialogSysMenu = 1u << 3,
  kDialogMaximizeBox = 1u << 4,
  kDialogModalFrame = 1u << 5,
};

struct ControlDefinition {
  ControlKind kind = ControlKind::Label;
  int id = 0;
  std::string text;
  int x = 0, y = 0, width = 0, height = 0;
  unsigned styles = 0;
  bool Has(ControlStyle style) const { return (styles & style) != 0; }
};

struct DialogDefinition {
  int id = 0;
  int width = 0, height = 0;
  std::string fontFace;
  int fontPoints = 0;
  std::string caption;
  unsigned styles = 0;
  std::vector<ControlDefinition> controls;  // in tab order
  bool Has(DialogStyle style) const { return (styles & style) != 0; }
};

// False with "line N: reason" in `error` for the first malformed line.
bool ParseDialogTemplate(std::string_view text, DialogDefinition& out, std::string& error);

}  // namespace movara::ui
