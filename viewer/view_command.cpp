#include "viewer/view_command.h"

#include <optional>

#include "platform/text_file.h"
#include "viewer/html_page.h"
#include "viewer/listing_view.h"

namespace viewer {
namespace {

enum class OutputForm { Colour, Plain, Html };

struct Options {
  bool plain = false;
  bool html = false;
  bool help = false;
  std::vector<std::string> files;
};

// The options, or nothing after a usage message was written to `errors`.
std::optional<Options> ParseArguments(const std::vector<std::string>& arguments,
                                      std::ostream& errors) {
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
    } else {
      errors << "pcbview: unknown option " << argument << "\n" << kUsage << "\n";
      return std::nullopt;
    }
  }
  if (options.help) return options;
  if (options.plain && options.html) {
    errors << "pcbview: --plain and --html cannot be used together\n" << kUsage << "\n";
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
    default:
      return "error " + std::to_string(static_cast<int>(error));
  }
}

}  // namespace

int RunViewer(const std::vector<std::string>& arguments, platform::DosFiles& files,
              platform::StandardOutput& out, bool outputIsTerminal, std::ostream& errors) {
  const std::optional<Options> options = ParseArguments(arguments, errors);
  if (!options) return 2;
  OutputBuffer buffer(out);
  try {
    if (options->help) {
      buffer.Append(std::string(kUsage) +
                    "\nShows listing files with the board's colour codes: in colour on a "
                    "terminal,\nplain with --plain or when the output is no terminal, or as "
                    "one HTML page\nwith --html.\n");
      buffer.Flush();
      return 0;
    }
    const OutputForm form = options->html                         ? OutputForm::Html
                            : options->plain || !outputIsTerminal ? OutputForm::Plain
                                                                  : OutputForm::Colour;
    TerminalRenderer terminal(buffer, form == OutputForm::Colour);
    HtmlPageRenderer page(buffer);
    ListingRenderer& renderer =
        form == OutputForm::Html ? static_cast<ListingRenderer&>(page) : terminal;
    if (form == OutputForm::Html) page.BeginPage(options->files);

    bool failed = false;
    for (const std::string& file : options->files) {
      platform::TextReader reader(files);
      const platform::DosError opened = reader.OpenHostPath(file);
      if (opened != platform::DosError::None) {
        // What was shown so far goes out first, so the message stands after it.
        buffer.Flush();
        errors << "pcbview: cannot read " << file << ": " << Reason(opened) << "\n";
        failed = true;
        continue;
      }
      if (form == OutputForm::Html) page.BeginListing(file);
      try {
        ViewListing(reader, renderer);
        reader.Close();
      } catch (const platform::RunTimeError& error) {
        // The lines read before the failure stay shown; the file is named and the other
        // files follow.
        renderer.AbortLine();
        buffer.Flush();
        errors << "pcbview: cannot read " << file << ": " << Reason(error.Number()) << "\n";
        failed = true;
      }
      if (form == OutputForm::Html) page.EndListing();
    }
    if (form == OutputForm::Html) page.EndPage();
    buffer.Flush();
    return failed ? 1 : 0;
  } catch (const OutputError& error) {
    errors << "pcbview: " << error.what() << "\n";
    return 1;
  }
}

}  // namespace viewer
