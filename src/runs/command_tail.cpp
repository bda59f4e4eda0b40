#include "runs/command_tail.h"

namespace dovrin {
namespace {

constexpr bool isBlankOrControl(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte != 0 && byte <= 0x20;
}

}  // namespace

const char* commandTail(const char* commandLine, const NameRules& rules) {
  const char* at = commandLine;
  if (*at == '"') {
    for (++at; *at != '\0' && *at != '"'; ++at) {
      if (rules.leadByte[static_cast<unsigned char>(*at)] && at[1] != '\0') ++at;
    }
    if (*at == '"') ++at;  // text glued to the closing quote begins the tail
  } else {
    while (static_cast<unsigned char>(*at) > 0x20) ++at;
  }
  while (isBlankOrControl(*at)) ++at;
  return at;
}

}  // namespace dovrin
