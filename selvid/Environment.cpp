#include "selvid/Environment.h"

#include <windows.h>

#include <cstdlib>
#include <string>

#include "selvid/SelvidApi.h"
#include "selvid/core/SelvidCodes.h"

namespace selvid {

bool WriteProcessEnvironment(const char* name, const char* value) {
  // The run-time library keeps its own copy of the environment (getenv reads it); the
  // process environment is what child processes inherit. Both must hold the value.
  const std::string assignment = std::string(name) + "=" + value;
  if (_putenv(assignment.c_str()) != 0) return false;
  return ::SetEnvironmentVariableA(name, value) != FALSE;
}

VariableWriter& EnvironmentWriter() {
  static VariableWriter writer = WriteProcessEnvironment;
  return writer;
}

int PublishToEnvironment(const char* name, const char* value) {
  if (name == nullptr || *name == '\0' || value == nullptr) return RET_FATAL_ERROR;
  return EnvironmentWriter()(name, value) ? RET_OK : RET_FATAL_ERROR;
}

}  // namespace selvid
