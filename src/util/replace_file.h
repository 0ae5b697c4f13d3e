#pragma once
// Writing a whole file by way of a new one beside it, renamed over the old: a reader never sees half a
// file, and a link that someone planted at the name is replaced, never written through.
#include <string>
#include <string_view>

// Writes bytes as the file path (mode 0644); returns why it could not, empty when it did.
std::string ReplaceFile(const std::string& path, std::string_view bytes);
