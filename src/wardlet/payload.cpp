// What the guard and the recorder read of a hook's payload alike (see
// payload.hpp): one reading for both, kept apart from either.
#include "wardlet/payload.hpp"

#include <sys/stat.h>

#include <cerrno>

#include "common/fs.hpp"

namespace mv::wardlet::detail {

// A ParseError becomes nullopt, but any other exception still propagates to the caller. When the
// surrogate pass yields nothing, the input is parsed as given.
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
  // The pointer points into `obj`, so it is valid only while `obj` lives unchanged.
  return v && v->is_string() ? &v->get_ref<const std::string&>() : nullptr;
}

std::optional<std::string> session_dir(const json::Value& payload) {
  const std::string* cwd = text_of(payload, "cwd");
  // An empty or relative "cwd", such as "src", or one that is not a directory falls back to the
  // process's directory.
  if (cwd && !cwd->empty() && (*cwd)[0] == '/' && fs::is_dir(*cwd)) return fs::normalize(*cwd);
  return fs::working_dir();
}

std::optional<std::string> gone_dir_reason(const json::Value& payload) {
  const std::string* cwd = text_of(payload, "cwd");
  // A name with an embedded NUL would be cut short by c_str() for stat, so it is never reported.
  if (!cwd || cwd->empty() || (*cwd)[0] != '/' || cwd->find('\0') != std::string::npos)
    return std::nullopt;
  struct stat st;
  // Only ENOENT or ENOTDIR count as gone; EACCES, for example, gives nullopt, since the directory
  // may still exist.
  if (::stat(cwd->c_str(), &st) == 0 || (errno != ENOENT && errno != ENOTDIR)) return std::nullopt;
  return "the hook input's directory " + *cwd + " no longer exists";
}

std::string unplaced_reason(const json::Value& payload) {
  int err = ENOENT;
  // The returned directory is dropped; only the error stored in `err` is used, to word the reason.
  fs::working_dir(&err);
  const std::optional<std::string> gone = gone_dir_reason(payload);
  return fs::no_working_dir_reason(err) + " and " +
         (gone ? *gone : std::string("the hook input names no directory"));
}

bool placed_from_base(const HookSettings& settings) {
  if (settings.td_data_dir) return false;
  const std::optional<std::string>& project = settings.project_dir;
  return !project || project->empty() || (*project)[0] != '/';
}

RecordPlace record_place(const std::string& base, const HookSettings& settings) {
  RecordPlace out;
  out.root = settings.project_dir ? fs::normalize(fs::join(base, *settings.project_dir)) : base;
  out.own = !settings.td_data_dir;
  out.data_dir = out.own ? fs::join(out.root, DATA_DIR_NAME) : fs::normalize(*settings.td_data_dir);
  return out;
}

std::string shown_path(const std::string& abs, const std::string& dir, PathResolver& resolver) {
  // The lexical check comes first, so links are resolved only when it fails, as for a path under a
  // linked directory.
  if (fs::is_within(abs, dir)) return fs::relative_to(abs, dir);
  const std::string real = resolver.real_path(abs), real_dir = resolver.real_path(dir);
  if (fs::is_within(real, real_dir)) return fs::relative_to(real, real_dir);
  return abs;
}

}  // namespace mv::wardlet::detail
