/*
 * Prepares extracted procedure and trigger scripts for replay and describes what a replay would
 * change. Script items are filtered and joined with CRLF, rewritten so that CREATE becomes ALTER
 * or RECREATE without the WIN1250 character set clause, then cut by NextStatement into statements
 * at each '^' that stands outside comments, literals and quoted names. SkipComment is the one
 * comment scanner shared by the splitter, the blank test and the removal of commented-out trigger
 * blocks. CompareRoutines merges two snapshots into a list of changes, which ReplayChangeCaption
 * and ReplayChangeReport turn into a short row caption and a full report.
 */
#include "ScriptReplay.h"

#include <cstddef>

#include "StepTexts.h"
#include "TextCodec.h"

namespace kalto {

// Matches only at the start of the item and with the exact case; the trailing spaces mean "SET
// TERM ^" matches but a word such as "SET TERMINAL" does not.
bool IsFilteredScriptItem(const std::string& item) {
    for (const char* prefix : {"COMMIT WORK", "SET AUTODDL ", "SET TERM "})
        if (item.rfind(prefix, 0) == 0) return true;
    return false;
}

void FilterScriptItems(std::vector<std::string>& items) {
    // Walks from the back so that erasing an item never shifts one not yet visited; i-- > 0 also
    // makes an empty vector a no-op without unsigned underflow.
    for (std::size_t i = items.size(); i-- > 0;)
        if (IsFilteredScriptItem(items[i])) items.erase(items.begin() + static_cast<std::ptrdiff_t>(i));
}

std::string ScriptTextOf(const std::vector<std::string>& items) {
    std::string text;
    for (const auto& item : items) {
        text += item;
        // Every item, the last included, is followed by CRLF, so the rewrite patterns that expect
        // "\r\nEND\r\n" also see the final item's line end.
        text += "\r\n";
    }
    return text;
}

std::string ReplaceAllText(const std::string& text, const std::string& find,
                           const std::string& replacement, bool ignoreCase) {
    // An empty needle would match at every position and never advance, so the text is returned
    // unchanged.
    if (find.empty()) return text;
    // Searching lowered copies keeps positions valid in the original text, because ASCII lowering
    // changes no byte count; the unmatched parts are copied from the original, so only the
    // replaced pieces lose their case. For example "abcABC" with "bc" to "x" ignoring case gives
    // "axAx".
    const std::string haystack = ignoreCase ? LowerAscii(text) : text;
    const std::string needle = ignoreCase ? LowerAscii(find) : find;
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    for (;;) {
        std::size_t hit = haystack.find(needle, pos);
        if (hit == std::string::npos) break;
        out.append(text, pos, hit - pos);
        out += replacement;
        // Matches do not overlap: the search resumes after the whole needle, so "aaa" with "aa"
        // replaced yields one replacement and a trailing "a".
        pos = hit + needle.size();
    }
    out.append(text, pos, std::string::npos);
    return out;
}

namespace {
std::string RewriteScript(const std::string& script, const char* createVerb, const char* newVerb) {
    // The verb is replaced with its exact case, while the END line join below ignores case; it
    // moves the terminator onto the END line, turning "\r\nEND\r\n ^\r\n" into "\r\nEND ^\r\n".
    std::string s = ReplaceAllText(script, createVerb, newVerb, false);
    s = ReplaceAllText(s, "CHARACTER SET WIN1250", "", false);
    return ReplaceAllText(s, "\r\nEND\r\n ^\r\n", "\r\nEND ^\r\n", true);
}

bool LineEndsAt(const std::string& s, std::size_t pos) {
    // The end of the text counts as a line end, so a block marker on the script's last line is
    // still recognised.
    return pos >= s.size() || s[pos] == '\r' || s[pos] == '\n';
}

// At a comment: returns the position after it, or npos when it runs to the end of the
// text. Not at a comment: returns `pos` unchanged. A trigger the extractor keeps commented
// out stands between a line "/* " and a line " */"; that block is skipped as a whole, so
// a comment inside its body cannot end it early.
std::size_t SkipComment(const std::string& s, std::size_t pos) {
    if (s.compare(pos, 2, "/*") == 0) {
        bool lineStart = pos == 0 || s[pos - 1] == '\n' || s[pos - 1] == '\r';
        if (lineStart && s.compare(pos, 3, "/* ") == 0 && LineEndsAt(s, pos + 3)) {
            for (std::size_t p = s.find("\n */", pos); p != std::string::npos;
                 p = s.find("\n */", p + 1))
                if (LineEndsAt(s, p + 4)) return p + 4;
        }
        std::size_t end = s.find("*/", pos + 2);
        return end == std::string::npos ? std::string::npos : end + 2;
    }
    if (s.compare(pos, 2, "--") == 0) {
        // The line end itself is not consumed, so the caller sees it as ordinary whitespace.
        std::size_t end = s.find_first_of("\r\n", pos + 2);
        return end == std::string::npos ? std::string::npos : end;
    }
    return pos;
}

// The position of the first terminator outside comments, literals and quoted names, or npos.
std::size_t FindTerminator(const std::string& s) {
    std::size_t pos = 0;
    const std::size_t n = s.size();
    while (pos < n) {
        std::size_t after = SkipComment(s, pos);
        // An unterminated comment means no terminator can follow, so the rest of the text is one
        // statement.
        if (after == std::string::npos) return std::string::npos;
        if (after != pos) {
            pos = after;
            continue;
        }
        char c = s[pos];
        if (c == '\'' || c == '"') {
            // A doubled quote stays inside the literal.
            std::size_t p = pos + 1;
            for (;;) {
                p = s.find(c, p);
                if (p == std::string::npos) return std::string::npos;
                // For example in 'it''s ^' the doubled quote is stepped over, and the '^' inside
                // the literal is not taken as a terminator; an unclosed literal yields npos.
                if (p + 1 < n && s[p + 1] == c) {
                    p += 2;
                    continue;
                }
                break;
            }
            pos = p + 1;
            continue;
        }
        if (c == '^') return pos;
        ++pos;
    }
    return std::string::npos;
}
}  // namespace

std::string RewriteProcedureScript(const std::string& script) {
    return RewriteScript(script, "CREATE PROCEDURE", "ALTER PROCEDURE");
}

std::string RewriteTriggerScript(const std::string& script) {
    return RewriteScript(script, "CREATE TRIGGER", "RECREATE TRIGGER");
}

bool IsBlankOrCommentOnly(const std::string& s) {
    std::size_t pos = 0;
    while (pos < s.size()) {
        std::size_t after = SkipComment(s, pos);
        // Text whose last comment never closes counts as blank, as nothing executable follows its
        // opening.
        if (after == std::string::npos) return true;
        if (after != pos) {
            pos = after;
        } else if (static_cast<unsigned char>(s[pos]) > 32) {
            return false;
        } else {
            ++pos;
        }
    }
    return true;
}

namespace {
// Removes the blocks of triggers kept commented out, so that a comment inside such a body
// cannot end the block early on the server either.
std::string WithoutCommentedBlocks(std::string s) {
    std::size_t pos = 0;
    while ((pos = s.find("/* ", pos)) != std::string::npos) {
        bool lineStart = pos == 0 || s[pos - 1] == '\n' || s[pos - 1] == '\r';
        if (!lineStart || !LineEndsAt(s, pos + 3)) {
            ++pos;
            continue;
        }
        std::size_t after = SkipComment(s, pos);
        // pos is not advanced after the erase, because the text after the block now starts there;
        // an unclosed block is cut to the end of the text.
        s.erase(pos, (after == std::string::npos ? s.size() : after) - pos);
    }
    return s;
}
}  // namespace

bool NextStatement(std::string& script, std::string& statement) {
    for (;;) {
        // Trimming first makes whitespace between terminators and after the last one produce no
        // empty statement.
        script = Trim(script);
        if (script.empty()) {
            statement.clear();
            return false;
        }
        std::size_t hit = FindTerminator(script);
        // A last statement without a terminator is taken whole and empties the script, so the next
        // call returns false.
        if (hit == std::string::npos) {
            statement = script;
            script.clear();
        } else {
            statement = script.substr(0, hit);
            script.erase(0, hit + 1);
        }
        if (!IsBlankOrCommentOnly(statement)) {
            statement = WithoutCommentedBlocks(statement);
            return true;
        }
    }
}

namespace {

// Always returns at least one element, and a text ending in '\n' yields a last empty line; a '\r'
// before the '\n' stays in the line.
std::vector<std::string> LinesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) return lines;
        start = end + 1;
    }
}

// A value for the report: decoded for display, cut to a length a log line can carry.
std::string ShownValue(const std::string* value) {
    constexpr std::size_t kValueChars = 60;
    if (value == nullptr) return "brak";
    const std::string whole = DisplayText(*value);
    std::string shown = CutChars(whole, kValueChars);
    // The ellipsis shows that the value was cut; a value of 60 characters or fewer is shown whole
    // in quotes.
    if (shown.size() < whole.size()) shown += "...";
    return "\"" + shown + "\"";
}

// "fact: "old" -> "new""; for a text of several lines (a source) the first line that differs,
// with its number.
std::string DifferenceText(const std::string& fact, const std::string* was, const std::string* is) {
    if (was != nullptr && is != nullptr &&
        (was->find('\n') != std::string::npos || is->find('\n') != std::string::npos)) {
        const std::vector<std::string> before = LinesOf(*was);
        const std::vector<std::string> after = LinesOf(*is);
        std::size_t line = 0;
        while (line < before.size() && line < after.size() && before[line] == after[line]) ++line;
        return fact + ", wiersz " + std::to_string(line + 1) + ": " +
               ShownValue(line < before.size() ? &before[line] : nullptr) + " -> " +
               ShownValue(line < after.size() ? &after[line] : nullptr);
    }
    return fact + ": " + ShownValue(was) + " -> " + ShownValue(is);
}

}  // namespace

std::vector<TRoutineChange> CompareRoutines(const TRoutineSnapshot& before,
                                            const TRoutineSnapshot& after) {
    std::vector<TRoutineChange> changes;
    auto b = before.begin();
    auto a = after.begin();
    // A merge of the two snapshots in key order: a key only on the left is a lost routine, one
    // only on the right a new one; this needs both to iterate in ascending key order.
    while (b != before.end() || a != after.end()) {
        if (a == after.end() || (b != before.end() && b->first < a->first)) {
            changes.push_back({b->second.Label, "brak po odtworzeniu"});
            ++b;
        } else if (b == before.end() || a->first < b->first) {
            changes.push_back({a->second.Label, "jest tylko po odtworzeniu"});
            ++a;
        } else {
            const auto& was = b->second.Facts;
            const auto& is = a->second.Facts;
            // The first fact, in name order, that is missing on one side or differs.
            std::string first;
            // The same merge over one routine's facts stops at the first fact missing on either
            // side or differing in value; a routine whose facts all match adds no change.
            for (auto w = was.begin(), i = is.begin(); w != was.end() || i != is.end();) {
                if (i == is.end() || (w != was.end() && w->first < i->first)) {
                    first = w->first;
                } else if (w == was.end() || i->first < w->first) {
                    first = i->first;
                } else if (w->second != i->second) {
                    first = w->first;
                } else {
                    ++w;
                    ++i;
                    continue;
                }
                break;
            }
            if (!first.empty()) {
                auto w = was.find(first);
                auto i = is.find(first);
                changes.push_back({b->second.Label,
                                   DifferenceText(first, w == was.end() ? nullptr : &w->second,
                                                  i == is.end() ? nullptr : &i->second)});
            }
            ++b;
            ++a;
        }
    }
    return changes;
}

std::string ReplayChangeCaption(const std::vector<TRoutineChange>& changes) {
    // A row shows about a hundred characters; the hint and the log hold the whole list.
    constexpr std::size_t kCaptionChars = 100;
    const std::string opening = "Błąd (odtworzenie zmieniłoby: ";
    std::string names;
    std::size_t named = 0;
    for (const auto& change : changes) {
        std::string next = names.empty() ? change.Label : names + ", " + change.Label;
        // rest counts the changes that would stay unnamed if next is accepted, so the length test
        // includes the exact tail that would be printed.
        const std::size_t rest = changes.size() - named - 1;
        const std::string tail = rest == 0 ? ")" : " i " + std::to_string(rest) + " innych)";
        // Characters, not bytes: the Polish letters take two bytes each in UTF-8.
        auto chars = [](const std::string& s) {
            std::size_t n = 0;
            // Counts every byte that is not a UTF-8 continuation byte (10xxxxxx), that is one per
            // character.
            for (unsigned char c : s) n += (c & 0xC0) != 0x80;
            return n;
        };
        // The first label is always taken, however long; later ones stop at the first that would
        // push the caption over 100 characters. With labels A, B, C where C does not fit, the
        // caption ends "A, B i 1 innych)".
        if (named > 0 && chars(opening + next + tail) > kCaptionChars) break;
        names = std::move(next);
        ++named;
    }
    const std::size_t rest = changes.size() - named;
    return opening + names + (rest == 0 ? ")" : " i " + std::to_string(rest) + " innych)");
}

std::string ReplayChangeReport(const std::vector<TRoutineChange>& changes) {
    std::string report =
        "Odtworzenie procedur składowanych i wyzwalaczy zmieniłoby je; wycofano je, baza "
        "zostaje taka, jaką odtworzyła kopia. Zmiany (" +
        std::to_string(changes.size()) + "):";
    // Unlike the caption, the report lists every change, one per CRLF line, with its full
    // description.
    for (const auto& change : changes) report += "\r\n- " + change.Label + ": " + change.What;
    return report;
}

std::string ComparableSource(const std::string& source) {
    std::string text;
    text.reserve(source.size());
    for (std::size_t i = 0; i < source.size(); ++i) {
        // Both CR and CRLF become a single LF, so two sources that differ only in line end style
        // compare equal after Trim.
        if (source[i] == '\r') {
            text += '\n';
            if (i + 1 < source.size() && source[i + 1] == '\n') ++i;
        } else {
            text += source[i];
        }
    }
    return Trim(text);
}

}  // namespace kalto
