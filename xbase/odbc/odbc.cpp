#include "xbase/odbc/odbc.h"

#include <atomic>
#include <cctype>
#include <map>

#include "xbase/expr/expr.h"
#include "xbase/expr/variable_scope.h"
#include "xbase/odbc/odbc_connection.h"
#include "xbase/value/error.h"
#include "xbase/value/runtime.h"
#include "xbase/vars/errors.h"
#include "xbase/vars/vars.h"

namespace xb::odbc {

namespace {

std::atomic<int> gDispLogin{1};

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = char(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

struct Prepared {
  std::unique_ptr<Statement> stmt;
  std::vector<Marker> markers;
  std::string resultName;
};

struct Entry {
  std::unique_ptr<Connection> conn;
  Prepared prepared;
  std::vector<RowCount> counts;
};

struct State {
  std::map<int, Entry> handles;
  int next = 1;
  std::map<std::string, ResultSet> results;
  ResultSink sink;
};

State& state() { return rt().ext<State>(); }

void record(const Outcome& o, int h) { noteFailure(o, h); }

void recordText(const std::string& text, int h) { record(Outcome::failure(text, "HY000", 0), h); }

Entry* entry(int h) {
  auto& hs = state().handles;
  auto it = hs.find(h);
  if (it == hs.end()) {
    recordText("connection handle is invalid", h);
    return nullptr;
  }
  return &it->second;
}

std::string resultNameAt(std::string_view base, size_t i) {
  std::string n(base);
  if (i > 0) n += std::to_string(i);
  return n;
}

// Hands the results over; a sink that refuses one (the data layer raising an
// error) fails the statement.
bool deliver(std::string_view base, std::vector<ResultSet>& rs, int h) {
  auto& st = state();
  for (size_t i = 0; i < rs.size(); ++i) {
    std::string name = resultNameAt(base, i);
    if (!st.sink) {
      st.results[lower(name)] = std::move(rs[i]);
      continue;
    }
    try {
      st.sink(name, std::move(rs[i]));
    } catch (const Error& e) {
      recordText("result " + name + ": " + e.text(), h);
      return false;
    }
  }
  return true;
}

Value defaultSource(const Marker& m) {
  expr::VariableScope scope;
  return expr::evaluate(m.name, scope);
}

void defaultSink(const Marker& m, const Value& v) {
  std::string name = m.name;
  if (name.size() > 2 && (name[0] == 'm' || name[0] == 'M') && name[1] == '.') name = name.substr(2);
  vars().assign(name, v);
}

// Binds the markers: a failure to evaluate one is the statement's failure.
bool bindMarkers(const std::vector<Marker>& markers, const ParamSource& source, std::vector<Param>& params, int h) {
  params.clear();
  for (const auto& m : markers) {
    Param p;
    p.name = m.name;
    p.output = m.output;
    p.input = !m.result;
    if (m.name.empty()) {
      recordText("a parameter marker has no name", h);
      return false;
    }
    try {
      p.value = source ? source(m) : defaultSource(m);
    } catch (const Error& e) {
      recordText("parameter " + m.name + ": " + e.text(), h);
      return false;
    }
    params.push_back(std::move(p));
  }
  return true;
}

int finish(int h, Entry& e, Outcome& o, std::string_view name, const std::vector<Marker>& markers, std::vector<Param>& params,
           const OutputSink& sink) {
  e.counts.clear();
  for (size_t i = 0; i < o.rowCounts.size(); ++i) e.counts.push_back({resultNameAt(name, i), o.rowCounts[i]});
  if (!o.ok) {
    record(o, h);
    return -1;
  }
  for (size_t i = 0; i < params.size() && i < markers.size(); ++i) {
    if (!params[i].output) continue;
    try {
      if (sink) sink(markers[i], params[i].value);
      else defaultSink(markers[i], params[i].value);
    } catch (const Error& err) {
      recordText("output parameter " + markers[i].name + ": " + err.text(), h);
      return -1;
    }
  }
  int n = int(o.results.size());
  if (!deliver(name, o.results, h)) return -1;
  return n > 0 ? n : 1;
}

}  // namespace

void setDispLogin(int mode) { gDispLogin = mode; }
int dispLogin() { return gDispLogin; }

int attach(std::unique_ptr<Connection> c) {
  if (!c) {
    // A connect that failed (the stand-in without its server) is a failed handle.
    recordText("no connection to attach", -1);
    return -1;
  }
  auto& st = state();
  int h = st.next++;
  st.handles[h].conn = std::move(c);
  return h;
}

int stringConnect(std::string_view connect, const ConnectOptions& options) {
  Outcome error;
  auto c = OdbcConnection::open(connect, options, error);
  if (!c) {
    record(error, -1);
    return -1;
  }
  return attach(std::move(c));
}

Connection* connection(int h) {
  auto& hs = state().handles;
  auto it = hs.find(h);
  return it == hs.end() ? nullptr : it->second.conn.get();
}

int disconnect(int h) {
  auto& hs = state().handles;
  auto it = hs.find(h);
  if (it == hs.end()) {
    recordText("connection handle is invalid", h);
    return -1;
  }
  it->second.prepared = {};
  hs.erase(it);
  return 1;
}

int exec(int h, std::string_view sql, std::string_view resultName, const ParamSource& source, const OutputSink& sink) {
  Entry* e = entry(h);
  if (!e) return -1;
  std::vector<Marker> markers;
  std::string text = scanMarkers(sql, markers);
  std::vector<Param> params;
  if (!bindMarkers(markers, source, params, h)) return -1;
  Outcome o = e->conn->execute(text, params);
  return finish(h, *e, o, resultName, markers, params, sink);
}

int prepare(int h, std::string_view sql, std::string_view resultName) {
  Entry* e = entry(h);
  if (!e) return -1;
  Prepared p;
  std::string text = scanMarkers(sql, p.markers);
  Outcome error;
  p.stmt = e->conn->prepare(text, error);
  if (!p.stmt) {
    record(error, h);
    return -1;
  }
  p.resultName = std::string(resultName);
  e->prepared = std::move(p);
  return 1;
}

int execPrepared(int h, const ParamSource& source, const OutputSink& sink) {
  Entry* e = entry(h);
  if (!e) return -1;
  if (!e->prepared.stmt) {
    recordText("no statement is prepared on this connection", h);
    return -1;
  }
  std::vector<Param> params;
  if (!bindMarkers(e->prepared.markers, source, params, h)) return -1;
  Outcome o = e->prepared.stmt->execute(params);
  return finish(h, *e, o, e->prepared.resultName, e->prepared.markers, params, sink);
}

std::vector<RowCount> rowCounts(int h) {
  auto& hs = state().handles;
  auto it = hs.find(h);
  return it == hs.end() ? std::vector<RowCount>{} : it->second.counts;
}

int tables(int h, std::string_view types, std::string_view resultName) {
  Entry* e = entry(h);
  if (!e) return -1;
  Outcome o = e->conn->tables("%", types);
  if (!o.ok || o.results.empty()) {
    if (o.ok) o = Outcome::failure("the driver gave no table list");
    record(o, h);
    return -1;
  }
  o.results.resize(1);
  return deliver(resultName, o.results, h) ? 1 : -1;
}

namespace {

// ODBC 2 drivers (and some in ODBC 3 mode) use the older column names.
void normaliseCatalogue(ResultSet& rs) {
  static const std::pair<const char*, const char*> renames[] = {
      {"precision", "column_size"}, {"length", "buffer_length"}, {"scale", "decimal_digits"}, {"radix", "num_prec_radix"}};
  for (auto& f : rs.fields) {
    f.name = lower(f.name);
    for (const auto& [from, to] : renames)
      if (f.name == from && rs.field(to) < 0) f.name = to;
  }
  // is_nullable from nullable where the driver leaves it out or empty
  int nl = rs.field("nullable");
  int in = rs.field("is_nullable");
  if (in < 0) {
    FieldDef f;
    f.name = "is_nullable";
    f.type = 'V';
    f.width = 3;
    rs.fields.push_back(f);
    in = int(rs.fields.size() - 1);
    for (auto& row : rs.rows) row.push_back(Value::null(Kind::Character));
  }
  for (auto& row : rs.rows) {
    Value& v = row[size_t(in)];
    if (!v.isNull() && v.isText() && !v.str().empty()) continue;
    if (nl < 0 || row[size_t(nl)].isNull() || !row[size_t(nl)].isNumeric()) continue;
    v = Value::character(row[size_t(nl)].toDouble() != 0 ? "YES" : "NO");
  }
}

int64_t numberAt(const ResultSet& rs, const std::vector<Value>& row, const char* name) {
  int i = rs.field(name);
  if (i < 0 || row[size_t(i)].isNull() || !row[size_t(i)].isNumeric()) return 0;
  return int64_t(row[size_t(i)].toDouble());
}

std::string textAt(const ResultSet& rs, const std::vector<Value>& row, const char* name) {
  int i = rs.field(name);
  if (i < 0 || row[size_t(i)].isNull() || !row[size_t(i)].isText()) return {};
  return row[size_t(i)].str();
}

}  // namespace

std::vector<FieldDef> fieldsFromCatalogue(const ResultSet& native) {
  std::vector<FieldDef> out;
  for (const auto& row : native.rows) {
    ColumnInfo c;
    c.name = textAt(native, row, "column_name");
    c.typeName = textAt(native, row, "type_name");
    c.sqlType = int(numberAt(native, row, "data_type"));
    c.size = numberAt(native, row, "column_size");
    c.decimals = int(numberAt(native, row, "decimal_digits"));
    c.nullable = numberAt(native, row, "nullable") != 0;
    out.push_back(mapColumn(c));
  }
  return out;
}

int columns(int h, std::string_view table, ColumnLayout layout, std::string_view resultName) {
  Entry* e = entry(h);
  if (!e) return -1;
  Outcome o = e->conn->columns(table);
  if (!o.ok || o.results.empty()) {
    if (o.ok) o = Outcome::failure("the driver gave no column list");
    record(o, h);
    return -1;
  }
  ResultSet native = std::move(o.results.front());
  normaliseCatalogue(native);
  std::vector<ResultSet> out(1);
  if (layout == ColumnLayout::Native) {
    out[0] = std::move(native);
  } else {
    ResultSet& rs = out[0];
    rs.fields = {dbf::field("field_name", 'C', 128), dbf::field("field_type", 'C', 1), dbf::field("field_len", 'N', 3),
                 dbf::field("field_dec", 'N', 3)};
    for (const auto& f : fieldsFromCatalogue(native))
      rs.rows.push_back({Value::character(f.name), Value::character(std::string(1, f.type)), Value::number(f.width, 3, 0),
                         Value::number(f.decimals, 3, 0)});
  }
  return deliver(resultName, out, h) ? 1 : -1;
}

std::string checkedColumn(int h, std::string_view table, std::string_view column) {
  Entry* e = entry(h);
  if (!e) return {};
  Outcome o = e->conn->columns(table);
  if (!o.ok || o.results.empty()) {
    if (o.ok) o = Outcome::failure("the driver gave no column list");
    record(o, h);
    return {};
  }
  ResultSet& rs = o.results.front();
  normaliseCatalogue(rs);
  int cn = rs.field("column_name");
  std::string want = lower(column);
  for (const auto& row : rs.rows) {
    const Value& v = row[size_t(cn)];
    if (cn >= 0 && !v.isNull() && v.isText() && lower(v.str()) == want && validIdentifier(v.str())) return bracket(v.str());
  }
  recordText("table " + std::string(table) + " has no column " + std::string(column), h);
  return {};
}

int commit(int h) {
  Entry* e = entry(h);
  if (!e) return -1;
  Outcome error;
  if (e->conn->commit(error)) return 1;
  record(error, h);
  return -1;
}

int rollback(int h) {
  Entry* e = entry(h);
  if (!e) return -1;
  Outcome error;
  if (e->conn->rollback(error)) return 1;
  record(error, h);
  return -1;
}

namespace {
bool propertyOf(std::string_view name, Property& p) {
  std::string n = lower(name);
  if (n == "transactions") p = Property::Transactions;
  else if (n == "connecttimeout") p = Property::ConnectTimeout;
  else if (n == "querytimeout") p = Property::QueryTimeout;
  else if (n == "packetsize") p = Property::PacketSize;
  else return false;
  return true;
}
}  // namespace

int setProp(int h, std::string_view name, int64_t value) {
  Entry* e = entry(h);
  if (!e) return -1;
  Property p;
  if (!propertyOf(name, p)) {
    recordText("unknown connection property " + std::string(name), h);
    return -1;
  }
  Outcome error;
  if (e->conn->setProperty(p, value, error)) return 1;
  record(error, h);
  return -1;
}

int64_t getProp(int h, std::string_view name) {
  Connection* c = connection(h);
  Property p;
  if (!c || !propertyOf(name, p)) return -1;
  return c->property(p);
}

const ResultSet* result(std::string_view name) {
  auto& rs = state().results;
  auto it = rs.find(lower(name));
  return it == rs.end() ? nullptr : &it->second;
}

void setResultSink(ResultSink sink) { state().sink = std::move(sink); }


Error noteFailure(const Outcome& o, int h) {
  // The first record that is an error, not a warning (state class 01).
  Diagnostic d = o.errors.empty() ? Diagnostic{"unknown error", "HY000", 0} : o.errors.front();
  for (const auto& e : o.errors)
    if (e.state.rfind("01", 0) != 0) {
      d = e;
      break;
    }
  ErrorDetail detail;
  detail.param = Value::character(d.message);
  detail.workArea = Value::character(d.state);
  detail.trigger = Value::number(d.native, 10, 0);
  detail.handle = Value::number(h, 10, 0);
  Error e(err::Connectivity, "Connectivity error: " + d.message);
  noteError(e, detail);
  return e;
}

}  // namespace xb::odbc
