// What a run demands of the server and the database. The shipped program uses the
// product's values; tests and the demonstration mode pass values the local server meets.
#pragma once

#include <string>
#include <vector>

namespace kalto {

struct TOdsVersion {
    int Major = 0;
    int Minor = 0;
    friend bool operator<(const TOdsVersion& a, const TOdsVersion& b) {
        return a.Major != b.Major ? a.Major < b.Major : a.Minor < b.Minor;
    }
    std::string Text() const { return std::to_string(Major) + "." + std::to_string(Minor); }
};

struct TRequirements {
    // Step 2: the lower-case server version text must contain every one of these.
    std::vector<std::string> ServerVersionMarks{"firebird 2", "2.5."};
    // Step 4: below this the database is too old for the upgrade.
    TOdsVersion MinimumOds{11, 1};
    // Step 4: at or above this nothing needs to be done.
    TOdsVersion UpgradedOds{11, 2};
    // Steps 11 and 13: the restored database must have at least this.
    TOdsVersion ExpectedOds{11, 2};
    // Step 5: the application's own structure version (generators baza_major, baza_minor).
    int StructureMajor = 69;
    int StructureMinor = 9;
    // The demonstration mode: step 2 accepts the server's own version and takes the ODS it
    // writes as the expected one, step 4 counts the database's ODS as needing the rebuild.
    bool Demonstration = false;

    bool ServerVersionAccepted(const std::string& versionText) const;
    // Demonstration only: adapts the version marks and the expected ODS to the server.
    void AdoptServer(const std::string& versionText);
    // Demonstration only: adapts the ODS limits to the database found.
    void AdoptDatabaseOds(TOdsVersion current);
};

// The product's requirements: a 2.5 server, ODS 11.1 -> 11.2, structure 69.9.
TRequirements ProductRequirements();

// Requirements the given server meets: its own version is accepted, the given ODS of the
// database counts as needing the rebuild, and the restore is expected to reach the
// server's own ODS. The structure version stays the product's.
TRequirements LocalServerRequirements(const std::string& serverVersionText, TOdsVersion serverOds);

// The ODS a server of the given version text writes (12.0 for 3.0, 11.2 for 2.5, ...);
// {0,0} when the version text is not recognised.
TOdsVersion ServerOdsOf(const std::string& serverVersionText);

// The demonstration mode's requirements, adapted to the server and database during the run.
TRequirements DemonstrationRequirements();

// The log line of the demonstration mode, naming the server as the operator gave it.
std::string DemonstrationLogText(const std::string& server);

}  // namespace kalto
