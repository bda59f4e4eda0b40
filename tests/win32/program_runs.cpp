/*
 * Starts a program under a debugger just long enough to load the rules layer into it, then lets it
 * run free, and holds the table of script names from which the expected folder is worked out.
 * startProgram builds a command line for startWithLine, which creates the process and leaves the
 * loading to loadTheLayer. The environment is the channel to the program and is inherited at
 * creation, so markNotOnTheMachine has to come before the start it is meant for. What the layer
 * reports comes back through a file that takeProgramEvents reads. A process that was started is to
 * be passed to waitForExit once, as that closes its handles.
 */
#include "win32/program_runs.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>

namespace dovrin::test {

std::wstring programPath(const char* variable) {
  const char* linuxPath = std::getenv(variable);
  if (linuxPath == nullptr) return {};
  std::wstring path = L"Z:";
  for (const char* at = linuxPath; *at != '\0'; ++at) {
    // /build/rules.dll becomes Z:\build\rules.dll. Going through unsigned char keeps a byte above
    // 0x7F from being sign-extended: 0xC3 stays 0x00C3 and does not become 0xFFC3.
    path += *at == '/' ? L'\\' : static_cast<wchar_t>(static_cast<unsigned char>(*at));
  }
  return path;
}

namespace {

// Where the layer in the programs reports, one file per test process.
std::wstring reportFile() {
  wchar_t folder[MAX_PATH] = L"";
  GetTempPathW(MAX_PATH, folder);
  // GetTempPathW ends the folder with a backslash, so the name follows directly. The ID is the
  // test's own, which lets startWithLine and takeProgramEvents arrive at the same file without
  // passing it on: ID 1234 gives dovrin-rules-1234.log.
  return std::wstring(folder) + L"dovrin-rules-" + std::to_wstring(GetCurrentProcessId()) + L".log";
}

// Runs the debugger's side of the start: the program stops at its entry point, a thread of
// its own loads the layer (whose start-up puts it over the program's imports), and only then
// does the program's own code run, no longer debugged.
bool loadTheLayer(const PROCESS_INFORMATION& process, const std::wstring& layer) {
  BYTE* entry = nullptr;
  BYTE original = 0;
  // Null until the entry breakpoint has been hit, so it also marks whether the layer's thread was
  // started.
  HANDLE loader = nullptr;
  DWORD loaderId = 0;
  for (;;) {
    DEBUG_EVENT event{};
    // Windows gives debug events only to the thread that created the process, so this must run on
    // the thread that called CreateProcessW.
    if (!WaitForDebugEvent(&event, INFINITE)) return false;
    DWORD status = DBG_CONTINUE;
    switch (event.dwDebugEventCode) {
      case CREATE_PROCESS_DEBUG_EVENT: {
        // The debugger owns the file handles that come with this event and with each DLL load;
        // unclosed, they would stay open in the test process.
        if (event.u.CreateProcessInfo.hFile != nullptr)
          CloseHandle(event.u.CreateProcessInfo.hFile);
        entry = reinterpret_cast<BYTE*>(event.u.CreateProcessInfo.lpStartAddress);
        // 0xCC is the one-byte x86 breakpoint instruction. The byte it replaces is kept in
        // original, to be put back when the entry is reached.
        const BYTE breakpoint = 0xCC;
        if (!ReadProcessMemory(process.hProcess, entry, &original, 1, nullptr) ||
            !WriteProcessMemory(process.hProcess, entry, &breakpoint, 1, nullptr)) {
          return false;
        }
        FlushInstructionCache(process.hProcess, entry, 1);
        break;
      }
      case LOAD_DLL_DEBUG_EVENT:
        if (event.u.LoadDll.hFile != nullptr) CloseHandle(event.u.LoadDll.hFile);
        break;
      case EXCEPTION_DEBUG_EVENT: {
        const EXCEPTION_RECORD& exception = event.u.Exception.ExceptionRecord;
        // Other exceptions are the program's own and go on to its handlers. A breakpoint
        // elsewhere, such as the one Windows raises while a debugged process starts, is simply
        // continued.
        if (exception.ExceptionCode != EXCEPTION_BREAKPOINT) {
          status = DBG_EXCEPTION_NOT_HANDLED;
        } else if (exception.ExceptionAddress == entry && loader == nullptr) {
          // Back to the entry's own first byte, with the thread held there.
          WriteProcessMemory(process.hProcess, entry, &original, 1, nullptr);
          FlushInstructionCache(process.hProcess, entry, 1);
          CONTEXT context{};
          context.ContextFlags = CONTEXT_CONTROL;
          GetThreadContext(process.hThread, &context);
          // The breakpoint left Eip one byte further on: for an entry at 0x401000 it is 0x401001.
          // Without this step the program would start in the middle of its first instruction.
          context.Eip = reinterpret_cast<DWORD>(entry);
          SetThreadContext(process.hThread, &context);
          // Continuing the event would set the main thread running at once. The suspension holds
          // it at the entry until the layer's thread has ended.
          SuspendThread(process.hThread);
          // Includes the terminator: a path of 10 characters takes 22 bytes. LoadLibraryW reads
          // the text inside the program, so it has to be copied into that process's memory.
          const std::size_t bytes = (layer.size() + 1) * sizeof(wchar_t);
          void* name = VirtualAllocEx(process.hProcess, nullptr, bytes, MEM_COMMIT, PAGE_READWRITE);
          // The same address in every process, as kernel32 is (Wine keeps that too).
          const auto load = reinterpret_cast<LPTHREAD_START_ROUTINE>(reinterpret_cast<void (*)()>(
              GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "LoadLibraryW")));
          if (name == nullptr ||
              !WriteProcessMemory(process.hProcess, name, layer.c_str(), bytes, nullptr) ||
              (loader = CreateRemoteThread(process.hProcess, nullptr, 0, load, name, 0,
                                           &loaderId)) == nullptr) {
            return false;
          }
        }
        break;
      }
      case EXIT_THREAD_DEBUG_EVENT:
        if (loader != nullptr && event.dwThreadId == loaderId) {
          // The thread ran LoadLibraryW itself, so its exit code is the module handle, and zero
          // means that the DLL did not load.
          DWORD loaded = 0;
          GetExitCodeThread(loader, &loaded);
          CloseHandle(loader);
          // The order counts: the pending event is continued, the debugger detaches, and only then
          // is the main thread resumed.
          ContinueDebugEvent(event.dwProcessId, event.dwThreadId, DBG_CONTINUE);
          DebugActiveProcessStop(process.dwProcessId);
          ResumeThread(process.hThread);
          return loaded != 0;
        }
        break;
      case EXIT_PROCESS_DEBUG_EVENT:
        ContinueDebugEvent(event.dwProcessId, event.dwThreadId, DBG_CONTINUE);
        DebugActiveProcessStop(process.dwProcessId);
        return false;
      default:
        break;
    }
    ContinueDebugEvent(event.dwProcessId, event.dwThreadId, status);
  }
}

}  // namespace

bool startWithLine(const std::wstring& program, std::wstring line, const fs::path& folder,
                   PROCESS_INFORMATION* process) {
  const std::wstring layer = programPath("DOVRIN_RULES_DLL");
  if (layer.empty()) {
    ADD_FAILURE() << "DOVRIN_RULES_DLL does not name the rules layer";
    return false;
  }
  // Set in the test's own environment before CreateProcessW, whose null environment argument makes
  // the program inherit it.
  SetEnvironmentVariableW(L"DOVRIN_RULES_REPORT", reportFile().c_str());
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  *process = {};
  // CreateProcessW may write into the command line, which is why line is taken by value.
  // DEBUG_ONLY_THIS_PROCESS leaves out processes that the program starts in turn.
  if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE,
                      DEBUG_ONLY_THIS_PROCESS, nullptr, folder.c_str(), &startup, process)) {
    ADD_FAILURE() << "cannot start the program, error " << GetLastError();
    return false;
  }
  // Windows otherwise kills debugged processes when the debugging thread exits.
  DebugSetProcessKillOnExit(FALSE);
  if (!loadTheLayer(*process, layer)) {
    ADD_FAILURE() << "cannot load the rules layer into the program";
    TerminateProcess(process->hProcess, 1);
    // Closes both handles, so after a false result the caller must not use those left in *process.
    waitForExit(*process);
    return false;
  }
  return true;
}

bool startProgram(const std::wstring& program, const std::wstring& tail, const fs::path& folder,
                  PROCESS_INFORMATION* process) {
  // The quotes keep a path with spaces together as one argument. An empty tail adds no space
  // behind it.
  return startWithLine(program, L"\"" + program + L"\"" + (tail.empty() ? L"" : L" " + tail),
                       folder, process);
}

void markNotOnTheMachine(const std::map<std::wstring, DWORD>& placeholders) {
  std::wstring list;
  wchar_t attributes[16];
  for (const auto& [name, bits] : placeholders) {
    std::swprintf(attributes, 16, L"%lx:", static_cast<unsigned long>(bits));
    // Gives, for example, 400000:a.txt|1000:b.txt, with the attributes in hex. Windows allows
    // neither a colon nor a bar in a file name, so both can serve as separators.
    list += (list.empty() ? L"" : L"|") + std::wstring(attributes) + name;
  }
  // Each call replaces the whole list, and an empty map removes the variable, so later programs
  // inherit no marks.
  SetEnvironmentVariableW(L"DOVRIN_PLACEHOLDERS", list.empty() ? nullptr : list.c_str());
}

std::vector<std::string> takeProgramEvents() {
  const std::wstring file = reportFile();
  std::vector<std::string> events;
  std::string line;
  for (const char c : readFile(file)) {
    if (c != '\n') {
      line += c;
    } else {
      // An event is taken at its newline, so text that has none behind it is not returned.
      events.push_back(line);
      line.clear();
    }
  }
  // Deleting the file is what keeps these lines out of the next call. To get all the lines of a
  // program, wait for its exit first.
  DeleteFileW(file.c_str());
  return events;
}

DWORD waitForExit(const PROCESS_INFORMATION& process) {
  // Stays the result if the exit code cannot be read.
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

// In テストビar the second byte of ビ is the letter r in 932, so a search by bytes would find "rar" at
// the end; the name must keep its "ar", while ポスターrar does lose its "rar".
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
    // Any code page other than UTF-8 and 932 is judged as 1252.
    default:
      return file.in1252;
  }
}

std::map<std::wstring, std::string> expectedAfter(UINT codePage) {
  std::map<std::wstring, std::string> expected;
  for (const ScriptName& file : kScriptNames) {
    // café.txt becomes café.zip under 1252 but keeps its name under 932, which does not spell the
    // é.
    const bool renamed = file.repaired != nullptr && spelledUnder(codePage, file);
    expected[renamed ? file.repaired : file.name] = contentOf(file);
  }
  return expected;
}

}  // namespace dovrin::test
