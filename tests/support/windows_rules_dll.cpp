// The rules layer as a DLL that the tests load into the real programs they start, before the
// program's own code runs (program_runs.h). It holds the program to the rules with the limits
// of paths enforced, watches its opens, reports to the file DOVRIN_RULES_REPORT names, and takes
// its placeholders from DOVRIN_PLACEHOLDERS: "attributes:name" in hexadecimal, separated by '|',
// which no Windows name holds.
#include <windows.h>

#include <cwchar>
#include <string>

#include "support/windows_rules_win32.h"

namespace {

std::wstring environment(const wchar_t* name) {
  std::wstring value(32768, L'\0');
  const DWORD length = GetEnvironmentVariableW(name, value.data(), 32768);
  value.resize(length < 32768 ? length : 0);
  return value;
}

void markPlaceholders(const std::wstring& list) {
  std::size_t at = 0;
  while (at < list.size()) {
    std::size_t end = list.find(L'|', at);
    if (end == std::wstring::npos) end = list.size();
    const std::wstring item = list.substr(at, end - at);
    const std::size_t colon = item.find(L':');
    if (colon != std::wstring::npos) {
      const auto attributes = static_cast<DWORD>(std::wcstoul(item.c_str(), nullptr, 16));
      dovrin::test::rules::markNotOnTheMachine(item.substr(colon + 1), attributes);
    }
    at = end + 1;
  }
}

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, void*) {
  if (reason != DLL_PROCESS_ATTACH) return TRUE;
  const std::wstring report = environment(L"DOVRIN_RULES_REPORT");
  if (!report.empty()) dovrin::test::rules::reportTo(report);
  markPlaceholders(environment(L"DOVRIN_PLACEHOLDERS"));
  dovrin::test::rules::watchOpens(true);
  dovrin::test::rules::install(GetModuleHandleW(nullptr), true);
  return TRUE;
}
