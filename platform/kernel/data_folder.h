// Where the program keeps the files it writes beside itself (its log, its settings file, a game's
// save): the program's own folder when the user may write it, else a folder of the user's own,
// as the platform redirects the writes of a program installed where users cannot write.
#pragma once

#include <string>

#include "platform/hostpath.h"

namespace orvane {

// The program's folder (the folder of the running executable) when this user may write it, else
// "$XDG_DATA_HOME/orvane/<name of the game's folder>/" (XDG_DATA_HOME defaulting to
// "$HOME/.local/share"), made 0700 when missing. An engine path (cp932) ending in '/'. When no
// per-user folder can be made it is the program's folder (whose writes then fail). Decided at the
// first call, the same for the rest of the process.
ORVANE_CXX_API std::string ProgramDataFolder();
// The same decision for any folder (an engine path, with or without its final separator): the
// folder itself when the user may write it, else the per-user folder named after the game's
// folder, or after the folder itself while no game is named (an engine path ending in '/'). The
// log, the settings file and the save call it with their folder.
ORVANE_CXX_API std::string WritableFolderFor(const std::string& folder);
// Names the game whose files the per-user folder keeps after the folder holding its script image
// (`image`, an engine path), so that the games one installed engine runs keep their saves apart.
// Called once at start, before ProgramDataFolder's first call and before the log, the settings
// or the save opens; an empty path (an image appended to the program) names no game.
ORVANE_CXX_API void SetGameImagePath(const std::string& image);

// Removes the temporary files that interrupted writes left in a folder (engine path): files named
// "<name>.orvane-tmp.<pid>" whose writing process is gone.
ORVANE_CXX_API void RemoveStaleTempFiles(const std::string& folder);

}  // namespace orvane
