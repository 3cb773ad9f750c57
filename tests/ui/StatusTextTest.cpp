// The status line's wording, one case a row: the verdicts and outcomes of
// the engine put into words, each count in the form that agrees with it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/Backup.h"
#include "engine/Check.h"
#include "engine/Outcome.h"
#include "engine/RegistryEdit.h"
#include "engine/Remove.h"
#include "platform/Error.h"
#include "ui/MisfitLine.h"
#include "ui/RegistryText.h"
#include "ui/StatusText.h"

namespace {

using S = TCheckStatus;

// Builds a check report whose patches are numbered from 1 in the order given, so
// Report({S::WillApply, S::OutOfRange}, 2) holds patch 1 WillApply and patch 2 OutOfRange. stopsAt
// is the number of the patch the check stopped at, and the lines quote it ("byte patch 2 is out of
// range"); 0 is left for rows where nothing stopped the check.
TCheckReport Report(std::vector<TCheckStatus> statuses, int32_t stopsAt = 0) {
  TCheckReport report;
  int32_t number = 0;
  for (TCheckStatus status : statuses) {
    TPatchCheck& check = report.Patches.emplace_back();
    check.Number = ++number;
    check.Status = status;
  }
  report.StopsAt = stopsAt;
  return report;
}

// Each row is checked twice: StatusOfCheck gives the wording and StateOfCheck gives the mark. The
// registry count shows in the wording only when there are no byte patches: the "all fit" row
// passes 3 registry values, yet its line speaks only of the 2 byte patches.
TEST(StatusText, EachCheckHasItsLineAndItsMark) {
  struct TCase {
    const char* what;
    TCheckReport report;
    int32_t registryValues;
    std::string line;
    TPatchState state;
  };
  // The rows pin down which state wins when statuses mix. WillApply with AlreadyApplied, and
  // AlreadyApplied with DoesNotMatch, both read AppliedInPart. WillApply with DoesNotMatch reads
  // FitsInPart. A single OutOfRange makes the whole file DoesNotFit, even beside a fitting patch.
  // The verb follows the first count: "1 of 2 ... is" but "2 of 3 ... are". Single-patch rows
  // compare against the k-constants rather than a formatted string.
  const TCase cases[] = {
      {"nothing", Report({}), 0, kLineNoBytePatches, TPatchState::NoBytePatches},
      {"registry only, one", Report({}), 1,
       "This file has no byte patches; it sets 1 registry value", TPatchState::NoBytePatches},
      {"registry only, two", Report({}), 2,
       "This file has no byte patches; it sets 2 registry values", TPatchState::NoBytePatches},
      {"one fits", Report({S::WillApply}), 0, kLineOneWillApply, TPatchState::Fits},
      {"all fit", Report({S::WillApply, S::WillApply}), 3,
       "Fits your FF7.EXE: all 2 byte patches will apply", TPatchState::Fits},
      {"one still to apply", Report({S::WillApply, S::AlreadyApplied}), 0,
       "Applied in part: 1 of 2 byte patches is still to apply", TPatchState::AppliedInPart},
      {"two still to apply", Report({S::WillApply, S::WillApply, S::AlreadyApplied}), 0,
       "Applied in part: 2 of 3 byte patches are still to apply", TPatchState::AppliedInPart},
      {"applied", Report({S::AlreadyApplied}), 0, kLineAlreadyApplied, TPatchState::Applied},
      {"its one does not fit", Report({S::DoesNotMatch}), 0, kLineItDoesNotFit,
       TPatchState::DoesNotFit},
      {"one of three does not fit", Report({S::DoesNotMatch, S::DoesNotMatch, S::DoesNotMatch}), 0,
       "Does not fit your FF7.EXE: 3 of 3 byte patches do not match", TPatchState::DoesNotFit},
      {"fits in part, one", Report({S::WillApply, S::DoesNotMatch}), 0,
       "Fits in part: 1 of 2 byte patches does not match", TPatchState::FitsInPart},
      {"fits in part, two", Report({S::WillApply, S::DoesNotMatch, S::DoesNotMatch}), 0,
       "Fits in part: 2 of 3 byte patches do not match", TPatchState::FitsInPart},
      {"applied in part", Report({S::AlreadyApplied, S::DoesNotMatch}), 0,
       "Applied in part: 1 of 2 byte patches does not match", TPatchState::AppliedInPart},
      {"applied in part, two", Report({S::AlreadyApplied, S::DoesNotMatch, S::DoesNotMatch}), 0,
       "Applied in part: 2 of 3 byte patches do not match", TPatchState::AppliedInPart},
      {"out of range", Report({S::WillApply, S::OutOfRange}, 2), 0,
       "Does not fit your FF7.EXE: byte patch 2 is out of range", TPatchState::DoesNotFit},
      {"bad pattern", Report({S::BadPattern}, 1), 0, "Bad patch file: byte patch 1 cannot be read",
       TPatchState::BadPatchFile},
  };
  // SCOPED_TRACE tags any failure with the row's name. EXPECT_EQ, unlike ASSERT, lets every later
  // row still run after one fails.
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(StatusOfCheck(c.report, c.registryValues), c.line);
    EXPECT_EQ(StateOfCheck(c.report), c.state);
  }
}

// Each count of the status line agrees with its noun and verb.
TEST(StatusText, CountsAgreeInNumber) {
  // Rows for the count overload of AppliedNote: byte patches as size_t, registry values as a
  // signed count.
  struct {
    size_t bytePatches;
    int32_t registryValues;
    const char* note;
  } cases[] = {
      {1, 1, "Applied: 1 byte patch written, 1 registry value set"},
      {2, 0, "Applied: 2 byte patches written, 0 registry values set"},
      {0, 2, "Applied: 0 byte patches written, 2 registry values set"},
      {3, -1, "Applied: 3 byte patches written, 0 registry values set"},
  };
  // The last row expects a negative registry count (-1) to read as "0 registry values set", so a
  // negative count never reaches the wording.
  for (const auto& c : cases) EXPECT_EQ(AppliedNote(c.bytePatches, c.registryValues), c.note);
  // Fmt fills the template's placeholders in order, "1" and then "3". The verb agrees with the
  // first count ("does not match") and the noun with the second ("byte patches").
  EXPECT_EQ(Fmt(kLineOneDoesNotFit, "1", "3"),
            "Does not fit your FF7.EXE: 1 of 3 byte patches does not match");
}

// Refused edits are told apart from the edits the user did not agree to.
TEST(StatusText, AnApplyThatLeftEditsOutSaysWhich) {
  using O = TRegistryEditOutcome;
  // Builds one edit per listed outcome, then notAllowed more edits with Outcome Skip and
  // NotAllowed set. The note counts the flagged skips as "not made" and plain skips as "skipped",
  // so the same Skip outcome reads two ways.
  const auto edits = [](std::vector<O> outcomes, size_t notAllowed) {
    std::vector<TRegistryEdit> made;
    for (O outcome : outcomes) made.push_back({.Outcome = outcome});
    for (size_t i = 0; i < notAllowed; ++i)
      made.push_back({.Outcome = O::Skip, .NotAllowed = true});
    return made;
  };
  const struct {
    std::vector<TRegistryEdit> edits;
    std::string note;
  } cases[] = {
      {edits({O::Write}, 0), "Applied: 1 byte patch written, 1 registry value set"},
      {edits({O::Write}, 2), "Applied: 1 byte patch, 1 registry value set, 2 not made"},
      {edits({O::Write, O::Refuse}, 0), "Applied: 1 byte patch, 1 registry value set; 1 refused"},
      {edits({O::Refuse, O::Refuse}, 1),
       "Applied: 1 byte patch, 0 registry values set; 2 refused, 1 not made"},
      // Skipped for a reason of their own (an unknown type): counted too.
      {edits({O::Write, O::Skip}, 1),
       "Applied: 1 byte patch, 1 registry value set, 1 not made, 1 skipped"},
      {edits({O::Skip}, 0), "Applied: 1 byte patch, 0 registry values set, 1 skipped"},
  };
  // Calls the edits overload of AppliedNote with the byte count held at 1. The "set" count is the
  // number of Write outcomes. Once anything is left out, "written" drops from the byte part.
  // Refused edits follow a semicolon; "not made" and "skipped" follow commas, in that order.
  for (const auto& c : cases) EXPECT_EQ(AppliedNote(1, c.edits), c.note);
}

// The first line counts the values a file sets apart from those it will not:
// a file of seven, five refused and two skipped, sets none of them.
TEST(StatusText, ARegistryOnlyFileCountsTheValuesItSets) {
  using O = TRegistryEditOutcome;
  // Builds a plan of write Write edits, then refuse Refuse edits, then skip Skip edits, in that
  // order.
  const auto plan = [](size_t write, size_t refuse, size_t skip) {
    std::vector<TRegistryEdit> edits;
    for (size_t i = 0; i < write; ++i) edits.push_back({.Outcome = O::Write});
    for (size_t i = 0; i < refuse; ++i) edits.push_back({.Outcome = O::Refuse});
    for (size_t i = 0; i < skip; ++i) edits.push_back({.Outcome = O::Skip});
    return edits;
  };
  const struct {
    const char* what;
    std::vector<TRegistryEdit> plan;
    std::string line;
  } cases[] = {
      {"none", plan(0, 0, 0), kLineNoBytePatches},
      {"all set", plan(2, 0, 0), "This file has no byte patches; it sets 2 registry values"},
      {"five refused, two skipped", plan(0, 5, 2),
       "This file has no byte patches; it sets 0 of its 7 registry values"},
      {"one of three", plan(1, 1, 1),
       "This file has no byte patches; it sets 1 of its 3 registry values"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Uses the overload of StatusOfCheck that takes the edits themselves, with an empty report.
    // With every edit written it says "sets N"; otherwise it says "sets W of its T". For plan(0,
    // 5, 2) that is W = 0 and T = 7. An empty plan gives the same kLineNoBytePatches as a zero
    // count.
    EXPECT_EQ(StatusOfCheck(Report({}), c.plan), c.line);
  }
}

// What the line says after an Apply comes from its outcome: written and
// left out, each said, or nothing written and why.
TEST(StatusText, AnApplysNoteSaysWhatWasWrittenAndWhatWasLeftOut) {
  using O = TRegistryEditOutcome;
  // Shared edit lists for the rows below. They are declared before the cases array, which holds
  // references to them, so they outlive the loop that reads them.
  const std::vector<TRegistryEdit> none;
  const std::vector<TRegistryEdit> oneSet = {{.Outcome = O::Write}};
  const std::vector<TRegistryEdit> refusedAndSkipped = {
      {.Outcome = O::Refuse}, {.Outcome = O::Refuse}, {.Outcome = O::Refuse},
      {.Outcome = O::Refuse}, {.Outcome = O::Refuse}, {.Outcome = O::Skip},
      {.Outcome = O::Skip}};
  const struct {
    const char* what;
    TCheckReport before;
    // A reference, not a copy: each row binds to none, oneSet or refusedAndSkipped above, and
    // these must stay alive while cases is in use.
    const std::vector<TRegistryEdit>& edits;
    std::string note;
  } cases[] = {
      {"all written", Report({S::WillApply, S::WillApply}), oneSet,
       "Applied: 2 byte patches written, 1 registry value set"},
      {"fits in part", Report({S::WillApply, S::DoesNotMatch}), none,
       "Applied: 1 byte patch written, 0 registry values set; 1 byte patch does not match"},
      {"fits in part, two", Report({S::WillApply, S::DoesNotMatch, S::DoesNotMatch}), none,
       "Applied: 1 byte patch written, 0 registry values set; 2 byte patches do not match"},
      {"already applied", Report({S::AlreadyApplied}), none, kNoteNothingAlreadyApplied},
      {"does not fit", Report({S::DoesNotMatch}), none, kNoteNothingDoesNotFit},
      {"applied in part, none will apply", Report({S::AlreadyApplied, S::DoesNotMatch}), none,
       kNoteNothingDoesNotFit},
      {"out of range", Report({S::WillApply, S::OutOfRange}, 2), none,
       "Nothing written: byte patch 2 is past the end of FF7.EXE"},
      {"bad patch file", Report({S::BadPattern}, 1), none, kNoteNothingBadPatchFile},
      {"an empty file", Report({}), none, kNoteNothingToWrite},
      {"registry only, five refused and two skipped", Report({}), refusedAndSkipped,
       "Nothing written: 0 byte patches, 0 registry values set; 5 refused, 2 skipped"},
      {"registry only, one set", Report({}), oneSet,
       "Applied: 0 byte patches written, 1 registry value set"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // OutcomeOfApply turns the pre-Apply report and the edits into an outcome, and NoteOfApply
    // words it, so the same edits must go to both calls. A patch that does not match is named
    // after a semicolon ("1 byte patch written ...; 1 byte patch does not match"). With no byte
    // patch able to apply, the note is "Nothing written" unless a registry value was set. The
    // one-set row therefore reads "Applied" while the refused-and-skipped row reads "Nothing
    // written".
    EXPECT_EQ(NoteOfApply(OutcomeOfApply(c.before, c.edits), c.edits), c.note);
  }
}

// The question lists every system edit whole, however many and however long.
TEST(RegistryText, TheQuestionsListHoldsEveryEditWhole) {
  // Forty system edits, each key carrying a 200-character segment, check that no entry is cut
  // short. The expected text drops the key's trailing backslash and joins root and key with a
  // backslash, giving "root\key: name = data (type)". Lines are joined by CRLF, with none after
  // the last.
  std::vector<TRegistryEdit> plan;
  std::string expected;
  for (int i = 1; i <= 40; ++i) {
    plan.push_back({.Number = i,
                    .RootName = "HKCU",
                    .Key = "Software\\Vendor\\" + std::string(200, 'k') + "\\",
                    .Name = "V" + std::to_string(i),
                    .Type = "STRING",
                    .Data = "d",
                    .Class = TRegistryEditClass::SystemEdit,
                    .Outcome = TRegistryEditOutcome::Write});
    expected += (i > 1 ? "\r\n" : "") + std::string("HKCU\\Software\\Vendor\\") +
                std::string(200, 'k') + ": V" + std::to_string(i) + " = d (STRING)";
  }
  // The forty-first edit is of class Refused. It must appear only in RefusedEditsList and never in
  // SystemEditsList, which the expected text built above leaves out.
  plan.push_back({.Number = 41,
                  .RootName = "HKCU",
                  .Key = "Environment\\",
                  .Name = "Path",
                  .Type = "STRING",
                  .Data = "x",
                  .Class = TRegistryEditClass::Refused,
                  .Outcome = TRegistryEditOutcome::Refuse});
  EXPECT_EQ(SystemEditsList(plan), expected);
  EXPECT_EQ(RefusedEditsList(plan), "HKCU\\Environment: Path = x (STRING)");
}

// Each TWriteResult maps to its own fixed note. CannotCreate says nothing was changed, while the
// other failures say FF7.EXE was not restored.
TEST(StatusText, EachRestoreResultHasItsOwnNote) {
  struct {
    TWriteResult result;
    const char* note;
  } cases[] = {
      {TWriteResult::Ok, "Restored FF7.EXE from the backup"},
      {TWriteResult::SourceUnreadable, "FF7.EXE was not restored: the backup cannot be read"},
      {TWriteResult::WriteFailed,
       "FF7.EXE was not restored: writing it failed (is the disk full?)"},
      {TWriteResult::CannotCreate, "Nothing restored or changed: FF7.EXE is read-only or in use"},
  };
  // RestoreNote here returns a const char*, so EXPECT_STREQ compares the text, not the pointers.
  for (const auto& c : cases) EXPECT_STREQ(RestoreNote(c.result), c.note);
}

// Rows for NoteOfRemove. Places and registry values are counted apart when put back. Changed-since
// and kept-for counts pool both lists, so two WrittenBy places plus one WrittenBy value give 2 for
// C.morvi.
TEST(StatusText, EachRemoveOutcomeHasItsOwnNote) {
  using R = TStretchState;
  struct TPlaceDef {
    R state;
    const char* by = "";
  };
  struct TValueDef {
    R state;
    const char* by = "";
  };
  // Fills a TRemoveReport with defaults of recorded true, no registry edits and an InUse record.
  // The rows override these only to test the tails "its registry values stay" (not recorded, edits
  // above 0) and "the record was not used" (not recorded, SetAside).
  auto report = [](std::vector<TPlaceDef> places, std::vector<TValueDef> values = {},
                   bool recorded = true, int32_t registryEdits = 0,
                   TRecordVerdict record = TRecordVerdict::InUse) {
    TRemoveReport result;
    for (const TPlaceDef& place : places)
      result.Stretches.push_back({.State = place.state, .By = place.by});
    for (const TValueDef& value : values)
      result.Values.push_back({.State = value.state, .By = value.by});
    result.Recorded = recorded;
    result.RegistryEdits = registryEdits;
    result.Record = record;
    return result;
  };
  // NotThere entries are never counted. Anything kept turns "Removed" into "Removed in part". With
  // nothing put back the note starts "Nothing removed". Kept-for counts come last, per name, in
  // the order names first appear.
  struct {
    const char* what;
    TRemoveReport report;
    const char* note;
  } cases[] = {
      {"all put back", report({{R::PutBack}, {R::PutBack}}), "Removed: 2 places put back"},
      {"one put back", report({{R::PutBack}, {R::NotThere}}), "Removed: 1 place put back"},
      {"with its registry values", report({{R::PutBack}}, {{R::PutBack}, {R::PutBack}}),
       "Removed: 1 place put back, 2 registry values put back"},
      {"one registry value", report({{R::PutBack}}, {{R::PutBack}}),
       "Removed: 1 place put back, 1 registry value put back"},
      {"some changed since", report({{R::PutBack}, {R::ChangedSince}, {R::NotThere}}),
       "Removed in part: 1 place put back, 1 changed since, kept"},
      {"kept for later patches, counted by patch",
       report({{R::PutBack},
               {R::WrittenBy, "B.morvi"},
               {R::WrittenBy, "C.morvi"},
               {R::WrittenBy, "B.morvi"}},
              {{R::WrittenBy, "C.morvi"}}),
       "Removed in part: 1 place put back, 2 kept for B.morvi, 2 kept for C.morvi"},
      {"a value changed since", report({{R::PutBack}}, {{R::ChangedSince}}),
       "Removed in part: 1 place put back, 1 changed since, kept"},
      {"everything at once, the names last",
       report({{R::PutBack}, {R::WrittenBy, "B.morvi"}, {R::ChangedSince}}, {{R::PutBack}}),
       "Removed in part: 1 place put back, 1 registry value put back, 1 changed since, kept, 1 "
       "kept for B.morvi"},
      {"not recorded, its values stay", report({{R::PutBack}}, {}, false, 2),
       "Removed: 1 place put back, its registry values stay"},
      {"the record set aside", report({{R::PutBack}}, {}, false, 0, TRecordVerdict::SetAside),
       "Removed: 1 place put back, the record was not used"},
      {"not there", report({{R::NotThere}}), kNoteNotRemoved},
      {"not there, values stay", report({{R::NotThere}}, {}, false, 1),
       "Nothing removed: the patch is not in FF7.EXE, its registry values stay"},
      {"changed since", report({{R::ChangedSince}, {R::NotThere}}),
       "Nothing removed: 1 changed since, kept"},
      {"all written since", report({{R::WrittenBy, "B.morvi"}}),
       "Nothing removed: 1 kept for B.morvi"},
  };
  // NoteOfRemove takes only the report, so the whole note comes from the stretch and value states
  // and the record fields set above.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(NoteOfRemove(c.report), c.note);
  }
}

// The TRestoreResult overload of RestoreNote appends the put-back count only to a successful
// write, with the noun agreeing with it: 0 adds nothing, 1 reads "1 registry value", 3 reads "3
// registry values".
TEST(StatusText, RestoreSaysHowManyRecordedValuesWentBack) {
  struct {
    TWriteResult write;
    size_t values;
    const char* note;
  } cases[] = {
      {TWriteResult::Ok, 0, "Restored FF7.EXE from the backup"},
      {TWriteResult::Ok, 1, "Restored FF7.EXE from the backup, 1 registry value put back"},
      {TWriteResult::Ok, 3, "Restored FF7.EXE from the backup, 3 registry values put back"},
      {TWriteResult::WriteFailed, 0,
       "FF7.EXE was not restored: writing it failed (is the disk full?)"},
  };
  for (const auto& c : cases) {
    TRestoreResult result;
    result.Write = c.write;
    result.RegistryValuesPutBack = c.values;
    // With no SCOPED_TRACE here, the value count is streamed into the failure message to tell the
    // rows apart.
    EXPECT_EQ(RestoreNote(result), c.note) << c.values;
  }
}

// AppliedByMorviLine shortens a UTC timestamp to the minute: the seconds are dropped, T becomes a
// space and Z becomes " UTC". An empty time gives an empty line, and any other text is quoted as
// it stands.
TEST(StatusText, TheAppliedLineGivesTheRecordedTimeToTheMinute) {
  struct {
    const char* time;
    const char* line;
  } cases[] = {
      {"2026-12-17T01:30:59Z", "Applied by Morvi on 2026-12-17 01:30 UTC."},
      {"", ""},
      // Another form is shown as the record holds it.
      {"yesterday", "Applied by Morvi on yesterday."},
  };
  for (const auto& c : cases) EXPECT_EQ(AppliedByMorviLine(c.time), c.line) << c.time;
}

// The pane's lines of a file's clashes: the other file, whether it is
// applied, and the places in the form that agrees with their number, one
// line each; and whether the list flags the entry (only for an applied one).
TEST(StatusText, ThePaneListsEachClashAndTheListFlagsOnesWithAnAppliedPatch) {
  // Each clash lists the other file's name, its number of shared places and whether that file is
  // applied. Lines follow the input order, joined by CRLF. The entry is flagged when any clash is
  // with an applied file.
  const struct {
    const char* what;
    std::vector<TFileClash> clashes;
    std::string lines;
    bool flagged;
  } cases[] = {
      {"none", {}, "", false},
      {"one place, applied",
       {{"Battle speed.morvi", 1, true}},
       "Clashes with Battle speed.morvi (applied): 1 place",
       true},
      {"two places, applied",
       {{"Battle speed.morvi", 2, true}},
       "Clashes with Battle speed.morvi (applied): 2 places",
       true},
      {"one place, not applied",
       {{"Music.morvi", 1, false}},
       "Clashes with Music.morvi (not applied): 1 place",
       false},
      {"three places, not applied",
       {{"Music.morvi", 3, false}},
       "Clashes with Music.morvi (not applied): 3 places",
       false},
      {"one of each, in their order",
       {{"Music.morvi", 3, false}, {"Battle speed.morvi", 1, true}},
       "Clashes with Music.morvi (not applied): 3 places\r\n"
       "Clashes with Battle speed.morvi (applied): 1 place",
       true},
      {"a name with a placeholder in it stays as it is",
       {{"100%s.morvi", 2, false}},
       "Clashes with 100%s.morvi (not applied): 2 places",
       false},
  };
  // The "100%s" row shows the name is copied as text and never read as a format template, so a
  // percent sign in a file name cannot change the line.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ClashPaneLines(c.clashes), c.lines);
    EXPECT_EQ(ClashesWithApplied(c.clashes), c.flagged);
  }
}

}  // namespace
