// The statements of the local SQL dialect as a tree: SELECT (with joins,
// grouping, unions, subqueries and its INTO destination), UPDATE, DELETE and
// INSERT. The parser builds it; the compiler turns it into SQLite text whose
// values are all bound parameters. Names are kept as written (upper case).
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "xbase/value/value.h"

namespace xb::sql {

struct Select;
struct Node;
using NodePtr = std::unique_ptr<Node>;

enum class NodeKind : uint8_t {
  Literal,   // value
  Column,    // qualifier.name (qualifier may be empty)
  Star,      // * or qualifier.*
  Param,     // ?name: a variable's value at run time
  Unary,     // op: "-", "NOT"
  Binary,    // op: + - * / % ^ = == <> < <= > >= $ AND OR LIKE
  Call,      // name(args); star for COUNT(*), distinct for COUNT(DISTINCT x)
  Subquery,  // (SELECT ...) as a scalar
  InList,    // args[0] [NOT] IN (args[1..])
  InSelect,  // args[0] [NOT] IN (SELECT ...)
  Exists,    // [NOT] EXISTS (SELECT ...)
  Between,   // args[0] [NOT] BETWEEN args[1] AND args[2]
  IsNull,    // args[0] IS [NOT] NULL
};

struct Node {
  NodeKind kind = NodeKind::Literal;
  Value value;
  std::string qualifier, name, op;
  std::vector<NodePtr> args;
  std::shared_ptr<Select> sub;
  bool negated = false;
  bool star = false;
  bool distinct = false;
  std::string text;  // a literal's source text (widths and decimals)
  bool data = false; // parsed from data: columns and safe registered functions only
};

struct Join;

struct TableRef {
  std::string name;   // table, cursor alias or file name (database!table allowed)
  std::string alias;  // as given, else the name without folder and extension
  std::shared_ptr<Select> sub;  // a derived table
  // A nested join, A JOIN B JOIN C ON c1 ON c2: (B JOIN C ON c1) is a group.
  std::shared_ptr<std::vector<Join>> group;
};

enum class JoinType : uint8_t { Comma, Inner, Left, Right, Full };

struct Join {
  JoinType type = JoinType::Comma;
  TableRef table;
  NodePtr on;
};

struct SelectItem {
  NodePtr expr;
  std::string alias;  // AS name
};

struct OrderItem {
  NodePtr expr;  // a literal integer is a position
  bool desc = false;
};

enum class IntoKind : uint8_t { None, Cursor, Table, Array, File };

struct Into {
  IntoKind kind = IntoKind::None;
  std::string name;
  bool readwrite = false, nofilter = false, additive = false;
};

struct Select {
  bool distinct = false;
  double top = -1;  // -1: no TOP
  bool topPercent = false;
  std::vector<SelectItem> items;
  std::vector<Join> from;  // from[0].type is Comma
  NodePtr where;
  std::vector<NodePtr> groupBy;  // a literal integer is a position
  NodePtr having;
  std::vector<std::pair<bool, std::shared_ptr<Select>>> unions;  // (ALL, select)
  std::vector<OrderItem> orderBy;
  Into into;
};

struct Update {
  TableRef table;
  std::vector<std::pair<std::string, NodePtr>> sets;
  NodePtr where;
};

struct Delete {
  TableRef table;
  NodePtr where;
};

struct Insert {
  TableRef table;
  std::vector<std::string> fields;  // empty: all, in order
  std::vector<NodePtr> values;
  std::shared_ptr<Select> select;
};

struct Statement {
  enum class Kind : uint8_t { Select, Update, Delete, Insert } kind = Kind::Select;
  std::shared_ptr<Select> select;
  std::shared_ptr<Update> update;
  std::shared_ptr<Delete> del;
  std::shared_ptr<Insert> insert;
};

}  // namespace xb::sql
