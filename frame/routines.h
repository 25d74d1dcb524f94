// The small shared routines of the suite: list building, cash rounding by
// region, month and date arithmetic, Slovak weekday names, the exchange rate
// for a date, a download of a URL to a file and the conversions of amounts and
// texts for forms and interfaces. None keeps state and none shows a message or
// throws: bad input gives the plain results named at each routine (an empty
// date, 1 or 0 for a rate, false for a download).
//
// An argument a caller may leave out is a std::optional<xb::Value>: nullopt
// means "not passed", any value means "passed", whatever it holds.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "xbase/value/value.h"

namespace trav {

using OptArg = std::optional<xb::Value>;

// `cretpov` + delimiter + `cretadd`; `cretadd` alone when the list is empty
// (a list that is not text counts as empty). The delimiter is "," when not
// passed, used as given otherwise; "CRLF" stands for CR LF.
std::string addtostring(std::string_view cretadd, const xb::Value& cretpov, const OptArg& cdelim = std::nullopt);

// Cash rounding of `cislo` by the setting `e_region` (default "SK"): "CZ" to
// whole units; else to half units without `lc5cent`, to 0.05 with it (a
// numeric `lc5cent` rounds up, any other kind to the nearest). In "SK" an
// `lc5cent` passed before 1 July 2022 (by the runtime clock) leaves the amount
// unchanged. The sign is kept; the result has two decimals.
double zaok14(double cislo, const OptArg& lc5cent = std::nullopt);

// `cislo` rounded up (towards plus infinity) to `places` decimals (0 to 8;
// outside, clamped). An amount with no more decimals comes back unchanged;
// binary noise below a millionth of the last place does not round up.
double zaokhore(double cislo, int places);

// Month arithmetic on months written "MM.YYYY" (`dmr` may also be a date).
// `poc` text beginning "Y": the year of `dmr` (number). Other text: the count
// of months from `dmr` to that month, both counted (number). A number (or not
// passed: 0): the month that many months later as "MM.YYYY"; a passed `cisla`
// makes the count a span that starts with `dmr` (one less). `cisla` true turns
// on the school-year mode, which skips July and August (in region "HU" the
// Hungarian mode instead).
xb::Value plusmy(const xb::Value& dmr, const OptArg& poc = std::nullopt, const OptArg& cisla = std::nullopt);

// The day before the same day of the month, `nmes` + 1 months after the date
// (`nmes` months when `noplusjeden` is passed). `cdatum` is a date or text
// YYYYMMDD. The empty date when no date can be formed.
int32_t addmontodat(const xb::Value& cdatum, double nmes, const OptArg& noplusjeden = std::nullopt);

// A date from "DDMMYY" (YY above 80: 19YY, else 20YY) or "DDMMYYYY"; the empty
// date for an empty text or a day that does not exist.
int32_t dmyctod(std::string_view cdat);
// A date from "YYYYMMDD" or "YYMMDD" (YY below 50: 20YY, else 19YY); the
// empty date for a text that is not eight or six digits or a day that does
// not exist.
int32_t ymdctod(std::string_view cdat);

// The Slovak weekday name, "Nedeľa" .. "Sobota"; "" for the empty date.
std::string cdowsk(int32_t ddatum);

// The exchange rate of currency `lcmena` for `lddatum` (today when it is not a
// date) from the tables `kurzy` and `kurzlist` of the firm's folder. From 2009
// on the previous working day's row is read. A currency not in `kurzy` gives 1;
// no row for the date gives 0 after the exchange-rate import was started. The
// caller's selected work area is selected again on every path; the two tables
// stay open.
double e_kurzzisti(std::string_view lcmena, const OptArg& lddatum = std::nullopt);

// The routine name under which the accounting module's exchange-rate import is
// looked up; it is called with one argument, .T.
inline constexpr const char* kRateImportRoutine = "e_kurzimport";

// Registers a stand-in import under kRateImportRoutine that only records its
// calls in the current runtime (unless a routine of that name exists).
void registerRateImportStandIn();
// Calls the stand-in recorded in the current runtime.
int rateImportCalls();

// Downloads `lczdroj` (http or https, certificates checked) into `lcciel`,
// showing the wait text "Download " + URL. True when the server answered with
// success and the file was written; false otherwise, and an older file of that
// name stays as it was.
bool e_download(const std::string& lczdroj, const std::string& lcciel);

// With `lutf8` true: the trimmed text as UTF-8 with every "&" written "&amp;"
// (characters the Windows-1250 page lacks become "?"). Otherwise the trimmed
// text as bytes of code page 437.
std::string e_strconvutf8(std::string_view lcvyraz, const OptArg& lutf8 = std::nullopt);

// The whole-unit part of an amount (towards zero), "" for 0, "-0" between -1 and 0.
std::string u_convinttostr(double ncislo);

// The cents of an amount as two digits; 0 gives "00", or "" when `beznul` is passed.
std::string u_convdestostr(double ncislo, const OptArg& beznul = std::nullopt);

// The items of a list split at `separator`, each trimmed, in order; an empty
// position stays as an empty item ("a,,b" gives three, "a," two). An empty
// text gives none.
std::vector<std::string> aretaz(std::string_view text, char separator = ',');

}  // namespace trav
