// Turning the extracted procedure and trigger scripts into statements that can be run
// again against the restored database.
#pragma once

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

}  // namespace kalto
