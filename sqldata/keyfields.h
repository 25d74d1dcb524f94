// The key column of a server table's unique constraint, as the developer
// generators and the schema maintenance ask for it: whether inserted rows can
// be found again by a column other than the identity key.
#pragma once

#include <optional>
#include <string>

namespace trav {

// The first key column (in index and key order) of a unique constraint of
// the user table `table` on connection `handle`: the indexes whose catalogue
// status is 4098 or 2101250. A plain unique index (status 2) and the primary
// key are not constraints of that kind. nullopt for an empty name, a failed
// query or a table without such a constraint. The name goes to the server as
// a bound parameter.
std::optional<std::string> zisti_ikeyfieldlist(double handle, const std::string& table);

}  // namespace trav
