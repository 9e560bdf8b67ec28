/*
 * Measures text widths for bubble layout. widestLine splits a text at line and paragraph breaks
 * and hands the non-empty pieces to widestText, which takes the largest advance in the font,
 * rounded up.
 */
#include "conversation/BubbleMetrics.h"

#include <QFontMetricsF>

#include <cmath>

qreal BubbleMetrics::widestLine(const QString &text, const QFont &font)
{
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        const bool end = i == text.size();
        const QChar c = end ? QChar() : text.at(i);
        if (!end && c != QLatin1Char('\n') && c != QLatin1Char('\r') && c != QChar::LineSeparator
            && c != QChar::ParagraphSeparator)
            continue;
        // A break right after another break, or at either end, yields no piece, so "a\r\nb" gives
        // "a" and "b".
        if (i > start)
            lines << text.mid(start, i - start);
        start = i + 1;
    }
    // A pixel more than the advance: the line is never broken for a fraction.
    return widestText(lines, font) + 1;
}

qreal BubbleMetrics::widestText(const QStringList &texts, const QFont &font)
{
    const QFontMetricsF metrics(font);
    qreal widest = 0;
    for (const QString &text : texts)
        widest = std::max(widest, metrics.horizontalAdvance(text));
    return std::ceil(widest);
}
