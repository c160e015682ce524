#pragma once
// Seams of the message box that a test must control.

namespace kmsgbox {

// Answers whether the developer switch is on; the box moves the developer's own
// confirmation box aside when it is. Null restores IsDeveloperMode.
using DeveloperModeQuery = bool (*)();
void SetDeveloperModeQuery(DeveloperModeQuery query);

}  // namespace kmsgbox
