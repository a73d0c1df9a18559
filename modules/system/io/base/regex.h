#pragma once
// Small regular-expression adapter over QRegularExpression with the meaning of the old PCRE
// wrapper's operations. Subjects and captures are byte strings (Latin-1 mapped, so offsets are
// byte offsets and \s \d \w stay ASCII). Compile a pattern once (a function-local static) and
// share it: matching is const.
#include <cstddef>
#include <string>
#include <vector>

#include <QRegularExpression>

class CRegex {
public:
    // dotAll lets '.' match line ends too.
    explicit CRegex(const std::string &pattern, bool caseInsensitive = false, bool dotAll = false);

    bool isValid() const;
    std::string errorString() const;
    const std::string &pattern() const { return m_pattern; }
    int captureCount() const;

    // The pattern must match the whole subject.
    bool fullMatch(const std::string &subject, std::vector<std::string> *captures = nullptr) const;
    // Unanchored search anywhere in the subject (the old wrapper's "partial match"; not PCRE2's
    // partial matching). matchEnd, when given, receives the offset just past the match.
    bool partialMatch(const std::string &subject, std::vector<std::string> *captures = nullptr,
                      size_t *matchEnd = nullptr) const;
    // Match anchored at offset; on success offset moves to the end of the match. The text from
    // offset on is matched on its own, so "^" matches at offset.
    bool consume(const std::string &subject, size_t &offset,
                 std::vector<std::string> *captures = nullptr) const;
    // Search from offset on; on success offset moves to the end of the match.
    bool findAndConsume(const std::string &subject, size_t &offset,
                        std::vector<std::string> *captures = nullptr) const;

    // captures receive the whole match at index 0 and group n at index n (empty when the group
    // took no part). An empty match counts as no match for consume and findAndConsume, so loops
    // over them always end.

private:
    static bool run(const QRegularExpression &regex, const std::string &subject, size_t offset,
                    QRegularExpression::MatchOptions options, bool needAdvance, size_t *end,
                    std::vector<std::string> *captures);

    std::string m_pattern;
    QRegularExpression m_regex;
    QRegularExpression m_fullRegex;
};
