#include "documents/qt/sklprvyd_view.h"

#include <QApplication>
#include <QShortcut>

#include "documents/qt/sklprvyd_picker_view.h"
#include "documents/qt/sklprvyd_tlacidla_view.h"
#include "documents/qt/sklprvyd_grid_view.h"
#include "stockui/qt/display_view.h"
#include "stockui/qt/odlozene_view.h"
#include "xbase/ui/events.h"

namespace trav::qt {

ui::qt::FormView* openDocument(const std::shared_ptr<sklprvyd>& form) {
  ui::qt::FormView* v = ui::qt::openForm(form);
  if (!v) return nullptr;
  // The form's face, so that the captions fit the places the form gives.
  QFont face = v->font();
  face.setFamily(documentFamily(form->Grid.FontName));
  face.setPixelSize(11);
  v->setFont(face);
  trav::qt::showDisplay(*v, form->Display);
  showPicker(*v, *form);
  // The status bar and the context menu of this part of the form.
  showStatusBar(*v, form->olesbar);
  if (!sklprvyd::ukazmenu) installDocumentMenus();
  if (!s_buffer::pohlad) installParkedChooserView();
  showDocumentGrid(*v, *form);
  auto* del = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Delete), v);
  del->setContext(Qt::ApplicationShortcut);
  std::weak_ptr<sklprvyd> weak = form;
  QObject::connect(del, &QShortcut::activated, v, [weak] {
    auto f = weak.lock();
    // Only the active document form takes the key.
    if (!f || ui::Form::active() != f.get()) return;
    ui::dispatchKey(ui::keyOfLabel("CTRL+DEL"));
    f->refreshBound();
  });
  return v;
}

}  // namespace trav::qt
