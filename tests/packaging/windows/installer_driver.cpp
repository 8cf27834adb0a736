// Walks the installer's pages as a user would, from outside its process, with the
// messages its buttons would get:
//   windows_installer_driver INSTALLER.EXE INSTALLED.EXE run|no-run
// starts the installer, presses the button that leads on (Next, I Agree, Install) on each
// page until the finish page, which must offer a ticked "Run MARDIKO" checkbox; leaves it
// ticked (run) or unticks it (no-run), presses Finish, then checks that INSTALLED.EXE was
// started and its window opened (run), or that nothing was started (no-run).
//   windows_installer_driver UNINSTALLER.EXE components
// starts the uninstaller, goes on to its components page and checks the one component:
// its label shows whole in the list; then cancels, leaving the install as it was.
// (Its description shows only when the real mouse points at it, which Wine's posted
// moves do not stand for.)
// Prints one line per check; exits 0 when all passed.
#include <windows.h>
// After windows.h, whose types it takes.
#include <tlhelp32.h>
// After windows.h too.
#include <commctrl.h>

#include <cstdio>
#include <cwctype>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr wchar_t kRunText[] = L"Run MARDIKO";
constexpr int kNextId = 1;  // the installer's Next / I Agree / Install / Finish button

int g_failures = 0;

std::string Narrow(const std::wstring& text) {
  std::string out;
  for (wchar_t c : text) out += c < 128 ? static_cast<char>(c) : '?';
  return out;
}

void Check(bool ok, const std::string& what) {
  std::printf("%s: %s\n", ok ? "ok" : "FAIL", what.c_str());
  std::fflush(stdout);
  if (!ok) ++g_failures;
}

void Note(const std::string& what) {
  std::printf("%s\n", what.c_str());
  std::fflush(stdout);
}

// Another process's control: GetWindowText gives only captions of top-level windows.
std::wstring Text(HWND hwnd) {
  wchar_t text[512] = L"";
  SendMessageTimeoutW(hwnd, WM_GETTEXT, 512, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG, 2000, nullptr);
  return text;
}

std::wstring ClassOf(HWND hwnd) {
  wchar_t name[64] = L"";
  GetClassNameW(hwnd, name, 64);
  return name;
}

std::wstring Lower(std::wstring text) {
  for (wchar_t& c : text) c = static_cast<wchar_t>(std::towlower(c));
  return text;
}

// Polls until find gives a window, for at most seconds.
HWND WaitFor(const std::function<HWND()>& find, int seconds) {
  for (int i = 0; i < seconds * 20; ++i) {
    if (HWND hwnd = find()) return hwnd;
    Sleep(50);
  }
  return nullptr;
}

struct TopSearch {
  DWORD pid;
  HWND found;
};

BOOL CALLBACK MatchMainWindow(HWND hwnd, LPARAM param) {
  auto* s = reinterpret_cast<TopSearch*>(param);
  DWORD owner = 0;
  GetWindowThreadProcessId(hwnd, &owner);
  if (owner != s->pid || !IsWindowVisible(hwnd) || GetWindow(hwnd, GW_OWNER) != nullptr || ClassOf(hwnd) != L"#32770")
    return TRUE;
  s->found = hwnd;
  return FALSE;
}

// The process's visible, unowned dialog: the installer's frame, or MARDIKO's window.
HWND MainWindowOf(DWORD pid) {
  TopSearch search{pid, nullptr};
  EnumWindows(MatchMainWindow, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

BOOL CALLBACK CollectWindow(HWND hwnd, LPARAM param) {
  reinterpret_cast<std::vector<HWND>*>(param)->push_back(hwnd);
  return TRUE;
}

std::vector<HWND> Descendants(HWND parent) {
  std::vector<HWND> found;
  EnumChildWindows(parent, CollectWindow, reinterpret_cast<LPARAM>(&found));
  return found;
}

// The page shown inside the frame: a dialog of its own, made anew for each page.
HWND PageOf(HWND frame) {
  for (HWND child = GetWindow(frame, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
    if (ClassOf(child) == L"#32770" && IsWindowVisible(child)) return child;
  }
  return nullptr;
}

// The page that shows the install's progress.
bool IsInstallPage(HWND page) {
  for (HWND hwnd : Descendants(page)) {
    if (ClassOf(hwnd) == L"msctls_progress32") return true;
  }
  return false;
}

bool IsCheckbox(HWND hwnd) {
  const LONG type = GetWindowLongW(hwnd, GWL_STYLE) & BS_TYPEMASK;
  return ClassOf(hwnd) == L"Button" && (type == BS_CHECKBOX || type == BS_AUTOCHECKBOX);
}

// The visible button on the page whose text is text.
HWND ButtonOn(HWND page, const wchar_t* text) {
  for (HWND hwnd : Descendants(page)) {
    if (ClassOf(hwnd) == L"Button" && IsWindowVisible(hwnd) && Text(hwnd) == text) return hwnd;
  }
  return nullptr;
}

void Press(HWND frame, HWND button) {
  PostMessageW(frame, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(button), BN_CLICKED), reinterpret_cast<LPARAM>(button));
}

std::wstring FullPath(DWORD pid) {
  std::wstring path;
  if (HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid)) {
    wchar_t buffer[MAX_PATH * 2];
    DWORD size = MAX_PATH * 2;
    if (QueryFullProcessImageNameW(process, 0, buffer, &size)) path.assign(buffer, size);
    CloseHandle(process);
  }
  return path;
}

// The running processes named MARDIKO.exe, wherever they were started from.
std::vector<DWORD> MardikoProcesses() {
  std::vector<DWORD> found;
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return found;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
    if (Lower(entry.szExeFile) == L"mardiko.exe") found.push_back(entry.th32ProcessID);
  }
  CloseHandle(snapshot);
  return found;
}

void EndProcess(DWORD pid) {
  if (HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid)) {
    TerminateProcess(process, 1);
    WaitForSingleObject(process, 5000);
    CloseHandle(process);
  }
}

BOOL CALLBACK MatchUninstaller(HWND hwnd, LPARAM param) {
  auto* found = reinterpret_cast<HWND*>(param);
  if (!IsWindowVisible(hwnd) || GetWindow(hwnd, GW_OWNER) != nullptr || ClassOf(hwnd) != L"#32770") return TRUE;
  if (Text(hwnd).find(L"Uninstall") == std::wstring::npos) return TRUE;
  *found = hwnd;
  return FALSE;
}

// The uninstaller runs as a copy of itself in the temporary folder: its window, by title.
HWND UninstallerWindow() {
  HWND found = nullptr;
  EnumWindows(MatchUninstaller, reinterpret_cast<LPARAM>(&found));
  return found;
}

HWND ChildOfClass(HWND parent, const wchar_t* name) {
  for (HWND hwnd : Descendants(parent)) {
    if (ClassOf(hwnd) == name && IsWindowVisible(hwnd)) return hwnd;
  }
  return nullptr;
}

// Where the list draws an item's text, asked with a rectangle in the list's own process.
bool ItemTextRect(HWND tree, HTREEITEM item, RECT& rect) {
  DWORD pid = 0;
  GetWindowThreadProcessId(tree, &pid);
  const HANDLE process = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, pid);
  if (process == nullptr) return false;
  void* remote = VirtualAllocEx(process, nullptr, sizeof rect, MEM_COMMIT, PAGE_READWRITE);
  bool placed = false;
  if (remote != nullptr) {
    // The item goes in where the rectangle comes out.
    placed = WriteProcessMemory(process, remote, &item, sizeof item, nullptr) &&
             SendMessageW(tree, TVM_GETITEMRECT, TRUE, reinterpret_cast<LPARAM>(remote)) != 0 &&
             ReadProcessMemory(process, remote, &rect, sizeof rect, nullptr);
    VirtualFreeEx(process, remote, 0, MEM_RELEASE);
  }
  CloseHandle(process);
  return placed;
}

// The uninstaller's components page: the label whole.
int CheckComponents(const std::wstring& uninstaller) {
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  std::wstring command = L"\"" + uninstaller + L"\"";
  if (!CreateProcessW(uninstaller.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &process)) {
    Check(false, "the uninstaller starts");
    return 1;
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  HWND frame = WaitFor(UninstallerWindow, 30);
  Check(frame != nullptr, "the uninstaller's window opens");
  if (frame == nullptr) return 1;
  HWND tree = nullptr;
  HWND pressedOn = nullptr;
  for (int tick = 0; tree == nullptr && tick < 30 * 20; ++tick, Sleep(50)) {
    HWND page = PageOf(frame);
    if (page == nullptr) continue;
    if ((tree = ChildOfClass(page, L"SysTreeView32")) != nullptr) break;
    HWND next = GetDlgItem(frame, kNextId);
    if (page == pressedOn || next == nullptr || !IsWindowEnabled(next)) continue;
    Sleep(500);  // the page with all its controls
    Note("pressed \"" + Narrow(Text(next)) + "\"");
    Press(frame, next);
    pressedOn = page;
  }
  Check(tree != nullptr, "the uninstaller has a components page");
  if (tree == nullptr) return 1;
  Sleep(500);
  const auto item = reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_ROOT, 0));
  Check(item != nullptr, "the list has a component");
  if (item == nullptr) return 1;
  // Shown whole: its text ends inside the list, which cuts what goes further.
  RECT rect{};
  RECT client{};
  GetClientRect(tree, &client);
  const bool placed = ItemTextRect(tree, item, rect);
  Check(placed && rect.right <= client.right, "the label shows whole (its text ends at " + std::to_string(rect.right) +
                                                  ", the list at " + std::to_string(client.right) + ")");
  // Cancel: nothing is uninstalled.
  PostMessageW(frame, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
  WaitFor([&]() -> HWND { return IsWindow(frame) ? nullptr : frame; }, 10);
  return g_failures == 0 ? 0 : 1;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc == 3 && std::wstring(argv[2]) == L"components") return CheckComponents(argv[1]);
  if (argc != 4 || (std::wstring(argv[3]) != L"run" && std::wstring(argv[3]) != L"no-run")) {
    std::fprintf(stderr, "usage: windows_installer_driver INSTALLER.EXE INSTALLED.EXE run|no-run\n");
    return 2;
  }
  const std::wstring installer = argv[1], installed = argv[2];
  const bool run = std::wstring(argv[3]) == L"run";

  Check(MardikoProcesses().empty(), "no MARDIKO.exe runs before the installer");
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  std::wstring command = L"\"" + installer + L"\"";
  if (!CreateProcessW(installer.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &process)) {
    Check(false, "the installer starts");
    return 1;
  }
  HWND frame = WaitFor([&] { return MainWindowOf(process.dwProcessId); }, 30);
  Check(frame != nullptr, "the installer's window opens");

  // Each page's button that leads on, pressed once on each page when it is enabled; the
  // install page leads on by itself when the files are in, and a press there could skip
  // the finish page. The walk ends at the checkbox, or when the installer ends (its
  // finish page had none, so Finish was pressed), or after 60 s. A page is pressed on
  // once it has stood for half a second, with its controls all made.
  HWND runBox = nullptr;
  HWND pressedOn = nullptr, seen = nullptr;
  int pages = 0, seenFor = 0;
  bool seenInstalling = false;
  for (int tick = 0; frame != nullptr && runBox == nullptr && tick < 60 * 20; ++tick, Sleep(50)) {
    if (WaitForSingleObject(process.hProcess, 0) != WAIT_TIMEOUT) break;
    HWND page = PageOf(frame);
    if (page != seen) {
      seen = page;
      seenFor = 0;
      seenInstalling = false;
    }
    ++seenFor;
    if (page == nullptr || page == pressedOn) continue;
    if ((runBox = ButtonOn(page, kRunText)) != nullptr) break;
    // The install page is left by itself, even while its window is already being replaced.
    seenInstalling = seenInstalling || IsInstallPage(page);
    HWND next = GetDlgItem(frame, kNextId);
    if (seenFor < 10 || seenInstalling || next == nullptr || !IsWindowEnabled(next) || !IsWindowVisible(next) ||
        PageOf(frame) != page)
      continue;
    Note("page " + std::to_string(++pages) + ": pressed \"" + Narrow(Text(next)) + "\"");
    Press(frame, next);
    pressedOn = page;
  }
  const bool offered = runBox != nullptr && IsCheckbox(runBox);
  Check(offered, runBox == nullptr ? "the finish page has a \"Run MARDIKO\" checkbox"
                                   : "the finish page's \"Run MARDIKO\" is a checkbox");
  if (!offered) {
    TerminateProcess(process.hProcess, 1);
    return 1;
  }
  Check(SendMessageW(runBox, BM_GETCHECK, 0, 0) == BST_CHECKED, "\"Run MARDIKO\" is ticked at first");
  if (!run) {
    SendMessageW(runBox, BM_CLICK, 0, 0);
    Check(SendMessageW(runBox, BM_GETCHECK, 0, 0) == BST_UNCHECKED, "a click unticks \"Run MARDIKO\"");
  }
  Press(frame, GetDlgItem(frame, kNextId));
  const bool ended = WaitForSingleObject(process.hProcess, 30000) == WAIT_OBJECT_0;
  Check(ended, "Finish ends the installer");
  if (!ended) TerminateProcess(process.hProcess, 1);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);

  // The installer starts the program before it ends, so what runs now is all it started.
  const std::vector<DWORD> started = MardikoProcesses();
  if (!run) {
    Check(started.empty(), "finishing with \"Run MARDIKO\" unticked starts no MARDIKO.exe");
  } else if (started.size() != 1) {
    Check(false,
          "finishing with \"Run MARDIKO\" ticked starts one MARDIKO.exe (" + std::to_string(started.size()) + " run)");
  } else {
    const std::wstring path = FullPath(started[0]);
    Check(Lower(path) == Lower(installed), "the installed MARDIKO.exe is started (" + Narrow(path) + ")");
    HWND window = WaitFor([&] { return MainWindowOf(started[0]); }, 30);
    Check(window != nullptr && Text(window) == L"MARDIKO", "its window opens, titled MARDIKO");
  }
  for (DWORD pid : started) EndProcess(pid);
  return g_failures == 0 ? 0 : 1;
}
