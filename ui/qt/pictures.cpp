/*
 * Turns a button's picture name into an icon in one pass: files on disk are tried first, and only
 * when none is found does the bare stem pick an icon of the running style from a fixed table.
 */
#include "ui/qt/pictures.h"

#include <QApplication>
#include <QFileInfo>
#include <QStyle>
#include <map>

#include "xbase/text/strings.h"

namespace ui::qt {

QIcon pictureIcon(const std::string& name) {
  const std::string n = xb::alltrim(name);
  if (n.empty()) return {};
  const QString file = QString::fromStdString(n);
  // The empty ending comes first, so a file under the exact name wins over one with an added
  // extension.
  for (const char* ext : {"", ".bmp", ".png", ".ico"})
    if (QFileInfo fi(file + ext); fi.isFile()) return QIcon(fi.filePath());
  // The stem without a folder and extension, as the library names it.
  std::string stem = xb::lower(n);
  // The folder is cut before the extension, as a dot may stand in a folder name:
  // "pics.old/WzNext.bmp" gives "wznext".
  if (size_t slash = stem.find_last_of("/\\"); slash != std::string::npos) stem = stem.substr(slash + 1);
  if (size_t dot = stem.rfind('.'); dot != std::string::npos) stem = stem.substr(0, dot);
  static const std::map<std::string, QStyle::StandardPixmap> kStyle = {
      {"formedit", QStyle::SP_FileDialogDetailedView},
      {"browstbl", QStyle::SP_FileDialogListView},
      {"locate", QStyle::SP_FileDialogContentsView},
      {"okzamok", QStyle::SP_DialogApplyButton},
      {"paste", QStyle::SP_DialogOpenButton},
      {"copy", QStyle::SP_DialogSaveButton},
      {"wznext", QStyle::SP_ArrowForward},
      {"wzback", QStyle::SP_ArrowBack},
      {"prop", QStyle::SP_FileDialogInfoView},
      {"delete", QStyle::SP_TrashIcon},
      {"save", QStyle::SP_DialogSaveButton},
      {"undo", QStyle::SP_BrowserReload},
      {"wzedit", QStyle::SP_FileDialogDetailedView},
      {"wzimport", QStyle::SP_ArrowDown},
      {"flasa", QStyle::SP_FileDialogNewFolder},
      {"flasa_presk", QStyle::SP_DialogDiscardButton},
      {"print", QStyle::SP_FileIcon}};
  auto it = kStyle.find(stem);
  if (it == kStyle.end()) return {};
  // The map holds only enum values; the icon itself comes from the style in use at each call.
  return QApplication::style()->standardIcon(it->second);
}

}  // namespace ui::qt
