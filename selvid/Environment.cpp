#include <windows.h>

#include <cstdlib>
#include <string>

#include "selvid/SelvidApi.h"
#include "selvid/core/SelvidCodes.h"

namespace selvid {

int PublishToEnvironment(const char* name, const char* value) {
  if (name == nullptr || *name == '\0' || value == nullptr) return RET_FATAL_ERROR;
  // The run-time library keeps its own copy of the environment (getenv reads it); the
  // process environment is what child processes inherit. Both must hold the value.
  const std::string assignment = std::string(name) + "=" + value;
  if (_putenv(assignment.c_str()) != 0) return RET_FATAL_ERROR;
  if (!::SetEnvironmentVariableA(name, value)) return RET_FATAL_ERROR;
  return RET_OK;
}

}  // namespace selvid
