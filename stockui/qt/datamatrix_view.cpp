/*
 * Keeps the label of a datamatrix picture in step with its model: a change of Picture loads the
 * named image file again, and an empty name clears the label.
 */
#include "stockui/qt/datamatrix_view.h"

#include <QImage>
#include <QLabel>
#include <QPixmap>

namespace trav::qt {

DataMatrixView::DataMatrixView(ui::qt::FormView& view, datamatrix& code)
    : QObject(&view), view_(view), code_(std::static_pointer_cast<datamatrix>(code.shared_from_this())),
      watch_(new ModelWatch(this)) {
  watch_->watch(code.DMCtrl, [this](const std::string& p) {
    if (p == "Picture" || p.empty()) show();
  });
  show();
}

void DataMatrixView::show() {
  auto* l = qobject_cast<QLabel*>(view_.widgetOf(&code_->DMCtrl));
  // A view without a label for this member has nothing to paint.
  if (!l) return;
  const std::string& file = code_->DMCtrl.Picture;
  l->setPixmap(file.empty() ? QPixmap() : QPixmap::fromImage(QImage(QString::fromStdString(file))));
}

DataMatrixView* showDataMatrix(ui::qt::FormView& view, datamatrix& code) { return new DataMatrixView(view, code); }

}  // namespace trav::qt
