// The application manifest of a shipped program, as the loader reads it:
//   windows_manifest_check PROGRAM.EXE IDENTITY VERSION
// finds resource 24/1, has the system build an activation context from it and asks
// that context for what the manifest asks of Windows. Wine parses manifests as
// Windows does, so a wrong namespace or a typo shows as a missing setting here.
// Prints one line per check; exits 0 when all passed.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cwctype>
#include <string>
#include <vector>

namespace {

int g_failures = 0;

// A failed check is counted and the run goes on; main stops early only where the later checks
// would have nothing to work on.
void Check(bool ok, const std::string& what) {
  std::printf("%s: %s\n", ok ? "ok" : "FAIL", what.c_str());
  if (!ok) ++g_failures;
}

std::string Narrow(const std::wstring& text) {
  std::string out;
  for (wchar_t c : text) out += c < 128 ? static_cast<char>(c) : '?';
  return out;
}

// Each char becomes one wchar_t without any decoding, so this holds for ASCII text only.
std::wstring Widen(const std::string& text) {
  return {text.begin(), text.end()};
}

std::wstring Lower(std::wstring text) {
  for (wchar_t& c : text) c = static_cast<wchar_t>(std::towlower(c));
  return text;
}

BOOL CALLBACK CollectName(HMODULE, LPCWSTR, LPWSTR name, LONG_PTR param) {
  auto* names = reinterpret_cast<std::vector<std::wstring>*>(param);
  // A resource name is either a string or a small integer carried in the pointer itself, which
  // must not be read as text. The integer 1 is stored as "#1", the form main compares with.
  names->push_back(IS_INTRESOURCE(name) ? L"#" + std::to_wstring(reinterpret_cast<ULONG_PTR>(name)) : name);
  return TRUE;
}

// A setting of the manifest's windowsSettings; "<absent>" when it has none.
std::wstring Setting(HANDLE context, const wchar_t* ns, const wchar_t* name) {
  wchar_t value[256] = L"";
  SIZE_T written = 0;
  // Any failed query gives the marker, so a caller cannot tell a missing setting from another
  // error.
  if (!QueryActCtxSettingsW(0, context, ns, name, value, ARRAYSIZE(value), &written)) return L"<absent>";
  return value;
}

// Asks twice: first without a buffer, to learn the size, then with one of that size. An empty
// result means that the query failed. The structures returned hold pointers into this same buffer,
// so it must outlive every use of them.
std::vector<BYTE> Query(HANDLE context, ULONG infoClass, void* subject) {
  SIZE_T size = 0;
  QueryActCtxW(0, context, subject, infoClass, nullptr, 0, &size);
  std::vector<BYTE> buffer(size);
  if (size == 0 || !QueryActCtxW(0, context, subject, infoClass, buffer.data(), size, &size)) buffer.clear();
  return buffer;
}

// The identities of the context's assemblies: the program's first, then what it depends on.
std::vector<std::wstring> Assemblies(HANDLE context) {
  std::vector<std::wstring> identities;
  const auto details = Query(context, ActivationContextDetailedInformation, nullptr);
  if (details.empty()) return identities;
  const auto* info = reinterpret_cast<const ACTIVATION_CONTEXT_DETAILED_INFORMATION*>(details.data());
  // Assemblies are numbered from 1 up to and including the count, unlike the usual index from 0.
  for (DWORD index = 1; index <= info->ulAssemblyCount; ++index) {
    DWORD subject = index;
    const auto assembly = Query(context, AssemblyDetailedInformationInActivationContext, &subject);
    if (assembly.empty()) continue;
    const auto* a = reinterpret_cast<const ACTIVATION_CONTEXT_ASSEMBLY_DETAILED_INFORMATION*>(assembly.data());
    // The identity is copied into a string of its own, because the text lies in assembly, which
    // goes at the end of this turn.
    identities.emplace_back(a->lpAssemblyEncodedAssemblyIdentity != nullptr ? a->lpAssemblyEncodedAssemblyIdentity
                                                                            : L"");
  }
  return identities;
}

bool Contains(const std::wstring& text, const std::wstring& part) {
  return text.find(part) != std::wstring::npos;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s PROGRAM.EXE IDENTITY VERSION\n", argv[0]);
    return 2;
  }
  const std::wstring exe = Widen(argv[1]);
  const std::string identity = argv[2];
  const std::string version = argv[3];

  // Loaded as data, the program's code does not run, yet its resources can be listed and read.
  HMODULE module = LoadLibraryExW(exe.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  Check(module != nullptr, "the program loads as data");
  if (module == nullptr) return 1;
  std::vector<std::wstring> names;
  EnumResourceNamesW(module, MAKEINTRESOURCEW(24), CollectName, reinterpret_cast<LONG_PTR>(&names));
  // Comparing the whole list fails on a second manifest or another id as well as on none.
  Check(names == std::vector<std::wstring>{L"#1"},
        "one manifest resource, 24/1 (found " + std::to_string(names.size()) + ")");
  HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
  if (found != nullptr) {
    // The resource's memory belongs to the module, so the text is copied before FreeLibrary. It
    // has no closing zero to rely on; its length comes from SizeofResource.
    const auto* text = static_cast<const char*>(LockResource(LoadResource(module, found)));
    const std::string xml(text, SizeofResource(module, found));
    // rfind with position 0 can match only at the very start, so a byte order mark in front makes
    // this fail.
    Check(xml.rfind("<?xml", 0) == 0, "it starts with the XML declaration (no byte order mark)");
  }
  FreeLibrary(module);

  ACTCTXW request{};
  request.cbSize = sizeof request;
  // Without this flag lpResourceName would be ignored.
  request.dwFlags = ACTCTX_FLAG_RESOURCE_NAME_VALID;
  request.lpSource = exe.c_str();
  request.lpResourceName = MAKEINTRESOURCEW(1);
  HANDLE context = CreateActCtxW(&request);
  Check(context != INVALID_HANDLE_VALUE,
        "the system makes an activation context of it (error " + std::to_string(GetLastError()) + ")");
  if (context == INVALID_HANDLE_VALUE) return 1;

  const auto assemblies = Assemblies(context);
  const std::wstring self = assemblies.empty() ? L"" : Lower(assemblies.front());
  // self is in lower case, so IDENTITY is lowered too, while VERSION is compared as given and must
  // hold no capitals.
  Check(Contains(self, Lower(Widen("MARDIKO." + identity))) && Contains(self, Widen("version=\"" + version + "\"")),
        "its identity names MARDIKO." + identity + " " + version + ": " + Narrow(self));
  // The first assembly is the program itself and is skipped; with an empty list the offset is 0,
  // so that begin does not step past end.
  const bool controls =
      std::any_of(assemblies.begin() + (assemblies.empty() ? 0 : 1), assemblies.end(), [](const std::wstring& a) {
        // The open-ended version="6. accepts any 6.x build of the controls.
        return Contains(Lower(a), L"microsoft.windows.common-controls") && Contains(a, L"version=\"6.");
      });
  Check(controls, "it depends on the common controls 6 (" + std::to_string(assemblies.size()) + " assemblies)");

  const auto runLevel = Query(context, RunlevelInformationInActivationContext, nullptr);
  const auto* level = reinterpret_cast<const ACTIVATION_CONTEXT_RUN_LEVEL_INFORMATION*>(runLevel.data());
  // The emptiness test comes first because level points at nothing usable when the query failed.
  Check(!runLevel.empty() && level->RunLevel == ACTCTX_RUN_LEVEL_AS_INVOKER && level->UiAccess == 0,
        "it runs as the invoker, without UI access");

  // Windows 7, 8, 8.1 and 10/11, and no other.
  const std::vector<std::wstring> expectedOs = {
      L"{1f676c76-80e1-4239-95bb-83d0f6d0da78}", L"{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",
      L"{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}", L"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"};
  std::vector<std::wstring> os;
  const auto compatibility = Query(context, CompatibilityInformationInActivationContext, nullptr);
  if (compatibility.size() >= sizeof(DWORD)) {
    const DWORD count = *reinterpret_cast<const DWORD*>(compatibility.data());
    // Newer systems (and Wine) give each element a MaxVersionTested as well.
    const bool withMaxVersion = compatibility.size() != sizeof(DWORD) + count * sizeof(COMPATIBILITY_CONTEXT_ELEMENT);
    // The two layouts differ in start and stride. Four elements end at 4 + 4 * 20 = 84 bytes in
    // the short one, and at 8 + 4 * 32 = 136 in the one with MaxVersionTested, whose 64-bit field
    // wants 8-byte alignment.
    const std::size_t first = withMaxVersion ? 8 : sizeof(DWORD), step = withMaxVersion ? 32 : 20;
    // An element is read only when it lies wholly inside the buffer, whatever the count says.
    for (DWORD i = 0; i < count && first + (i + 1) * step <= compatibility.size(); ++i) {
      COMPATIBILITY_CONTEXT_ELEMENT element;
      // Copied out and not cast in place, so the offset need not suit the structure's alignment.
      std::memcpy(&element, compatibility.data() + first + i * step, sizeof element);
      if (element.Type != ACTCTX_COMPATIBILITY_ELEMENT_TYPE_OS) continue;
      wchar_t text[64];
      StringFromGUID2(element.Id, text, ARRAYSIZE(text));
      // StringFromGUID2 writes capital hex digits, while expectedOs is in lower case.
      os.push_back(Lower(text));
    }
  }
  // expectedOs is written in sorted order, so after this sort the manifest's own order does not
  // matter, but a missing, extra or repeated id still fails.
  std::sort(os.begin(), os.end());
  Check(os == expectedOs, "supportedOS: Windows 7, 8, 8.1, 10 and 11 (" + std::to_string(os.size()) + " given)");

  const wchar_t* ns2005 = L"http://schemas.microsoft.com/SMI/2005/WindowsSettings";
  const wchar_t* ns2016 = L"http://schemas.microsoft.com/SMI/2016/WindowsSettings";
  const wchar_t* ns2019 = L"http://schemas.microsoft.com/SMI/2019/WindowsSettings";
  std::wstring awareness = Lower(Setting(context, ns2016, L"dpiAwareness"));
  // Spaces in the list carry no meaning: "PerMonitorV2, System" becomes "permonitorv2,system". The
  // order is kept and checked, as Windows takes the first value it knows.
  awareness.erase(std::remove(awareness.begin(), awareness.end(), L' '), awareness.end());
  Check(awareness == L"permonitorv2,system", "dpiAwareness: per-monitor v2, else system-aware: " + Narrow(awareness));
  const std::wstring aware = Lower(Setting(context, ns2005, L"dpiAware"));
  Check(aware == L"true", "dpiAware (before Windows 10 1607): true, system-aware: " + Narrow(aware));
  // Here the marker is the wanted answer: any value given for the setting fails the check.
  Check(Setting(context, ns2019, L"activeCodePage") == L"<absent>", "the ANSI code page is left as the system's");
  ReleaseActCtx(context);

  std::printf("%d failed\n", g_failures);
  return g_failures == 0 ? 0 : 1;
}
