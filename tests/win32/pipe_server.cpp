/*
 * Keeps 32 overlapped listens open on one pipe name and never serves or rearms them, so a client
 * that connects leaves one event signalled, and counting signalled events counts clients. Device
 * names pointed at the same pipe feed that count too. A named mutex, held from constructor to
 * destructor, lets one holder at a time define them.
 */
#include "win32/pipe_server.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace dovrin::test {

PipeServer::PipeServer(const std::wstring& name)
    : name_(name + L"-" + std::to_wstring(GetCurrentProcessId())) {
  const std::wstring path = L"\\\\.\\pipe\\" + name_;
  for (int i = 0; i < kInstances; ++i) {
    pipes_[i] = CreateNamedPipeW(path.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
                                 PIPE_TYPE_BYTE | PIPE_REJECT_REMOTE_CLIENTS,
                                 PIPE_UNLIMITED_INSTANCES, 512, 512, 0, nullptr);
    listens_[i] = {};
    // Manual reset, so the wait in connections() leaves the event signalled and a second call
    // counts the same client again.
    listens_[i].hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    EXPECT_NE(pipes_[i], INVALID_HANDLE_VALUE) << "cannot make the pipe " << GetLastError();
    // An overlapped listen gives FALSE with ERROR_IO_PENDING while it waits; a client arriving
    // before this call would give ERROR_PIPE_CONNECTED instead.
    EXPECT_FALSE(ConnectNamedPipe(pipes_[i], &listens_[i]));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));
  }
}

PipeServer::~PipeServer() {
  for (int i = 0; i < kInstances; ++i) {
    // The listens still waiting are ended, and their ends awaited, before their state goes.
    CancelIo(pipes_[i]);
    DWORD ignored = 0;
    GetOverlappedResult(pipes_[i], &listens_[i], &ignored, TRUE);
    CloseHandle(pipes_[i]);
    CloseHandle(listens_[i].hEvent);
  }
}

int PipeServer::connections() const {
  int connected = 0;
  for (const OVERLAPPED& listen : listens_) {
    if (WaitForSingleObject(listen.hEvent, 0) == WAIT_OBJECT_0) ++connected;
  }
  return connected;
}

DevicesLeadingTo::DevicesLeadingTo(const PipeServer& pipe,
                                   std::initializer_list<const wchar_t*> devices)
    : turn_(CreateMutexW(nullptr, FALSE, L"dovrin-tests-devices")),
      target_(L"\\Device\\NamedPipe\\" + pipe.name()),
      devices_(devices.begin(), devices.end()) {
  WaitForSingleObject(turn_, INFINITE);  // abandoned by a test that crashed: ours all the same
  for (const std::wstring& device : devices_) {
    // The target is already an NT path, so the raw flag stores it unconverted.
    EXPECT_TRUE(DefineDosDeviceW(DDD_RAW_TARGET_PATH, device.c_str(), target_.c_str()))
        << "cannot make " << std::filesystem::path(device)
        << " lead to the pipe: " << GetLastError();
  }
}

DevicesLeadingTo::~DevicesLeadingTo() {
  for (const std::wstring& device : devices_) {
    // Exact match removes only the definition leading to this pipe, and does so before the mutex
    // lets the next holder in.
    DefineDosDeviceW(DDD_RAW_TARGET_PATH | DDD_REMOVE_DEFINITION | DDD_EXACT_MATCH_ON_REMOVE,
                     device.c_str(), target_.c_str());
  }
  ReleaseMutex(turn_);
  CloseHandle(turn_);
}

}  // namespace dovrin::test
