#include "viewer/view_command.h"

#include <optional>

#include "platform/dosfs/text_file.h"
#include "platform/process/diagnostics.h"
#include "platform/process/exit_status.h"
#include "viewer/html_page.h"
#include "viewer/listing_view.h"

namespace viewer {
namespace {

struct Options {
  bool plain = false;
  bool html = false;
  bool help = false;
  bool version = false;
  ColourMode colour = ColourMode::Auto;
  std::vector<std::string> files;
};

// The file name that stands for standard input, and how it is named when shown.
constexpr std::string_view kStandardInput = "-";
constexpr const char* kStandardInputName = "standard input";

constexpr const char* kHelp =
    "Shows listing files with the board's colour codes: in colour on a terminal, plain\n"
    "when the output is no terminal, or as one HTML page. When several files are given,\n"
    "each one shown has its name above it (\"==> FILE <==\"), after an empty line from\n"
    "the second on.\n"
    "  --plain          no colours, no escape sequences\n"
    "  --html           one self-contained HTML page\n"
    "  --color=WHEN     when to colour: auto (the default) only when the output is a\n"
    "                   terminal that shows colours, and not when NO_COLOR is set and\n"
    "                   not empty; always also into a pipe or a file, whatever NO_COLOR\n"
    "                   says; never not at all. --color alone is --color=always\n"
    "  --help, -h       this text\n"
    "  --version        the program's version\n"
    "  --               ends the options: every later argument is a file\n"
    "A FILE of - is standard input.\n"
    "What the terminal shows is what the terminal database says of TERM. The colours\n"
    "are the PC's: 24-bit where the terminal takes them or COLORTERM is truecolor or\n"
    "24bit, the nearest of 256 on a 256-colour terminal, else the sixteen ANSI colours.\n"
    "Exit status: 0; 1 when a file could not be read (the others are still shown) or\n"
    "standard output failed; 64 for a usage error.\n";

// A name or an argument as standard error shows it: its control bytes escaped, so that
// a file name cannot drive the terminal.
std::string Printable(std::string_view text) {
  return platform::EscapeControlBytes(text);
}

std::optional<ColourMode> ColourModeNamed(const std::string& name) {
  if (name == "auto") return ColourMode::Auto;
  if (name == "always") return ColourMode::Always;
  if (name == "never") return ColourMode::Never;
  return std::nullopt;
}

// The options, or nothing after a usage message was written to `errors`.
std::optional<Options> ParseArguments(const std::vector<std::string>& arguments,
                                      std::ostream& errors) {
  const std::string kColourOption = "--color=";
  Options options;
  bool optionsEnded = false;
  for (const std::string& argument : arguments) {
    if (optionsEnded || argument.size() < 2 || argument[0] != '-') {
      options.files.push_back(argument);
    } else if (argument == "--") {
      optionsEnded = true;
    } else if (argument == "--plain") {
      options.plain = true;
    } else if (argument == "--html") {
      options.html = true;
    } else if (argument == "--help" || argument == "-h") {
      options.help = true;
    } else if (argument == "--version") {
      options.version = true;
    } else if (argument == "--color" || argument.starts_with(kColourOption)) {
      // "--color" alone asks for colour, as it does with other tools.
      const std::string name =
          argument == "--color" ? "always" : argument.substr(kColourOption.size());
      const std::optional<ColourMode> mode = ColourModeNamed(name);
      if (!mode) {
        errors << "pcbview: --color takes auto, always or never, not \"" << Printable(name)
               << "\"\n"
               << kUsage << "\n";
        return std::nullopt;
      }
      options.colour = *mode;
    } else {
      errors << "pcbview: unknown option " << Printable(argument) << "\n" << kUsage << "\n";
      return std::nullopt;
    }
  }
  if (options.help || options.version) return options;
  if (options.plain && options.html) {
    errors << "pcbview: --plain and --html cannot be used together\n" << kUsage << "\n";
    return std::nullopt;
  }
  if (options.plain && options.colour == ColourMode::Always) {
    errors << "pcbview: --plain and --color=always cannot be used together\n" << kUsage << "\n";
    return std::nullopt;
  }
  if (options.files.empty()) {
    errors << "pcbview: no file given\n" << kUsage << "\n";
    return std::nullopt;
  }
  return options;
}

std::string Reason(platform::DosError error) {
  switch (error) {
    case platform::DosError::FileNotFound:
      return "file not found";
    case platform::DosError::PathNotFound:
      return "path not found";
    case platform::DosError::TooManyOpenFiles:
      return "too many open files";
    case platform::DosError::AccessDenied:
      return "access denied";
    case platform::DosError::DiskReadError:
      return "read failed";
    case platform::DosError::InvalidHandle:
      return "not open";  // standard input was closed
    default:
      return "error " + std::to_string(static_cast<int>(error));
  }
}

// Why `path` could not be opened: the DOS error says "access denied" for a directory and
// for a FIFO, a device or a socket, which tells the user less than the plain fact.
std::string OpenFailureReason(platform::DosFiles& files, const std::string& path,
                              platform::DosError error) {
  platform::HostFileStatus status;
  if (error == platform::DosError::AccessDenied && files.Host().Status(path, &status) == 0 &&
      !status.isRegular) {
    return status.isDirectory ? "is a directory" : "not a regular file";
  }
  return Reason(error);
}

}  // namespace

platform::ColourDepth ViewerColourDepth(
    ColourMode mode, bool outputIsTerminal, const platform::Environment& environment,
    const std::optional<platform::TerminalCapabilities>& capabilities) {
  switch (mode) {
    case ColourMode::Never:
      return platform::ColourDepth::None;
    case ColourMode::Always: {
      // NO_COLOR gives way to the explicit request, and so does a dumb or unknown
      // terminal: whoever asked knows what reads the output.
      const platform::ColourDepth depth =
          capabilities ? platform::ColourDepthOf(*capabilities, environment.Get("COLORTERM"))
                       : platform::ColourDepth::None;
      return depth == platform::ColourDepth::None ? platform::ColourDepth::Ansi16 : depth;
    }
    case ColourMode::Auto:
      break;
  }
  const std::optional<std::string> noColor = environment.Get("NO_COLOR");
  if (!outputIsTerminal || (noColor && !noColor->empty()) || !capabilities ||
      !capabilities->movesCursor)
    return platform::ColourDepth::None;
  return platform::ColourDepthOf(*capabilities, environment.Get("COLORTERM"));
}

int RunViewer(const std::vector<std::string>& arguments, const platform::Environment& environment,
              platform::DosFiles& files, platform::StandardOutput& out, bool outputIsTerminal,
              std::ostream& errors, const TerminalLookup& lookUp) {
  const std::optional<Options> options = ParseArguments(arguments, errors);
  if (!options) return platform::kExitUsage;
  OutputBuffer buffer(out);
  try {
    if (options->help) {
      buffer.Append(std::string(kUsage) + "\n" + kHelp);
      buffer.Flush();
      return 0;
    }
    if (options->version) {
      buffer.Append(std::string(kVersionText) + "\n");
      buffer.Flush();
      return 0;
    }
    const bool html = options->html;
    // --color speaks of the terminal form; the page always has its colours.
    // The terminal database is asked only when colours may be shown.
    const std::optional<std::string> term = environment.Get("TERM");
    const bool mayColour = !options->plain && !html && options->colour != ColourMode::Never;
    const platform::ColourDepth depth =
        mayColour ? ViewerColourDepth(options->colour, outputIsTerminal, environment,
                                      term && !term->empty() ? lookUp(*term) : std::nullopt)
                  : platform::ColourDepth::None;
    TerminalRenderer terminal(buffer, depth);
    HtmlPageRenderer page(buffer);
    ListingRenderer& renderer = html ? static_cast<ListingRenderer&>(page) : terminal;
    // "-" is standard input, named so wherever a file is named.
    std::vector<std::string> names;
    for (const std::string& file : options->files)
      names.push_back(file == kStandardInput ? kStandardInputName : file);
    if (html) page.BeginPage(names);

    // With several files each one shown is named above its lines, after an empty line
    // from the second on; the page names them in its own way.
    const bool captions = !html && options->files.size() > 1;
    bool anyShown = false;
    bool failed = false;
    for (std::size_t index = 0; index < options->files.size(); ++index) {
      const std::string& path = options->files[index];
      const std::string& file = names[index];
      platform::TextReader reader(files);
      const platform::DosError opened =
          path == kStandardInput ? reader.OpenStandardInput() : reader.OpenHostPath(path);
      if (opened != platform::DosError::None) {
        // What was shown so far goes out first, so the message stands after it.
        buffer.Flush();
        errors << "pcbview: cannot read " << Printable(file) << ": "
               << OpenFailureReason(files, path, opened) << "\n";
        failed = true;
        continue;
      }
      if (captions) buffer.Append((anyShown ? "\n==> " : "==> ") + file + " <==\n");
      anyShown = true;
      if (html) page.BeginListing(file);
      try {
        ViewListing(reader, renderer);
        reader.Close();
      } catch (const platform::RunTimeError& error) {
        // The lines read before the failure stay shown; the file is named and the other
        // files follow.
        renderer.AbortLine();
        buffer.Flush();
        errors << "pcbview: cannot read " << Printable(file) << ": " << Reason(error.Number())
               << "\n";
        failed = true;
      }
      if (html) page.EndListing();
    }
    if (html) page.EndPage();
    buffer.Flush();
    return failed ? 1 : 0;
  } catch (const OutputError& error) {
    errors << "pcbview: " << error.what() << "\n";
    return 1;
  }
}

}  // namespace viewer
