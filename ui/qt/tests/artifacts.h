// The pictures the form tests keep for review: <build>/ui-artifacts/, one
// PNG per test named after it (<Suite>.<Test>.png), extra pictures of the
// same test with a suffix (<Suite>.<Test>-<part>.png).
#pragma once

#include <gtest/gtest.h>

#include <QImage>
#include <QPixmap>
#include <QWidget>
#include <filesystem>
#include <string>

namespace ui::testing {

inline std::filesystem::path artifactsDir() {
  std::filesystem::path p = std::filesystem::path(XB_BINARY_DIR) / "ui-artifacts";
  std::filesystem::create_directories(p);
  return p;
}

inline std::string testPictureName(const std::string& part = {}) {
  const ::testing::TestInfo* t = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string n = t ? std::string(t->test_suite_name()) + "." + t->name() : std::string("picture");
  return part.empty() ? n : n + "-" + part;
}

// Grabs a window into the artefacts folder; the image for checks.
inline QImage keepPicture(QWidget* w, const std::string& part = {}) {
  QPixmap px = w->grab();
  std::filesystem::path file = artifactsDir() / (testPictureName(part) + ".png");
  px.save(QString::fromStdString(file.string()), "PNG");
  EXPECT_TRUE(std::filesystem::exists(file)) << file;
  if (std::filesystem::exists(file)) EXPECT_GT(std::filesystem::file_size(file), 500u) << file;
  return px.toImage();
}

// Keeps an image grabbed earlier (a window that is gone by now).
inline void keepImage(const QImage& img, const std::string& part = {}) {
  std::filesystem::path file = artifactsDir() / (testPictureName(part) + ".png");
  EXPECT_TRUE(img.save(QString::fromStdString(file.string()), "PNG")) << file;
}

}  // namespace ui::testing
