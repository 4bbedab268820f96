#pragma once
// The names of the writers' temporaries: a dot, the result's name, the fixed
// marker ".~writing~" and six random letters or digits
// (".mix.wav.~writing~Ab3dEf"). Only names of exactly that form are ever
// swept (abandoned_temporaries.h); the marker keeps a user's own hidden files
// (".mix.wav.backup", ".main_speaker_0.wav.edited") out of it.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace speech::common {

// The result name whose temporary `name` is (".mix.wav.~writing~Ab3dEf" ->
// "mix.wav"), or nothing: any other name, a look-alike included, is not one.
std::optional<std::string> temporary_result_name(std::string_view name);

// Hands `claim` fresh temporary paths of `target` (its folder kept) until it
// takes one and returns true; false means the name is taken, try another.
// Returns the path taken. Throws SystemCallError(EEXIST) naming the target
// once as many names as mkstemp would try are all taken; `claim` throws its
// own errors.
std::string claim_temporary_path(const std::string& target, const std::function<bool(const std::string&)>& claim);

}  // namespace speech::common
