#pragma once

#include <QString>

// Shortens a long identifier: a text of at most 17 user-perceived characters
// (grapheme clusters) is returned unchanged, a longer one as its first
// `leading` characters, "..." and its last `trailing` characters. The
// threshold stays 17 whatever lengths are asked for.
QString middleEllipsis(const QString &text, int leading = 7, int trailing = 7);

// Number of grapheme clusters in a text.
int graphemeCount(const QString &text);
