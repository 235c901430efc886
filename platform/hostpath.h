// Host paths: the engine's cp932 paths with '\' or '/' turned into UTF-8 paths of this machine.
#pragma once

#include <sys/stat.h>

#include <string>
#include <string_view>

#define ORVANE_CXX_API __attribute__((visibility("default")))

namespace orvane {

// Converts cp932 text to UTF-8. False on bytes that are not cp932, unless lossy is set, in which
// case each such byte becomes '?'.
ORVANE_CXX_API bool Cp932ToUtf8(std::string_view cp932, std::string* utf8, bool lossy = false);
// Converts UTF-8 text to cp932. False when the text is not UTF-8 or holds a character that cp932
// lacks.
ORVANE_CXX_API bool Utf8ToCp932(std::string_view utf8, std::string* cp932);

// The one rule between engine text and host names. A host name that cp932 cannot spell (a
// character cp932 lacks, or bytes that are not UTF-8) still has an engine form: each of its
// bytes becomes a double-byte character of cp932's user-defined area (lead byte 0xF0), and that
// form maps back to the very same host bytes. HostTextFromEngine is false only for bytes that
// are not cp932; EngineTextFromHost never fails. EngineTextFromHost also turns the paths that come
// from the host (argv, the program's path, file dialogs) into engine paths, '/' kept between
// components.
ORVANE_CXX_API bool HostTextFromEngine(std::string_view engine, std::string* host);
ORVANE_CXX_API void EngineTextFromHost(std::string_view host, std::string* engine);

// Turns an engine path (cp932, '\' or '/' between components; a trail byte 0x5C of a double-byte
// character is not a separator) into a UTF-8 host path with '/'. When the exact path does not
// exist, each component is looked up in its directory ignoring ASCII case (data written for
// Windows names files in any case); components with no such match are kept as given, so paths
// of files about to be created come out as written. Names go through HostTextFromEngine. False
// when the path is not cp932.
ORVANE_CXX_API bool HostPathFromEngine(std::string_view engine_path, std::string* host_path);
// The same look-up, also telling what it learnt of the path it gives, so that a caller about to
// look at that path need not ask the system again: kPresent with *seen_status its lstat(2) status
// (a link's own), kMissing when its folder holds no entry of that name in any case, else kUnknown.
enum class HostPathSeen { kUnknown, kPresent, kMissing };
ORVANE_CXX_API bool HostPathFromEngine(std::string_view engine_path, std::string* host_path,
                                       HostPathSeen* seen, struct stat* seen_status);

// The working folder as a host path. False with why when it cannot be read: "the current folder's
// path is too long" when it is deeper than the 4096 bytes a host path may hold, else "the current
// folder cannot be read (getcwd: <the system's reason>)".
ORVANE_CXX_API bool CurrentHostFolder(std::string* folder, std::string* why);

}  // namespace orvane
