/*
 * Turns a failed run into words for the user and sends lines of text to a file descriptor. The
 * text side looks up the place of an error in a fixed table, adds the name or host path the
 * failure was on, and picks one hint, preferring the cause the system reported to the general
 * advice of the table. It builds strings and writes nothing itself. The output side escapes a
 * line, then captures it, holds it back or sends it, depending on the descriptor and on a hold
 * flag that stays set until the held text is released.
 */
#include "platform/diagnostics.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/host_path.h"

namespace platform {

// Copies the text byte by byte, replacing a control byte by a backslash, an x and two hex digits:
// ESC [ 2 J comes out as \x1b[2J. Backslashes in the input pass unchanged, so the result is meant
// for reading and cannot be decoded back with certainty.
std::string EscapeControlBytes(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string escaped;
  escaped.reserve(text.size());
  // The high four bits pick the first digit and the low four the second: 1Bh gives 1 and b. The
  // parameter is unsigned so that a byte from 80h up cannot become a negative index.
  auto escape = [&escaped](unsigned char byte) {
    escaped += "\\x";
    escaped.push_back(kHex[byte >> 4]);
    escaped.push_back(kHex[byte & 0x0F]);
  };
  for (std::size_t at = 0; at < text.size(); ++at) {
    const auto byte = static_cast<unsigned char>(text[at]);
    // Past the last byte this is 0, which lies outside 80h to 9Fh, so a C2h that ends the text is
    // copied as an ordinary byte and nothing beyond the text is read.
    const auto next = at + 1 < text.size() ? static_cast<unsigned char>(text[at + 1]) : 0;
    // Tab, CR and LF are escaped too, so a name with a line end in it cannot break one message
    // into two lines.
    if (byte < 0x20 || byte == 0x7F) {
      escape(byte);
    } else if (byte == 0xC2 && next >= 0x80 && next <= 0x9F) {
      // The UTF-8 form of a C1 control (C2 9B is CSI, as ESC [ is), which a terminal
      // that reads UTF-8 obeys.
      escape(byte);
      escape(next);
      // The second byte of the pair is already written; together with the loop's own step this
      // moves on by two.
      ++at;
    } else {
      // Other bytes from 80h up arrive here, so accented letters in UTF-8 stay readable: C3 A9
      // passes as it is, since C3h does not start a C1 control.
      escaped.push_back(text[at]);
    }
  }
  return escaped;
}

// Builds the whole line first, then gives it to exactly one destination: the captured text, the
// held text or the descriptor. Only `line` is escaped; the program name goes in front as it
// stands.
void Diagnostics::Write(std::string_view line) {
  std::string text;
  if (!programName_.empty()) text = programName_ + ": ";
  // Names and texts from the board's files reach the line as they are: a control byte in
  // them must not reach the terminal, where it could move the cursor, clear the screen or
  // set the window's title.
  text += EscapeControlBytes(line);
  // Added after the escaping, which would otherwise turn the line end into a visible \x0a.
  text.push_back('\n');
  // A negative descriptor means capture, and it is tested before the hold: captured lines are
  // there at once, even while holding is on.
  if (fd_ < 0) {
    captured_ += text;
    return;
  }
  // Held lines are joined in the order they were written and stay in memory until Release().
  if (held_) {
    heldText_ += text;
    return;
  }
  Send(text);
}

// Lifts the hold for this one line and then puts the flag back as it was. Lines held earlier are
// not sent along, so this line appears before them although it was written later.
void Diagnostics::WriteNow(std::string_view line) {
  const bool held = held_;
  held_ = false;
  Write(line);
  held_ = held;
}

// Ends the hold and sends what was collected in one go. The buffer is emptied even when nothing is
// sent, so a second call does not repeat the text.
void Diagnostics::Release() {
  held_ = false;
  if (fd_ >= 0 && !heldText_.empty()) Send(heldText_);
  heldText_.clear();
}

// write() may take only part of the text, so the loop goes on from the first byte not yet taken
// until all are out.
void Diagnostics::Send(const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t put = ::write(fd_, text.data() + done, text.size() - done);
    // A signal that arrived before any byte was written is no failure: the same piece is tried
    // again.
    if (put < 0 && errno == EINTR) continue;
    // Any other error drops the rest in silence, since a failed diagnostic has nowhere else to be
    // reported. A result of 0 stops as well; going on would loop forever without progress.
    if (put <= 0) return;
    done += static_cast<std::size_t>(put);
  }
}

namespace {

// The places, as the modules that raise them number them.
constexpr PlaceDescription kPlaces[] = {
    {{0x0002, 0x0010}, "reading a text file (the end test)", "an I/O error: check the disk", false},
    {{0x0002, 0x0020}, "reading a line of a text file", "an I/O error: check the disk", false},
    {{0x0002, 0x0030},
     "reading the rest of a long line of a text file",
     "an I/O error: check the disk",
     false},
    {{0x0002, 0x0040}, "closing a text file it read", "an I/O error: check the disk", false},
    {{0x0002, 0x0050},
     "writing a listing",
     "make room on the disk or raise the file-size limit and run again: the listing is "
     "untouched",
     false,
     true},
    {{0x0002, 0x0060},
     "bringing a written listing to disk",
     "make room on the disk and run again: the listing is untouched",
     false,
     true},
    {{0x0002, 0x0070},
     "closing a written listing",
     "make room on the disk and run again: the listing is untouched",
     false,
     true},
    {{0x0007, 0x0010},
     "taking the identity of the board's owner (a run as root works as the user who owns "
     "the directory that holds PCBoard.dat)",
     "run the program as the board's owner, or give the board's directory to a user of this "
     "machine",
     false},
    {{0x0008, 0x0010},
     "opening PCBoard.dat in DIR",
     "DIR is the DOS name of the directory that holds PCBoard.dat (such as C:\\PCB); check it "
     "and the DOSDRIVE_X variable that maps its drive",
     true},
    {{0x0008, 0x0020},
     "opening the conference records file named on line 31 of PCBoard.dat",
     "fix line 31 of PCBoard.dat or the file's permissions, or map its drive",
     true},
    {{0x0008, 0x0030},
     "reading the conference's record from the conference records file",
     "check the conference number CONF",
     true},
    {{0x0009, 0x0010},
     "opening the conference's directory list (line 31 of its record)",
     "fix line 31 of the conference record, or the file it names",
     true},
    {{0x0009, 0x0020},
     "reading the conference's directory list",
     "an I/O error: check the disk",
     false},
    {{0x0009, 0x0030},
     "closing the conference's directory list",
     "an I/O error: check the disk",
     false},
    {{0x000B, 0x0010},
     "bringing a listing's new file to disk before it replaces the listing",
     "make room on the disk and run again: the listing is untouched",
     false,
     true},
    {{0x000B, 0x0020},
     "closing a listing's new file",
     "make room on the disk and run again: the listing is untouched",
     false,
     true},
    {{0x000B, 0x0030},
     "bringing a listing's directory to disk",
     "an I/O error: check the disk",
     false},
    {{0x000B, 0x0040},
     "renaming a listing's new file over the listing",
     "make the listing's directory writable",
     false},
    {{0x000B, 0x0050},
     "erasing the backup of a rebuilt listing",
     "make the directory writable, then erase the .old by hand",
     false},
    {{0x000B, 0x0060},
     "locking the board (PCBoard.dat) against a second run",
     "check the file system that holds PCBoard.dat",
     false},
    {{0x000B, 0x0070}, "closing PCBoard.dat after the run", "an I/O error: check the disk", false},
    {{0x000C, 0x0010},
     "reading a listing to copy it to its backup",
     "an I/O error: check the disk",
     false},
    {{0x000C, 0x0020},
     "writing a listing's copied backup",
     "check the disk and the listing's directory",
     false},
    {{0x000C, 0x0030},
     "bringing a listing's copied backup to disk",
     "check the disk and the listing's directory",
     false},
    {{0x000C, 0x0040}, "closing a listing after copying it", "an I/O error: check the disk", false},
    {{0x000C, 0x0050},
     "closing a listing's copied backup",
     "check the disk and the listing's directory",
     false},
    {{0x000C, 0x0060},
     "removing what an interrupted run left beside a listing",
     "make the listing's directory writable",
     false},
    {{0x000C, 0x0070},
     "finishing the rewrite of a listing that an interrupted run left half done",
     "make room on the disk or let the listing be written, and run again: its complete new "
     "content is kept beside it (.<listing>.lstready) until the rewrite is done",
     false,
     true},
    {{0x000C, 0x0080},
     "bringing a listing's complete new content to disk before it is copied into the listing",
     "make room on the disk and run again: the listing is untouched",
     false,
     true},
    {{0x000C, 0x0090},
     "copying a listing to its backup before it is rewritten in place",
     "make room on the disk for a copy of the listing and run again: the listing is untouched",
     false,
     true},
    {{0x000C, 0x00A0},
     "rewriting a listing in place with its complete new content (its owner cannot be given "
     "to a new file)",
     "make room on the disk or let the listing be written, and run again: the listing may be "
     "half written, but its complete new content is kept beside it (.<listing>.lstready), "
     "and the next run finishes the rewrite before anything else",
     false,
     true},
    {{0x000C, 0x00B0},
     "removing the complete new content or the backup of a listing just rewritten in place",
     "make the listing's directory writable: the listing already holds its new content, and "
     "the next run removes what is left beside it",
     false},
    {{0x000D, 0x0010},
     "checking that no two names of the run name one file",
     "give each area a listing whose name is no other area's listing or backup, nor the "
     "main listing",
     false},
    {{0x000D, 0x0020},
     "closing a listing after checking its name",
     "an I/O error: check the disk",
     false},
    {{0x0010, 0x0010},
     "opening a listing's backup again",
     "something else changed the listing's directory during the run",
     true},
    {{0x0010, 0x0020}, "creating a listing anew", "make the listing's directory writable", true},
    {{0x0014, 0x0010},
     "creating the main directory listing (line 30 of the conference record)",
     "fix line 30 of the conference record or create its directory",
     true},
    {{0x0016, 0x0010},
     "following a symbolic link at the name of a listing, its backup or the main listing",
     "remove the link, or make its directory writable only by the user running the program",
     false},
    {{0x0016, 0x0020},
     "renaming a new file over a listing whose name was changed during the run",
     "look at what stands under the listing's name now, then run again",
     false},
    {{0x0016, 0x0030},
     "making a listing's backup, while the listing's name was changed during the run",
     "look at what stands under the listing's name now, then run again",
     false},
    {{0x0020, 0x0010}, "creating a listing anew", "make the listing's directory writable", true},
    {{0x0021, 0x0010},
     "writing a bell character to standard output",
     "standard output is a file on a full disk or cannot be written",
     false},
    {{0x0021, 0x0020},
     "writing a message to the screen",
     "this does not happen on a working system: report it",
     false},
};

}  // namespace

// Searches the table from the top; segment and offset must both match. The pointer refers to a
// constant table that lasts as long as the program, so callers may keep it and must not free it.
// An unknown place gives null, which callers have to test.
const PlaceDescription* DescribePlace(ErrorPlace place) {
  for (const PlaceDescription& description : kPlaces)
    if (description.place.segment == place.segment && description.place.offset == place.offset)
      return &description;
  return nullptr;
}

// The switch has no default, so a compiler can warn when an enumerator lacks its text. A number
// without a case drops out of the switch to the general wording at the end.
std::string DosErrorText(DosError number) {
  switch (number) {
    case DosError::None:
      return "no error";
    case DosError::FileNotFound:
      return "file not found";
    case DosError::PathNotFound:
      return "path not found";
    case DosError::TooManyOpenFiles:
      return "too many open files";
    case DosError::AccessDenied:
      return "access denied";
    case DosError::InvalidHandle:
      return "invalid file handle";
    case DosError::DiskReadError:
      return "disk read error";
    case DosError::DiskWriteError:
      return "disk write error";
    case DosError::FileNotAssigned:
      return "file not assigned";
    case DosError::FileNotOpen:
      return "file not open";
    case DosError::FileNotOpenForInput:
      return "file not open for input";
    case DosError::FileNotOpenForOutput:
      return "file not open for output";
  }
  return "error " + std::to_string(static_cast<unsigned>(number));
}

namespace {

// "nobody, uid 65534", or "uid 4242" for a uid without a name.
std::string UserNamed(std::uint32_t uid) {
  // getpwuid returns storage that its next call may overwrite. The name is copied into a string
  // here, before another lookup can happen; StickyHint relies on this when it names several users
  // in one sentence.
  if (const passwd* entry = ::getpwuid(uid); entry != nullptr && entry->pw_name != nullptr)
    return std::string(entry->pw_name) + ", uid " + std::to_string(uid);
  return "uid " + std::to_string(uid);
}

// "the user running the program (nobody, uid 65534)"
std::string RunningUser() {
  // The effective user is the one named, because the system checks file access against it, and it
  // can differ from the user who started the program.
  return "the user running the program (" + UserNamed(::geteuid()) + ")";
}

// The calls that make, rename or remove a name in a directory.
bool ChangesDirectory(std::string_view call) {
  // For these calls it is the directory's permission that decides, not the file's, so CauseHint
  // then speaks of the directory. The strings must match the call names stored in HostFailure.
  return call == "create" || call == "link" || call == "rename" || call == "erase";
}

// A full disk, a quota or the file-size limit; a write that stored nothing without an
// error is how a full disk shows on some hosts.
bool IsDiskFull(const HostFailure& failure) {
  return IsDiskFullErrno(failure.err) || (failure.err == 0 && failure.call == "write");
}

// Three limits can refuse more bytes, and each needs another remedy: a user's quota, the size
// limit of the process, or the space on the file system. The last wording also serves a write that
// stored nothing and reported no error.
std::string DiskFullHint(const HostFailure& failure, const std::string& where) {
  if (failure.err == EDQUOT)
    return "the disk quota of " + RunningUser() + " on the file system that holds " + where +
           " is used up: make room there or raise the quota, and run again";
  if (failure.err == EFBIG)
    return where +
           " would grow past the file-size limit of the process (ulimit -f): raise the limit "
           "and run again";
  return "the file system that holds " + where + " is full: make room on it and run again";
}

// Names both owners and the running user, since the refusal follows from how these three differ:
// write permission on the directory alone is not enough when the sticky bit is set.
std::string StickyHint(const StickyRefusal& sticky) {
  return "the directory " + sticky.directory +
         " has the sticky bit (as /tmp has): only the owner of a file, the directory's "
         "owner (" +
         UserNamed(sticky.directoryOwner) + ") and root may rename or erase a file in it, and " +
         sticky.file + " belongs to another user (" + UserNamed(sticky.fileOwner) + "), not to " +
         RunningUser() +
         ": run the program as the file's owner, or have the directory's owner remove the "
         "sticky bit (chmod -t)";
}

}  // namespace

// Explains a host failure by its error number, or gives nothing when the number says too little,
// so that the caller falls back on other advice. For example, EACCES on a "rename" blames the
// directory, EACCES on "open" says the file is not readable, and ENOENT gives no hint.
std::optional<std::string> CauseHint(const HostFailure& failure) {
  // Each wording below names a path, so without one there is nothing useful to say.
  if (failure.path.empty()) return std::nullopt;
  const bool onDirectory = ChangesDirectory(failure.call);
  const std::string where = onDirectory ? HostDirectoryOf(failure.path) : failure.path;
  if (failure.err == EROFS)
    return "the file system that holds " + where +
           " is mounted read-only: remount it read-write, or keep the board on a writable one";
  if (IsDiskFull(failure)) return DiskFullHint(failure, where);
  if (failure.err == EIO)
    return "an I/O error on the disk that holds " + where +
           ": check the disk (the system's log tells more) and run again";
  // From here on only refused permissions are left.
  if (failure.err != EACCES && failure.err != EPERM) return std::nullopt;
  // Tested before the general directory case: with a sticky bit the directory may well be
  // writable, and advice to make it writable would lead nowhere.
  if (failure.sticky) return StickyHint(*failure.sticky);
  if (onDirectory)
    return "the directory " + where + " is not writable by " + RunningUser() +
           ": make it writable for that user, or run the program as one who may write there";
  const bool writing = failure.call == "open for writing" || failure.call == "write";
  // A permission error from a call other than these cannot be put down to reading or writing the
  // file, so no cause is claimed.
  if (!writing && failure.call != "open") return std::nullopt;
  return where + " is not " + (writing ? "writable" : "readable") + " by " + RunningUser() +
         " (or a directory on its way may not be searched): change its permissions, or run the "
         "program as a user who may " +
         (writing ? "write" : "read") + " it";
}

// Returns the message as the first line and at most one hint as the second. The message runs from
// what was being done, through the name or path and the system's reason, to the error number and
// place in brackets. The explanation enters the message only at places marked onName.
std::vector<std::string> RunTimeErrorLines(DosError number, ErrorPlace place,
                                           const FailureContext& context,
                                           std::string_view explanation) {
  const PlaceDescription* description = DescribePlace(place);
  char placeText[16];
  std::snprintf(placeText, sizeof placeText, "%04X:%04X", static_cast<unsigned>(place.segment),
                static_cast<unsigned>(place.offset));
  // An unknown place still gets a message; "working" stands in for the missing description.
  std::string line = description != nullptr ? description->doing : "working";
  const HostFailure* failure = context.LastHostFailure();
  if (description != nullptr && description->onName) {
    // An explanation replaces the last name rather than following it, so a caller that passes one
    // has to include the name if the user should see it.
    line += ": " + (explanation.empty() ? context.LastName() : std::string(explanation));
    if (failure != nullptr) line += ": " + SystemReason(failure->err);
  } else if (failure != nullptr) {
    // The file's DOS name where the failed call was on an open file the file layer
    // named, and the host path it was on.
    if (!failure->dosName.empty()) line += ": " + failure->dosName;
    // With both names known the host path goes in brackets, as in "C:\DIR1 (/board/DIR1)"; without
    // a DOS name the path stands alone after the colon.
    if (!failure->path.empty())
      line += failure->dosName.empty() ? ": " + failure->path : " (" + failure->path + ")";
    line += ": " + failure->call + " failed: " + SystemReason(failure->err);
  }
  // The error number is decimal and the place hexadecimal with four digits each, so segment 8 and
  // offset 10h print as 0008:0010.
  line += " (run-time error " + std::to_string(static_cast<unsigned>(number)) + " at " + placeText +
          ": " + DosErrorText(number) + ")";
  std::vector<std::string> lines{line};
  std::optional<std::string> cause =
      failure != nullptr ? CauseHint(*failure) : std::optional<std::string>();
  // Where the place's fix is what a full disk needs, its words say more: what stays safe.
  if (failure != nullptr && IsDiskFull(*failure) && description != nullptr &&
      description->fixMakesRoom)
    cause.reset();
  // DOS itself refused a name that is a directory or a read-only file, with no call to the
  // host: the explanation says which.
  const bool refusedWrite =
      failure == nullptr && number == DosError::AccessDenied && description != nullptr &&
      description->onName &&
      (context.LastCall() == NameCall::Create || context.LastCall() == NameCall::Erase);
  // The first source that applies wins, from the most specific to the most general: a hint set in
  // the context, the cause found from the host's error, a write refused without a host call, then
  // the fix from the table. A place without a description can end up with no hint, and the message
  // then stands alone.
  if (!context.Hint().empty())
    lines.push_back("hint: " + context.Hint());
  else if (cause)
    lines.push_back("hint: " + *cause);
  else if (refusedWrite && explanation.find(kNotRegularFileText) != std::string_view::npos)
    lines.push_back(
        "hint: only a regular file can be written: name another file, or remove what stands "
        "under that name");
  else if (refusedWrite)
    lines.push_back(
        "hint: DOS writes no directory and no file without a write permission bit (read-only, "
        "also for root): give the file a write bit (chmod u+w), or name another file");
  else if (description != nullptr)
    lines.push_back(std::string("hint: ") + description->fix);
  return lines;
}

}  // namespace platform
