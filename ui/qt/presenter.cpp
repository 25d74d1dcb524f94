/*
 * Puts the program's boxes, wait windows and file choices on the screen and hands back plain codes
 * or strings. Message and choice boxes are built from the request, run through one helper that
 * adds the time-out, and the clicked button is then mapped back to its answer. The wait window is
 * one label, made at first use and afterwards hidden and shown again; waiting runs a local event
 * loop while an event filter on the application looks for a key or click.
 */
#include "ui/qt/presenter.h"

#include <QApplication>
#include <QEventLoop>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include "ui/qt/views.h"
#include "xbase/ui/program.h"

namespace ui::qt {

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

QString titleOr(const std::string& t) { return q(t.empty() ? xb::programName() : t); }

QMessageBox::Icon iconOf(int type) {
  switch (xb::messageIcon(type)) {
    case xb::mb::IconStop: return QMessageBox::Critical;
    case xb::mb::IconQuestion: return QMessageBox::Question;
    case xb::mb::IconExclamation: return QMessageBox::Warning;
    case xb::mb::IconInformation: return QMessageBox::Information;
    default: return QMessageBox::NoIcon;
  }
}

// The role guides Qt in ordering the buttons for the platform and in finding the one for Esc.
// Beside Retry and Ignore, Abort is the only reject button, so Qt takes it for Esc without being
// told.
QMessageBox::ButtonRole roleOf(int answer) {
  switch (answer) {
    case xb::mb::AnswerOk:
    case xb::mb::AnswerYes: return QMessageBox::AcceptRole;
    case xb::mb::AnswerCancel:
    case xb::mb::AnswerNo:
    case xb::mb::AnswerAbort: return QMessageBox::RejectRole;
    default: return QMessageBox::ActionRole;
  }
}

// Catches the first key (or click) anywhere while a wait window waits.
class AnyKey : public QObject {
 public:
  explicit AnyKey(QEventLoop& loop) : loop_(loop) {}
  int key = 0;

 protected:
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::KeyPress) {
      ui::Key k = keyOfEvent(*static_cast<QKeyEvent*>(e));
      // A key with code 0 is reported as 1, since 0 is what a click or a time-out gives.
      key = k.code ? k.code : 1;
      loop_.quit();
      // Taking the event here keeps the key that ends the wait from also acting on the focused
      // widget.
      return true;
    }
    if (e->type() == QEvent::MouseButtonPress) {
      key = 0;
      loop_.quit();
      return true;
    }
    return false;
  }

 private:
  QEventLoop& loop_;
};

// Runs a prepared box; -1 when the time-out closed it.
int runBox(QMessageBox& box, int timeoutMs) {
  bool timedOut = false;
  if (timeoutMs > 0) {
    // The box is the timer's context, so the shot is dropped when a box answered earlier is
    // destroyed. The flag marks the time-out because exec() gives an opaque value for buttons
    // added by role.
    QTimer::singleShot(timeoutMs, &box, [&] {
      timedOut = true;
      box.done(-1);
    });
  }
  box.exec();
  return timedOut ? -1 : 0;
}

}  // namespace

std::string buttonCaption(int answer) {
  switch (answer) {
    case xb::mb::AnswerOk: return "OK";
    case xb::mb::AnswerCancel: return "Zrušiť";
    case xb::mb::AnswerAbort: return "Prerušiť";
    case xb::mb::AnswerRetry: return "Opakovať";
    case xb::mb::AnswerIgnore: return "Ignorovať";
    case xb::mb::AnswerYes: return "Áno";
    case xb::mb::AnswerNo: return "Nie";
    default: return "?";
  }
}

DesktopPresenter::DesktopPresenter() = default;
// The label has no parent, so nothing else deletes it; null is fine here when no wait window was
// ever shown.
DesktopPresenter::~DesktopPresenter() { delete wait_; }

int DesktopPresenter::messageBox(const xb::MessageBoxRequest& r) {
  QMessageBox box(iconOf(r.type), titleOr(r.title), q(r.text), QMessageBox::NoButton, QApplication::activeWindow());
  std::vector<int> answers = xb::messageButtons(r.type);
  int def = xb::defaultAnswer(r.type);
  std::vector<std::pair<QAbstractButton*, int>> buttons;
  for (int a : answers) {
    QPushButton* b = box.addButton(q(buttonCaption(a)), roleOf(a));
    buttons.push_back({b, a});
    if (a == def) box.setDefaultButton(b);
    // Esc answers Cancel where the box has it (No in a Yes/No box).
    if (a == xb::mb::AnswerCancel || (a == xb::mb::AnswerNo && answers.size() == 2)) box.setEscapeButton(b);
  }
  if (runBox(box, r.timeoutMs) < 0) return xb::mb::AnswerTimeout;
  for (auto& [b, a] : buttons)
    if (box.clickedButton() == b) return a;
  // Reached when no known button counts as clicked: a box with one button gives its only answer,
  // the others give Cancel.
  return answers.size() == 1 ? answers[0] : xb::mb::AnswerCancel;
}

int DesktopPresenter::choose(const xb::ChoiceRequest& r) {
  QMessageBox box(iconOf(r.type), titleOr(r.title), q(r.text), QMessageBox::NoButton, QApplication::activeWindow());
  std::vector<std::string> captions = r.captions.empty() ? std::vector<std::string>{"OK"} : r.captions;
  std::vector<QAbstractButton*> buttons;
  for (size_t i = 0; i < captions.size(); ++i) {
    QPushButton* b = box.addButton(q(captions[i]), QMessageBox::ActionRole);
    buttons.push_back(b);
    if (i == r.preselected) box.setDefaultButton(b);
  }
  if (runBox(box, r.timeoutMs) < 0) return -1;
  for (size_t i = 0; i < buttons.size(); ++i)
    if (box.clickedButton() == buttons[i]) return int(i);
  // With no button clicked, the preselected index (counted from 0) stands as the choice.
  return int(r.preselected);
}

int DesktopPresenter::waitWindow(const std::string& text, const xb::WaitOptions& o) {
  if (!wait_) {
    wait_ = new QLabel();
    wait_->setWindowFlags(Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    wait_->setMargin(8);
    wait_->setStyleSheet("QLabel { background: #ffffe1; border: 1px solid #808080; }");
  }
  wait_->setText(q(text));
  wait_->adjustSize();
  if (QScreen* s = QGuiApplication::primaryScreen()) {
    QRect g = s->availableGeometry();
    // Ten pixels in from the top right of the free screen area. The label's width is right only
    // after adjustSize(), so the move comes last.
    wait_->move(g.right() - wait_->width() - 10, g.top() + 10);
  }
  wait_->show();
  // The label stays up after this return until clearWait() or the end of a later waiting call
  // hides it.
  if (o.nowait && o.timeoutSec <= 0) return 0;
  QEventLoop loop;
  AnyKey any(loop);
  qApp->installEventFilter(&any);
  // A time-out of 2 seconds gives 2000 ms. The loop is the timer's context, so a shot still
  // pending after an early key goes away with the loop.
  if (o.timeoutSec > 0) QTimer::singleShot(int(o.timeoutSec * 1000), &loop, [&] { loop.quit(); });
  if (!o.nowait) loop.exec();
  else loop.exec();  // NOWAIT with TIMEOUT: the text stays for its time
  qApp->removeEventFilter(&any);
  wait_->hide();
  return any.key;
}

void DesktopPresenter::clearWait() {
  if (wait_) wait_->hide();
}

std::string DesktopPresenter::waitText() const {
  // A hidden label keeps its old text, so only a visible one counts.
  return wait_ && wait_->isVisible() ? wait_->text().toStdString() : std::string();
}

void DesktopPresenter::bell() {
  ++bells_;
  QApplication::beep();
}

void DesktopPresenter::log(const std::string& text) { log_.log(text); }

void DesktopPresenter::print(const std::string& text) { printed_.push_back(text); }

namespace {

// Turns "dbf;txt" into "*.dbf *.txt (*.dbf *.txt)": Qt takes the patterns from the brackets, and
// the part before them is the name the user sees.
QString filterOf(const std::string& extensions) {
  if (extensions.empty()) return "*";
  QStringList parts = q(extensions).split(';', Qt::SkipEmptyParts);
  QStringList pats;
  for (auto& p : parts) pats << "*." + p.trimmed();
  return pats.join(' ') + " (" + pats.join(' ') + ")";
}

std::string runDialog(QFileDialog& d) {
  // The dialog is built from Qt widgets on every platform, so its parts are ordinary children of
  // `d`.
  d.setOption(QFileDialog::DontUseNativeDialog, true);
  if (d.exec() != QDialog::Accepted || d.selectedFiles().isEmpty()) return {};
  return d.selectedFiles().front().toStdString();
}

}  // namespace

std::string getFile(const std::string& extensions, const std::string& caption, const std::string& folder) {
  QFileDialog d(QApplication::activeWindow(), q(caption.empty() ? "Otvoriť" : caption), q(folder), filterOf(extensions));
  d.setObjectName("xbGetFile");
  d.setFileMode(QFileDialog::ExistingFile);
  d.setAcceptMode(QFileDialog::AcceptOpen);
  return runDialog(d);
}

std::string putFile(const std::string& caption, const std::string& fileName, const std::string& extensions) {
  QFileDialog d(QApplication::activeWindow(), q(caption.empty() ? "Uložiť ako" : caption), {}, filterOf(extensions));
  d.setObjectName("xbPutFile");
  d.setAcceptMode(QFileDialog::AcceptSave);
  // AnyFile accepts a name that does not exist yet, where getFile() insists on an existing one.
  d.setFileMode(QFileDialog::AnyFile);
  if (!fileName.empty()) d.selectFile(q(fileName));
  return runDialog(d);
}

std::string getDir(const std::string& folder, const std::string& caption) {
  QFileDialog d(QApplication::activeWindow(), q(caption.empty() ? "Vyberte priečinok" : caption), q(folder));
  d.setObjectName("xbGetDir");
  d.setFileMode(QFileDialog::Directory);
  d.setOption(QFileDialog::ShowDirsOnly, true);
  return runDialog(d);
}

}  // namespace ui::qt
