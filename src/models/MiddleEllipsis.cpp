/*
 * Counts and shortens texts by grapheme cluster, so an emoji or accented letter built from several
 * code units is never split.
 */
#include "models/MiddleEllipsis.h"

#include <QList>
#include <QTextBoundaryFinder>

#include <algorithm>

namespace {

// Offsets (in UTF-16 units) where grapheme clusters start, plus the end.
QList<qsizetype> graphemeBoundaries(const QString &text)
{
    QList<qsizetype> out;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    // Starting with 0 makes bounds[k] the offset of cluster k and bounds.size() - 1 the cluster
    // count.
    out.append(0);
    while (finder.toNextBoundary() != -1)
        out.append(finder.position());
    return out;
}

constexpr int threshold = 17;

} // namespace

int graphemeCount(const QString &text)
{
    if (text.isEmpty())
        return 0;
    return static_cast<int>(graphemeBoundaries(text).size() - 1);
}

QString middleEllipsis(const QString &text, int leading, int trailing)
{
    if (text.isEmpty())
        return text;
    const QList<qsizetype> bounds = graphemeBoundaries(text);
    const qsizetype count = bounds.size() - 1;
    if (count <= threshold)
        return text;
    // Example: 20 clusters with 7 and 7 give clusters 0 to 6, "..." and clusters 13 to 19; a
    // leading of 30 is clamped to 20, so the whole text comes before the dots.
    const qsizetype head = std::clamp<qsizetype>(leading, 0, count);
    const qsizetype tail = std::clamp<qsizetype>(trailing, 0, count);
    return text.left(bounds[head]) + QStringLiteral("...") + text.mid(bounds[count - tail]);
}
