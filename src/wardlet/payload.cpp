// What the guard and the recorder read of a hook's payload alike (see
// payload.hpp): one reading for both, kept apart from either.
#include "wardlet/payload.hpp"

#include <cerrno>

#include "common/fs.hpp"

namespace mv::wardlet::detail {

std::optional<json::Value> read_payload(std::string_view input) {
  try {
    auto mended = json::replace_lone_surrogates(input, "\\ufffd");
    return json::parse_allow_nan(mended ? *mended : input);
  } catch (const json::ParseError&) {
    return std::nullopt;
  }
}

const std::string* text_of(const json::Value& obj, std::string_view key) {
  const json::Value* v = json::find_member(obj, key);
  return v && v->is_string() ? &v->get_ref<const std::string&>() : nullptr;
}

std::optional<std::string> session_dir(const json::Value& payload) {
  const std::string* cwd = text_of(payload, "cwd");
  if (cwd && !cwd->empty() && (*cwd)[0] == '/' && fs::is_dir(*cwd)) return fs::normalize(*cwd);
  return fs::working_dir();
}

std::string unplaced_reason() {
  int err = ENOENT;
  fs::working_dir(&err);
  return fs::no_working_dir_reason(err) + " and the hook input names no directory";
}

RecordPlace record_place(const std::string& base, const HookSettings& settings) {
  RecordPlace out;
  out.root = settings.project_dir ? fs::normalize(fs::join(base, *settings.project_dir)) : base;
  out.own = !settings.td_data_dir;
  out.data_dir = out.own ? fs::join(out.root, DATA_DIR_NAME) : fs::normalize(*settings.td_data_dir);
  return out;
}

std::string shown_path(const std::string& abs, const std::string& dir, PathResolver& resolver) {
  if (fs::is_within(abs, dir)) return fs::relative_to(abs, dir);
  const std::string real = resolver.real_path(abs), real_dir = resolver.real_path(dir);
  if (fs::is_within(real, real_dir)) return fs::relative_to(real, real_dir);
  return abs;
}

}  // namespace mv::wardlet::detail
