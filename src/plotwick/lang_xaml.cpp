// XAML: the class a view declares and its named elements.
#include "common/regex.hpp"
#include "plotwick/keywords.hpp"
#include "plotwick/languages.hpp"
#include "plotwick/relations.hpp"
#include "plotwick/summary.hpp"

namespace mv::plotwick {

namespace {

// The last dotted part of x:Class (group 1).
const re::Regex& class_name_pattern() {
  static const re::Regex pattern(R"re(x:Class="[\w.]*\.([A-Za-z_]\w*)")re");
  return pattern;
}

// An element's x:Name (group 1).
const re::Regex& element_name_pattern() {
  static const re::Regex pattern(R"re(x:Name="([A-Za-z_]\w*)")re");
  return pattern;
}

// Every class and element name, then every tag name.
void declared_xaml(FileKeywords& kw, std::string_view content) {
  static const re::Regex tag(R"(<([A-Za-z][A-Za-z0-9]*)[\s>])");
  kw.each(class_name_pattern(), content, [&](const re::Match& m) { kw.add_name(m.group(1)); });
  kw.each(element_name_pattern(), content, [&](const re::Match& m) { kw.add_name(m.group(1)); });
  kw.each(tag, content, [&](const re::Match& m) { kw.add(m.group(1)); });
}

// The first class name, then the element names.
void xaml_summary_names(SummaryNames& names, std::string_view content) {
  if (auto m = re::search(class_name_pattern(), content)) names.offer(m->group(1));
  names.each_group(element_name_pattern(), content, {1});
}

// The view's code-behind class, whole.
void xaml_imports(EdgeSink& out) {
  static const re::Regex cls(R"re(x:Class="([\w.]+)")re");
  if (auto m = re::search(cls, out.text)) out.push(m->group(1), "references");
}

}  // namespace

extern const LanguageRules XAML_RULES{
    .keywords = declared_xaml, .summary_names = xaml_summary_names, .imports = xaml_imports};

}  // namespace mv::plotwick
