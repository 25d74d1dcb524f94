// Qt 6 Widgets views of the visual models (ui/model). A view mirrors its
// model — it repaints what the model says changed — and forwards what a
// person does: every key of the form's window goes to the program's keyboard
// (ON KEY LABEL, the menus' shortcut keys, then the model form), clicks become
// the model's clicks, row choices and focus moves. The model stays the
// authority: a widget never changes a value by itself, so the rules of the
// models (input masks, Valid, When, tab order) hold on the screen as in tests.
//
// FormView opens a window for a model form and builds a view for each member
// (and for members added later); it closes when the model form is released,
// and the window's close button asks the model to release.
#pragma once

#include <QWidget>
#include <functional>
#include <map>
#include <memory>

#include "ui/model/form.h"

class QAbstractItemModel;
class QTableView;

namespace ui::qt {

class View;

// A colour of the models (red + green*256 + blue*65536) for Qt.
QColor toQColor(int bgr);
// The program's key for a Qt key event (code 0: no key the program knows).
ui::Key keyOfEvent(const class QKeyEvent& e);

class FormView : public QWidget {
 public:
  explicit FormView(std::shared_ptr<ui::Form> form, QWidget* parent = nullptr);
  ~FormView() override;
  ui::Form& form() const { return *form_; }
  // The live view of a model form, nullptr when it has none.
  static FormView* of(const ui::Form* form);
  // The widget showing a member (nullptr when the member has none).
  QWidget* widgetOf(const ui::Control* c) const;
  QWidget* widgetOf(const std::string& memberPath) const;  // "pgf.Page1.txt1"
  // Builds views for members added to `container` and drops those of
  // members removed.
  void syncChildren(ui::Container& container, QWidget* into);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void closeEvent(QCloseEvent* e) override;
  void changeEvent(QEvent* e) override;
  // A size the window got (a main window's frame, the person): the model
  // takes it and its Resize runs.
  void resizeEvent(QResizeEvent* e) override;

 private:
  friend class View;
  void adopt(QWidget* w);
  void focusFromModel();
  std::shared_ptr<ui::Form> form_;
  std::map<const ui::Control*, std::unique_ptr<View>> views_;
  int sub_ = 0;
  bool closing_ = false;
};

// Opens a view for a form model that is shown (or shows it); the view deletes
// itself when the form is released. Nullptr when the form refused to open.
// A form that has a view already keeps it.
FormView* openForm(std::shared_ptr<ui::Form> form);
// Modal showing inside Qt: the model's ShowModal, which the Application
// routes to runModal; Unload's value.
xb::Value showModal(std::shared_ptr<ui::Form> form);
// The host's modal loop: shows the form's window application-modal and runs
// a nested Qt loop, calling `pump` every `pumpMs`, until the form is
// released. Only that loop ends; the application's goes on.
void runModal(ui::Form& form, const std::function<void()>& pump, int pumpMs);

}  // namespace ui::qt
