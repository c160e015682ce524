#pragma once
// A cached processor type: filled by the first answer other than "undetermined", asked again
// while it holds "undetermined". The facts come from a function so a test can supply them.
#include "selvid/core/VersionRules.h"

namespace selvid {

class ProcessorTypeCache {
 public:
  using FactsSource = ProcessorFacts (*)();
  explicit ProcessorTypeCache(FactsSource source) : source_(source) {}

  int Get() {
    if (type_ == kProcessorUndetermined) type_ = ProcessorTypeFrom(source_());
    return type_;
  }

 private:
  FactsSource source_;
  int type_ = kProcessorUndetermined;
};

}  // namespace selvid
