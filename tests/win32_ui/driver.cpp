// Drives MARDIKO.exe as a user would, from outside its process: finds the
// dialog and its controls, sends them messages, reads what they show.
//   mardiko_win32_driver MARDIKO.EXE SCENARIO [ARG]
// Prints one line per check and exits 0 when all passed. The window is started
// and ended by each scenario; its settings file is the one beside it.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <oleacc.h>

#include "mardiko_ja_strings.h"
#include "resource.h"
#include "templates.h"

using namespace mardiko;  // NOLINT(google-build-using-namespace): tests speak the product's names

namespace {

// Counts the failed checks of the whole run. A failed check doesn't stop a scenario by itself: a
// scenario returns early only where its later steps need what is missing, and main turns a count
// of 0 into exit code 0 and a higher one into 1.
int g_failures = 0;

void Check(bool ok, const std::string& what) {
  std::printf("%s: %s\n", ok ? "ok" : "FAIL", what.c_str());
  // Flushed after each line, so that the results so far are in the log even if the driver is
  // killed while it waits.
  std::fflush(stdout);
  if (!ok) ++g_failures;
}

void CheckEqual(const std::string& actual, const std::string& expected, const std::string& what) {
  // The actual value is added on a mismatch only: a pass reads: the caption is "A", a failure: the
  // caption is "A", not "B".
  Check(actual == expected, what + " is \"" + expected + "\"" + (actual == expected ? "" : ", not \"" + actual + "\""));
}

// A control's text: GetWindowTextA would give another process's controls' captions only.
std::string Text(HWND hwnd) {
  char text[1024] = "";
  // The system carries WM_GETTEXT across processes, so the target fills this buffer although it
  // lives here. The call waits for the window's thread to answer, and text past 1023 characters is
  // cut.
  SendMessageA(hwnd, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text));
  return text;
}

std::string Utf8Of(const std::wstring& wide) {
  // The first call only measures. The length is passed explicitly, so n counts no terminator and
  // the string needs no trimming. For an empty text the call gives 0 and the result stays empty.
  const int n =
      WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
  std::string text(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
  if (n > 0)
    WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), static_cast<int>(wide.size()), text.data(), n, nullptr, nullptr);
  return text;
}

// A control's text as UTF-8, whatever the ANSI code page.
std::string TextUtf8(HWND hwnd) {
  wchar_t text[1024] = L"";
  SendMessageW(hwnd, WM_GETTEXT, 1024, reinterpret_cast<LPARAM>(text));
  return Utf8Of(text);
}

// The language the window is expected to speak: "en" or "ja" (the driver's
// third argument for the scenarios that read texts in it).
std::string g_language = "en";

// A text of the catalogue in the expected language (UTF-8); English stays as it is.
std::string Tr(const char* context, const std::string& source) {
  // Context and source must both match. A pair the catalogue lacks comes back in English, so the
  // check that uses it then expects English on the screen.
  if (g_language != "ja") return source;
  for (const CatalogueString& s : kCatalogueStrings) {
    if (std::string(s.context) == context && s.source == source) return s.japanese;
  }
  return source;
}

std::string ClassOf(HWND hwnd) {
  char name[64] = "";
  GetClassNameA(hwnd, name, sizeof name);
  return name;
}

// Polls until find gives a window, for at most 20 s.
HWND WaitFor(const std::function<HWND()>& find) {
  // The sleep comes after a failed try, so a window that is already there is returned at once; 400
  // tries of 50 ms make the 20 s.
  for (int i = 0; i < 400; ++i) {
    if (HWND hwnd = find()) return hwnd;
    Sleep(50);
  }
  return nullptr;
}

bool WaitUntil(const std::function<bool()>& condition) {
  // Borrows WaitFor's loop and time limit: a true condition is passed off as the handle 1, which
  // is compared with null and never used as a window.
  return WaitFor([&] { return condition() ? reinterpret_cast<HWND>(1) : nullptr; }) != nullptr;
}

// Passed through EnumWindows to the callback: pid and owner say what to look for, and found stays
// null when no window matches.
struct DialogSearch {
  DWORD pid;
  HWND owner;
  HWND found;
};

BOOL CALLBACK MatchDialog(HWND hwnd, LPARAM param) {
  auto* s = reinterpret_cast<DialogSearch*>(param);
  DWORD pid = 0;
  GetWindowThreadProcessId(hwnd, &pid);
  // "#32770" is the system's class for dialogs, message boxes and the open dialog included, so one
  // search serves them all. Hidden windows are passed over, which makes the polling callers wait
  // until a dialog is shown.
  if (pid != s->pid || !IsWindowVisible(hwnd) || ClassOf(hwnd) != "#32770") return TRUE;
  if (GetWindow(hwnd, GW_OWNER) != s->owner) return TRUE;
  // FALSE ends the enumeration at the first match; each TRUE above lets it go on to the next
  // window.
  s->found = hwnd;
  return FALSE;
}

// The visible dialogs of a process: the main window has no owner, boxes are owned by it.
HWND FindDialog(DWORD pid, HWND owner) {
  DialogSearch search{pid, owner, nullptr};
  // The result of EnumWindows is no sign of failure here: it is also FALSE when the callback stops
  // at a match. The found field tells instead.
  EnumWindows(MatchDialog, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// One run of the program. The constructor starts it and waits for its main window; the destructor
// ends it if it still runs, unless Detach was called. Callers test Ok() before anything else, as
// main_ is null when the start or the wait failed. Click, Key and Focus only post, so they return
// before the program has acted: follow them with WaitUntil, WaitForBox or Ended. It can't be
// copied, since two copies would close the same handles twice.
class Window {
 public:
  explicit Window(const std::string& exe) {
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    // Quoted so that a path with spaces stays one argument; CreateProcessA wants a writable
    // buffer, hence a string of its own.
    std::string command = "\"" + exe + "\"";
    started_ = CreateProcessA(exe.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                              &process_) != FALSE;
    Check(started_, "MARDIKO.exe starts");
    if (!started_) return;
    main_ = WaitFor([this] { return FindDialog(process_.dwProcessId, nullptr); });
    Check(main_ != nullptr, "the main window appears");
  }
  ~Window() {
    if (!started_) return;
    // A timeout of 0 only asks whether the process still runs. One that is terminated runs none of
    // its closing code, so it saves no settings on this path.
    if (!detached_ && WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT) TerminateProcess(process_.hProcess, 1);
    // Closing the handles doesn't end the process, so a detached program lives on after this.
    CloseHandle(process_.hThread);
    CloseHandle(process_.hProcess);
  }
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  bool Ok() const { return main_ != nullptr; }
  // Leaves the program running when this ends.
  void Detach() { detached_ = true; }
  HWND Main() const { return main_; }
  HWND Item(int id) const { return GetDlgItem(main_, id); }

  // A box owned by the main window (message box, About box).
  HWND WaitForBox() const {
    return WaitFor([this] { return FindDialog(process_.dwProcessId, main_); });
  }

  // A command posted as a click, so that the modal box it opens doesn't block us.
  void Click(int id) const {
    PostMessageA(main_, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(Item(id)));
  }
  void Key(HWND control, WPARAM key) const {
    // Posted, not sent: a dialog turns Enter and Escape into commands as its message loop takes
    // the keys from the queue, and a sent message would bypass that loop. The 1 is the repeat
    // count; the top two bits on the key-up mark a key that was down and is being released.
    PostMessageA(control, WM_KEYDOWN, key, 1);
    PostMessageA(control, WM_KEYUP, key, 0xC0000001u);
  }
  // SetFocus doesn't reach into another process, so the dialog is asked to move the focus itself;
  // TRUE says that the first parameter is a control's handle. The dialog manager also updates the
  // default button this way, which decides what Enter does.
  void Focus(int id) const { PostMessageA(main_, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(Item(id)), TRUE); }
  HWND FocusedControl() const {
    // GetFocus knows only the calling thread's focus. This asks the thread that CreateProcessA
    // reported, the program's first one, and gives null when it can't be queried.
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    return GetGUIThreadInfo(process_.dwThreadId, &info) ? info.hwndFocus : nullptr;
  }

  bool Ended(DWORD* exitCode = nullptr) const {
    // Waits up to 20 s for the exit. On a timeout the result is false and exitCode is left
    // untouched.
    const bool ended = WaitForSingleObject(process_.hProcess, 20000) == WAIT_OBJECT_0;
    if (ended && exitCode != nullptr) GetExitCodeProcess(process_.hProcess, exitCode);
    return ended;
  }

 private:
  PROCESS_INFORMATION process_{};
  bool started_ = false;
  bool detached_ = false;
  HWND main_ = nullptr;
};

// The application's name: the executable's file name without its extension.
std::string g_appName = "MARDIKO";

// The text of a message box and the box dismissed with OK.
std::string ReadMessageBox(const Window& window, const char* what) {
  HWND box = window.WaitForBox();
  Check(box != nullptr, std::string(what) + ": a message box appears");
  if (box == nullptr) return {};
  CheckEqual(Text(box), g_appName, std::string(what) + ": its caption, the executable's name");
  std::string text;
  for (HWND child = GetWindow(box, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
    // A message box gives its text the id 0xFFFF, which is -1 in 16 bits; with the class test this
    // picks the text among the box's children.
    if (ClassOf(child) == "Static" && GetDlgCtrlID(child) == 0xFFFF) text = Text(child);
  }
  HWND ok = GetDlgItem(box, IDOK);
  Check(ok != nullptr, std::string(what) + ": it has OK");
  PostMessageA(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(ok));
  // Waits for the box to be gone, since a later WaitForBox could otherwise find this same one
  // again.
  WaitUntil([box] { return !IsWindow(box); });
  return text;
}

std::string FolderOf(const std::string& path) {
  // The backslash is kept, so callers append a bare file name: "C:\t\MARDIKO.exe" gives "C:\t\".
  // Without a backslash npos + 1 wraps to 0 and the result is empty, which makes the appended name
  // relative.
  return path.substr(0, path.find_last_of('\\') + 1);
}

std::string IniBeside(const std::string& exe) {
  return exe.substr(0, exe.find_last_of('.')) + ".ini";
}

std::string SavedPath(const std::string& exe) {
  char value[1024];
  // The default "<absent>" tells a missing key from one that is there but empty.
  GetPrivateProfileStringA("Setting", "Filename", "<absent>", value, sizeof value, IniBeside(exe).c_str());
  return value;
}

void WriteText(const std::string& path, const std::string& text) {
  // Binary mode, so that the line ends and bytes on disk are exactly those given; LongPath relies
  // on it when it compares the file later.
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
  }
}

std::string FileBytes(const std::string& path) {
  std::string bytes;
  // A file that can't be opened reads as empty, which differs from the contents a caller expects.
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) bytes.append(buffer, n);
    std::fclose(f);
  }
  return bytes;
}

// Whether window stands in the middle of over, as far as whole pixels allow.
void CheckCentred(HWND window, const RECT& over, const std::string& what) {
  RECT r{};
  GetWindowRect(window, &r);
  // The sum of two opposite edges is twice the centre, so nothing is rounded. In an area from 0 to
  // 1024, a 301 pixel window at 361 gives 361 + 662 - 1024 = -1, the best an odd width can do. A
  // 300 pixel one gives 0 at 362 but 2 at 363, which fails.
  const long dx = (r.left + r.right) - (over.left + over.right);
  const long dy = (r.top + r.bottom) - (over.top + over.bottom);
  Check(dx >= -1 && dx <= 1 && dy >= -1 && dy <= 1,
        what + " (at " + std::to_string(r.left) + "," + std::to_string(r.top) + ", " +
            std::to_string(r.right - r.left) + " x " + std::to_string(r.bottom - r.top) + ")");
}

// --- The resources, read from the executable as data ---------------------------------

class Reader {
 public:
  // Walks the resource's fields in order and doesn't own the bytes. A read past the end gives 0,
  // leaves the position where it is and sets overrun_, so callers can read on and ask Overrun()
  // once at the end.
  Reader(const BYTE* data, DWORD size) : p_(data), end_(data + size) {}
  WORD Word() { return Take<WORD>(); }
  DWORD Dword() { return Take<DWORD>(); }
  short Short() { return static_cast<short>(Take<WORD>()); }
  BYTE Byte() { return Take<BYTE>(); }
  // sz_Or_Ord: an ordinal as "#n", or the text narrowed to 8 bits.
  std::string SzOrOrd() {
    // Only a peek, with the bounds tested before the read: a first word that isn't 0xFFFF is
    // already a character of the text and must not be consumed. The words FFFF 0080 give "#128"; a
    // single 0 gives an empty text.
    if (p_ + 2 <= end_ && *reinterpret_cast<const WORD*>(p_) == 0xFFFF) {
      Word();
      return "#" + std::to_string(Word());
    }
    std::string text;
    // Keeps the low byte of each character, enough for ASCII class and font names; translated
    // texts go through SzOrOrdUtf8. Past the end Word() gives 0, so the loop still stops.
    for (WORD c = Word(); c != 0; c = Word()) text += static_cast<char>(c);
    return text;
  }
  // sz_Or_Ord with the text as UTF-8.
  std::string SzOrOrdUtf8() {
    if (p_ + 2 <= end_ && *reinterpret_cast<const WORD*>(p_) == 0xFFFF) {
      Word();
      return "#" + std::to_string(Word());
    }
    std::wstring text;
    for (WORD c = Word(); c != 0; c = Word()) text += static_cast<wchar_t>(c);
    return Utf8Of(text);
  }
  // Pads up to a multiple of 4 counted from base, the resource's start, not from the address: at
  // offset 26 it moves to 28, at 28 it stays.
  void AlignDword(const BYTE* base) {
    while ((p_ - base) % 4 != 0) ++p_;
  }
  void Skip(std::size_t n) { p_ += n; }
  const BYTE* Pos() const { return p_; }
  bool Overrun() const { return overrun_; }

 private:
  template <typename T>
  T Take() {
    T value{};
    // A field has to fit whole: with one byte left, a Word() gives 0 and takes nothing.
    if (p_ + sizeof(T) > end_) {
      overrun_ = true;
      return value;
    }
    // Copied rather than read through a cast pointer, as a field of a template needn't be aligned
    // for its type.
    std::memcpy(&value, p_, sizeof(T));
    p_ += sizeof(T);
    return value;
  }
  const BYTE* p_;
  const BYTE* end_;
  bool overrun_ = false;
};

std::string ClassAtomOf(ControlKind kind) {
  // Templates name the standard classes by ordinal: 128 is a button, 129 an edit, 130 a static.
  // The "#" form is what Reader gives for an ordinal. Both kinds of button share a class, as do
  // text and icon; their styles tell them apart.
  switch (kind) {
    case ControlKind::PushButton:
    case ControlKind::DefPushButton:
      return "#128";
    case ControlKind::Edit:
      return "#129";
    case ControlKind::StaticText:
    case ControlKind::StaticIcon:
      return "#130";
  }
  return {};
}

// The template in the language: English as the program's table gives it, Japanese
// the same with the catalogue's texts.
void CheckDialogResource(HMODULE module, const DialogTemplate& tpl, bool extended, LANGID language) {
  char hex[8];
  std::snprintf(hex, sizeof hex, "0x%04x", language);
  const std::string name = "template " + std::to_string(tpl.id) + " in " + hex;
  // The numbers stand in for RT_DIALOG and its like, whose macros follow the UNICODE setting while
  // this call is the ANSI one.
  HRSRC found = FindResourceExA(module, MAKEINTRESOURCEA(5) /* RT_DIALOG */, MAKEINTRESOURCEA(tpl.id), language);
  Check(found != nullptr, name + " exists");
  const bool japanese = PRIMARYLANGID(language) == LANG_JAPANESE;
  if (found == nullptr) return;
  // The bytes belong to the module: they need no freeing and stay valid until the caller's
  // FreeLibrary.
  const auto* base = static_cast<const BYTE*>(LockResource(LoadResource(module, found)));
  Reader r(base, SizeofResource(module, found));
  DWORD exStyle = 0, style = 0;
  // The two formats differ in order as well as in fields: the extended one starts with version,
  // signature and help id and has the extended style before the style, the plain one starts with
  // the style. Reading one as the other would shift everything after it.
  if (extended) {
    const WORD version = r.Word(), signature = r.Word();
    Check(version == 1 && signature == 0xFFFF, name + " is an extended template");
    r.Dword();  // help id
    exStyle = r.Dword();
    style = r.Dword();
  } else {
    style = r.Dword();
    exStyle = r.Dword();
  }
  const WORD count = r.Word();
  // Each declarator is complete before the next begins, so these reads run left to right. As
  // arguments of one call they would have no fixed order.
  const short x = r.Short(), y = r.Short(), cx = r.Short(), cy = r.Short();
  Check(style == tpl.style, name + ": style");
  Check(exStyle == (extended ? WS_EX_APPWINDOW : 0u), name + ": extended style");
  Check(x == 0 && y == 0 && cx == tpl.cx && cy == tpl.cy, name + ": position and size");
  CheckEqual(r.SzOrOrd(), "", name + ": menu");
  CheckEqual(r.SzOrOrd(), "", name + ": class");
  CheckEqual(r.SzOrOrd(), tpl.caption, name + ": caption");
  const WORD points = r.Word();
  // Weight, italic and character set stand between point size and font name in the extended format
  // only.
  if (extended) {
    const WORD weight = r.Word();
    const BYTE italic = r.Byte(), charset = r.Byte();
    const int expectedCharset = japanese ? kJapaneseDialogCharset : 1;
    Check(weight == 0 && italic == 0 && charset == expectedCharset,
          name + ": font weight 0, not italic, character set " + std::to_string(expectedCharset));
  }
  Check(points == (japanese ? kJapaneseDialogPoints : tpl.fontPointSize), name + ": font size");
  CheckEqual(r.SzOrOrd(), japanese ? kJapaneseDialogFont : tpl.fontFamily, name + ": font");
  Check(count == tpl.controls.size(), name + ": number of controls");

  // Runs over the expected controls, compared by position, so a changed order fails too. If the
  // resource holds fewer, the reads run off its end and the last check reports it.
  for (const ControlTemplate& c : tpl.controls) {
    // Every control entry starts on a 4-byte boundary, while the texts before it end at any even
    // offset.
    r.AlignDword(base);
    DWORD cStyle = 0, cExStyle = 0, id = 0;
    if (extended) {
      r.Dword();  // help id
      cExStyle = r.Dword();
      cStyle = r.Dword();
    } else {
      cStyle = r.Dword();
      cExStyle = r.Dword();
    }
    const short ix = r.Short(), iy = r.Short(), icx = r.Short(), icy = r.Short();
    // The id takes 4 bytes in the extended format and 2 in the plain one.
    id = extended ? r.Dword() : r.Word();
    const std::string cls = r.SzOrOrd();
    const std::string title = r.SzOrOrdUtf8();
    r.Skip(r.Word());  // creation data
    const std::string what = name + ", control " + std::to_string(c.id);
    // Brings both widths to one value: an id of -1 is stored as 0xFFFFFFFF or 0xFFFF, and the cast
    // to short makes -1 of either.
    Check(static_cast<int>(static_cast<short>(id)) == c.id, what + ": id in template order");
    CheckEqual(cls, ClassAtomOf(c.kind), what + ": class");
    CheckEqual(title,
               c.kind == ControlKind::StaticIcon ? "#" + std::to_string(IDR_MAINFRAME) : Tr(tpl.textContext, c.text),
               what + ": text");
    Check(ix == c.x && iy == c.y && icx == c.cx && icy == c.cy, what + ": position and size");
    Check(cStyle == c.style, what + ": style");
    Check(cExStyle == 0, what + ": no extended style");
  }
  Check(!r.Overrun(), name + ": read within the resource");
}

void CheckIconResource(HMODULE module) {
  HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(IDR_MAINFRAME), MAKEINTRESOURCEA(14) /* RT_GROUP_ICON */);
  Check(found != nullptr, "icon group 128 exists");
  if (found == nullptr) return;
  const auto* base = static_cast<const BYTE*>(LockResource(LoadResource(module, found)));
  Reader r(base, SizeofResource(module, found));
  // The group's header: a reserved word, the type, then the number of pictures.
  r.Word();
  r.Word();
  const WORD count = r.Word();
  std::vector<int> sizes;
  for (WORD i = 0; i < count; ++i) {
    // One entry per picture: width, height, colours, a reserved byte, planes, bits per pixel, size
    // in bytes and the picture's id. The fields not checked are still read, to stay in step.
    const BYTE width = r.Byte(), height = r.Byte(), colours = r.Byte();
    r.Byte();
    r.Word();
    const WORD bits = r.Word();
    r.Dword();
    r.Word();
    Check(width == height && colours == 16 && bits == 4, "icon " + std::to_string(width) + ": 16 colours");
    sizes.push_back(width);
  }
  // Compares the order and the number as well: the 32 pixel picture has to come first and no third
  // may follow.
  Check(sizes == std::vector<int>{32, 16}, "icon group 128 holds a 32 x 32 and a 16 x 16 picture");
}

// --- Scenarios --------------------------------------------------------------------------

// String id in language, as UTF-8; "<absent>" when there is none.
std::string StringResource(HMODULE module, int id, LANGID language) {
  // Strings are stored in blocks of 16, numbered from 1: string 101 is in block 101 / 16 + 1 = 7,
  // at place 101 % 16 = 5.
  HRSRC found = FindResourceExA(module, MAKEINTRESOURCEA(6) /* RT_STRING */, MAKEINTRESOURCEA(id / 16 + 1), language);
  if (found == nullptr) return "<absent>";
  const auto* p = static_cast<const WCHAR*>(LockResource(LoadResource(module, found)));
  // Each string is a length word and then that many characters with no terminator, so 1 + *p steps
  // to the next. An unused place is a length of 0 and takes one word.
  for (int i = 0; i < id % 16; ++i) p += 1 + *p;
  // An unused place in an existing block counts as absent, like a missing block; an empty string
  // can't be told from it.
  return *p == 0 ? "<absent>" : Utf8Of(std::wstring(p + 1, *p));
}

void Resources(const std::string& exe) {
  HMODULE module = LoadLibraryExA(exe.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  Check(module != nullptr, "MARDIKO.exe loads as data");
  if (module == nullptr) return;
  for (const char* language : {"en", "ja"}) {
    // Tr reads this global, so it has to be set before the expected texts of each round are looked
    // up.
    g_language = language;
    const LANGID id =
        g_language == "ja" ? MAKELANGID(LANG_JAPANESE, SUBLANG_DEFAULT) : MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);
    CheckDialogResource(module, kMainDialogTemplate, true, id);
    CheckDialogResource(module, kAboutDialogTemplate, false, id);
    CheckEqual(StringResource(module, IDS_ABOUTBOX, id), Tr(kMainWindowContext, LoadResourceString(kIdsAboutEntry)),
               std::string("string 101 in ") + language);
  }
  g_language = "en";
  // The file dialog's names and the messages: Japanese strings only, the English
  // being the program's own.
  for (const CatalogueString& s : kCatalogueStrings) {
    // Entries with id 0 name no string resource, so there is nothing to look up for them here.
    if (s.id == 0) continue;
    CheckEqual(StringResource(module, s.id, MAKELANGID(LANG_JAPANESE, SUBLANG_DEFAULT)), s.japanese,
               "string " + std::to_string(s.id) + " in Japanese");
    CheckEqual(StringResource(module, s.id, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US)), "<absent>",
               "no English string " + std::to_string(s.id));
  }
  CheckIconResource(module);
  FreeLibrary(module);

  // No static import of the device-setup library: the port code loads it at run time.
  HMODULE image = LoadLibraryExA(exe.c_str(), nullptr, DONT_RESOLVE_DLL_REFERENCES);
  if (image != nullptr) {
    // Loaded this way the file is laid out as an image, so the addresses in its headers are plain
    // offsets from the handle. That doesn't hold for the data-file mapping above, which is why the
    // file is loaded a second time. None of its imports is loaded.
    const auto* bytes = reinterpret_cast<const BYTE*>(image);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(bytes);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(bytes + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    bool setupApi = false;
    // The import table has no count: it ends at an entry whose Name is 0.
    for (const auto* d = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(bytes + dir.VirtualAddress); d->Name != 0;
         ++d) {
      if (lstrcmpiA(reinterpret_cast<const char*>(bytes + d->Name), "setupapi.dll") == 0) setupApi = true;
    }
    Check(!setupApi, "no static import of setupapi.dll");
    FreeLibrary(image);
  }
}

void Opening(const std::string& exe) {
  // Written before the window is made, because the program has to find it as it starts.
  WriteText(IniBeside(exe), "[Setting]\r\nFilename=C:\\work\\fw.hex\r\n");
  Window w(exe);
  if (!w.Ok()) return;
  CheckEqual(Text(w.Main()), "MARDIKO", "the caption");
  RECT workArea{};
  SystemParametersInfoA(SPI_GETWORKAREA, 0, &workArea, 0);
  CheckCentred(w.Main(), workArea, "the window opens in the middle of the work area");
  CheckEqual(Text(w.Item(IDC_HEX_FILE)), "C:\\work\\fw.hex", "the path restored from the INI file beside it");
  // Polled, as the window can be found before its focus has settled.
  Check(WaitUntil([&] { return w.FocusedControl() == w.Item(IDCANCEL); }), "the focus is on EXIT");
  Check(IsWindowEnabled(w.Item(IDC_START)) && IsWindowEnabled(w.Item(IDC_FW_VERSION)), "both work buttons enabled");
  const LONG_PTR exStyle = GetWindowLongPtrA(w.Main(), GWL_EXSTYLE);
  Check((exStyle & WS_EX_ACCEPTFILES) != 0, "files may be dropped onto the window");
  w.Click(IDCANCEL);
  Check(w.Ended(), "EXIT ends the program");
}

// How the window is closed after a path was typed; only the OK command takes the field.
void Closing(const std::string& exe, const std::string& how) {
  // The file and the field get different paths, so the one found in the file afterwards tells
  // whether the typed text was taken.
  WriteText(IniBeside(exe), "[Setting]\r\nFilename=C:\\old\\fw.hex\r\n");
  Window w(exe);
  if (!w.Ok()) return;
  bool savesTyped = false;
  if (how == "enter-at-start") {
    Check(WaitUntil([&] { return w.FocusedControl() == w.Item(IDCANCEL); }), "the focus is on EXIT");
    w.Key(w.Item(IDCANCEL), VK_RETURN);
  } else {
    SendMessageA(w.Item(IDC_HEX_FILE), WM_SETTEXT, 0, reinterpret_cast<LPARAM>("C:\\typed.hex"));
    // A how that is none of these sends nothing, so the check that the program ended fails after
    // its 20 s.
    if (how == "exit") {
      w.Click(IDCANCEL);
    } else if (how == "escape") {
      w.Key(w.Item(IDC_HEX_FILE), VK_ESCAPE);
    } else if (how == "close") {
      PostMessageA(w.Main(), WM_SYSCOMMAND, SC_CLOSE, 0);
    } else if (how == "enter-in-field") {
      w.Focus(IDC_HEX_FILE);
      // The key has to wait for the move: Enter pressed while EXIT still has the focus would press
      // EXIT, the case tested as enter-at-start.
      Check(WaitUntil([&] { return w.FocusedControl() == w.Item(IDC_HEX_FILE); }), "the focus is in the field");
      w.Key(w.Item(IDC_HEX_FILE), VK_RETURN);
      savesTyped = true;
    }
  }
  // Waits for the exit before the file is read, so that what the program saves on closing is in
  // it.
  Check(w.Ended(), how + " ends the program");
  CheckEqual(SavedPath(exe), savesTyped ? "C:\\typed.hex" : "C:\\old\\fw.hex", how + ": Filename= in the INI file");
}

// A saved path longer than MAX_PATH is restored whole, and EXIT with nothing
// touched leaves the settings file as it was.
void LongPath(const std::string& exe) {
  // 3 + 150 + 1 + 150 + 4 = 308 characters, above MAX_PATH's 260, while each name alone stays
  // below the 255 a file system allows.
  const std::string path = "C:\\" + std::string(150, 'a') + "\\" + std::string(150, 'b') + ".hex";
  const std::string ini = "[Setting]\r\nFilename=" + path + "\r\n";
  WriteText(IniBeside(exe), ini);
  Window w(exe);
  if (!w.Ok()) return;
  CheckEqual(Text(w.Item(IDC_HEX_FILE)), path,
             "the path of " + std::to_string(path.size()) + " characters, restored whole");
  w.Click(IDCANCEL);
  Check(w.Ended(), "EXIT ends the program");
  Check(FileBytes(IniBeside(exe)) == ini, "the settings file is unchanged");
}

// The file dialog starts in the folder of the path member (not of the typed text); a
// name typed there comes back in that folder, with no existence check. (Wine's dialog
// adds the default extension only to names of files that exist, so the name has it.)
void Browse(const std::string& exe) {
  const std::string folder = FolderOf(exe) + "fw";
  // The folder must exist for the file dialog to start in it. If an earlier run made it, the call
  // fails and changes nothing.
  CreateDirectoryA(folder.c_str(), nullptr);
  WriteText(IniBeside(exe), "[Setting]\r\nFilename=" + folder + "\\old.hex\r\n");
  Window w(exe);
  if (!w.Ok()) return;
  SendMessageA(w.Item(IDC_HEX_FILE), WM_SETTEXT, 0, reinterpret_cast<LPARAM>("C:\\elsewhere\\typed.hex"));
  // Cancelled first, in the same window: the typed text must survive that round, and the second
  // round then replaces it.
  for (const bool pick : {false, true}) {
    const std::string what = pick ? "a name typed in the file dialog" : "the file dialog cancelled";
    w.Click(IDC_BROWSE);
    HWND box = w.WaitForBox();
    Check(box != nullptr, what + ": the file dialog appears");
    if (box == nullptr) return;
    if (pick) {
      HWND name = GetDlgItem(box, 0x47C);  // the file name box of the platform's open dialog
      // Depending on its style, the open dialog has a combo box or a plain edit for the name, each
      // with its own id.
      if (name == nullptr) name = GetDlgItem(box, 0x480);
      Check(name != nullptr, what + ": the file name box");
      SendMessageA(name, WM_SETTEXT, 0, reinterpret_cast<LPARAM>("picked.hex"));
    }
    PostMessageA(box, WM_COMMAND, MAKEWPARAM(pick ? IDOK : IDCANCEL, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(box, pick ? IDOK : IDCANCEL)));
    Check(WaitUntil([box] { return !IsWindow(box); }), what + ": the dialog closes");
    // The dialog is gone before the program has put its result in the field, so it gets a moment
    // for that.
    Sleep(200);
    CheckEqual(Text(w.Item(IDC_HEX_FILE)), pick ? folder + "\\picked.hex" : "C:\\elsewhere\\typed.hex",
               what + ": the field");
  }
  w.Click(IDCANCEL);
  Check(w.Ended(), "EXIT ends the program");
  // EXIT doesn't save what was typed, as Closing shows, so this path can only have been taken when
  // the file was picked.
  CheckEqual(SavedPath(exe), folder + "\\picked.hex", "the chosen file was taken: Filename= in the INI file");
}

void StartCorrupt(const std::string& exe) {
  const std::string hex = FolderOf(exe) + "corrupt.hex";
  WriteText(hex, ":0400000001020304F3\r\n:00000001FF\r\n");
  Window w(exe);
  if (!w.Ok()) return;
  SendMessageA(w.Item(IDC_HEX_FILE), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(hex.c_str()));
  w.Click(IDC_START);
  CheckEqual(ReadMessageBox(w, "Start"), "checksum error in line 1.", "the loader's message");
  // Polled, because the buttons come back only after the message box has closed.
  Check(WaitUntil([&] { return IsWindowEnabled(w.Item(IDC_START)) && IsWindowEnabled(w.Item(IDC_FW_VERSION)); }),
        "both buttons enabled again");
  w.Click(IDCANCEL);
  Check(w.Ended(), "EXIT ends the program");
  CheckEqual(SavedPath(exe), hex, "Start took the field: Filename= in the INI file");
}

// Against the simulated adapter on COM5, found through the registered device interface.
void StartOnAdapter(const std::string& exe) {
  const std::string hex = FolderOf(exe) + "fw.hex";
  // The record of StartCorrupt with its right checksum, F2, so that the file loads and the
  // download goes ahead.
  WriteText(hex, ":0400000001020304F2\r\n:00000001FF\r\n");
  Window w(exe);
  if (!w.Ok()) return;
  SendMessageA(w.Item(IDC_HEX_FILE), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(hex.c_str()));
  w.Click(IDC_START);
  CheckEqual(ReadMessageBox(w, "Start"), "success\nPlease exit this program and remove a USB cable.",
             "the success message");
  Check(!IsWindowEnabled(w.Item(IDC_START)) && !IsWindowEnabled(w.Item(IDC_FW_VERSION)), "both buttons stay disabled");
  w.Click(IDCANCEL);
  Check(w.Ended(), "EXIT ends the program");
}

void FirmwareVersion(const std::string& exe, const std::string& expected) {
  // No settings file is written here: the path plays no part in what is checked, and the expected
  // line comes from the caller.
  Window w(exe);
  if (!w.Ok()) return;
  w.Click(IDC_FW_VERSION);
  CheckEqual(ReadMessageBox(w, "F/W Ver."), expected, "the version line");
  Check(IsWindowEnabled(w.Item(IDC_START)) && IsWindowEnabled(w.Item(IDC_FW_VERSION)), "both buttons enabled");
  w.Click(IDCANCEL);
  Check(w.Ended(), "EXIT ends the program");
}

void About(const std::string& exe, const std::string& version, const std::string& copyright) {
  Window w(exe);
  if (!w.Ok()) return;
  // The system uses the low four bits of a system command itself, so a program has to mask them
  // off: 16 & 0xFFF0 and 31 & 0xFFF0 are both 16. The two ids are the ends of the range that must
  // open the box.
  for (unsigned id : {16u, 31u}) {
    const std::string what = "system command " + std::to_string(id);
    PostMessageA(w.Main(), WM_SYSCOMMAND, id, 0);
    HWND box = w.WaitForBox();
    Check(box != nullptr, what + " opens the About box");
    if (box == nullptr) return;
    CheckEqual(Text(box), "MARDIKO", what + ": its caption");
    RECT main{};
    GetWindowRect(w.Main(), &main);
    CheckCentred(box, main, what + ": the box opens in the middle of the window");
    CheckEqual(Text(GetDlgItem(box, IDC_ABOUT_VERSION)), version, what + ": the version line");
    CheckEqual(Text(GetDlgItem(box, IDC_ABOUT_COPYRIGHT)), copyright, what + ": the copyright line");
    PostMessageA(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(box, IDOK)));
    // The box must be gone before the next round, or WaitForBox would find the old one.
    Check(WaitUntil([box] { return !IsWindow(box); }), what + ": OK closes it");
  }
  w.Click(IDCANCEL);
  Check(w.Ended(), "EXIT ends the program");
}

// What MSAA tells of a control: its role and name, as a screen reader hears them.
struct Heard {
  long role = -1;
  std::string name = "<none>";
};

// IAccessible's id, spelled out: the one that 64-bit mingw's libraries give is not the
// one oleacc answers to (E_NOINTERFACE).
constexpr IID kIidAccessible = {0x618736e0, 0x3c3d, 0x11cf, {0x81, 0x0c, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};

// Needs COM initialised on this thread, which Language does. On failure the defaults are returned,
// so the caller's checks fail and show them.
Heard HeardOf(HWND control) {
  Heard heard;
  IAccessible* acc = nullptr;
  const HRESULT hr = AccessibleObjectFromWindow(control, static_cast<DWORD>(OBJID_CLIENT), kIidAccessible,
                                                reinterpret_cast<void**>(&acc));
  if (FAILED(hr) || acc == nullptr) {
    std::printf("no accessible object: 0x%08lx\n", static_cast<unsigned long>(hr));
    return heard;
  }
  VARIANT self;
  VariantInit(&self);
  // Asks about the object itself, not one of its child elements.
  self.vt = VT_I4;
  self.lVal = CHILDID_SELF;
  VARIANT role;
  VariantInit(&role);
  // A role may also come as a text; then the -1 stays.
  if (SUCCEEDED(acc->get_accRole(self, &role)) && role.vt == VT_I4) heard.role = role.lVal;
  BSTR name = nullptr;
  // The call can succeed and still give no name, as a null pointer; that is heard as an empty
  // name.
  if (SUCCEEDED(acc->get_accName(self, &name))) heard.name = name != nullptr ? Utf8Of(name) : "";
  // The name is the caller's to free; null is allowed.
  SysFreeString(name);
  acc->Release();
  return heard;
}

// Windows gives a standard control the role of its class; Wine's oleacc knows the
// edit's and gives buttons and statics the generic client role.
bool PlatformRole(long role, long expected) {
  return role == expected || role == ROLE_SYSTEM_CLIENT;
}

std::string WithoutMnemonic(const std::string& text) {
  std::string plain;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Drops an ampersand and keeps the character after it, whatever it is: "E&xit" gives "Exit",
    // "A && B" gives "A & B", and one at the very end is dropped. Going byte by byte is fine in
    // UTF-8, where no longer character contains an ampersand's byte.
    if (text[i] == '&' && ++i == text.size()) break;
    plain += text[i];
  }
  return plain;
}

// The window in the language the locale gives it: every control's text from the
// catalogue, the label just before its field, what MSAA reads of each control,
// and Start on a missing file, whose message box speaks the language too.
void Language(const std::string& exe) {
  const std::string missing = FolderOf(exe) + "missing.hex";
  WriteText(IniBeside(exe), "[Setting]\r\nFilename=" + missing + "\r\n");
  CoInitialize(nullptr);
  std::printf("locale: UI language 0x%04x, user locale 0x%04lx, ANSI code page %u\n", GetUserDefaultUILanguage(),
              GetUserDefaultLCID(), GetACP());
  Window w(exe);
  if (!w.Ok()) return;
  CheckEqual(TextUtf8(w.Main()), "MARDIKO", "the caption");
  for (const ControlTemplate& c : kMainDialogTemplate.controls) {
    // Statics that share the id kIdStatic can't be told apart by GetDlgItem, and the edit shows
    // the path instead of a catalogue text. What is left are the buttons, as the role check below
    // expects.
    if (c.id == kIdStatic || c.kind == ControlKind::Edit) continue;
    HWND control = w.Item(c.id);
    const std::string expected = Tr(kMainWindowContext, c.text);
    CheckEqual(TextUtf8(control), expected, "control " + std::to_string(c.id));
    const Heard heard = HeardOf(control);
    std::printf("heard: role %ld \"%s\"\n", heard.role, heard.name.c_str());
    Check(PlatformRole(heard.role, ROLE_SYSTEM_PUSHBUTTON) && heard.name == WithoutMnemonic(expected),
          "MSAA reads control " + std::to_string(c.id) + " as a push button named \"" + expected + "\"");
  }
  HWND edit = w.Item(IDC_HEX_FILE);
  // The order of the siblings matters: MSAA names an edit by the static text just before it, so a
  // control put between the two would take the name away.
  HWND label = GetWindow(edit, GW_HWNDPREV);
  const std::string labelText = Tr(kMainWindowContext, "Hex File:");
  Check(label != nullptr && ClassOf(label) == "Static", "a static text just before the path field");
  CheckEqual(TextUtf8(label), labelText, "the label");
  const Heard field = HeardOf(edit);
  std::printf("heard: role %ld \"%s\"\n", field.role, field.name.c_str());
  Check(field.role == ROLE_SYSTEM_TEXT, "MSAA reads the path field as editable text");
  CheckEqual(field.name, WithoutMnemonic(labelText), "MSAA names the path field by its label");
  const Heard labelHeard = HeardOf(label);
  std::printf("heard: role %ld \"%s\"\n", labelHeard.role, labelHeard.name.c_str());
  Check(PlatformRole(labelHeard.role, ROLE_SYSTEM_STATICTEXT) && labelHeard.name == WithoutMnemonic(labelText),
        "MSAA reads the label as static text named by its text");

  // The file dialog's filter names, read from its type box, then cancelled.
  w.Click(IDC_BROWSE);
  if (HWND dialog = w.WaitForBox()) {
    HWND types = GetDlgItem(dialog, 0x470);  // the file type box of the platform's open dialog
    Check(types != nullptr, "the file dialog's type box");
    std::vector<std::string> names;
    for (LRESULT i = 0, n = SendMessageW(types, CB_GETCOUNT, 0, 0); types != nullptr && i < n; ++i) {
      wchar_t name[256] = L"";
      // CB_GETLBTEXT takes no buffer size, so the length is asked first. A longer name isn't read
      // and goes in as an empty one, which fails the comparison.
      if (SendMessageW(types, CB_GETLBTEXTLEN, static_cast<WPARAM>(i), 0) < 256) {
        SendMessageW(types, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(name));
      }
      names.push_back(Utf8Of(name));
    }
    Check(names == std::vector<std::string>{Tr("FileDialog", kHexFilterName), Tr("FileDialog", kAllFilesFilterName)},
          "the filter names are \"" + Tr("FileDialog", kHexFilterName) + "\" and \"" +
              Tr("FileDialog", kAllFilesFilterName) + "\"" + (names.empty() ? "" : ", first \"" + names[0] + "\""));
    PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDCANCEL)));
    Check(WaitUntil([dialog] { return !IsWindow(dialog); }), "the file dialog closes");
  } else {
    Check(false, "the file dialog appears");
  }

  w.Click(IDC_START);
  HWND box = w.WaitForBox();
  Check(box != nullptr, "Start: a message box appears");
  if (box != nullptr) {
    CheckEqual(TextUtf8(box), g_appName, "its caption, the executable's name");
    std::string text;
    for (HWND child = GetWindow(box, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
      if (ClassOf(child) == "Static" && GetDlgCtrlID(child) == 0xFFFF) text = TextUtf8(child);
    }
    // The path in the settings file names a file that isn't there, so loading stops at opening it.
    CheckEqual(text, Tr("Messages", "file open error."), "the loader's message");
    PostMessageA(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(box, IDOK)));
    WaitUntil([box] { return !IsWindow(box); });
  }
  w.Click(IDCANCEL);
  Check(w.Ended(), "EXIT ends the program");
  CoUninitialize();
}

// For the pictures: the window with a path, or its About box, left open until the
// caller ends the program; prints the window's place on the screen as "x y width height".
void Pose(const std::string& exe, const std::string& what) {
  WriteText(IniBeside(exe), "[Setting]\r\nFilename=C:\\firmware\\ocd-v1.14.hex\r\n");
  Window w(exe);
  if (!w.Ok()) return;
  // Detached before the box is awaited, so the program stays open for the caller even if the box
  // never comes.
  w.Detach();
  HWND shown = w.Main();
  if (what == "about") {
    PostMessageA(w.Main(), WM_SYSCOMMAND, IDM_ABOUTBOX, 0);
    shown = w.WaitForBox();
    Check(shown != nullptr, "the About box is up");
    if (shown == nullptr) return;
  }
  Sleep(500);  // painted
  RECT r;
  GetWindowRect(shown, &r);
  std::printf("rect: %ld %ld %ld %ld\n", r.left, r.top, r.right - r.left, r.bottom - r.top);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr,
                 "usage: %s MARDIKO.EXE resources|opening|close "
                 "HOW|long-path|browse|start-corrupt|start-adapter|fw-version LINE|"
                 "about VERSION COPYRIGHT|language en|ja|pose main|about\n",
                 argv[0]);
    return 2;
  }
  const std::string exe = argv[1];
  const std::string file = exe.substr(exe.find_last_of('\\') + 1);
  g_appName = file.substr(0, file.find_last_of('.'));
  const std::string scenario = argv[2];
  const std::string arg = argc > 3 ? argv[3] : "";
  if (scenario == "resources") {
    Resources(exe);
  } else if (scenario == "opening") {
    Opening(exe);
  } else if (scenario == "close") {
    Closing(exe, arg);
  } else if (scenario == "long-path") {
    LongPath(exe);
  } else if (scenario == "browse") {
    Browse(exe);
  } else if (scenario == "start-corrupt") {
    StartCorrupt(exe);
  } else if (scenario == "start-adapter") {
    StartOnAdapter(exe);
  } else if (scenario == "fw-version") {
    FirmwareVersion(exe, arg);
  } else if (scenario == "about" && argc > 4) {
    About(exe, arg, argv[4]);
  } else if (scenario == "language") {
    // Set before the scenario runs, as Tr takes the expected language from it.
    g_language = arg;
    Language(exe);
  } else if (scenario == "pose") {
    Pose(exe, arg);
    // Returns before the count is printed, so the rect line is the last one the caller reads.
    return g_failures == 0 ? 0 : 1;
  } else {
    std::fprintf(stderr, "unknown scenario %s\n", scenario.c_str());
    // Exit code 2 is for a wrong call, apart from the 1 of failed checks.
    return 2;
  }
  std::printf("%d failed\n", g_failures);
  return g_failures == 0 ? 0 : 1;
}
