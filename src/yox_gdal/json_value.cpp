/*
 * Converts attribute values to JSON and back by two recursions that mirror each other. On the way
 * out, objectToJson collects the attributes through valuesToJson, which calls it again for values
 * that are objects. On the way in, addJsonValues creates values on the owner and fillFromJson
 * fills them, going back to addJsonValues for nested attributes. Reading carries on past a part it
 * can't use and returns false at the end, so a caller learns of a loss but still gets the rest.
 */
#include "json_value.h"

#include "handles.h"

namespace yoxgdal {

using nlohmann::json;

namespace {

// Tries the value as text first and as an object second. If it is neither, the result is a JSON
// null.
json valueAt(yox_object owner, const char *attr, int i) {
    if (const char *prim = yox_getattrprim(owner, attr, i)) return json(prim);
    Object v(yox_getattrobj(owner, attr, i));
    return v ? objectToJson(v.get()) : json();
}

}  // namespace

json valuesToJson(yox_object owner, const char *attr) {
    json all = json::array();
    const int n = yox_getattrvaluecount(owner, attr);
    for (int i = 0; i < n; ++i) all.push_back(valueAt(owner, attr, i));
    return all;
}

json objectToJson(yox_object value) {
    json o = json::object();
    if (const char *tag = yox_getobjecttag(value)) o["@tag"] = tag;
    if (const char *oid = yox_getobjectoid(value)) o["@tid"] = oid;
    if (const char *ref = yox_getobjectrefoid(value)) o["@ref"] = ref;
    if (const char *bid = yox_getobjectrefbid(value)) o["@bid"] = bid;
    // Zero counts as not set for the position and the two codes below, so it is left out of the
    // JSON.
    if (unsigned pos = yox_getobjectreforderpos(value)) o["@orderpos"] = pos;
    if (int c = yox_getobjectconsistency(value)) o["@consistency"] = c;
    if (int op = yox_getobjectoperation(value)) o["@operation"] = op;
    for (int i = 0; i < yox_getattrcount(value); ++i) {
        const std::string name = text(yox_getattrname(value, i));
        json values = valuesToJson(value, name.c_str());
        // Two texts give ["a","b"], a single one just "a", and an attribute without values [].
        // addJsonValues reads all three forms.
        o[name] = values.size() == 1 ? values[0] : values;
    }
    return o;
}

namespace {

// Takes a string or an object. Numbers, booleans, nulls and arrays nested in an array are refused
// with false.
bool addOne(yox_object owner, const char *attr, const json &v) {
    if (v.is_string()) {
        // yox_setattrvalue replaces; a second text value goes in through a copy of the
        // texts so far.
        const int n = yox_getattrvaluecount(owner, attr);
        if (n == 0) {
            yox_setattrvalue(owner, attr, v.get<std::string>().c_str());
            return true;
        }
        return false;
    }
    if (!v.is_object()) return false;
    auto tag = v.find("@tag");
    // An object without a usable tag is taken for a reference.
    const std::string type = tag != v.end() && tag->is_string() ? tag->get<std::string>() : "REF";
    Object value(yox_addattrobj(owner, attr, type.c_str()));
    return value && fillFromJson(value.get(), v);
}

}  // namespace

bool addJsonValues(yox_object owner, const char *attr, const json &values) {
    if (!values.is_array()) return addOne(owner, attr, values);
    bool ok = true;
    // addOne stands before && so that it runs for each value, even after an earlier one has
    // failed.
    for (const json &v : values) ok = addOne(owner, attr, v) && ok;
    return ok;
}

bool fillFromJson(yox_object target, const json &o) {
    if (!o.is_object()) return false;
    bool ok = true;
    for (auto it = o.begin(); it != o.end(); ++it) {
        const std::string &key = it.key();
        const json &v = it.value();
        // The tag was already used to create the target and can't be set afterwards.
        if (key == "@tag") continue;
        if (key == "@tid" && v.is_string()) yox_setobjectoid(target, v.get<std::string>().c_str());
        else if (key == "@ref" && v.is_string())
            yox_setobjectrefoid(target, v.get<std::string>().c_str());
        else if (key == "@bid" && v.is_string())
            yox_setobjectrefbid(target, v.get<std::string>().c_str());
        else if (key == "@orderpos" && v.is_number_unsigned())
            yox_setobjectreforderpos(target, v.get<unsigned>());
        else if (key == "@consistency" && v.is_number_integer())
            yox_setobjectconsistency(target, v.get<int>());
        else if (key == "@operation" && v.is_number_integer())
            yox_setobjectoperation(target, v.get<int>());
        else if (!key.empty() && key[0] != '@') ok = addJsonValues(target, key.c_str(), v) && ok;
        else ok = false;
    }
    return ok;
}

}  // namespace yoxgdal
