#include "tests/win/ui/BoxDriver.h"

namespace boxtest {

namespace {

struct FindState {
  DWORD processId = 0;
  HWND found = nullptr;
};

BOOL CALLBACK FindOwnBox(HWND window, LPARAM lParam) {
  auto* state = reinterpret_cast<FindState*>(lParam);
  DWORD processId = 0;
  ::GetWindowThreadProcessId(window, &processId);
  if (processId == state->processId && ClassNameOf(window) == "KMsgBox") {
    state->found = window;
    return FALSE;
  }
  return TRUE;
}

HWND FindBox() {
  FindState state;
  state.processId = ::GetCurrentProcessId();
  ::EnumWindows(FindOwnBox, reinterpret_cast<LPARAM>(&state));
  return state.found;
}

BOOL CALLBACK CollectChild(HWND child, LPARAM lParam) {
  reinterpret_cast<std::vector<HWND>*>(lParam)->push_back(child);
  return TRUE;
}

std::vector<HWND> ChildrenOf(HWND box) {
  std::vector<HWND> children;
  ::EnumChildWindows(box, CollectChild, reinterpret_cast<LPARAM>(&children));
  return children;
}

}  // namespace

std::string ClassNameOf(HWND window) {
  char name[128] = {};
  ::GetClassNameA(window, name, sizeof(name));
  return name;
}

std::string WindowText(HWND window) {
  const int length = ::GetWindowTextLengthA(window);
  std::string text(static_cast<std::size_t>(length) + 1, '\0');
  text.resize(static_cast<std::size_t>(::GetWindowTextA(window, &text[0], length + 1)));
  return text;
}

namespace {

// The box is created off screen and placed once its text is measured; its buttons come last,
// and the modal loop starts after them. A message sent to it returns only once its thread
// takes messages again, that is once the loop runs.
bool BoxIsReady(HWND box) {
  RECT rect = {};
  if (!::GetWindowRect(box, &rect) || rect.left == -100 || !::IsWindowVisible(box)) return false;
  if (ButtonsOf(box).empty() || TextControlOf(box) == nullptr) return false;
  DWORD_PTR ignored = 0;
  return ::SendMessageTimeoutA(box, WM_NULL, 0, 0, SMTO_BLOCK, 5000, &ignored) != 0;
}

}  // namespace

HWND WaitForBox(DWORD timeoutMs) {
  const ULONGLONG deadline = ::GetTickCount64() + timeoutMs;
  while (::GetTickCount64() < deadline) {
    HWND box = FindBox();
    if (box && BoxIsReady(box)) return box;
    ::Sleep(20);
  }
  return nullptr;
}

std::vector<HWND> ButtonsOf(HWND box) {
  std::vector<HWND> buttons;
  for (HWND child : ChildrenOf(box))
    if (ClassNameOf(child) == "Button") buttons.push_back(child);
  return buttons;  // creation order: left to right
}

HWND TextControlOf(HWND box) {
  for (HWND child : ChildrenOf(box))
    if (ClassNameOf(child) != "Button") return child;
  return nullptr;
}

void PostKey(HWND box, UINT message, WPARAM key) { ::PostMessageA(box, message, key, 0); }

BoxDriver::BoxDriver(std::function<void(HWND box)> script, DWORD safetyCloseMs)
    : thread_([script, safetyCloseMs] {
        HWND box = WaitForBox(10000);
        script(box);
        // A script that failed must not leave the test thread in the box's loop forever.
        const ULONGLONG deadline = ::GetTickCount64() + safetyCloseMs;
        while (box && ::IsWindow(box) && ::GetTickCount64() < deadline) ::Sleep(20);
        if (box && ::IsWindow(box)) ::PostMessageA(box, WM_CLOSE, 0, 0);
      }) {}

BoxDriver::~BoxDriver() { Join(); }

void BoxDriver::Join() {
  if (thread_.joinable()) thread_.join();
}

}  // namespace boxtest
