/*
 * Implements the loose JSON readers that the summary and excerpt code rely on. is_empty follows
 * Python truthiness over every JSON type. member and scalar_text refuse containers where an object
 * or a scalar is needed. join_strings insists on string items. Each failure is a TypeError worded
 * the way Python reports it, so the first bad value ends the caller's whole render instead of
 * leaving partial text.
 */
#include "bundlet/values.hpp"

#include <string>

namespace mv::bundlet {

bool is_empty(const json::Value* v) {
  if (v == nullptr) return true;
  switch (v->type()) {
    case json::Value::value_t::null:
    // A discarded value from the JSON library counts as empty, like null.
    case json::Value::value_t::discarded: return true;
    case json::Value::value_t::boolean: return !v->get<bool>();
    case json::Value::value_t::number_integer: return v->get<std::int64_t>() == 0;
    case json::Value::value_t::number_unsigned: return v->get<std::uint64_t>() == 0;
    // Both 0.0 and -0.0 compare equal to zero and count as empty, while NaN never does.
    case json::Value::value_t::number_float: return v->get<double>() == 0.0;
    case json::Value::value_t::string: return v->get_ref<const std::string&>().empty();
    case json::Value::value_t::array:
    case json::Value::value_t::object:
    case json::Value::value_t::binary: return v->empty();
  }
  // Reached only for a type tag the switch does not list.
  return true;
}

const json::Value* member(const json::Value& record, std::string_view key) {
  // Lookups on non-objects throw instead of returning nullptr, so is_empty(member(...)) only ever
  // sees real absence.
  if (!record.is_object()) {
    throw TypeError(std::string("cannot look up '") + std::string(key) + "' in a value of type " +
                    json::python_type_name(record));
  }
  return json::find_member(record, key);
}

std::string scalar_text(const json::Value& v) {
  if (v.is_array() || v.is_object() || v.is_binary()) {
    throw TypeError(std::string("expected a text or a number, got ") + json::python_type_name(v));
  }
  return json::py_str(v);
}

std::string join_strings(const json::Value& arr, std::string_view sep, std::size_t limit) {
  if (!arr.is_array()) {
    throw TypeError(std::string("expected a list of str, got ") + json::python_type_name(arr));
  }
  std::string out;
  std::size_t i = 0;
  for (const auto& item : arr) {
    // The limit is checked before the item's type, so items past the limit are never examined:
    // ["a",1] with limit 1 gives "a" without error.
    if (i >= limit) break;
    if (!item.is_string()) {
      throw TypeError("sequence item " + std::to_string(i) + ": expected str instance, " +
                      json::python_type_name(item) + " found");
    }
    if (i > 0) out += sep;
    out += item.get_ref<const std::string&>();
    ++i;
  }
  return out;
}

}  // namespace mv::bundlet
