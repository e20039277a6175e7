// The one-pass reading of a large attention log, with simdjson On-Demand.
//
// A large log is walked once, every value read (so that the text is checked
// as the document reader checks it), and the counted actions of its last
// "actions" list are taken as they pass, with no document built: no tape or
// string copy per action, so a log of a million actions costs about its
// text. (A small log is read faster as a document, in a parser whose
// buffers stay warm from one log to the next.) The walk gives up on
// anything out of the ordinary (an error, nesting deeper than WALK_DEPTH,
// no object at the top, "actions" that is no list, text after the
// document) and the document reader (action_log.cpp) decides instead: both
// read every log alike.
#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>

#include "wardlet/action_log_detail.hpp"

namespace mv::wardlet::detail {

namespace {

namespace od = simdjson::ondemand;
constexpr int WALK_DEPTH = 64;

// The next member of an object being walked, and its key; false when the
// walk gives up.
bool next_field(simdjson::simdjson_result<od::field>&& f, od::field& field, std::string_view& key) {
  return std::move(f).get(field) == simdjson::SUCCESS &&
         field.unescaped_key().get(key) == simdjson::SUCCESS;
}

// Reads a value whole; `elements` (when given) counts an array's elements
// or an object's members.
bool walk_value(od::value v, int depth, std::size_t* elements = nullptr) {
  if (depth > WALK_DEPTH) return false;
  od::json_type t;
  if (v.type().get(t) != simdjson::SUCCESS) return false;
  switch (t) {
    case od::json_type::object: {
      od::object o;
      if (v.get_object().get(o) != simdjson::SUCCESS) return false;
      for (auto f : o) {
        od::field field;
        std::string_view key;
        if (!next_field(std::move(f), field, key) || !walk_value(field.value(), depth + 1))
          return false;
        if (elements) ++*elements;
      }
      return true;
    }
    case od::json_type::array: {
      od::array a;
      if (v.get_array().get(a) != simdjson::SUCCESS) return false;
      for (auto e : a) {
        od::value x;
        if (std::move(e).get(x) != simdjson::SUCCESS || !walk_value(x, depth + 1)) return false;
        if (elements) ++*elements;
      }
      return true;
    }
    case od::json_type::string: {
      std::string_view text;
      return v.get_string().get(text) == simdjson::SUCCESS;
    }
    case od::json_type::number: {
      od::number n;
      return v.get_number().get(n) == simdjson::SUCCESS;
    }
    case od::json_type::boolean: {
      bool b;
      return v.get_bool().get(b) == simdjson::SUCCESS;
    }
    case od::json_type::null: {
      bool null = false;
      return v.is_null().get(null) == simdjson::SUCCESS && null;
    }
  }
  return false;
}

// A string value's text, or nullopt for a value of another kind (read
// whole); false when the walk gave up.
bool walk_text(od::value v, int depth, std::optional<std::string_view>& text) {
  text.reset();
  od::json_type t;
  if (v.type().get(t) != simdjson::SUCCESS) return false;
  if (t != od::json_type::string) return walk_value(v, depth);
  std::string_view s;
  if (v.get_string().get(s) != simdjson::SUCCESS) return false;
  text = s;
  return true;
}

// A "ts" value as the document reader sees it.
bool walk_time(od::value v, int depth, RawTime& r) {
  r = RawTime{};
  od::json_type t;
  if (v.type().get(t) != simdjson::SUCCESS) return false;
  switch (t) {
    case od::json_type::null: return walk_value(v, depth);
    case od::json_type::boolean: {
      bool b;
      if (v.get_bool().get(b) != simdjson::SUCCESS) return false;
      r.kind = b ? RawTime::One : RawTime::Zero;
      return true;
    }
    case od::json_type::number: {
      od::number n;
      if (v.get_number().get(n) != simdjson::SUCCESS) return false;
      switch (n.get_number_type()) {
        case od::number_type::signed_integer:
          r.kind = RawTime::Int;
          r.i = n.get_int64();
          return true;
        case od::number_type::unsigned_integer: r.kind = RawTime::Beyond; return true;
        case od::number_type::floating_point_number:
          r.kind = RawTime::Float;
          r.d = n.get_double();
          return true;
      }
      return false;
    }
    case od::json_type::string: {
      std::string_view s;
      if (v.get_string().get(s) != simdjson::SUCCESS) return false;
      r.kind = RawTime::Text;
      r.text = s;
      return true;
    }
    case od::json_type::array:
    case od::json_type::object: {
      // an empty one is false-like, as an empty list or object is
      std::size_t elements = 0;
      if (!walk_value(v, depth, &elements)) return false;
      r.kind = elements == 0 ? RawTime::Zero : RawTime::Bad;
      return true;
    }
  }
  return false;
}

// One action of the list: its counted action in `out` (nullopt when it is
// none), by the rules the document reader's counted() applies; false when
// the walk gave up.
bool walk_action(od::value v, int depth, std::optional<ActionRef>& out) {
  out.reset();
  od::json_type t;
  if (v.type().get(t) != simdjson::SUCCESS) return false;
  if (t != od::json_type::object) return walk_value(v, depth);
  od::object o;
  if (v.get_object().get(o) != simdjson::SUCCESS) return false;
  // A repeated member takes its last value.
  std::optional<std::string_view> kind, file;
  bool payload_object = false;
  std::optional<std::int64_t> time = 0;  // no "ts": 0
  for (auto f : o) {
    od::field field;
    std::string_view key;
    if (!next_field(std::move(f), field, key)) return false;
    od::value value = field.value();
    if (key == "kind") {
      if (!walk_text(value, depth + 1, kind)) return false;
    } else if (key == "ts") {
      RawTime raw;
      if (!walk_time(value, depth + 1, raw)) return false;
      time = action_time(raw);
    } else if (key == "payload") {
      file.reset();
      od::json_type pt;
      if (value.type().get(pt) != simdjson::SUCCESS) return false;
      payload_object = pt == od::json_type::object;
      if (!payload_object) {
        if (!walk_value(value, depth + 1)) return false;
        continue;
      }
      od::object payload;
      if (value.get_object().get(payload) != simdjson::SUCCESS) return false;
      for (auto pf : payload) {
        od::field pfield;
        std::string_view pkey;
        if (!next_field(std::move(pf), pfield, pkey)) return false;
        if (pkey == "file") {
          if (!walk_text(pfield.value(), depth + 2, file)) return false;
        } else if (!walk_value(pfield.value(), depth + 2)) {
          return false;
        }
      }
    } else if (!walk_value(value, depth + 1)) {
      return false;
    }
  }
  out = counted_action(kind, payload_object, file, time);
  return true;
}

}  // namespace

// The counted actions of a log text (SIMDJSON_PADDING readable bytes
// follow it) into `found`; false when the walk gave up.
bool walk_log(LogReader& r, std::string_view text) {
  forget_found(r);
  // Room for as many actions as the text can hold (each takes 38 bytes at
  // least), or as are kept before a cut: growing the list would copy it
  // over and over. Only the part filled is touched.
  constexpr std::size_t SMALLEST_ACTION = 38;
  r.found.reserve(std::min(text.size() / SMALLEST_ACTION + 1, r.cut_at));
  od::document doc;
  if (r.walker.iterate(text.data(), text.size(), text.size() + simdjson::SIMDJSON_PADDING)
          .get(doc) != simdjson::SUCCESS)
    return false;
  od::object top;
  if (doc.get_object().get(top) != simdjson::SUCCESS) return false;
  bool list = true;  // the last "actions" is a list, or there is none
  for (auto f : top) {
    od::field field;
    std::string_view key;
    if (!next_field(std::move(f), field, key)) return false;
    od::value value = field.value();
    if (key != "actions") {
      if (!walk_value(value, 1)) return false;
      continue;
    }
    forget_found(r);
    od::json_type t;
    if (value.type().get(t) != simdjson::SUCCESS) return false;
    list = t == od::json_type::array;
    if (!list) {
      if (!walk_value(value, 1)) return false;
      continue;
    }
    od::array actions;
    if (value.get_array().get(actions) != simdjson::SUCCESS) return false;
    for (auto e : actions) {
      od::value a;
      std::optional<ActionRef> act;
      if (std::move(e).get(a) != simdjson::SUCCESS || !walk_action(a, 2, act)) return false;
      if (act) take(r, *act);
    }
  }
  // Nothing may follow the document.
  return list && doc.current_location().error() == simdjson::OUT_OF_BOUNDS;
}

}  // namespace mv::wardlet::detail
