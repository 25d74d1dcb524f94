// The views of the colour controls. The generic form view paints the swatches
// (shapes filled with their model colour; Windows RGB numbers become QColor
// only in the views) and the buttons; these adapters give the editor's
// buttons their pictures (the file when the firm has it, else a standard
// icon for the edit pen, the save and the undo picture) and make a touch on
// a swatch reach the model, which the view then repaints (a marked swatch's
// wider border, a colour chosen in the dialog).
#pragma once

#include <memory>

#include "stockui/farby.h"
#include "stockui/qt/touch_view.h"

namespace trav::qt {

class ColourEditorView : public QObject {
 public:
  ColourEditorView(ui::qt::FormView& view, cntfarba& editor);
  void restyle();

 private:
  ui::qt::FormView& view_;
  std::shared_ptr<cntfarba> editor_;
  ModelWatch* watch_;
};

class SwatchStripView : public QObject {
 public:
  SwatchStripView(ui::qt::FormView& view, cntfarby& strip);

 private:
  ModelWatch* watch_;
};

// Adapt the controls inside `view`; owned by the view.
ColourEditorView* showColourEditor(ui::qt::FormView& view, cntfarba& editor);
SwatchStripView* showSwatches(ui::qt::FormView& view, cntfarby& strip);

}  // namespace trav::qt
