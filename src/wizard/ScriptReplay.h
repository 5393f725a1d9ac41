// Turning the extracted procedure and trigger scripts into statements that can be run
// again against the restored database.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace kalto {

// True for an item the replay must not run: it begins, at its first character and in
// this letter case, with "COMMIT WORK", "SET AUTODDL " or "SET TERM ".
bool IsFilteredScriptItem(const std::string& item);

// Deletes the filtered items, walking from the last to the first.
void FilterScriptItems(std::vector<std::string>& items);

// Every item followed by CR LF.
std::string ScriptTextOf(const std::vector<std::string>& items);

// Replaces every occurrence left to right without rescanning replaced text.
std::string ReplaceAllText(const std::string& text, const std::string& find,
                           const std::string& replacement, bool ignoreCase);

std::string RewriteProcedureScript(const std::string& script);
std::string RewriteTriggerScript(const std::string& script);

// Takes the next statement off the front of the script: the text up to the next "^" that
// stands outside comments, string literals and quoted names. Statements that hold nothing
// but blanks and comments (an empty one between two terminators, or a trigger the script
// keeps commented out between "/* " and " */") are dropped, never returned. Returns false
// when the script holds no further statement; the script is consumed as it goes.
bool NextStatement(std::string& script, std::string& statement);

// True when the text holds nothing but blanks and comments.
bool IsBlankOrCommentOnly(const std::string& text);

// What a caller of one procedure or trigger depends on, as read from the system tables:
// each fact by its name ("parametr wejściowy A: typ", "treść") with its value as the server
// gave it (WIN1250 bytes; the report decodes it for display).
struct TRoutineFacts {
    std::string Label;  // for a person: "procedura P", "wyzwalacz T"
    std::map<std::string, std::string> Facts;
};

// Every procedure and trigger by kind and name.
using TRoutineSnapshot = std::map<std::string, TRoutineFacts>;

// One routine that differs between two snapshots, with what differs first.
struct TRoutineChange {
    std::string Label;
    std::string What;
};

// The routines that differ, in the snapshots' order: missing on one side, or with a fact
// that differs (the first such fact is named).
std::vector<TRoutineChange> CompareRoutines(const TRoutineSnapshot& before,
                                            const TRoutineSnapshot& after);

// The result caption of a replay that would have changed routines: "Błąd (...)" naming as
// many as fit in a row's caption, with the number of the others.
std::string ReplayChangeCaption(const std::vector<TRoutineChange>& changes);

// Every changed routine and what changed, one line each, for the log and the hint.
std::string ReplayChangeReport(const std::vector<TRoutineChange>& changes);

// A routine's source as the comparison sees it: line breaks as LF, characters of code 32 and
// below removed at both ends. The replay writes the captured lines back with CR LF, and the
// capture drops the blank lines before and after the text; neither changes what runs.
std::string ComparableSource(const std::string& source);

}  // namespace kalto
