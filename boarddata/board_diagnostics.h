// What the programs say on standard error about the board beside their screens: how the
// numeric parameters were read, a conference the records file does not hold, a header
// text that is not there, a line per listing (--verbose), where a walk stopped early and
// a summary. The texts are pure functions; the Note/Report functions write them.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "boarddata/area_totals.h"
#include "boarddata/listing_walk.h"
#include "platform/dosfs/dos_file.h"
#include "platform/dosfs/text_file.h"
#include "platform/process/command_line.h"
#include "platform/process/diagnostics.h"
#include "platform/process/program.h"

namespace boarddata {

// How parameter `label` (CONF or UPLOAD) was read, when that is not plainly its number:
// missing, not a number or beyond 32 bits (read as 0), beyond 16 bits (read as its low
// 16 bits); for CONF also a negative number, which names no conference record. A note on
// a hexadecimal text ('$') says so. Nothing for a plain number.
std::optional<std::string> ParameterNote(std::string_view label, std::string_view text,
                                         bool isConference);
// For a missing parameter 1: where PCBoard.dat is then looked for. Nothing otherwise.
std::optional<std::string> DirectoryNote(std::string_view text);
// What is wrong with the command line by a strict reading, one line each: CONF or UPLOAD
// missing, not a sign and digits only, or beyond 16 bits; parameters after the third, an
// option given after the parameters. Nothing for a command line of three plain numbers
// behind DIR.
std::vector<std::string> StrictParameterErrors(const platform::CommandLine& commandLine);
// Writes the notes for parameters 1 to 3, for parameters after the third and for options
// given after the parameters; for no parameter at all, one line that points to --help.
// With --strict a command line that StrictParameterErrors finds wrong is a usage error:
// its lines are written and the run ends with RunNotStarted, exit status 64, before
// anything is touched.
void NoteParameters(const platform::CommandLine& commandLine, platform::Diagnostics& diagnostics);

// "conference 3 is not in C:\PCB\CNAMES, which holds conferences 0 to 1": the hint for a
// records file of `records` records that ends before record `conference`, read from the
// text `conferenceText` (named when it was hexadecimal).
std::string MissingConferenceHint(int conference, std::string_view recordsFile, int records,
                                  std::string_view conferenceText = {});

// Says once per run, for a header text that did not open, where it was looked for: with
// --verbose, or when a file of that name (in any letter case) lies where it is likely
// meant to be: in the directory of `listing` (the listing the text is for), in the
// board's directory `boardDirectory` (parameter 1) or in the root of their drive; each
// such file is named, with the fact that the program does not look there. The header
// texts are optional, so a run without them and without --verbose stays silent.
void NoteMissingHeaderText(platform::DosFiles& files, platform::Diagnostics& diagnostics,
                           std::string_view dosName, std::string_view boardDirectory,
                           std::string_view listing);

// `opened` as OpenHeaderText gave it; when it is nullptr, NoteMissingHeaderText.
platform::TextReader* NoteHeaderText(platform::TextReader* opened, platform::Platform& platform,
                                     std::string_view dosName, std::string_view boardDirectory,
                                     std::string_view listing);

// What one listing of a walk came to, for --verbose and a dry run's plan.
struct ListingReport {
  int area = 0;
  std::string_view listing;
  std::int64_t entries = 0;
  std::int64_t bytes = 0;
  std::int64_t linesDropped = 0;
  std::string backup;  // the backup's DOS name
  bool backupKept = false;
  std::int64_t lineFeeds = 0;  // line feeds without a carriage return; told when there are
  bool dryRun = false;         // told as what the run would do
};
std::string ListingLine(const ListingReport& report);

// A listing of the walk is done: with --verbose, writes its line, saying whether its backup
// `<listing>.old` stays; in a dry run the line goes to the plan instead, also without --verbose.
void ReportListing(platform::Diagnostics& diagnostics, int area, std::string_view listing,
                   std::int64_t entries, std::int64_t bytes, std::int64_t linesDropped,
                   bool backupKept, std::int64_t lineFeeds = 0);
// With --verbose, the summary of the walk's listings; in a dry run, into the plan.
void ReportSummary(platform::Diagnostics& diagnostics, const WalkResult& walk, bool rebuilder);

// "/srv/bbs/PCB/DIR2: 3 line feeds without a carriage return: the board reads this file
// as 1 line; convert it with unix2dos": a text file saved with Linux line ends, whose
// lines the board runs together, `lines` being the lines it reads.
std::string LineFeedsLine(std::string_view hostPath, std::int64_t lineFeeds, std::int64_t lines);
// After `reader` read the text file `dosName` (a listing, a header text) to its end: when
// the file holds line feeds without a carriage return, says so once per file (by its host
// path) and counts it for the summary. True when it holds any. The file is read and
// written as it is: only the note is new.
bool NoteLineFeeds(platform::DosFiles& files, platform::Diagnostics& diagnostics,
                   std::string_view dosName, const platform::TextReader& reader);
// The directory list is fixed 96-byte records without line ends: a line feed there is a
// byte of a record, and any at all says that the file was saved as text lines.
std::string DirectoryListLineFeedsLine(std::string_view hostPath, std::int64_t lineFeeds,
                                       int records);
// Says so for the directory list `dosName`, whose `records` records held `lineFeeds` line
// feeds; nothing when there were none.
void NoteDirectoryListLineFeeds(platform::DosFiles& files, platform::Diagnostics& diagnostics,
                                std::string_view dosName, std::int64_t lineFeeds, int records);

// Counts the file entries of the listing `dosName` and the sum of their sizes, as the
// rebuilder's statistics pass does; {0, 0} when it cannot be opened.
AreaTotals CountEntries(platform::DosFiles& files, std::string_view dosName);

// Where a walk ended. A walk that reached a blank name, or the table's end, ended as it
// should; any other listing it stopped at stopped it early.
struct WalkEnd {
  int stoppedAt = 0;         // the entry the walk stopped at
  int done = 0;              // the entries processed to the end
  std::string_view listing;  // the name of entry `stoppedAt`
  std::string reason;        // follows the name: where it leads and what failed (ExplainDosName)
};
// Nothing when the walk was not stopped early.
std::optional<std::string> WalkStopLine(const WalkEnd& end, bool rebuilder);

// A dry run's plan line for where the walk would end: early at a listing (with the
// reason, as WalkStopLine) or where it should.
std::string WalkPlanLine(const WalkEnd& end, bool rebuilder);

// After the walk that ended as `walk`: says why it stopped early (from the file layer's
// failure context, which must still be that of the walk's last step). A dry run says
// where the walk would end in its plan instead, also where it ends as it should.
void ReportWalkEnd(platform::DosFiles& files, platform::Diagnostics& diagnostics,
                   const WalkResult& walk, bool rebuilder);

}  // namespace boarddata

namespace boarddata {

// The first line of a dry run's plan.
inline constexpr std::string_view kDryRunPlanHead =
    "dry run: nothing is written, renamed or removed; a run would do this:";

// For CleanUpAfterInterruptedRuns: in a dry run, each step the clean-up would take goes
// into the plan; otherwise nothing (the clean-up is done).
std::function<void(const std::string&)> CleanUpPlan(platform::Diagnostics& diagnostics);

// The dry run's line for the main listing `dosName`: the areas it would list, the grand
// totals, and the size of the file it would be.
std::string MainListingPlanLine(std::string_view dosName, int areas, std::int64_t entries,
                                std::int64_t bytes, std::uint64_t fileBytes);

// "summary: 4 areas rebuilt, 12 entries, 345678 bytes" and the like, for --verbose.
std::string SummaryLine(int done, std::int64_t entries, std::int64_t bytes, bool rebuilder,
                        bool stoppedEarly, int lineFeedFiles = 0, bool dryRun = false);

}  // namespace boarddata
