#include "win32/program_runs.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace dovrin::test {

std::wstring programPath(const char* variable) {
  const char* linuxPath = std::getenv(variable);
  if (linuxPath == nullptr) return {};
  std::wstring path = L"Z:";
  for (const char* at = linuxPath; *at != '\0'; ++at) {
    path += *at == '/' ? L'\\' : static_cast<wchar_t>(static_cast<unsigned char>(*at));
  }
  return path;
}

bool startProgram(const std::wstring& program, const std::wstring& tail, const fs::path& folder,
                  PROCESS_INFORMATION* process) {
  std::wstring line = L"\"" + program + L"\"" + (tail.empty() ? L"" : L" " + tail);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  *process = {};
  if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                      folder.c_str(), &startup, process)) {
    ADD_FAILURE() << "cannot start the program, error " << GetLastError();
    return false;
  }
  return true;
}

DWORD waitForExit(const PROCESS_INFORMATION& process) {
  DWORD code = 998;
  WaitForSingleObject(process.hProcess, INFINITE);
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return code;
}

std::map<std::wstring, std::string> wideListing(const fs::path& folder) {
  std::map<std::wstring, std::string> entries;
  for (const auto& entry : fs::directory_iterator(folder)) {
    entries[entry.path().filename().wstring()] = readFile(entry.path());
  }
  return entries;
}

namespace {

const ScriptName kScriptNames[] = {
    {L"Привет.txt", "rar", L"Привет.rar", false, true},
    {L"ΑΒΓ.dat", "zip", L"ΑΒΓ.zip", false, true},
    {L"Ωμέγα.txt", "rar", L"Ωμέγα.rar", false, false},
    {L"表.txt", "rar", L"表.rar", false, true},                  // 表: 0x95 0x5C in 932
    {L"ソ.dat", "zip", L"ソ.zip", false, true},                  // ソ: 0x83 0x5C
    {L"能.txt", "zip", L"能.zip", false, true},                  // 能: 0x94 0x5C
    {L"ポスターrar.txt", "rar", L"ポスター.rar", false, true},   // ポ: 0x83 0x7C
    {L"テストビar.txt", "rar", L"テストビar.rar", false, true},  // ビ: 0x83 0x72, no "r" of "rar"
    {L"中文.dat", "rar", L"中文.rar", false, true},
    {L"简体中文.txt", "zip", L"简体中文.zip", false, false},
    {L"한국어.txt", "zip", L"한국어.zip", false, false},
    {L"😀.txt", "rar", L"😀.rar", false, false},
    {L"café.txt", "zip", L"café.zip", true, false},
    {L"Zürich.dat", "rar", L"Zürich.rar", true, false},
    {L"Ōsaka.txt", "rar", L"Ōsaka.rar", false, false},  // Ō: best fit O in 1252
    {L"Москва.rar", "rar", nullptr, false, true},
    {L"地図.zip", "zip", nullptr, false, true},
    {L"📦.zip", "zip", nullptr, false, false},
    {L"파일.GetRight", "rar", nullptr, false, false},
    {L"メモ.txt", nullptr, nullptr, false, true},
    {L"naïve.txt", nullptr, nullptr, true, false},
};

}  // namespace

std::span<const ScriptName> scriptNames() {
  return kScriptNames;
}

std::string contentOf(const ScriptName& file) {
  return file.type != nullptr ? headerOf(row(file.type))
                              : "plain text of no known type, long enough to be judged";
}

bool spelledUnder(UINT codePage, const ScriptName& file) {
  switch (codePage) {
    case CP_UTF8:
      return true;
    case 932:
      return file.in932;
    default:
      return file.in1252;
  }
}

std::map<std::wstring, std::string> expectedAfter(UINT codePage) {
  std::map<std::wstring, std::string> expected;
  for (const ScriptName& file : kScriptNames) {
    const bool renamed = file.repaired != nullptr && spelledUnder(codePage, file);
    expected[renamed ? file.repaired : file.name] = contentOf(file);
  }
  return expected;
}

}  // namespace dovrin::test
