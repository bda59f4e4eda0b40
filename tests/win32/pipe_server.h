// A pipe server of the tests' own, and device names that lead to it: what shows, under Wine,
// that a program opened a pipe or a device.
#pragma once

#include <windows.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace dovrin::test {

// A named pipe of the test's own, "\\.\pipe\NAME-PROCESS", that counts the clients that
// connect to it: it keeps that many instances listening, each connected client taking one.
class PipeServer {
 public:
  explicit PipeServer(const std::wstring& name);
  ~PipeServer();
  PipeServer(const PipeServer&) = delete;
  PipeServer& operator=(const PipeServer&) = delete;

  // The pipe's name below "\\.\pipe\".
  const std::wstring& name() const { return name_; }
  // The clients that have connected so far. A client's open returns only once it has
  // connected, so those of a program that has ended are all counted.
  int connections() const;

 private:
  static constexpr int kInstances = 32;
  std::wstring name_;
  HANDLE pipes_[kInstances];
  OVERLAPPED listens_[kInstances];
};

// Reserved device names ("COM7", "LPT3") that lead to a pipe, for every process of the prefix
// (DefineDosDevice), while this lives: so Wine's own reading of a name as a device shows as a
// connection. Only one test process at a time holds devices: another waits for it.
class DevicesLeadingTo {
 public:
  DevicesLeadingTo(const PipeServer& pipe, std::initializer_list<const wchar_t*> devices);
  ~DevicesLeadingTo();
  DevicesLeadingTo(const DevicesLeadingTo&) = delete;
  DevicesLeadingTo& operator=(const DevicesLeadingTo&) = delete;

 private:
  HANDLE turn_;
  std::wstring target_;
  std::vector<std::wstring> devices_;
};

}  // namespace dovrin::test
