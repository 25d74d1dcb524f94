// The desktop presenter: message boxes with the platform's icons (stop,
// question, exclamation, information), its buttons in its order with Slovak
// captions, its default button and its answer codes (1 OK ... 7 No); a box
// with a time-out closes itself and answers -1. Wait windows (NOWAIT, TIMEOUT,
// or until a key), the bell, and the message log as the unattended presenter
// writes it. File and folder dialogs (GETFILE, PUTFILE, GETDIR).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "xbase/ui/presenter.h"

class QLabel;

namespace ui::qt {

class DesktopPresenter : public xb::Presenter {
 public:
  DesktopPresenter();
  ~DesktopPresenter() override;
  int messageBox(const xb::MessageBoxRequest& r) override;
  int waitWindow(const std::string& text, const xb::WaitOptions& o) override;
  void clearWait() override;
  int choose(const xb::ChoiceRequest& r) override;
  void bell() override;
  void log(const std::string& text) override;
  void print(const std::string& text) override;

  // What is showing now, for the program and tests.
  std::string waitText() const;
  int bells() const { return bells_; }
  const std::vector<std::string>& printed() const { return printed_; }

 private:
  QLabel* wait_ = nullptr;
  int bells_ = 0;
  std::vector<std::string> printed_;
  xb::UnattendedPresenter log_;
};

// The Slovak caption of a button by its answer code (1 "OK" ... 7 "Nie").
std::string buttonCaption(int answer);

// GETFILE(extensions, caption): an existing file, "" when cancelled.
// `extensions` as the language writes them ("dbf;txt", "" for any).
std::string getFile(const std::string& extensions = {}, const std::string& caption = {}, const std::string& folder = {});
// PUTFILE(caption, file name, extensions): a file name to write, "" when cancelled.
std::string putFile(const std::string& caption = {}, const std::string& fileName = {}, const std::string& extensions = {});
// GETDIR(folder, caption): a folder, "" when cancelled.
std::string getDir(const std::string& folder = {}, const std::string& caption = {});

}  // namespace ui::qt
