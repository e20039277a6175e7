// XAML: the class a view declares and its named elements.
#include "plotwick/languages.hpp"

namespace mv::plotwick {

extern const LanguageRules kXamlRules{};

}  // namespace mv::plotwick
