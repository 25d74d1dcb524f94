// Index keys through the language's evaluator: tag expressions the index's
// own small compiler does not know (nested calls, IIF over any types, PADR,
// TTOC, VAL, BINTOC, CDOW, ...) are compiled by the evaluator over the
// record, so that such tags are kept on every write and read like any other.
#pragma once

namespace xb {

// Installs the evaluator as the index layer's fuller key compiler. Idempotent
// and cheap; the data layer calls it when sessions or tables are first used,
// so programs and tests need not.
void registerKeyCompiler();

}  // namespace xb
