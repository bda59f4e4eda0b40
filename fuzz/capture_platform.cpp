// The platform as the fuzz targets see it: a rename is recorded, never performed, and every
// other operation finds nothing, so no target ever touches a file.
#include "fuzz/capture_platform.h"

#include <cstring>

namespace dovrin::fuzz {

Renames gRenames;

namespace {
NameRules gNameRules = makeNameRules('/', nullptr);
}  // namespace

void useNameRules(const NameRules& rules) {
  gNameRules = rules;
}

}  // namespace dovrin::fuzz

namespace dovrin::platform {

int MoveFileA(const char* existingName, const char* newName) {
  auto& renames = fuzz::gRenames;
  if (renames.count < 2) {
    std::strncpy(renames.from[renames.count], existingName, sizeof renames.from[0] - 1);
    std::strncpy(renames.to[renames.count], newName, sizeof renames.to[0] - 1);
  }
  ++renames.count;
  return 1;
}

HFile OpenFile(const char*) {
  return kFileError;
}
int ReadFile(HFile, void*, std::uint32_t, std::uint32_t* delivered) {
  *delivered = 0;
  return 0;
}
void _lclose(HFile) {}
int readHeader(const char*, unsigned char*, std::uint32_t, std::uint32_t* delivered) {
  *delivered = 0;
  return -1;
}
std::uint32_t GetFullPathNameA(const char*, std::uint32_t, char*, char** filePart) {
  *filePart = nullptr;
  return 0;
}
std::uint32_t GetFileAttributesA(const char*) {
  return kInvalidFileAttributes;
}
FindHandle FindFirstFileA(const char*, FindData*) {
  return nullptr;
}
int FindNextFileA(FindHandle, FindData*) {
  return 0;
}
void FindClose(FindHandle) {}
// No handles are free, so a pass never starts a worker.
bool isServedRemotely(const char*) {
  return false;
}
int GetActiveProcessorCount() {
  return 1;
}
int freeHandles() {
  return 0;
}
int isHeaderCached(const char*, std::uint32_t) {
  return -1;
}
HThread CreateThread(void (*)(void*), void*) {
  return nullptr;
}
void WaitForSingleObject(HThread) {}
void EnterCriticalSection() {}
void LeaveCriticalSection() {}
void SleepConditionVariableCS() {}
void WakeAllConditionVariable() {}
const NameRules& nameRules() {
  return fuzz::gNameRules;
}

}  // namespace dovrin::platform
