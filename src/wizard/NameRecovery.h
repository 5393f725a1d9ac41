// An interrupted run (the program or the machine died between the rename to "_old" and
// the end) leaves the database under its "_old" name. This finds that case and gives the
// file its name back, never overwriting anything.
#pragma once

#include <optional>
#include <string>

namespace kalto {

class IWizardView;
class TPlatform;

struct TNameRecovery {
    std::string DatabaseFile;  // missing
    std::string OldFile;       // present beside it
};

// The database file the path and file edits name, when it is missing and its "_old" file
// exists. Nothing for an alias (no file name) or when the database is in place.
std::optional<TNameRecovery> FindInterruptedRun(const std::string& path, const std::string& file,
                                                const TPlatform& platform);

// Renames the "_old" file back; false (and the file left as it is) when anything stands
// under the database's name meanwhile or the rename fails.
bool RestoreDatabaseName(const TNameRecovery& recovery, const TPlatform& platform);

// Tells the operator and, when they agree (or `assumeYes`), gives the file its name back.
// `declinedHint` is added to the message when nothing was done (the console names its
// switch there). Answers whether the database is under its own name afterwards.
bool OfferNameRecovery(IWizardView& view, const std::string& path, const std::string& file,
                       const TPlatform& platform, bool assumeYes, const std::string& declinedHint);

}  // namespace kalto
