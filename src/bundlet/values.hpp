// Small helpers for reading loosely shaped JSON records (structured summaries,
// function records) the way the pack treats them: "empty" values, text forms
// of scalars, and the errors raised for values of the wrong kind.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include "common/json.hpp"

namespace mv::bundlet {

// A value of the wrong kind inside an input record. The whole call that met
// it fails; no partial text is returned.
struct TypeError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Absent (nullptr), null, false, zero, "", [] and {} are empty.
bool is_empty(const json::Value* v);
inline bool is_empty(const json::Value& v) { return is_empty(&v); }

// Member of an object, or nullptr when absent. A record that is not an object
// has no members to look up: that is a TypeError naming the key.
const json::Value* member(const json::Value& record, std::string_view key);

// The text form of a scalar (json::py_str). Arrays and objects are refused
// with a TypeError.
std::string scalar_text(const json::Value& v);

// The first `limit` items of an array joined with `sep`; every joined item
// must be a string. Anything but an array is refused.
std::string join_strings(const json::Value& arr, std::string_view sep,
                         std::size_t limit = static_cast<std::size_t>(-1));

}  // namespace mv::bundlet
