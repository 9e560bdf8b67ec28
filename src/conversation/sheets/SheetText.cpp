#include "conversation/sheets/SheetText.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QTextBlock>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTextDocument>

void SheetText::copy(const QString &text) const
{
    if (QClipboard *clipboard = QGuiApplication::clipboard())
        clipboard->setText(text);
}

void SheetText::setLineHeight(QQuickTextDocument *document, qreal factor) const
{
    if (!document || !document->textDocument() || factor <= 0)
        return;
    QTextDocument *doc = document->textDocument();
    // The change of format is a change of the text: done only once, or the
    // view's onTextChanged would come back here for ever.
    bool done = true;
    for (QTextBlock b = doc->begin(); b.isValid() && done; b = b.next())
        done = b.blockFormat().lineHeightType() == QTextBlockFormat::ProportionalHeight
            && qFuzzyCompare(b.blockFormat().lineHeight(), factor * 100);
    if (done)
        return;
    QTextCursor cursor(doc);
    cursor.select(QTextCursor::Document);
    QTextBlockFormat format;
    format.setLineHeight(factor * 100, QTextBlockFormat::ProportionalHeight);
    cursor.mergeBlockFormat(format);
}
