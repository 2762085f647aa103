// Texts as the class gives and takes them: UTF-8. Files carry whatever their writers chose,
// and many older writers chose Latin-1 or Windows-1252, so a text that is not UTF-8 is read
// as Windows-1252 rather than handed on as bytes no UTF-8 reader can show.
#pragma once

#include <string>

namespace wav {

// The text itself where it is UTF-8; otherwise its bytes read as Windows-1252.
std::string textFromFile(const std::string& bytes);
// Throws Error "WHAT holds a zero byte" or "WHAT is not UTF-8 (at byte N)": a text that a
// zero-terminated field could not give back, or one not in the encoding the class speaks.
void requireUtf8(const std::string& text, const std::string& what);

} // namespace wav
