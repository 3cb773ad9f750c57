#pragma once
// morvi-cli's --json documents, built and written with nlohmann/json.

#include <nlohmann/json.hpp>
#include <string>

// Members stay in the order they are added in, the order the documents give.
using TJson = nlohmann::ordered_json;

// The document as one line of JSON text. Texts from patch files are 8-bit:
// every text is first decoded (valid UTF-8 passes as it stands, any other
// byte is read as Windows-1252, the code page most patch files were written
// in), so the line is always valid UTF-8 and writing it cannot fail.
// Control characters, DEL among them, are written as \u00XX escapes.
std::string JsonText(const TJson& document);
