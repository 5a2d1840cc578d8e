// The plugin launch's command line: the program and the options that a description file names,
// with their placeholders filled, as one command line `"program" options` and taken apart into
// the program and the arguments that the window starts. Texts are UTF-8.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "plugins/command_line.h"
#include "plugins/placeholders.h"

namespace tesselon {

class FileServices;

struct LaunchInputs {
  std::string plugroot;      // the plugin root, ending in the separator; put before "<path:" values
  PlaceholderValues values;  // what the placeholders stand for
};

// The window-state values that reading the fields leaves behind: the last field read, and the
// positions of the last launch tag handled and of its ">" (1-based, within that field, in UTF-16
// code units as the window state counts: utf16Length).
struct LaunchTrace {
  std::string headtext;
  std::int64_t tagpos = 0;
  std::int64_t tagend = 0;
};

struct Launch {
  // A double quote, the program text, a double quote, then every option behind a blank, in file
  // order. The characters that "%f", "%d", "%n" and the plugin root brought in are marked literal.
  TrackedText commandLine;
  // The command line split by the command-line rules: what is started.
  CommandLine command;
};

// The launch that the description text `description` gives. Fields (descriptionFields) without
// "<" are ignored; in a field, "<option:" gives an option, "<path:" a program below the plugin
// root and "<fullpath:" a program as written, tested in that order so that the later test wins;
// an empty value is ignored; the last program wins. Throws RuntimeFailure, naming `path`, when a
// launch tag has no ">" after it in its field or when the command line names no program.
// `trace` is updated as the fields are read, so it holds the values at a failure too.
Launch buildLaunch(std::string_view description, const LaunchInputs& inputs, LaunchTrace& trace,
                   const std::string& path = {});

// The same for the description file `path`, read as text through the code page. The file is
// closed again before this returns or throws; a file that cannot be opened or read throws.
Launch readLaunch(FileServices& files, const std::string& path, const LaunchInputs& inputs,
                  LaunchTrace& trace);

}  // namespace tesselon
