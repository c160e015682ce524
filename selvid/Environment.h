#pragma once
// Where published values go: the process environment.

namespace selvid {

// Sets name to value in the process environment; false when it could not be set. A test program
// points EnvironmentWriter elsewhere to play an environment that refuses a value.
using VariableWriter = bool (*)(const char* name, const char* value);
VariableWriter& EnvironmentWriter();
// The process environment itself.
bool WriteProcessEnvironment(const char* name, const char* value);

}  // namespace selvid
