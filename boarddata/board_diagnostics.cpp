/*
 * Turns what happens in a run into the lines a user reads: notes on the parameters, on left-out
 * header texts and on stray line feeds, a report per listing, a summary, and why the walk over the
 * listings ended. Most of the wording is built by functions that only return text, and the Note
 * and Report functions decide whether and where it goes. They share the Diagnostics object: its
 * strict, verbose and dryRun flags choose the output, and the keys given to First keep a note from
 * being repeated. Causes of failures come from the failure context of DosFiles, so a failure must
 * be reported before another file operation replaces it.
 */
#include "boarddata/board_diagnostics.h"

#include <algorithm>
#include <cerrno>

#include "boarddata/area_totals.h"
#include "boarddata/backup_name.h"
#include "boarddata/board_places.h"
#include "boarddata/entry_carry.h"
#include "boarddata/listing_line.h"
#include "boarddata/text_utils.h"
#include "platform/dosfs/dos_path.h"
#include "platform/dosfs/failure_context.h"
#include "platform/dosfs/text_file.h"
#include "platform/host/host_path.h"
#include "platform/process/exit_status.h"
#include "platform/process/program_options.h"
#include "platform/replace/owner_turns.h"
#include "platform/replace/replacement_file.h"

namespace boarddata {

namespace {

// The platform's text files, its batch of new files and its lock, in the board's words:
// the programs write text files for their listings alone (TALVEN's main listing among
// them), replace listings by new files beside them, erase their `.old` backups, and lock
// the board by its PCBoard.dat; the names pinned are those of listings, their backups and
// the main listing. The places are those the platform raises.
constexpr platform::ErrorPlaceInfo kPlatformPlaceWords[] = {
    {.place = {0x0002, 0x0050},
     .doing = "writing a listing",
     .fix = "make room on the disk or raise the file-size limit and run again: the listing is "
            "untouched",
     .fixMakesRoom = true},
    {.place = {0x0002, 0x0060},
     .doing = "bringing a written listing to disk",
     .fix = "make room on the disk and run again: the listing is untouched",
     .fixMakesRoom = true},
    {.place = {0x0002, 0x0070},
     .doing = "closing a written listing",
     .fix = "make room on the disk and run again: the listing is untouched",
     .fixMakesRoom = true},
    {.place = {0x000B, 0x0010},
     .doing = "bringing a listing's new file to disk before it replaces the listing",
     .fix = "make room on the disk and run again: the listing is untouched",
     .fixMakesRoom = true},
    {.place = {0x000B, 0x0020},
     .doing = "closing a listing's new file",
     .fix = "make room on the disk and run again: the listing is untouched",
     .fixMakesRoom = true},
    {{0x000B, 0x0030}, "bringing a listing's directory to disk", "an I/O error: check the disk"},
    {{0x000B, 0x0040},
     "renaming a listing's new file over the listing",
     "make the listing's directory writable"},
    {{0x000B, 0x0050},
     "erasing the backup of a rebuilt listing",
     "make the directory writable, then erase the .old by hand"},
    {{0x000B, 0x0060},
     "locking the board (PCBoard.dat) against a second run",
     "check the file system that holds PCBoard.dat"},
    {{0x000B, 0x0070}, "closing PCBoard.dat after the run", "an I/O error: check the disk"},
    {{0x0016, 0x0010},
     "following a symbolic link at the name of a listing, its backup or the main listing",
     "remove the link, or make its directory writable only by the user running the program"},
    {{0x0016, 0x0020},
     "renaming a new file over a listing whose name was changed during the run",
     "look at what stands under the listing's name now, then run again"},
    {{0x0016, 0x0030},
     "making a listing's backup, while the listing's name was changed during the run",
     "look at what stands under the listing's name now, then run again"},
};

}  // namespace

platform::PlaceTable PlatformPlaceWords() {
  return {"boarddata/board_diagnostics", kPlatformPlaceWords};
}

namespace {

std::string Quoted(std::string_view text) {
  return "\"" + std::string(text) + "\"";
}

// Only 1 takes the singular, so 0 gives "0 entries". The two wordings may carry a verb along, as
// "area was" and "areas were" do in WalkStopLine, which keeps number and verb in agreement.
std::string Count(std::int64_t number, std::string_view one, std::string_view many) {
  return std::to_string(number) + " " + std::string(number == 1 ? one : many);
}

}  // namespace

// Gives at most one note, from the first test that fits: missing, beyond 32 bits, not a number,
// beyond 16 bits, and for CONF alone, negative. No value means the text is used as the user typed
// it. Nothing is refused here; the note tells which number the run goes on with.
std::optional<std::string> ParameterNote(std::string_view label, std::string_view text,
                                         bool isConference) {
  const std::string name(label);
  if (text.empty()) return name + " is missing; it is read as 0";
  const NumberReading reading = ReadNumberText(text);
  // A '$' makes the digits hexadecimal, which a reader of the note may not expect.
  std::string given = name + " " + Quoted(text);
  // The prefix is used only by the notes below: "$1F" within the range returns without a note,
  // while "$10000" is quoted as hexadecimal for 65536 and then told to be out of the 16-bit range.
  if (reading.hexadecimal)
    given += reading.value ? " (hexadecimal for " + std::to_string(*reading.value) + ")"
                           : " (hexadecimal, for the $ in front)";
  if (reading.outOfRange) return given + " is out of range (beyond 32 bits); it is read as 0";
  if (!reading.value) {
    if (reading.hexadecimal)
      return given + " is not a number: its digits must be 0 to 9 and A to F; it is read as 0";
    return given + " is not a number; it is read as 0";
  }
  // The full reading is compared with the 16-bit one the programs work with. 40000 fits 32 bits
  // but no 16-bit value equals it, so the two differ and the note gives the number really used.
  const std::int16_t low = TextToInt(text);
  if (low != *reading.value)
    return given + " is beyond the range -32768 to 32767; it is read as " + std::to_string(low);
  // BoardConfig::ReadBoardConfig loops from record 0 up to the conference number, so with -1 the
  // loop body never runs and the fields of the conference stay empty. UPLOAD picks no record
  // there, hence the flag.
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

namespace {

// DIR, CONF and UPLOAD, in this order. The loops below take 2 up to this number as the numeric
// parameters and everything behind it as extra, so a new parameter changes both the count and the
// labels chosen by n == 2.
constexpr int kParameters = 3;

// "--verbose after the parameters is a parameter, not an option: put options first".
std::string OptionAfterParameters(std::string_view parameter) {
  return std::string(parameter) +
         " after the parameters is a parameter, not an option: put "
         "options first";
}

// A sign and decimal digits only, within the 16 bits TextToInt keeps.
std::optional<std::string> StrictNumberError(std::string_view label, std::string_view text) {
  const std::string name(label);
  if (text.empty()) return name + " is missing";
  std::string_view digits = text;
  if (digits.front() == '+' || digits.front() == '-') digits.remove_prefix(1);
  // The test for emptiness is needed because all_of is true for an empty range: a lone "+" would
  // otherwise pass as a number. Blanks, a '$' and a second sign all fail here, so "$1F" is refused
  // under --strict although ParameterNote accepts it.
  const bool plain = !digits.empty() && std::all_of(digits.begin(), digits.end(),
                                                    [](char c) { return c >= '0' && c <= '9'; });
  if (!plain) return name + " " + Quoted(text) + " is not a number (a sign and digits only)";
  const NumberReading reading = ReadNumberText(text);
  // A missing value here means too many digits, since the characters were checked above. The
  // comparison catches the rest: 32767 and -32768 pass, 32768 does not.
  if (!reading.value || TextToInt(text) != *reading.value)
    return name + " " + Quoted(text) + " is beyond the range -32768 to 32767";
  return std::nullopt;
}

std::string HelpPointer(const platform::Diagnostics& diagnostics) {
  const std::string& name = diagnostics.ProgramName();
  return name.empty() ? std::string("--help") : name + " --help";
}

}  // namespace

// Gathers every error instead of stopping at the first, so that one run shows all there is to
// correct. One parameter can give two lines: "--verbose" in the place of CONF is told as no number
// and also as an option put too late. An empty result means the parameters are accepted.
std::vector<std::string> StrictParameterErrors(const platform::CommandLine& commandLine) {
  std::vector<std::string> errors;
  if (commandLine.Parameter(1).empty()) errors.emplace_back("DIR is missing");
  for (int n = 2; n <= kParameters; ++n) {
    const std::string text = commandLine.Parameter(n);
    if (auto error = StrictNumberError(n == 2 ? "CONF" : "UPLOAD", text)) errors.push_back(*error);
    if (platform::LooksLikeOption(text)) errors.push_back(OptionAfterParameters(text));
  }
  for (int n = kParameters + 1; n <= commandLine.Count(); ++n) {
    const std::string text = commandLine.Parameter(n);
    errors.push_back(platform::LooksLikeOption(text) ? OptionAfterParameters(text)
                                                     : "extra parameter " + Quoted(text));
  }
  return errors;
}

// Has to run before any listing is touched, because the strict message promises that nothing was
// done. Under strict, any error ends the run by an exception; without it the same findings are
// only notes and the run continues with the values they name.
void NoteParameters(const platform::CommandLine& commandLine, platform::Diagnostics& diagnostics) {
  if (diagnostics.strict) {
    const std::vector<std::string> errors = StrictParameterErrors(commandLine);
    if (!errors.empty()) {
      for (const std::string& error : errors) diagnostics.Write(error);
      diagnostics.Write("with --strict that is a usage error: nothing was done; see " +
                        HelpPointer(diagnostics));
      throw platform::RunNotStarted(platform::kExitUsage);
    }
  }
  // A bare command: the DOS programs looked for \PCBoard.dat; what to type instead is
  // more use than three notes on three missing parameters.
  if (commandLine.Count() == 0) {
    diagnostics.Write("no parameters: see " + HelpPointer(diagnostics));
    return;
  }
  if (auto note = DirectoryNote(commandLine.Parameter(1))) diagnostics.Write(*note);
  for (int n = 2; n <= kParameters; ++n) {
    const std::string text = commandLine.Parameter(n);
    if (auto note = ParameterNote(n == 2 ? "CONF" : "UPLOAD", text, n == 2))
      diagnostics.Write(*note);
    if (platform::LooksLikeOption(text)) diagnostics.Write(OptionAfterParameters(text));
  }
  for (int n = kParameters + 1; n <= commandLine.Count(); ++n) {
    const std::string text = commandLine.Parameter(n);
    diagnostics.Write(platform::LooksLikeOption(text)
                          ? OptionAfterParameters(text)
                          : "extra parameter " + Quoted(text) + " ignored");
  }
}

// `records` is the number of records the file holds, which ReadBoardConfig passes as the number of
// the first one it could not find. Since records count from 0, a file of 3 asked for conference 5
// gives "which holds conferences 0 to 2". The text as typed is added only for hexadecimal, where
// the decimal number would not be recognised.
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
  // Walks back until `at` stands just behind the last separator, or at 0 when there is none. For
  // "C:\PCB\DIR1" it stops at 7, the separator is at 6, and the first 6 characters, "C:\PCB", are
  // the directory.
  std::size_t at = name.size();
  while (at > 0 && !IsDosSeparator(name[at - 1])) --at;
  if (at == 0) return name.size() >= 2 && name[1] == ':' ? name.substr(0, 2) : std::string();
  const std::size_t end = at - 1;  // the separator
  // A root keeps its separator: "C:\DIR1" has it at 2 and gives "C:\", "\DIR1" has it at 0 and
  // gives "\". Cut off, "C:" would mean the current directory of the drive and "" the current
  // directory, both different places.
  if (end == 0 || (end == 2 && name[1] == ':')) return name.substr(0, end + 1);
  return name.substr(0, end);
}

// "C:\" for a name on drive C:; "" for a name without a drive.
std::string DosDriveRootOf(std::string_view dosName) {
  const std::string name = platform::CutDosName(dosName);
  if (name.size() < 2 || name[1] != ':') return {};
  return name.substr(0, 2) + "\\";
}

// No backslash goes in behind a colon, because "C:" and "DIR1" must join to "C:DIR1", a name in
// the drive's current directory, and not to one in its root. An empty directory leaves the bare
// name, and "C:\" does not get a second backslash.
std::string InDosDirectory(std::string directory, std::string_view name) {
  if (!directory.empty() && !IsDosSeparator(directory.back()) && directory.back() != ':')
    directory.push_back('\\');
  return directory.append(name);
}

// A header text that is there, in the current directory, but did not open: a FIFO, a
// device, a socket or a directory under its name, or a file the user may not read. Said
// once per run, whatever --verbose says: the name is plainly meant to be used.
void NoteUnreadableHeaderText(platform::DosFiles& files, platform::Diagnostics& diagnostics,
                              std::string_view dosName, const platform::HostFileStatus& status) {
  // NoteMissingHeaderText uses the same key before its own note, so a header text gets one note in
  // a run, whichever of the two comes first.
  if (!diagnostics.First(std::string("header text ") + std::string(dosName))) return;
  // The open's own failure, noted before anything else was looked at.
  const platform::HostFailure* failure = files.Failure().LastHostFailure();
  std::string line = platform::DescribeDosName(dosName, files.GetEnvironment(),
                                               files.CurrentDirectory(), files.Host()) +
                     ": it is left out";
  std::optional<std::string> hint;
  // What is not a regular file gets a hint by its kind, without the failed call, as the cure is to
  // replace it. A regular file gets the system's reason and a hint drawn from it; if no host
  // failure was recorded, the line says only that the file is left out.
  if (!status.isRegular) {
    const char* what = status.isDirectory ? "a directory"
                       : status.isFifo    ? "a FIFO"
                                          : "a device or a socket";
    hint =
        "it is " + std::string(what) + ", not a file: replace it with a regular file, or remove it";
  } else if (failure != nullptr) {
    line += ": " + failure->call + " failed: " + platform::SystemReason(failure->err);
    hint = platform::CauseHint(*failure, kBoardHintWords);
  }
  diagnostics.Write(line);
  if (hint) diagnostics.Write("hint: " + *hint);
}

}  // namespace

// Works in three stages: return if this directory was already looked at, hand over to
// NoteUnreadableHeaderText if the file is in the current directory after all, else search the
// likely other places and tell what was found. Call it right after the failed open, whose failure
// the second stage reads.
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
  // The board's drive comes first and the listing's drive is used only when DIR names none. If
  // neither has a drive, the root stays empty and is skipped in the search.
  std::string root = DosDriveRootOf(board);
  if (root.empty()) root = DosDriveRootOf(listing);
  const std::pair<std::string, const char*> places[] = {
      {DosDirectoryOf(listing), "the listings' directory"},
      {board, "the board's directory (DIR)"},
      {root, "the drive's root"},
  };
  const platform::ResolvedName here = platform::ResolveExisting(
      dosName, files.GetEnvironment(), files.CurrentDirectory(), files.Host());
  platform::HostFileStatus hereStatus;
  if (here.error == platform::DosError::None &&
      files.Host().Status(here.hostPath, &hereStatus) == 0) {
    // It is where the program looks, but cannot be read as a file.
    NoteUnreadableHeaderText(files, diagnostics, dosName, hereStatus);
    return;
  }
  // The files found so far, by identity: one file under two spellings of its path (the
  // current directory that is also the drive's root, say) is found once.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> seen;
  std::vector<std::string> found;
  for (const auto& [directory, what] : places) {
    // An empty directory stands for the current one, which the look-up above has already covered.
    if (directory.empty()) continue;
    const platform::ResolvedName name =
        platform::ResolveExisting(InDosDirectory(directory, dosName), files.GetEnvironment(),
                                  files.CurrentDirectory(), files.Host());
    if (name.error != platform::DosError::None) continue;
    platform::HostFileStatus status;
    if (files.Host().Status(name.hostPath, &status) != 0 || status.isDirectory) continue;
    const std::pair<std::uint64_t, std::uint64_t> identity{status.device, status.inode};
    // Device and inode together identify a file on the host. The first place in the table wins, so
    // a file reached both as the listings' directory and as the board's is described as lying in
    // the listings' directory.
    if (std::find(seen.begin(), seen.end(), identity) != seen.end()) continue;
    seen.push_back(identity);
    found.push_back(InDosDirectory(directory, platform::HostFileNameOf(name.hostPath)) + " (" +
                    name.hostPath + ") lies in " + what);
  }
  // This test must come before First: a quiet run that finds nothing here leaves the key unused,
  // so a listing in another directory can still bring the note when the file lies there.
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

// Hands `opened` back unchanged, null included, so a caller can wrap it round the open itself. It
// does not take over or close the reader.
platform::TextReader* NoteHeaderText(platform::TextReader* opened, platform::Platform& platform,
                                     std::string_view dosName, std::string_view boardDirectory,
                                     std::string_view listing) {
  if (opened == nullptr)
    NoteMissingHeaderText(platform.files, platform.diagnostics, dosName, boardDirectory, listing);
  return opened;
}

// Silent in an ordinary run. In a dry run the line goes to Plan, worded as what would be, even
// when verbose is set too; otherwise verbose sends it to Write.
void ReportListing(platform::Diagnostics& diagnostics, int area, std::string_view listing,
                   std::int64_t entries, std::int64_t bytes, std::int64_t linesDropped,
                   bool backupKept, std::int64_t lineFeeds) {
  if (!diagnostics.verbose && !diagnostics.dryRun) return;
  const ShortText backup = BackupName(listing);
  const std::string line =
      ListingLine({area, listing, entries, bytes, linesDropped, std::string(backup.View()),
                   backupKept, lineFeeds, diagnostics.dryRun});
  if (diagnostics.dryRun)
    diagnostics.Plan(line);
  else
    diagnostics.Write(line);
}

namespace {

// The key of the note on a file's line feeds, said once per file and counted for the
// summary.
constexpr std::string_view kLineFeedsNote = "line feeds ";

}  // namespace

// Call it after the walk, since the number of files with stray line feeds is taken from the keys
// said so far. NoteLineFeeds and NoteDirectoryListLineFeeds both begin their keys with
// kLineFeedsNote, and a key without that prefix would be missing from the count.
void ReportSummary(platform::Diagnostics& diagnostics, const WalkResult& walk, bool rebuilder) {
  if (!diagnostics.verbose && !diagnostics.dryRun) return;
  const std::string line =
      SummaryLine(walk.completed, walk.totals.fileCount, walk.totals.byteCount, rebuilder,
                  walk.StoppedEarly(), diagnostics.CountSaid(kLineFeedsNote), diagnostics.dryRun);
  if (diagnostics.dryRun)
    diagnostics.Plan(line);
  else
    diagnostics.Write(line);
}

// For area 3 with one entry of 500 bytes this reads "1 entry, 500 bytes, 0 lines dropped before
// the first entry, backup NAME.old removed", and in a dry run "would be removed". Line feeds are
// mentioned only when there are any.
std::string ListingLine(const ListingReport& report) {
  std::string line = "area " + std::to_string(report.area) + ", " + std::string(report.listing) +
                     ": " + Count(report.entries, "entry", "entries") + ", " +
                     Count(report.bytes, "byte", "bytes") + ", " +
                     Count(report.linesDropped, "line", "lines") + " dropped before the first " +
                     "entry, backup " + report.backup + (report.dryRun ? " would be" : "") +
                     (report.backupKept ? " kept" : " removed");
  if (report.lineFeeds > 0)
    line +=
        ", " + Count(report.lineFeeds, "line feed", "line feeds") + " without a carriage return";
  return line;
}

// The line count shows the damage: with 200 line feeds and 1 line, the user sees that the whole
// file is taken for a single line.
std::string LineFeedsLine(std::string_view hostPath, std::int64_t lineFeeds, std::int64_t lines) {
  return std::string(hostPath) + ": " + Count(lineFeeds, "line feed", "line feeds") +
         " without a carriage return: the board reads this file as " +
         Count(lines, "line", "lines") + "; convert it with unix2dos";
}

namespace {

// The host path of the file `dosName` names, for a note on its content: a name in the
// current directory (a header text) as a whole path; the DOS name when it does not
// resolve (any more).
std::string HostPathOf(platform::DosFiles& files, std::string_view dosName) {
  const platform::ResolvedName name = files.ResolveExisting(dosName);
  if (name.error != platform::DosError::None) return platform::CutDosName(dosName);
  std::string whole;
  // Only a relative host path is made whole. If that fails the relative path is still returned, so
  // the note always has a name to show.
  if (!name.hostPath.starts_with('/') && files.Host().RealPath(name.hostPath, &whole) == 0)
    return whole;
  return name.hostPath;
}

}  // namespace

// Gives true whenever the reader met such line feeds, also when the note was said before, so the
// result tells about the file and not about the output. The counts are those of the reader at the
// moment of the call, so let it read the file first.
bool NoteLineFeeds(platform::DosFiles& files, platform::Diagnostics& diagnostics,
                   std::string_view dosName, const platform::TextReader& reader) {
  const std::int64_t lineFeeds = reader.LineFeedsWithoutCr();
  if (lineFeeds == 0) return false;
  const std::string hostPath = HostPathOf(files, dosName);
  // A listing named twice in the table, and the area header text read for every area,
  // are told once.
  if (diagnostics.First(std::string(kLineFeedsNote) + hostPath)) {
    diagnostics.Write(LineFeedsLine(hostPath, lineFeeds, reader.LinesRead()));
  }
  return true;
}

// In fixed records a line end is not skipped: one line feed behind the first 96 bytes becomes byte
// 1 of the second record and moves everything after it by one place. That is why the advice is to
// drop the line ends, not to convert them as for a listing.
std::string DirectoryListLineFeedsLine(std::string_view hostPath, std::int64_t lineFeeds,
                                       int records) {
  return std::string(hostPath) + ": " + Count(lineFeeds, "line feed", "line feeds") +
         ": the board reads this file as fixed records of 96 bytes without line ends (" +
         Count(records, "record", "records") +
         " here), each line feed a byte of a record; write it without line ends";
}

void NoteDirectoryListLineFeeds(platform::DosFiles& files, platform::Diagnostics& diagnostics,
                                std::string_view dosName, std::int64_t lineFeeds, int records) {
  if (lineFeeds == 0) return;
  const std::string hostPath = HostPathOf(files, dosName);
  if (!diagnostics.First(std::string(kLineFeedsNote) + hostPath)) return;
  diagnostics.Write(DirectoryListLineFeedsLine(hostPath, lineFeeds, records));
}

// A listing that does not open gives zero files and zero bytes without raising an error, the same
// result as one without entries. A caller that must tell the two apart has to check the file
// itself.
AreaTotals CountEntries(platform::DosFiles& files, std::string_view dosName) {
  platform::TextReader reader(files);
  if (reader.Open(dosName) != platform::DosError::None) return {};
  const AreaTotals totals = CountAreaTotals(reader, NoLineProgress{});
  reader.Close();
  return totals;
}

// Gives no line when the walk ended as it should: at a blank name, or with the last area done.
// Stopped at area 4 with 3 done is an early stop, with 4 done it is not. `reason` is joined
// directly to the name, so it must bring its own colon or space.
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
  // The call is recognised by its text, so it must match the wording recorded with the failure;
  // otherwise the hint about the owner is never tried. When no owner hint comes back, the general
  // hint for the cause is used.
  if (failure.call == "open for writing" && (failure.err == EACCES || failure.err == EPERM))
    if (std::optional<std::string> hint =
            platform::OwnerTurnsHint(files.Host(), failure.path, kBoardHintWords))
      return hint;
  return platform::CauseHint(failure, kBoardHintWords);
}

}  // namespace

void ReportWalkEnd(platform::DosFiles& files, platform::Diagnostics& diagnostics,
                   const WalkResult& walk, bool rebuilder) {
  const std::string_view listing = walk.listing;
  const platform::FailureContext& context = files.Failure();
  // The last name the file layer worked on tells what stopped the walk: the listing itself or,
  // when the names differ, its backup. Both are cut the same way so that they compare as DOS
  // names.
  const bool onListing = platform::CutDosName(context.LastName()) == platform::CutDosName(listing);
  const bool create = context.LastCall() == platform::NameCall::Create;
  std::string reason =
      onListing ? platform::ExplainDosName(listing, files.GetEnvironment(),
                                           files.CurrentDirectory(), files.Host(), create)
                : ": its backup " +
                      platform::DescribeDosName(context.LastName(), files.GetEnvironment(),
                                                files.CurrentDirectory(), files.Host(), create);
  // With a host failure the system's reason is added. Without one, a backup that was to be created
  // gets a plain sentence instead, so the line still says what could not be done.
  const platform::HostFailure* failure = context.LastHostFailure();
  // A file that is no regular file is told so by its description already.
  if (failure != nullptr && failure->err != platform::kNotRegularFile)
    reason += ": " + failure->call + " failed: " + platform::SystemReason(failure->err);
  else if (failure == nullptr && create && !onListing)
    reason += ", which cannot be made as a copy of the listing";
  const WalkEnd end{walk.stoppedAt, walk.completed, listing, reason};
  const std::optional<std::string> line = WalkStopLine(end, rebuilder);
  // Tied to `line` so that a walk which ended as it should gets no hint, even if a host failure is
  // still on record.
  const std::optional<std::string> hint =
      line && failure != nullptr ? WalkStopHint(files, *failure) : std::nullopt;
  // A dry run tells every ending, also the regular ones, through WalkPlanLine; a real run writes
  // only about an early stop.
  if (diagnostics.dryRun) {
    diagnostics.Plan(WalkPlanLine(end, rebuilder));
    if (hint) diagnostics.Plan("hint: " + *hint);
    return;
  }
  if (line) {
    diagnostics.Write(*line);
    if (hint) diagnostics.Write("hint: " + *hint);
  }
}

// Makes the same two tests as WalkStopLine, so a change to one belongs in the other. The blank
// name is tested first: at area 5 with 4 done it is the end of the table, although the counts
// alone would look like an early stop.
std::string WalkPlanLine(const WalkEnd& end, bool rebuilder) {
  const std::string name = platform::CutDosName(end.listing);
  const std::string area = "area " + std::to_string(end.stoppedAt);
  if (name.empty())
    return "the walk would end at " + area + ", a blank name behind the upload entry";
  if (end.done >= end.stoppedAt) return "the walk would end after " + area + ", the table's last";
  std::string line = "the walk would stop early at " + area + ", " + name + end.reason + "; ";
  if (rebuilder)
    line += Count(end.done, "area", "areas") +
            " would be rebuilt and listed in the main listing, the listings from this one on "
            "left as they are";
  else
    line += Count(end.done, "listing", "listings") +
            " would be cleared, the listings from this one on left as they are";
  return line;
}

// Two areas with one entry of 500 bytes give "summary: 2 areas rebuilt, 1 entry, 500 bytes", and a
// dry run puts "would be" before "rebuilt". An early stop and files with stray line feeds follow
// behind semicolons, each only when it applies.
std::string SummaryLine(int done, std::int64_t entries, std::int64_t bytes, bool rebuilder,
                        bool stoppedEarly, int lineFeedFiles, bool dryRun) {
  std::string line =
      "summary: " + Count(done, rebuilder ? "area" : "listing", rebuilder ? "areas" : "listings");
  if (dryRun) line += " would be";
  line += rebuilder ? " rebuilt, " : " cleared, ";
  line += Count(entries, "entry", "entries") + ", " + Count(bytes, "byte", "bytes");
  if (stoppedEarly) line += dryRun ? "; the walk would stop early" : "; the walk stopped early";
  if (lineFeedFiles > 0)
    line += "; " + Count(lineFeedFiles, "file holds", "files hold") +
            " line feeds without a carriage return";
  return line;
}

// A real run gets an empty function, which tests as false and throws if called, so check it before
// use. The function for a dry run holds a reference to `diagnostics`, which must outlive it.
std::function<void(const std::string&)> CleanUpPlan(platform::Diagnostics& diagnostics) {
  if (!diagnostics.dryRun) return nullptr;
  return [&diagnostics](const std::string& step) { diagnostics.Plan("clean-up: would " + step); };
}

std::string MainListingPlanLine(std::string_view dosName, int areas, std::int64_t entries,
                                std::int64_t bytes, std::uint64_t fileBytes) {
  return "main listing " + platform::CutDosName(dosName) +
         " would be written anew: " + Count(areas, "area", "areas") + " listed, " +
         Count(entries, "entry", "entries") + ", " + Count(bytes, "byte", "bytes") +
         " in all; a file of " + Count(static_cast<std::int64_t>(fileBytes), "byte", "bytes");
}

}  // namespace boarddata
