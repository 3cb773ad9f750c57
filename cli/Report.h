#pragma once
// The reports that check and apply both give: what each byte patch does and
// what becomes of each registry edit, as lines for the terminal and as
// members of a --json document.

#include <iosfwd>
#include <string>
#include <vector>

#include "cli/Json.h"
#include "engine/Check.h"
#include "engine/Outcome.h"
#include "engine/RegistryEdit.h"

struct TMisfit;

// A header, one line per byte patch (number, offset, status, name and why),
// then the verdict lines. misfits, when given, holds one per row: why a row
// that does not match does not (a note on the row).
void PrintReport(const TCheckReport& report, std::ostream& out,
                 const std::vector<TMisfit>* misfits = nullptr);
void PrintReport(const TCheckRows& rows, std::ostream& out,
                 const std::vector<TMisfit>* misfits = nullptr);
// The report's rows and verdict as members of the open JSON object; a row
// with a misfit gets its "cause" and "causeText".
void AddJsonReport(const TCheckReport& report, TJson& json,
                   const std::vector<TMisfit>* misfits = nullptr);

// What an Apply wrote and left out (predicted: what it will write), as lines
// after the report and as the document's "outcome"; no lines for one that
// wrote all the file asks for, which its verdict says.
std::vector<std::string> OutcomeLines(const TApplyOutcome& outcome, bool predicted);
void AddJsonOutcome(const TApplyOutcome& outcome, bool predicted, TJson& json);

// A header and one line per edit: number, outcome, then key, name, type and
// data as the patch file gives them, and why it is not written. Nothing when
// there are no edits. applied: the edits as an Apply made them, not planned.
void PrintRegistryEdits(const std::vector<TRegistryEdit>& edits, bool applied, std::ostream& out);
// The lines that say what the policy left out, after the edits.
void PrintLeftOut(const std::vector<TRegistryEdit>& edits, std::ostream& out);
// The edits as the document's "registryEdits".
void AddJsonRegistryEdits(const std::vector<TRegistryEdit>& edits, bool applied, TJson& json);
// The same, each with this status (remove: the edits that stay).
inline constexpr char kRegistryEditNotUndone[] = "not undone";
void AddJsonRegistryEdits(const std::vector<TRegistryEdit>& edits, const char* status, TJson& json);
