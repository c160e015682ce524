#pragma once
// Path macros on the running machine (module RunTimeDir): the install folders that the caller
// hands over, the folder lookups the macros use, and the expander over them.
#include <string>

#include "stub/util/RunTimeDirRules.h"

// The application, common and auxiliary install folders (empty until set).
void SetInstallFolders(const std::string& application, const std::string& common, const std::string& auxiliary);

// Expands the macros of text on this machine (see runtimedir::ExpandMacrosWith).
std::string ExpandMacros(const std::string& text, const std::string& suffix, bool expandRelative, bool folderMacros);

// The machine's answers to the expander.
runtimedir::MacroSource& SystemMacroSource();

// The value of "/OriginExe=", or the running executable when that is empty; cached.
std::string GetOriginExe();
// Its folder (without trailing backslash), or the running executable's folder when empty.
std::string GetOriginDir();
std::string GetSystem16Dir();
std::string GetFontDir();
std::string GetProgramFilesDir();
std::string GetCommonFilesDir();
std::string GetStartMenuDir();
