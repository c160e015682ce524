// A stand-in for the setup engine: loads Selvid.dll from beside itself, binds one export by
// name and calls it; the exit code is the export's answer (255: the export is missing).
//   selvid_host execution INDEX FIRST SECOND
//   selvid_host condition INDEX TEXT
//   selvid_host bool DECORATED_NAME          (an export taking nothing and answering bool)
// The text "<null>" passes a null pointer.
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

char* Argument(char* text) { return std::strcmp(text, "<null>") == 0 ? nullptr : text; }

void* Export(HMODULE selvid, const std::string& name) {
  return reinterpret_cast<void*>(::GetProcAddress(selvid, name.c_str()));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 254;
  char path[MAX_PATH] = {};
  ::GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string folder(path);
  folder.resize(folder.rfind('\\') + 1);
  HMODULE selvid = ::LoadLibraryA((folder + "Selvid.dll").c_str());
  if (selvid == nullptr) return 253;

  const std::string mode = argv[1];
  int result = 255;
  if (mode == "execution" && argc >= 5) {
    using Execution = int (*)(int, int, char*, char*);
    auto execution = reinterpret_cast<Execution>(Export(selvid, std::string("SetExecution_") + argv[2]));
    if (execution != nullptr) result = execution(0, 0, Argument(argv[3]), Argument(argv[4]));
  } else if (mode == "condition" && argc >= 4) {
    using Condition = int (*)(int, int, char*);
    auto condition = reinterpret_cast<Condition>(Export(selvid, std::string("GetCondition_") + argv[2]));
    if (condition != nullptr) result = condition(0, 0, Argument(argv[3]));
  } else if (mode == "bool") {
    using Predicate = bool (*)();
    auto predicate = reinterpret_cast<Predicate>(Export(selvid, argv[2]));
    if (predicate != nullptr) result = predicate() ? 1 : 0;
  }
  ::FreeLibrary(selvid);
  return result;
}
