// What a data file of the plug-ins holds, as a tree of named values with
// their byte offsets, and what is wrong with it; shown as text or JSON.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "host/files.h"

namespace panelsim {

// A decoded file as a tree of named values, for text and for JSON.
struct Node {
  enum class Type { Object, Array, Integer, Text, Bytes, Null };
  Type type = Type::Object;
  std::string key;
  long long number = 0;
  std::string text;  // Text: UTF-8; Bytes: 8-bit text as stored
  std::vector<Node> children;
  long offset = -1;    // byte offset in the file, -1 when none
  std::string note;    // shown beside the value in text only
  bool blank = false;  // a record of zeros only, which text shows in one line with its like
};

struct InspectResult {
  std::string path;
  const host::DataFileInfo* info = nullptr;
  std::string error;        // the file could not be read or recognised
  bool unreadable = false;  // error is the reason the file could not be read
  // A temporary left by an interrupted save of this data file ("<name>.tmp"):
  // no plug-in reads it; shown as far as it decodes, its problems fail nothing.
  const host::DataFileInfo* leftoverOf = nullptr;
  std::vector<std::string> leftovers;  // such temporaries found beside the file
  std::size_t size = 0;
  Node content;
  std::vector<host::FileProblem> problems;
};

InspectResult InspectBytes(const std::string& path, std::string_view bytes,
                           const host::DataFileInfo& info, bool showSecrets);
// `as`: a kind key ("recipients"), or empty to go by the file's name.
InspectResult InspectFile(const std::string& path, const std::string& as, bool showSecrets);
// Every data file of a folder and every leftover temporary, by name, sorted;
// one result with an error when the folder holds none.
std::vector<InspectResult> InspectFolder(const std::string& folder, bool showSecrets);
// A value longer than `cut` bytes is shown cut, with the number of bytes left
// out; 0 shows everything.
inline constexpr std::size_t kInspectCut = 400;
std::string InspectText(const InspectResult& result, std::size_t cut = kInspectCut);
std::string InspectJson(const std::vector<InspectResult>& results);
bool InspectFailed(const InspectResult& result);
// Whether the file could not be read or recognised: an input error of the
// command rather than a file with an error.
bool InspectInputError(const InspectResult& result);
// The kind keys inspect's --as takes, "send-settings, recipients, ...".
std::string InspectKinds();

}  // namespace panelsim
