#pragma once
// The reports that check and apply both give: what each byte patch does and
// what becomes of each registry edit, as lines for the terminal and as
// members of a --json document.

#include <iosfwd>
#include <vector>

#include "cli/Json.h"
#include "engine/Check.h"
#include "engine/RegistryEdit.h"

// A header, one line per byte patch (number, offset, status, name and why),
// then the verdict lines.
void PrintReport(const TCheckReport& report, std::ostream& out);
void PrintReport(const TCheckRows& rows, std::ostream& out);
// The report's rows and verdict as members of the open JSON object.
void AddJsonReport(const TCheckReport& report, TJson& json);

// A header and one line per edit: number, outcome, then key, name, type and
// data as the patch file gives them, and why it is not written. Nothing when
// there are no edits. applied: the edits as an Apply made them, not planned.
void PrintRegistryEdits(const std::vector<TRegistryEdit>& edits, bool applied, std::ostream& out);
// The lines that say what the policy left out, after the edits.
void PrintLeftOut(const std::vector<TRegistryEdit>& edits, std::ostream& out);
// The edits as the document's "registryEdits".
void AddJsonRegistryEdits(const std::vector<TRegistryEdit>& edits, bool applied, TJson& json);
