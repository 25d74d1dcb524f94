#include "ui/model/filter.h"

#include <algorithm>

#include "frame/definitions.h"
#include "frame/routines.h"
#include "ui/model/form.h"
#include "xbase/data/session.h"
#include "xbase/text/dates.h"
#include "xbase/text/numbers.h"
#include "xbase/text/strings.h"
#include "xbase/vars/vars.h"

namespace ui {

using xb::Value;

namespace {

std::string trimmed(const xb::Cursor& c, std::string_view field) {
  return c.hasField(field) ? xb::alltrim(c.get(field).str()) : std::string();
}

bool flag(const xb::Cursor& c, std::string_view field) {
  if (!c.hasField(field)) return false;
  Value v = c.get(field);
  return v.kind() == xb::Kind::Logical && !v.isNull() && v.asBool();
}

// dd.mm.yyyy whatever SET DATE says.
std::string dmy(int32_t jd) {
  if (jd == 0) return "  .  .    ";
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d.%02d.%04d", xb::day(jd), xb::month(jd), xb::year(jd));
  return buf;
}

// A stored condition (the catalogue's availability test): safe functions only.
bool holds(const std::string& text) {
  try {
    xb::expr::CompileOptions o;
    o.origin = xb::expr::Origin::Data;
    auto e = xb::expr::Expr::compile(text, o);
    xb::DataScope scope;
    Value v = e.eval(scope);
    return v.kind() == xb::Kind::Logical && !v.isNull() && v.asBool();
  } catch (const xb::Error&) {
    return false;
  }
}

// The current value of the setting or variable a catalogue row names.
Value settingValue(const std::string& name) {
  if (xb::Variable* v = xb::vars().find(name)) return v->isArray() ? v->array->at(1) : v->value;
  try {
    xb::expr::CompileOptions o;
    o.origin = xb::expr::Origin::Data;
    xb::DataScope scope;
    return xb::expr::evaluate(name, scope, o);
  } catch (const xb::Error&) {
    return Value::character("");
  }
}

std::string valueText(const Value& v) {
  switch (v.kind()) {
    case xb::Kind::Character:
    case xb::Kind::Memo: return v.str();
    case xb::Kind::Logical: return v.asBool() ? ".T." : ".F.";
    case xb::Kind::Date: return dmy(v.julian());
    case xb::Kind::DateTime: return dmy(xb::ttod(v.dtMs()));
    default: return v.isNumeric() ? xb::alltrim(xb::str(v.toDouble(), 6, 0)) : std::string();
  }
}

bool isInUse(const xb::Cursor& c) { return flag(c, "pouzit"); }

std::vector<xb::Row> allRows(xb::Cursor& c) {
  std::vector<xb::Row> rows;
  c.goTop();
  while (!c.eof()) {
    rows.push_back(c.scatterRow());
    c.skip(1);
  }
  return rows;
}

}  // namespace

std::vector<xb::FieldDef> pompodmFields(bool withKategoria) {
  std::vector<xb::FieldDef> f = xb::parseFieldList(
      "podm_slk C(50), podm_fox M, podm_sql M, pouzit L, pole C(12), nazovpola C(20), operator C(4), hodnota C(40), "
      "poradie N(2), farba C(1), povinne L, cidefault L, neukazovat L, tree L, kod C(5), objekt C(10)");
  if (withKategoria) {
    auto k = xb::parseFieldList("kategoria C(20)");
    f.insert(f.end(), k.begin(), k.end());
  }
  return f;
}

namespace {

xb::Cursor& makeWorkTable(const std::string& alias, const std::vector<xb::FieldDef>& fields) {
  auto& s = xb::session();
  int keep = s.used(alias) && s.selected() == s.areaOf(alias) ? 0 : s.selected();
  if (s.used(alias)) s.closeAlias(alias);
  xb::Cursor& c = s.createCursor(alias, fields);
  if (keep && s.used(keep)) s.select(keep);
  return c;
}

}  // namespace

xb::Cursor& createPompodm(const std::string& alias, bool withKategoria) {
  return makeWorkTable(alias, pompodmFields(withKategoria));
}

xb::Cursor& emptyWorkTable(const std::string& alias) {
  xb::Cursor& old = xb::session().need(alias);
  std::vector<xb::FieldDef> fields = old.fields();
  int buffering = old.buffering();
  xb::Cursor& c = makeWorkTable(alias, fields);
  if (buffering != 1) c.setBuffering(buffering);
  return c;
}

std::string textLiteral(std::string_view text) {
  auto delimiterFor = [](std::string_view s) -> int {
    if (s.find('\'') == std::string_view::npos) return 0;
    if (s.find('"') == std::string_view::npos) return 1;
    if (s.find(']') == std::string_view::npos) return 2;
    return -1;
  };
  auto quote = [](std::string_view s, int d) {
    static const char* open[] = {"'", "\"", "["};
    static const char* close[] = {"'", "\"", "]"};
    return std::string(open[d]) + std::string(s) + close[d];
  };
  int d = delimiterFor(text);
  if (d >= 0) return quote(text, d);
  // Every delimiter occurs: the longest runs one delimiter can hold, joined.
  std::vector<std::string> parts;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = start + 1;
    while (end < text.size() && delimiterFor(text.substr(start, end + 1 - start)) >= 0) ++end;
    std::string_view run = text.substr(start, end - start);
    parts.push_back(quote(run, delimiterFor(run)));
    start = end;
  }
  std::string out = "(";
  for (size_t i = 0; i < parts.size(); ++i) out += (i ? "+" : "") + parts[i];
  return out + ")";
}

void setPublicVar(const std::string& name, const Value& v) {
  auto& vs = xb::vars();
  if (!vs.exists(name)) vs.declarePublic(name);
  vs.assign(name, v);
}

xb::Object* ofilter::host() { return form(); }

bool ofilter::Init() {
  if (xb::Object* h = host(); h && h->hasProperty("cdabafilter", 'C')) cdabafilter = xb::alltrim(h->get("cdabafilter").str());
  return Control::Init();
}

void ofilter::defapodmienka(const std::optional<std::string>& list) {
  if (!list) return;
  auto& s = xb::session();
  xb::SelectGuard keep;
  if (s.used(cdabafilter)) {
    std::vector<xb::Row> carried;
    bool haveCopy = false;
    if (lprenosfiltra) {
      haveCopy = true;
      xb::Cursor& w = s.need(cdabafilter);
      for (auto& r : allRows(w))
        if (const Value* p = r.find("pouzit"); p && p->kind() == xb::Kind::Logical && p->asBool()) carried.push_back(r);
    }
    xb::Cursor& wt = emptyWorkTable(cdabafilter);
    if (!xb::alltrim(*list).empty()) {
      if (!s.used("podmienky")) trav::qvtabini("podmienky");
      xb::Cursor* cat = s.cursor("podmienky");
      std::string lang = xb::upper(xb::alltrim(xb::setting<std::string>("e_jazyk", "SK")));
      for (const std::string& item : trav::aretaz(*list)) {
        if (haveCopy) {
          auto it = std::find_if(carried.begin(), carried.end(), [&](const xb::Row& r) {
            const Value* k = r.find("kod");
            return k && xb::alltrim(k->str()) == item;
          });
          if (it != carried.end()) {
            wt.appendRow(*it);
            continue;
          }
        }
        xb::Row row;
        row.set("pouzit", Value::logical(false)).set("neukazovat", Value::logical(false));
        if (item == "de") {
          row.set("pouzit", Value::logical(true)).set("cidefault", Value::logical(true));
          row.set("neukazovat", Value::logical(true));
          row.set("podm_fox", Value::memo("DELETED()")).set("podm_slk", Value::character("Vymazané záznamy"));
          wt.appendRow(row);
          continue;
        }
        std::string code = item;
        bool povinne = false;
        if (item.find('!') != std::string::npos || item.find('@') != std::string::npos) {
          bool hidden = item.find('!') == std::string::npos;
          code = xb::upper(item.substr(1));
          povinne = true;
          row.set("neukazovat", Value::logical(hidden));
        }
        if (!cat) continue;
        std::string lowerCode = xb::lower(code);
        bool found = false;
        cat->goTop();
        while (!cat->eof()) {
          if (xb::lower(trimmed(*cat, "kod")) == lowerCode) {
            found = true;
            break;
          }
          cat->skip(1);
        }
        if (!found) continue;
        if (std::string cond = trimmed(*cat, "podmienka"); !cond.empty() && !holds(cond)) continue;
        if (code == lowerCode) continue;

        std::string pole = trimmed(*cat, "pole"), op = trimmed(*cat, "operator");
        std::string defavalue = trimmed(*cat, "defavalue"), defaprem = trimmed(*cat, "defaprem");
        std::string prvok = xb::lower(trimmed(*cat, "prvok"));
        std::string name = trimmed(*cat, "nazov");
        if (lang != "SK") {
          std::string other = trimmed(*cat, "nazov_" + lang);
          if (!other.empty()) name = other;
        }
        row.set("hodnota", Value::character(defavalue));
        row.set("pouzit", Value::logical(flag(*cat, "defacheck") || povinne));
        row.set("povinne", Value::logical(povinne));
        row.set("pole", Value::character(pole)).set("nazovpola", Value::character(pole));
        row.set("kod", Value::character(trimmed(*cat, "kod")));
        row.set("cidefault", Value::logical(true));
        row.set("operator", Value::character(op));
        row.set("kategoria", Value::character(trimmed(*cat, "kategoria")));
        row.set("podm_sql", Value::memo(trimmed(*cat, "vyrazsql")));

        // The value and its type.
        Value value = Value::character("");
        char type = 'C';
        bool asText = false;
        if (!defaprem.empty()) {
          value = settingValue(defaprem);
          type = xb::typeLetter(value);
          if (xb::upper(pole).rfind("UCET", 0) == 0 && value.isText()) {
            std::string t = value.str();
            if (!t.empty() && t.back() == '_') value = Value::character(t.substr(0, t.size() - 1));
          }
        }
        if (!defavalue.empty()) {
          value = Value::character(defavalue);
          std::string t = xb::upper(trimmed(*cat, "typpola"));
          type = t.empty() ? 'C' : t[0];
          asText = true;
        }
        std::string text = xb::alltrim(valueText(value));
        row.set("hodnota", Value::character(text));

        std::string fox, slk;
        if (prvok == "vyberobdobia") {
          fox = "(" + pole + ">=zac_ob .and. " + pole + "<=kon_ob)";
          Value zac = xb::setting<Value>("zac_ob", Value::date(0)), kon = xb::setting<Value>("kon_ob", Value::date(0));
          slk = name + " od " + dmy(zac.kind() == xb::Kind::Date ? zac.julian() : 0) + " do " +
                dmy(kon.kind() == xb::Kind::Date ? kon.julian() : 0);
        } else {
          std::string written;
          switch (type) {
            case 'N': case 'F': case 'I': case 'Y': case 'B': case 'L':
              written = text;
              break;
            case 'D':
            case 'T':
              written = "CTOD(" + textLiteral(text) + ")";
              break;
            default:
              written = textLiteral(asText ? defavalue : xb::alltrim(valueText(value)));
          }
          fox = pole + op + written;
          std::string vyrazslk = trimmed(*cat, "vyrazslk");
          if (type == 'L') slk = name;
          else if (!vyrazslk.empty()) slk = lang != "SK" && name != trimmed(*cat, "nazov") ? name : vyrazslk;
          else if (prvok.empty() && !defavalue.empty()) slk = name;
          else slk = name + op + text;
        }
        if (std::string vf = trimmed(*cat, "vyrazfox"); !vf.empty()) fox = vf;
        row.set("podm_fox", Value::memo(fox));
        row.set("podm_slk", Value::character(slk));
        wt.appendRow(row);
      }
    }
  }
  // Category bands: ordered by category, neighbouring bands in other colours.
  xb::Cursor* wt = s.cursor(cdabafilter);
  if (wt && wt->fieldType("kategoria") == 'C') {
    std::vector<xb::Row> rows = allRows(*wt);
    auto cat = [](const xb::Row& r) {
      const Value* k = r.find("kategoria");
      return k ? xb::rtrim(k->str()) : std::string();
    };
    std::stable_sort(rows.begin(), rows.end(), [&](const xb::Row& a, const xb::Row& b) { return cat(a) > cat(b); });
    xb::Cursor& again = emptyWorkTable(cdabafilter);
    std::string band = rows.empty() ? std::string() : cat(rows.front()), color;
    for (auto& r : rows) {
      if (cat(r) != band) {
        band = cat(r);
        color = color.empty() ? "B" : "";
      }
      r.set("farba", Value::character(color));
      again.appendRow(r);
    }
  }
}

void ofilter::vytvorvyraz(const std::string& propfox, const std::string& propsql) {
  std::string fox, sql, brow, text;
  auto& s = xb::session();
  xb::SelectGuard keep;
  if (xb::Cursor* wt = s.cursor(cdabafilter)) {
    wt->goTop();
    while (!wt->eof()) {
      if (isInUse(*wt)) {
        std::string f = trimmed(*wt, "podm_fox"), q = trimmed(*wt, "podm_sql");
        bool marked = xb::upper(trimmed(*wt, "pole")) == "CITLAC";
        text += (text.empty() ? "" : ", ") + trimmed(*wt, "podm_slk");
        if (fox.empty()) {
          fox = f, sql = q;
          if (!marked) brow = f;
        } else {
          fox += " .AND. " + f;
          sql += " .AND. " + q;
          if (!marked) brow += (brow.empty() ? "" : " .AND. ") + f;
        }
      }
      wt->skip(1);
    }
  }
  cfox = fox, cbrow = brow, csql = sql, ctext = text;
  setPublicVar("pfilter", Value::character(fox));
  setPublicVar("e_tlpodm", Value::character(text));
  if (xb::Object* h = host()) {
    auto put = [h](const std::string& prop, const std::string& v) {
      if (!prop.empty() && h->hasProperty(prop, 'C')) h->set(prop, Value::character(v));
    };
    put(propfox, fox);
    put(propfox + "brow", brow);
    put(propsql, sql);
    put("pfilter", fox);
  }
}

void ofilter::upravzoznam() {
  auto& s = xb::session();
  xb::Cursor* wt = s.cursor(cdabafilter);
  if (!wt) return;
  xb::SelectGuard keep;
  wt->goTop();
  while (!wt->eof()) {
    if (!flag(*wt, "povinne") && !flag(*wt, "cidefault")) wt->replace("neukazovat", Value::logical(false));
    if (!flag(*wt, "cidefault") && !flag(*wt, "pouzit")) wt->replace("neukazovat", Value::logical(true));
    wt->skip(1);
  }
}

XB_DEFINE_CLASS(ofilter, Control, b) {
  b.prop("cdabafilter", &ofilter::cdabafilter);
  b.prop("lprenosfiltra", &ofilter::lprenosfiltra);
  b.method("defapodmienka", [](ofilter& o, std::vector<Value>& a) {
    if (a.empty()) o.defapodmienka(std::nullopt);
    else o.defapodmienka(a[0].isText() ? a[0].str() : std::string());
    return Value::logical(true);
  });
  b.method("vytvorvyraz", [](ofilter& o, std::vector<Value>& a) {
    std::string fox = a.size() > 0 && a[0].isText() ? a[0].str() : "pfilter";
    std::string sql = a.size() > 1 && a[1].isText() ? a[1].str() : "pfiltersql";
    o.vytvorvyraz(fox, sql);
    return Value::logical(true);
  });
  b.method("upravzoznam", [](ofilter& o, std::vector<Value>&) {
    o.upravzoznam();
    return Value::logical(true);
  });
  b.method("podmvytvor", [](ofilter& o, std::vector<Value>&) {
    o.podmvytvor();
    return Value::logical(true);
  });
}

}  // namespace ui
