// The demo's installed program: one window that shows the version in Version.txt beside it. At
// its start it appends "<process id> <version>" to DemoApp.status beside it, so that a script can
// see which version runs; it ends on WM_CLOSE (as the auto-update agent asks it to).
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

// WinMain sets this before it creates the window; the title, the painted text and the status line
// read it afterwards on the same thread, so it needs no lock.
std::string g_version = "?";

// Keeps the trailing backslash, so callers append a file name directly: "C:\Demo\DemoApp.exe"
// gives "C:\Demo\".
std::string ProgramFolder() {
  char path[2048] = {};
  const DWORD length = ::GetModuleFileNameA(nullptr, path, sizeof(path));
  const std::string full(path, length);
  return full.substr(0, full.find_last_of('\\') + 1);
}

// A missing file, an empty one and one with nothing but blanks or line ends give "?". At most 63
// bytes are read, and only the end is trimmed: "1.2\r\n" becomes "1.2".
std::string ReadVersion(const std::string& folder) {
  std::FILE* file = std::fopen((folder + "Version.txt").c_str(), "rb");
  if (!file) return "?";
  char text[64] = {};
  const std::size_t length = std::fread(text, 1, sizeof(text) - 1, file);
  std::fclose(file);
  std::string version(text, length);
  while (!version.empty() && (version.back() == '\r' || version.back() == '\n' || version.back() == ' '))
    version.pop_back();
  return version.empty() ? "?" : version;
}

void AppendStatus(const std::string& folder) {
  // Append mode keeps the lines of earlier starts; binary mode keeps the "\r\n" below from
  // becoming "\r\r\n".
  std::FILE* file = std::fopen((folder + "DemoApp.status").c_str(), "ab");
  if (!file) return;
  std::fprintf(file, "%lu %s\r\n", ::GetCurrentProcessId(), g_version.c_str());
  std::fclose(file);
}

void Paint(HWND window) {
  PAINTSTRUCT paint;
  HDC dc = ::BeginPaint(window, &paint);
  RECT client;
  ::GetClientRect(window, &client);
  ::FillRect(dc, &client, ::GetSysColorBrush(COLOR_WINDOW));
  HFONT font = ::CreateFontA(-28, 0, 0, 0, FW_BOLD, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, "Tahoma");
  // The old font goes back into the device context before DeleteObject, since GDI does not delete
  // a font that is still selected.
  HGDIOBJ previous = ::SelectObject(dc, font);
  const std::string text = "Kavro Demo " + g_version;
  ::SetBkMode(dc, TRANSPARENT);
  ::DrawTextA(dc, text.c_str(), -1, &client, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  ::SelectObject(dc, previous);
  ::DeleteObject(font);
  ::EndPaint(window, &paint);
}

// WM_CLOSE takes the default path: DefWindowProc destroys the window, WM_DESTROY posts the quit
// message, and that ends the loop in WinMain.
LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_PAINT:
      Paint(window);
      return 0;
    case WM_DESTROY:
      ::PostQuitMessage(0);
      return 0;
    default:
      return ::DefWindowProcA(window, message, wParam, lParam);
  }
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  const std::string folder = ProgramFolder();
  g_version = ReadVersion(folder);
  WNDCLASSA windowClass = {};
  windowClass.lpfnWndProc = WindowProc;
  windowClass.hInstance = instance;
  windowClass.hCursor = ::LoadCursorA(nullptr, IDC_ARROW);
  windowClass.lpszClassName = "KavroDemoApp";
  ::RegisterClassA(&windowClass);
  const std::string title = "Kavro Demo " + g_version;
  ::CreateWindowExA(0, "KavroDemoApp", title.c_str(), WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100, 360, 160, nullptr,
                    nullptr, instance, nullptr);
  AppendStatus(folder);
  MSG message;
  // GetMessage answers 0 for WM_QUIT and -1 for an error, so the comparison with 0 ends the loop
  // on both.
  while (::GetMessageA(&message, nullptr, 0, 0) > 0) {
    ::TranslateMessage(&message);
    ::DispatchMessageA(&message);
  }
  return 0;
}
