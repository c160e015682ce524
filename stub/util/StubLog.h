#pragma once
// The trace log of an auto-update program: a file beside the executable, written only when its
// package asks for it, one dated line per event.
#include <string>

void SetStubLogEnabled(bool enabled);
bool StubLogEnabled();
void SetStubLogIndent(const std::string& indent);
std::string StubLogFileName();
void StubLog(const std::string& message);
