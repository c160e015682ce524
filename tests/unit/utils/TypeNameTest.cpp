#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <string>
#include <typeinfo>

#include "stub/package/ZLibOpen.h"
#include "stub/util/TopLevelFailure.h"

namespace {

TEST(ReadableTypeName, NamesTheClassesAFailureReportShows) {
  // The compiler's own names for the types the stub raises or the runtime raises for it.
  EXPECT_EQ("std::bad_alloc", ReadableTypeName(typeid(std::bad_alloc).name()));
  EXPECT_EQ("std::length_error", ReadableTypeName(typeid(std::length_error).name()));
  EXPECT_EQ("std::out_of_range", ReadableTypeName(typeid(std::out_of_range).name()));
  EXPECT_EQ("EZLibError", ReadableTypeName(typeid(EZLibError).name()));
}

TEST(ReadableTypeName, ReadsTheFormsByHandAndLeavesOthersAlone) {
  const struct {
    const char* mangled;
    const char* readable;
  } cases[] = {
      {"10EZLibError", "EZLibError"},
      {"St9bad_alloc", "std::bad_alloc"},
      {"N7kmsgbox5ErrorE", "kmsgbox::Error"},
      {"NSt7__cxx1112basic_stringE", "std::__cxx11::basic_string"},
      {"N1a1b1cE", "a::b::c"},
      {"", ""},
      {"9short", "9short"},             // the name is shorter than its length says
      {"5Error3Two", "5Error3Two"},     // two names without the nesting marks
      {"N5ErrorE_", "N5ErrorE_"},       // bytes after the end mark
      {"Pv", "Pv"},                     // not a class
      {"N5Error", "N5Error"},           // no end mark
  };
  for (const auto& c : cases) EXPECT_EQ(c.readable, ReadableTypeName(c.mangled)) << c.mangled;
}

}  // namespace
