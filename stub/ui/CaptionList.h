#pragma once
// Items of the self-delimited caption and title lists.
#include <string>

namespace kmsgbox {

// The item at index of a self-delimited list, or an empty text when it is missing.
std::string CaptionAt(const std::string& list, int index);

}  // namespace kmsgbox
