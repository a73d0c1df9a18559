#include "base/regex.h"

namespace {

QRegularExpression::PatternOptions optionsFor(bool caseInsensitive, bool dotAll)
{
    QRegularExpression::PatternOptions options = QRegularExpression::NoPatternOption;
    if (caseInsensitive)
        options |= QRegularExpression::CaseInsensitiveOption;
    if (dotAll)
        options |= QRegularExpression::DotMatchesEverythingOption;
    return options;
}

}  // namespace

CRegex::CRegex(const std::string &pattern, bool caseInsensitive, bool dotAll)
    : m_pattern(pattern), m_regex(QString::fromLatin1(pattern.data(), int(pattern.size())),
                                  optionsFor(caseInsensitive, dotAll)),
      m_fullRegex(QRegularExpression::anchoredPattern(
                      QString::fromLatin1(pattern.data(), int(pattern.size()))),
                  optionsFor(caseInsensitive, dotAll))
{
    m_regex.optimize();
    m_fullRegex.optimize();
}

bool CRegex::isValid() const { return m_regex.isValid(); }

std::string CRegex::errorString() const { return m_regex.errorString().toStdString(); }

int CRegex::captureCount() const { return m_regex.captureCount(); }

bool CRegex::run(const QRegularExpression &regex, const std::string &subject, size_t offset,
                 QRegularExpression::MatchOptions options, bool needAdvance, size_t *end,
                 std::vector<std::string> *captures)
{
    if (!regex.isValid() || offset > subject.size())
        return false;
    // The rest of the subject is matched on its own, as the old wrapper did, so '^' anchors at
    // the offset.
    const QString text = QString::fromLatin1(subject.data() + offset, int(subject.size() - offset));
    const QRegularExpressionMatch match =
        regex.match(text, 0, QRegularExpression::NormalMatch, options);
    if (!match.hasMatch())
        return false;
    if (needAdvance && match.capturedLength(0) == 0)
        return false;
    if (end != nullptr)
        *end = offset + size_t(match.capturedEnd(0));
    if (captures != nullptr) {
        captures->clear();
        for (int i = 0; i <= regex.captureCount(); ++i)
            captures->push_back(match.captured(i).toLatin1().toStdString());
    }
    return true;
}

bool CRegex::fullMatch(const std::string &subject, std::vector<std::string> *captures) const
{
    return run(m_fullRegex, subject, 0, QRegularExpression::NoMatchOption, false, nullptr,
               captures);
}

bool CRegex::partialMatch(const std::string &subject, std::vector<std::string> *captures,
                          size_t *matchEnd) const
{
    return run(m_regex, subject, 0, QRegularExpression::NoMatchOption, false, matchEnd, captures);
}

bool CRegex::consume(const std::string &subject, size_t &offset,
                     std::vector<std::string> *captures) const
{
    size_t end = offset;
    if (!run(m_regex, subject, offset, QRegularExpression::AnchoredMatchOption, true, &end,
             captures))
        return false;
    offset = end;
    return true;
}

bool CRegex::findAndConsume(const std::string &subject, size_t &offset,
                            std::vector<std::string> *captures) const
{
    size_t end = offset;
    if (!run(m_regex, subject, offset, QRegularExpression::NoMatchOption, true, &end, captures))
        return false;
    offset = end;
    return true;
}
