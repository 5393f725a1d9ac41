#include "ScriptReplay.h"

#include <cstddef>

#include "StepTexts.h"
#include "TextCodec.h"

namespace kalto {

bool IsFilteredScriptItem(const std::string& item) {
    for (const char* prefix : {"COMMIT WORK", "SET AUTODDL ", "SET TERM "})
        if (item.rfind(prefix, 0) == 0) return true;
    return false;
}

void FilterScriptItems(std::vector<std::string>& items) {
    for (std::size_t i = items.size(); i-- > 0;)
        if (IsFilteredScriptItem(items[i])) items.erase(items.begin() + static_cast<std::ptrdiff_t>(i));
}

std::string ScriptTextOf(const std::vector<std::string>& items) {
    std::string text;
    for (const auto& item : items) {
        text += item;
        text += "\r\n";
    }
    return text;
}

std::string ReplaceAllText(const std::string& text, const std::string& find,
                           const std::string& replacement, bool ignoreCase) {
    if (find.empty()) return text;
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
        pos = hit + needle.size();
    }
    out.append(text, pos, std::string::npos);
    return out;
}

namespace {
std::string RewriteScript(const std::string& script, const char* createVerb, const char* newVerb) {
    std::string s = ReplaceAllText(script, createVerb, newVerb, false);
    s = ReplaceAllText(s, "CHARACTER SET WIN1250", "", false);
    return ReplaceAllText(s, "\r\nEND\r\n ^\r\n", "\r\nEND ^\r\n", true);
}

bool LineEndsAt(const std::string& s, std::size_t pos) {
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
        s.erase(pos, (after == std::string::npos ? s.size() : after) - pos);
    }
    return s;
}
}  // namespace

bool NextStatement(std::string& script, std::string& statement) {
    for (;;) {
        script = Trim(script);
        if (script.empty()) {
            statement.clear();
            return false;
        }
        std::size_t hit = FindTerminator(script);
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

}  // namespace kalto
