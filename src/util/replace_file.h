#pragma once
// Writing a whole file by way of a new one beside it, renamed over the old: a reader never sees half a
// file, and a link that someone planted at the name is replaced, never written through.
#include <functional>
#include <string>
#include <string_view>

// Writes the file path (mode 0644) through write, which is given the new file's descriptor and returns
// why it could not write, empty when it did; returns why the file could not be written, empty when it was.
std::string ReplaceFile(const std::string& path, const std::function<std::string(int fd)>& write);
// The same with the whole contents at hand.
std::string ReplaceFile(const std::string& path, std::string_view bytes);
