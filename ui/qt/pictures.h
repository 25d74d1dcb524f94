// The pictures that buttons name (`Picture`): a picture file when the name
// is one that exists (as given, or with ".bmp", ".png" or ".ico" added),
// otherwise a picture of the desktop's style for the names of the suite's
// picture library that the forms use ("formedit", "browstbl", "locate",
// "okzamok", "paste", "copy", "wznext", "wzback", "prop", "delete", "save",
// "undo", "wzedit", "wzimport", "flasa", "flasa_presk", "print").
#pragma once

#include <QIcon>
#include <string>

namespace ui::qt {

// The picture of `name`; a null icon when there is none.
QIcon pictureIcon(const std::string& name);

}  // namespace ui::qt
