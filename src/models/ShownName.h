#pragma once

#include <QString>

// A name someone else chose (a nickname, a group name, a file name) as the user is shown it.
// Its explicit direction controls (embeddings, overrides and isolates, U+202A–U+202E and
// U+2066–U+2069) are removed, so that it reads in the order it was written; a name that holds
// right-to-left text is then wrapped in a first-strong isolate (U+2068 … U+2069), so that it
// cannot reorder the text around it. A name without either is returned unchanged.
QString shownName(const QString &name);

// The name with every direction control removed: what a shown name is compared by.
QString withoutDirectionControls(const QString &name);
