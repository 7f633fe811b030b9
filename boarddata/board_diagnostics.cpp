#include "boarddata/board_diagnostics.h"

#include <algorithm>
#include <cerrno>

#include "boarddata/area_totals.h"
#include "boarddata/backup_name.h"
#include "boarddata/entry_carry.h"
#include "boarddata/listing_line.h"
#include "boarddata/text_utils.h"
#include "platform/dos_path.h"
#include "platform/failure_context.h"
#include "platform/host_path.h"
#include "platform/owner_turns.h"
#include "platform/replacement_file.h"
#include "platform/text_file.h"

namespace boarddata {

namespace {

std::string Quoted(std::string_view text) {
  return "\"" + std::string(text) + "\"";
}

std::string Count(std::int64_t number, std::string_view one, std::string_view many) {
  return std::to_string(number) + " " + std::string(number == 1 ? one : many);
}

}  // namespace

std::optional<std::string> ParameterNote(std::string_view label, std::string_view text,
                                         bool isConference) {
  const std::string name(label);
  if (text.empty()) return name + " is missing; it is read as 0";
  const NumberReading reading = ReadNumberText(text);
  // A '$' makes the digits hexadecimal, which a reader of the note may not expect.
  std::string given = name + " " + Quoted(text);
  if (reading.hexadecimal)
    given += reading.value ? " (hexadecimal for " + std::to_string(*reading.value) + ")"
                           : " (hexadecimal, for the $ in front)";
  if (reading.outOfRange) return given + " is out of range (beyond 32 bits); it is read as 0";
  if (!reading.value) {
    if (reading.hexadecimal)
      return given + " is not a number: its digits must be 0 to 9 and A to F; it is read as 0";
    return given + " is not a number; it is read as 0";
  }
  const std::int16_t low = TextToInt(text);
  if (low != *reading.value)
    return given + " is beyond the range -32768 to 32767; it is read as " + std::to_string(low);
  if (isConference && low < 0)
    return given +
           " is below 0: no conference record is read, so the conference's directory list "
           "and main listing have no names";
  return std::nullopt;
}

std::optional<std::string> DirectoryNote(std::string_view text) {
  if (!text.empty()) return std::nullopt;
  return "DIR is missing; PCBoard.dat is looked for as \\PCBoard.dat (give the directory that "
         "holds it, such as C:\\PCB)";
}

void NoteParameters(const platform::CommandLine& commandLine, platform::Diagnostics& diagnostics) {
  if (auto note = DirectoryNote(commandLine.Parameter(1))) diagnostics.Write(*note);
  if (auto note = ParameterNote("CONF", commandLine.Parameter(2), true)) diagnostics.Write(*note);
  if (auto note = ParameterNote("UPLOAD", commandLine.Parameter(3), false))
    diagnostics.Write(*note);
}

std::string MissingConferenceHint(int conference, std::string_view recordsFile, int records,
                                  std::string_view conferenceText) {
  std::string hint = "conference " + std::to_string(conference);
  if (ReadNumberText(conferenceText).hexadecimal)
    hint += " (CONF " + Quoted(conferenceText) + ", read as hexadecimal)";
  hint += " is not in " + std::string(recordsFile) + ", which holds ";
  if (records <= 0) return hint + "no conference record";
  if (records == 1) return hint + "conference 0 only";
  return hint + "conferences 0 to " + std::to_string(records - 1);
}

namespace {

bool IsDosSeparator(char c) {
  return c == '\\' || c == '/';
}

// "C:\PCB\MAIN" for "C:\PCB\MAIN\DIR1", "C:\" for "C:\DIR1", "C:" for "C:DIR1"; "" for
// a name in the current directory.
std::string DosDirectoryOf(std::string_view dosName) {
  const std::string name = platform::CutDosName(dosName);
  std::size_t at = name.size();
  while (at > 0 && !IsDosSeparator(name[at - 1])) --at;
  if (at == 0) return name.size() >= 2 && name[1] == ':' ? name.substr(0, 2) : std::string();
  const std::size_t end = at - 1;  // the separator
  if (end == 0 || (end == 2 && name[1] == ':')) return name.substr(0, end + 1);
  return name.substr(0, end);
}

// "C:\" for a name on drive C:; "" for a name without a drive.
std::string DosDriveRootOf(std::string_view dosName) {
  const std::string name = platform::CutDosName(dosName);
  if (name.size() < 2 || name[1] != ':') return {};
  return name.substr(0, 2) + "\\";
}

std::string InDosDirectory(std::string directory, std::string_view name) {
  if (!directory.empty() && !IsDosSeparator(directory.back()) && directory.back() != ':')
    directory.push_back('\\');
  return directory.append(name);
}

}  // namespace

void NoteMissingHeaderText(platform::DosFiles& files, platform::Diagnostics& diagnostics,
                           std::string_view dosName, std::string_view boardDirectory,
                           std::string_view listing) {
  // The places where a header text is likely to have been put instead of the current
  // directory; a file of that name in any of them is told, in its own spelling. They
  // are the same for every listing of one directory, and the walk makes no header text:
  // they are looked at once per directory.
  if (!diagnostics.First(std::string("header text ") + std::string(dosName) + " beside " +
                         DosDirectoryOf(listing)))
    return;
  const std::string board = platform::CutDosName(boardDirectory);
  std::string root = DosDriveRootOf(board);
  if (root.empty()) root = DosDriveRootOf(listing);
  const std::pair<std::string, const char*> places[] = {
      {DosDirectoryOf(listing), "the listings' directory"},
      {board, "the board's directory (DIR)"},
      {root, "the drive's root"},
  };
  const platform::ResolvedName here = platform::ResolveExisting(
      dosName, files.GetEnvironment(), files.CurrentDirectory(), files.Host());
  std::vector<std::string> seen;
  if (here.error == platform::DosError::None) seen.push_back(here.hostPath);
  std::vector<std::string> found;
  for (const auto& [directory, what] : places) {
    if (directory.empty()) continue;
    const platform::ResolvedName name =
        platform::ResolveExisting(InDosDirectory(directory, dosName), files.GetEnvironment(),
                                  files.CurrentDirectory(), files.Host());
    if (name.error != platform::DosError::None) continue;
    if (std::find(seen.begin(), seen.end(), name.hostPath) != seen.end()) continue;
    seen.push_back(name.hostPath);
    platform::HostFileStatus status;
    if (files.Host().Status(name.hostPath, &status) != 0 || status.isDirectory) continue;
    found.push_back(InDosDirectory(directory, platform::HostFileNameOf(name.hostPath)) + " (" +
                    name.hostPath + ") lies in " + what);
  }
  if (!diagnostics.verbose && found.empty()) return;
  if (!diagnostics.First(std::string("header text ") + std::string(dosName))) return;
  std::string line = platform::DescribeDosName(dosName, files.GetEnvironment(),
                                               files.CurrentDirectory(), files.Host()) +
                     ": it is left out (the header texts are taken from the current directory only";
  for (const std::string& place : found) line += "; " + place;
  if (found.size() == 1)
    line += ", where the program does not look: run it in that directory to use the file";
  else if (found.size() > 1)
    line += ", where the program does not look: run it in the directory of the one meant";
  line += ")";
  diagnostics.Write(line);
}

platform::TextReader* NoteHeaderText(platform::TextReader* opened, platform::Platform& platform,
                                     std::string_view dosName, std::string_view boardDirectory,
                                     std::string_view listing) {
  if (opened == nullptr)
    NoteMissingHeaderText(platform.files, platform.diagnostics, dosName, boardDirectory, listing);
  return opened;
}

void ReportListing(platform::Diagnostics& diagnostics, int area, std::string_view listing,
                   std::int64_t entries, std::int64_t bytes, std::int64_t linesDropped,
                   bool backupKept) {
  ++diagnostics.listingsDone;
  diagnostics.entriesDone += entries;
  diagnostics.bytesDone += bytes;
  if (!diagnostics.verbose) return;
  const ShortText backup = BackupName(listing);
  diagnostics.Write(ListingLine(
      {area, listing, entries, bytes, linesDropped, std::string(backup.View()), backupKept}));
}

void ReportListing(platform::DosFiles& files, platform::Diagnostics& diagnostics, int area,
                   std::string_view listing, std::int64_t linesDropped) {
  // Counting reads the listing once more: only --verbose pays for it.
  const auto [entries, bytes] =
      diagnostics.verbose ? CountEntries(files, listing) : std::pair<std::int64_t, std::int64_t>{};
  ReportListing(diagnostics, area, listing, entries, bytes, linesDropped, /*backupKept=*/true);
}

void ReportSummary(platform::Diagnostics& diagnostics, bool rebuilder) {
  if (!diagnostics.verbose) return;
  diagnostics.Write(SummaryLine(diagnostics.listingsDone, diagnostics.entriesDone,
                                diagnostics.bytesDone, rebuilder, diagnostics.walkStoppedEarly));
}

std::string ListingLine(const ListingReport& report) {
  return "area " + std::to_string(report.area) + ", " + std::string(report.listing) + ": " +
         Count(report.entries, "entry", "entries") + ", " + Count(report.bytes, "byte", "bytes") +
         ", " + Count(report.linesDropped, "line", "lines") + " dropped before the first entry, " +
         "backup " + report.backup + (report.backupKept ? " kept" : " removed");
}

bool BackupExists(platform::DosFiles& files, std::string_view backupName) {
  const platform::ResolvedName name = platform::ResolveExisting(
      backupName, files.GetEnvironment(), files.CurrentDirectory(), files.Host());
  return name.error == platform::DosError::None;
}

std::pair<std::int64_t, std::int64_t> CountEntries(platform::DosFiles& files,
                                                   std::string_view dosName) {
  platform::TextReader reader(files);
  if (reader.Open(dosName) != platform::DosError::None) return {0, 0};
  const AreaTotals totals = CountAreaTotals(reader, NoLineProgress{});
  reader.Close();
  return {totals.fileCount, totals.byteCount};
}

std::optional<std::string> WalkStopLine(const WalkEnd& end, bool rebuilder) {
  if (platform::CutDosName(end.listing).empty() || end.done >= end.stoppedAt) return std::nullopt;
  std::string line = "the walk stopped early at area " + std::to_string(end.stoppedAt) + ", " +
                     platform::CutDosName(end.listing) + end.reason + "; ";
  if (rebuilder)
    line += Count(end.done, "area was", "areas were") +
            " rebuilt and listed in the main listing, the listings from this one on were left "
            "as they were";
  else
    line += Count(end.done, "listing was", "listings were") +
            " cleared, the listings from this one on were left as they were";
  return line;
}

namespace {

// A listing another user owns that the running user may not write gets the owner and
// the fix; any other cause its own hint.
std::optional<std::string> WalkStopHint(platform::DosFiles& files,
                                        const platform::HostFailure& failure) {
  if (failure.call == "open for writing" && (failure.err == EACCES || failure.err == EPERM))
    if (std::optional<std::string> hint = platform::OwnerTurnsHint(files.Host(), failure.path))
      return hint;
  return platform::CauseHint(failure);
}

}  // namespace

void ReportWalkEnd(platform::DosFiles& files, platform::Diagnostics& diagnostics, int stoppedAt,
                   int done, std::string_view listing, bool rebuilder) {
  const platform::FailureContext& context = files.Failure();
  const bool onListing = platform::CutDosName(context.LastName()) == platform::CutDosName(listing);
  const bool create = context.LastCall() == platform::NameCall::Create;
  std::string reason =
      onListing ? platform::ExplainDosName(listing, files.GetEnvironment(),
                                           files.CurrentDirectory(), files.Host(), create)
                : ": its backup " +
                      platform::DescribeDosName(context.LastName(), files.GetEnvironment(),
                                                files.CurrentDirectory(), files.Host(), create);
  const platform::HostFailure* failure = context.LastHostFailure();
  // A file that is no regular file is told so by its description already.
  if (failure != nullptr && failure->err != platform::kNotRegularFile)
    reason += ": " + failure->call + " failed: " + platform::SystemReason(failure->err);
  else if (failure == nullptr && create && !onListing)
    reason += ", which cannot be made as a copy of the listing";
  const WalkEnd end{stoppedAt, done, listing, reason};
  if (const std::optional<std::string> line = WalkStopLine(end, rebuilder)) {
    diagnostics.Write(*line);
    diagnostics.walkStoppedEarly = true;
    if (failure != nullptr)
      if (const std::optional<std::string> hint = WalkStopHint(files, *failure))
        diagnostics.Write("hint: " + *hint);
  }
}

std::string SummaryLine(int done, std::int64_t entries, std::int64_t bytes, bool rebuilder,
                        bool stoppedEarly) {
  std::string line =
      "summary: " + Count(done, rebuilder ? "area" : "listing", rebuilder ? "areas" : "listings");
  line += rebuilder ? " rebuilt, " : " cleared, ";
  line += Count(entries, "entry", "entries") + ", " + Count(bytes, "byte", "bytes");
  if (stoppedEarly) line += "; the walk stopped early";
  return line;
}

}  // namespace boarddata
