#pragma once
// morvi-cli's --json documents, built and written with nlohmann/json.

#include <iosfwd>
#include <nlohmann/json.hpp>
#include <string>

#include "platform/Error.h"

// Members stay in the order they are added in, the order the documents give.
using TJson = nlohmann::ordered_json;

// The document as one line of JSON text. Texts from patch files are 8-bit:
// every text is first decoded (valid UTF-8 passes as it stands, any other
// byte is read as Windows-1252, the code page most patch files were written
// in), so the line is always valid UTF-8 and writing it cannot fail.
// Control characters, DEL among them, are written as \u00XX escapes.
std::string JsonText(const TJson& document);

// Ends the document of a --json run and writes it to out as one line: the
// run's exit code and what it means (meaning, or ExitMeaning's words).
// Returns exitCode.
int EndJson(TJson& json, int exitCode, std::ostream& out, const char* meaning = nullptr);
// The same for a run that a failure ended early: the failure's message and
// kind go into the document's "error" first.
int EndJsonWithError(TJson& json, int exitCode, const std::string& message, TErrorKind kind,
                     std::ostream& out);
