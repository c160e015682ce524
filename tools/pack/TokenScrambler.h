// The build side of the token scheme: a plain token becomes a run of letters that the
// stub decodes (TryDecodeToken). The padding and keys come from the token itself, so the
// same token always gives the same letters.
#pragma once

#include <string>

namespace kpack {

// Empty for an empty token; a token longer than 200 bytes is refused (empty result).
std::string ScrambleToken(const std::string& plain);

}  // namespace kpack
