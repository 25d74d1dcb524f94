// Packing of single files: one file into one cabinet or one ZIP archive of
// its own (a table file beside its packed copy), and back. The packed file
// appears only when complete; unpacking writes the file under a temporary
// name and renames it into place, so a failure keeps an older copy.
#pragma once

#include "xbase/archive/archive.h"

#include <string>

namespace xb::archive {

enum class PackFormat { Cab, Zip };

// Packs the file `source` into `packed` (holding one entry named after the
// source's file name). False with `error`; `packed` is then as before.
bool packFile(const std::string& source, const std::string& packed, PackFormat format, std::string& error,
              const Progress& progress = {});

// Unpacks the one file held by `packed` (a cabinet or ZIP archive, told by
// its first bytes) into the file `target`. A packed file holding other than
// one file is refused. False with `error`; `target` is then as before.
bool unpackFile(const std::string& packed, const std::string& target, std::string& error,
                const std::string& password = {});

}  // namespace xb::archive
