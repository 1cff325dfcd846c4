// Values of the object model as JSON and back, without loss: a text is a JSON string; an
// object value (a structure, a reference, a geometry record) a JSON object with its
// attributes by name and, where present, "@tag" (class or record kind), "@tid", "@ref",
// "@bid", "@orderpos", "@consistency" and "@operation"; an attribute with one value holds
// that value, one with several (or none) an array of them.
#pragma once

#include <yox.h>

#include <nlohmann/json.hpp>

#include <string>

namespace yoxgdal {

// The values of `owner`'s attribute as an array.
nlohmann::json valuesToJson(yox_object owner, const char *attr);

// An object value and everything in it.
nlohmann::json objectToJson(yox_object value);

// Adds the values of `json` (an array of values, or one value) to `owner`'s attribute.
// False when the JSON is not of the form above (nothing is added then for that value).
bool addJsonValues(yox_object owner, const char *attr, const nlohmann::json &json);

// Sets the identifier, codes and attributes of `json` (an object as objectToJson gives it)
// on `target`.
bool fillFromJson(yox_object target, const nlohmann::json &json);

}  // namespace yoxgdal
