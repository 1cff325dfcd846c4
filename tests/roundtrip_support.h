// Helpers for round-trip tests: a model derived from the order a file shows, and a deep
// comparison of object trees.
#pragma once

#include "test_support.h"

#include <sstream>
#include <string>
#include <vector>

namespace yoxtest {

// For every tag met in the file (objects, structures, link payloads), its attribute
// names in the order the file shows them (merged over all objects of that tag).
std::vector<std::pair<std::string, std::vector<std::string>>> observedOrder(yox_file f);

// Describes every basket and object of a file as text: tags, ids, codes, values,
// structure, geometry and references, in order.
std::string describe(yox_file f);

// Describes one object and its values, recursively, indented by `level`.
void describeObject(yox_object o, std::ostringstream &out, int level);

}  // namespace yoxtest

namespace yoxtest {

// Describes every object of a file in the document order of its elements (the reader's
// xml element list), values included, recursively.
std::string describeInDocumentOrder(yox_file f);

}  // namespace yoxtest
