// A line cursor `skv` with the columns that line filling, the totals and the
// stock check read and write (the widths of the firm's defaults), a host
// object with the totals members of the stock document form, and line
// helpers for the tests of those three.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "xbase/data/session.h"
#include "xbase/vars/object.h"

namespace trav::stocktest {

inline xb::Cursor& makeSkv() {
  using F = xb::FieldDef;
  std::vector<F> f = {
      {"sklcis", 'C', 6},     {"druh", 'C', 40},      {"objcis", 'C', 20},     {"mnozstvo", 'N', 11, 3},
      {"cmnozstvo", 'N', 12, 3}, {"cena", 'N', 12, 3}, {"cenasdph", 'N', 11, 3}, {"stcena", 'N', 12, 3},
      {"stcenadph", 'N', 11, 3}, {"n_cena", 'N', 11, 3}, {"n_cenadev", 'N', 11, 4}, {"cenadevd", 'N', 10, 2},
      {"povncenad", 'N', 11, 3}, {"celkombdph", 'N', 13, 4}, {"celkomsdph", 'N', 12, 3}, {"mer_jed", 'C', 3},
      {"mer_jed2", 'C', 3},   {"koefmj2", 'N', 9, 4}, {"mnozmj2", 'N', 12, 3}, {"dan", 'N', 2, 0},
      {"dph_hlad", 'C', 1},   {"dph_tp", 'L', 1},     {"jkpov", 'C', 14},      {"dopl_text", 'C', 40},
      {"kluc", 'C', 36},      {"lkluc", 'L', 1},      {"sklad", 'C', 3},       {"povmnoz", 'N', 12, 3},
      {"povzaznam", 'I', 4},  {"pov_sklcis", 'C', 6}, {"pov_objcis", 'C', 20}, {"balenie", 'C', 5},
      {"pocbal", 'N', 9, 0},  {"rpe", 'N', 7, 3},     {"p_zl", 'N', 5, 1},     {"zakazzlavy", 'L', 1},
      {"skupina", 'C', 5},    {"exskup", 'C', 6},     {"obrskup", 'C', 2},     {"rez_obj", 'N', 12, 3},
      {"rez_obj2", 'N', 12, 3}, {"rez_dokl", 'N', 12, 3}, {"vyst_obj", 'N', 12, 3}, {"stav", 'N', 12, 3},
      {"stavrrr", 'N', 12, 3}, {"predane", 'N', 12, 3}, {"stavpri", 'N', 12, 3}, {"stavvyd", 'N', 12, 3},
      {"uvolrez", 'N', 12, 3}, {"vydane", 'N', 10, 3}, {"blokovane", 'N', 12, 3}, {"vyuctovane", 'N', 12, 3},
      {"lobal", 'L', 1},      {"t_ucet", 'C', 6},     {"t_text", 'C', 40},     {"n_ucet", 'C', 6},
      {"stredisko", 'C', 3},  {"kp", 'C', 8},         {"nekontstav", 'L', 1},  {"lpopisetik", 'L', 1},
      {"rezpole1", 'N', 9, 2}, {"rez_text1", 'C', 16}, {"rez_text2", 'C', 16}, {"pripoj", 'C', 6},
      {"pripoj2", 'C', 6},    {"vaha", 'N', 8, 3},    {"textecr", 'C', 24},    {"location", 'C', 20},
      {"rezerva1", 'C', 40},  {"posncena", 'N', 12, 3}, {"priencena", 'N', 12, 3}, {"mzda", 'N', 10, 2},
      {"praca", 'L', 1},      {"vlvyrobok", 'L', 1},  {"typprace", 'C', 1},    {"objnonul", 'L', 1},
      {"pl_cena", 'N', 12, 3}, {"dat_spot", 'D', 8},  {"doba_spot", 'N', 2, 0}, {"lvelk", 'L', 1},
      {"lfarba", 'L', 1},     {"id_skvel", 'C', 2},   {"poznamka", 'C', 32},   {"poznpol", 'C', 254},
      {"povolakczl", 'L', 1}, {"lnopaysl", 'L', 1},   {"akccena", 'L', 1},     {"id_akcia", 'I', 4},
      {"pos_dod", 'C', 4},    {"sn_in", 'C', 32},     {"vaztovar", 'L', 1},    {"idr_skv", 'I', 4},
      {"koefobj", 'N', 6, 3},
  };
  return xb::session().createCursor("skv", f);
}

// Appends a line with these fields set and leaves it current.
inline void addLine(const std::vector<std::pair<std::string, xb::Value>>& values) {
  xb::Cursor& skv = xb::session().need("skv");
  skv.appendBlank();
  skv.replace(values);
}

// A host with the given members (numbers 0, flags false unless set).
inline std::shared_ptr<xb::Object> makeHost(const std::vector<std::pair<std::string, xb::Value>>& members) {
  auto h = std::make_shared<xb::EmptyObject>();
  for (const auto& [n, v] : members) h->addProperty(n, v);
  return h;
}

// The totals members of the stock document form, all 0.
inline std::vector<std::pair<std::string, xb::Value>> totalsMembers() {
  std::vector<std::pair<std::string, xb::Value>> m;
  for (const char* n : {"ncena_0", "ncena_1", "ncena_2", "ncena_tp", "ndan_1", "ndan_2", "ncprcena", "ncprcbezzlavy",
                        "ncprcbezzlsdph", "nczlava", "nczlavaperc", "ncprcenasdph", "nzaokrozd", "nzlava_1",
                        "nzlava_2", "ncprcenadev", "ncena_0d", "ncena_1d", "ncena_2d", "ndan_1d", "ndan_2d",
                        "naktpocpol", "nvpzlava"})
    m.emplace_back(n, xb::Value::number(0));
  return m;
}

}  // namespace trav::stocktest
