/*
 * Declares the one Theme object that every QML engine shares as the singleton and that C++ reaches
 * through instance(). The current look is held as one ThemeData value, copied from LightTheme or
 * DarkTheme, and every colour, measure and text-style getter reads a field of it. Replacing that
 * value and emitting themeChanged once therefore updates every binding. The stored mode (reload,
 * setThemeMode) and the desktop preference (the SystemColorScheme watcher, setSystemDark) both end
 * in apply, which swaps the data only when resolveDark's answer differs from the current look.
 * motionScale is separate from the look and has its own signal.
 */
#pragma once

#include "common/GlobalEvent.h"
#include "libso/KVStore.h"
#include "theme/ThemeData.h"

#include <QColor>
#include <QFont>
#include <QObject>
#include <QtQml/qqmlregistration.h>

// Forward declarations are enough here: these types appear only as pointer parameters of create
// and as a pointer member, and Theme.cpp includes their headers.
class QQmlEngine;
class QJSEngine;
class SystemColorScheme;

// The theme in force, as the QML singleton Theme: the colours, text styles and
// component settings of the light or dark look, chosen by the public setting
// "themeMode" (0 follow the system, 1 dark, 2 light). In the mode that follows
// the system it takes the desktop's colour-scheme preference (light when the
// desktop states none). It re-reads the setting on "uiThemeUpdate"; every
// property notifies themeChanged when the look changes.
//
// The root window applies the Material style with
//   Material.theme: Theme.materialTheme
//   Material.accent: Theme.primary
//   Material.primary: Theme.primary
//   Material.background: Theme.pageBackground
//   Material.foreground: Theme.onSurface
// and cross-fades a change over Theme.switchDuration milliseconds.
class Theme : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    // 0 follow the system, 1 dark, 2 light.
    Q_PROPERTY(int themeMode READ themeMode NOTIFY themeModeChanged)
    // The desktop prefers a dark look.
    Q_PROPERTY(bool systemDark READ systemDark NOTIFY systemDarkChanged)
    Q_PROPERTY(bool isDark READ isDark NOTIFY themeChanged)
    // Material.Light (0) or Material.Dark (1).
    Q_PROPERTY(int materialTheme READ materialTheme NOTIFY themeChanged)
    // Length of the cross-fade between the looks, in milliseconds (scaled by motionScale).
    Q_PROPERTY(int switchDuration READ switchDuration NOTIFY motionScaleChanged)
    // What the length of every animation and transition of the views is multiplied by: 1, or
    // 0 in the tests, where nothing moves and nothing is waited for.
    Q_PROPERTY(double motionScale READ motionScale WRITE setMotionScale NOTIFY motionScaleChanged)
    Q_PROPERTY(QColor pageBackground READ pageBackground NOTIFY themeChanged)
    Q_PROPERTY(QColor primary READ primary NOTIFY themeChanged)
    Q_PROPERTY(QColor onPrimary READ onPrimary NOTIFY themeChanged)
    Q_PROPERTY(QColor secondary READ secondary NOTIFY themeChanged)
    Q_PROPERTY(QColor onSecondary READ onSecondary NOTIFY themeChanged)
    Q_PROPERTY(QColor error READ error NOTIFY themeChanged)
    Q_PROPERTY(QColor onError READ onError NOTIFY themeChanged)
    Q_PROPERTY(QColor surface READ surface NOTIFY themeChanged)
    Q_PROPERTY(QColor onSurface READ onSurface NOTIFY themeChanged)
    Q_PROPERTY(QColor primaryContainer READ primaryContainer NOTIFY themeChanged)
    Q_PROPERTY(QColor onPrimaryContainer READ onPrimaryContainer NOTIFY themeChanged)
    Q_PROPERTY(QColor secondaryContainer READ secondaryContainer NOTIFY themeChanged)
    Q_PROPERTY(QColor onSecondaryContainer READ onSecondaryContainer NOTIFY themeChanged)
    Q_PROPERTY(QColor surfaceContainerHighest READ surfaceContainerHighest NOTIFY themeChanged)
    Q_PROPERTY(QColor onSurfaceVariant READ onSurfaceVariant NOTIFY themeChanged)
    Q_PROPERTY(QColor outline READ outline NOTIFY themeChanged)
    Q_PROPERTY(QColor outlineVariant READ outlineVariant NOTIFY themeChanged)
    Q_PROPERTY(QColor shadow READ shadow NOTIFY themeChanged)
    Q_PROPERTY(QColor scrim READ scrim NOTIFY themeChanged)
    Q_PROPERTY(QColor inverseSurface READ inverseSurface NOTIFY themeChanged)
    Q_PROPERTY(QColor onInverseSurface READ onInverseSurface NOTIFY themeChanged)
    Q_PROPERTY(QColor inversePrimary READ inversePrimary NOTIFY themeChanged)
    Q_PROPERTY(QColor mainText READ mainText NOTIFY themeChanged)
    Q_PROPERTY(QColor secondaryText READ secondaryText NOTIFY themeChanged)
    Q_PROPERTY(QColor displayLargeColor READ displayLargeColor NOTIFY themeChanged)
    Q_PROPERTY(QColor displayMediumColor READ displayMediumColor NOTIFY themeChanged)
    Q_PROPERTY(QColor displaySmallColor READ displaySmallColor NOTIFY themeChanged)
    Q_PROPERTY(QColor headlineLargeColor READ headlineLargeColor NOTIFY themeChanged)
    Q_PROPERTY(QColor headlineMediumColor READ headlineMediumColor NOTIFY themeChanged)
    Q_PROPERTY(QColor headlineSmallColor READ headlineSmallColor NOTIFY themeChanged)
    Q_PROPERTY(QColor titleLargeColor READ titleLargeColor NOTIFY themeChanged)
    Q_PROPERTY(QColor titleMediumColor READ titleMediumColor NOTIFY themeChanged)
    Q_PROPERTY(QColor titleSmallColor READ titleSmallColor NOTIFY themeChanged)
    Q_PROPERTY(QColor bodyLargeColor READ bodyLargeColor NOTIFY themeChanged)
    Q_PROPERTY(QColor bodyMediumColor READ bodyMediumColor NOTIFY themeChanged)
    Q_PROPERTY(QColor bodySmallColor READ bodySmallColor NOTIFY themeChanged)
    Q_PROPERTY(QColor labelLargeColor READ labelLargeColor NOTIFY themeChanged)
    Q_PROPERTY(QColor labelMediumColor READ labelMediumColor NOTIFY themeChanged)
    Q_PROPERTY(QColor labelSmallColor READ labelSmallColor NOTIFY themeChanged)
    Q_PROPERTY(QColor appBarBackground READ appBarBackground NOTIFY themeChanged)
    Q_PROPERTY(QColor appBarForeground READ appBarForeground NOTIFY themeChanged)
    Q_PROPERTY(QColor appBarIcon READ appBarIcon NOTIFY themeChanged)
    Q_PROPERTY(QColor navigationBarBackground READ navigationBarBackground NOTIFY themeChanged)
    Q_PROPERTY(QColor navigationIndicator READ navigationIndicator NOTIFY themeChanged)
    Q_PROPERTY(QColor navigationSelected READ navigationSelected NOTIFY themeChanged)
    Q_PROPERTY(QColor navigationUnselected READ navigationUnselected NOTIFY themeChanged)
    Q_PROPERTY(QColor cardColor READ cardColor NOTIFY themeChanged)
    Q_PROPERTY(QColor listRowIcon READ listRowIcon NOTIFY themeChanged)
    Q_PROPERTY(QColor listRowText READ listRowText NOTIFY themeChanged)
    Q_PROPERTY(QColor listRowSubtitle READ listRowSubtitle NOTIFY themeChanged)
    Q_PROPERTY(QColor listRowBackground READ listRowBackground NOTIFY themeChanged)
    Q_PROPERTY(QColor listRowSelectedBackground READ listRowSelectedBackground NOTIFY themeChanged)
    Q_PROPERTY(QColor divider READ divider NOTIFY themeChanged)
    Q_PROPERTY(QColor raisedButtonBackground READ raisedButtonBackground NOTIFY themeChanged)
    Q_PROPERTY(QColor raisedButtonForeground READ raisedButtonForeground NOTIFY themeChanged)
    Q_PROPERTY(QColor raisedButtonDisabledBackground READ raisedButtonDisabledBackground NOTIFY themeChanged)
    Q_PROPERTY(QColor raisedButtonDisabledForeground READ raisedButtonDisabledForeground NOTIFY themeChanged)
    Q_PROPERTY(QColor textButtonForeground READ textButtonForeground NOTIFY themeChanged)
    Q_PROPERTY(QColor textFieldFill READ textFieldFill NOTIFY themeChanged)
    Q_PROPERTY(QColor textFieldFocusedBorder READ textFieldFocusedBorder NOTIFY themeChanged)
    Q_PROPERTY(QColor textFieldErrorBorder READ textFieldErrorBorder NOTIFY themeChanged)
    Q_PROPERTY(QColor textFieldHint READ textFieldHint NOTIFY themeChanged)
    Q_PROPERTY(QColor textFieldIcon READ textFieldIcon NOTIFY themeChanged)
    Q_PROPERTY(QColor iconButtonEnabled READ iconButtonEnabled NOTIFY themeChanged)
    Q_PROPERTY(QColor iconButtonDisabled READ iconButtonDisabled NOTIFY themeChanged)
    Q_PROPERTY(QColor bottomSheetBackground READ bottomSheetBackground NOTIFY themeChanged)
    Q_PROPERTY(QColor dialogBackground READ dialogBackground NOTIFY themeChanged)
    Q_PROPERTY(QColor dialogTitle READ dialogTitle NOTIFY themeChanged)
    Q_PROPERTY(QColor dialogContent READ dialogContent NOTIFY themeChanged)
    Q_PROPERTY(QColor snackBarBackground READ snackBarBackground NOTIFY themeChanged)
    Q_PROPERTY(QColor snackBarText READ snackBarText NOTIFY themeChanged)
    Q_PROPERTY(QColor checkBoxChecked READ checkBoxChecked NOTIFY themeChanged)
    Q_PROPERTY(QColor checkBoxUnchecked READ checkBoxUnchecked NOTIFY themeChanged)
    Q_PROPERTY(QColor checkMark READ checkMark NOTIFY themeChanged)
    Q_PROPERTY(QColor switchThumb READ switchThumb NOTIFY themeChanged)
    Q_PROPERTY(QColor switchTrackOn READ switchTrackOn NOTIFY themeChanged)
    Q_PROPERTY(QColor switchTrackOff READ switchTrackOff NOTIFY themeChanged)
    Q_PROPERTY(qreal appBarElevation READ appBarElevation NOTIFY themeChanged)
    Q_PROPERTY(
        qreal appBarScrolledUnderElevation READ appBarScrolledUnderElevation NOTIFY themeChanged)
    Q_PROPERTY(qreal cardElevation READ cardElevation NOTIFY themeChanged)
    Q_PROPERTY(qreal cardRadius READ cardRadius NOTIFY themeChanged)
    Q_PROPERTY(qreal listRowRadius READ listRowRadius NOTIFY themeChanged)
    Q_PROPERTY(qreal listRowPaddingHorizontal READ listRowPaddingHorizontal NOTIFY themeChanged)
    Q_PROPERTY(qreal listRowPaddingVertical READ listRowPaddingVertical NOTIFY themeChanged)
    Q_PROPERTY(qreal dividerThickness READ dividerThickness NOTIFY themeChanged)
    Q_PROPERTY(qreal raisedButtonElevation READ raisedButtonElevation NOTIFY themeChanged)
    Q_PROPERTY(
        qreal raisedButtonHoveredElevation READ raisedButtonHoveredElevation NOTIFY themeChanged)
    Q_PROPERTY(
        qreal raisedButtonPressedElevation READ raisedButtonPressedElevation NOTIFY themeChanged)
    Q_PROPERTY(
        qreal raisedButtonDisabledElevation READ raisedButtonDisabledElevation NOTIFY themeChanged)
    Q_PROPERTY(
        qreal raisedButtonPaddingHorizontal READ raisedButtonPaddingHorizontal NOTIFY themeChanged)
    Q_PROPERTY(
        qreal raisedButtonPaddingVertical READ raisedButtonPaddingVertical NOTIFY themeChanged)
    Q_PROPERTY(qreal raisedButtonRadius READ raisedButtonRadius NOTIFY themeChanged)
    Q_PROPERTY(qreal textFieldRadius READ textFieldRadius NOTIFY themeChanged)
    Q_PROPERTY(
        qreal textFieldFocusedBorderWidth READ textFieldFocusedBorderWidth NOTIFY themeChanged)
    Q_PROPERTY(qreal textFieldErrorBorderWidth READ textFieldErrorBorderWidth NOTIFY themeChanged)
    Q_PROPERTY(qreal textFieldPaddingHorizontal READ textFieldPaddingHorizontal NOTIFY themeChanged)
    Q_PROPERTY(qreal textFieldPaddingVertical READ textFieldPaddingVertical NOTIFY themeChanged)
    Q_PROPERTY(qreal bottomSheetElevation READ bottomSheetElevation NOTIFY themeChanged)
    Q_PROPERTY(qreal bottomSheetRadius READ bottomSheetRadius NOTIFY themeChanged)
    Q_PROPERTY(qreal dialogElevation READ dialogElevation NOTIFY themeChanged)
    Q_PROPERTY(qreal dialogRadius READ dialogRadius NOTIFY themeChanged)
    Q_PROPERTY(qreal snackBarRadius READ snackBarRadius NOTIFY themeChanged)
    Q_PROPERTY(qreal checkBoxRadius READ checkBoxRadius NOTIFY themeChanged)
    // What the window sets on the font of every control below it: the
    // colour-emoji fallback and button texts in mixed case; nothing else.
    Q_PROPERTY(QFont controlsFont READ controlsFont CONSTANT)
    Q_PROPERTY(QFont displayLarge READ displayLarge NOTIFY themeChanged)
    Q_PROPERTY(QFont displayMedium READ displayMedium NOTIFY themeChanged)
    Q_PROPERTY(QFont displaySmall READ displaySmall NOTIFY themeChanged)
    Q_PROPERTY(QFont headlineLarge READ headlineLarge NOTIFY themeChanged)
    Q_PROPERTY(QFont headlineMedium READ headlineMedium NOTIFY themeChanged)
    Q_PROPERTY(QFont headlineSmall READ headlineSmall NOTIFY themeChanged)
    Q_PROPERTY(QFont titleLarge READ titleLarge NOTIFY themeChanged)
    Q_PROPERTY(QFont titleMedium READ titleMedium NOTIFY themeChanged)
    Q_PROPERTY(QFont titleSmall READ titleSmall NOTIFY themeChanged)
    Q_PROPERTY(QFont bodyLarge READ bodyLarge NOTIFY themeChanged)
    Q_PROPERTY(QFont bodyMedium READ bodyMedium NOTIFY themeChanged)
    Q_PROPERTY(QFont bodySmall READ bodySmall NOTIFY themeChanged)
    Q_PROPERTY(QFont labelLarge READ labelLarge NOTIFY themeChanged)
    Q_PROPERTY(QFont labelMedium READ labelMedium NOTIFY themeChanged)
    Q_PROPERTY(QFont labelSmall READ labelSmall NOTIFY themeChanged)
    Q_PROPERTY(QFont appBarTitle READ appBarTitle NOTIFY themeChanged)
    Q_PROPERTY(QFont navigationLabelSelected READ navigationLabelSelected NOTIFY themeChanged)
    Q_PROPERTY(QFont navigationLabelUnselected READ navigationLabelUnselected NOTIFY themeChanged)
    Q_PROPERTY(QFont listRowSubtitleFont READ listRowSubtitleFont NOTIFY themeChanged)
    Q_PROPERTY(QFont raisedButtonText READ raisedButtonText NOTIFY themeChanged)
    Q_PROPERTY(QFont textButtonText READ textButtonText NOTIFY themeChanged)
    Q_PROPERTY(QFont textFieldHintFont READ textFieldHintFont NOTIFY themeChanged)
    Q_PROPERTY(QFont dialogTitleFont READ dialogTitleFont NOTIFY themeChanged)
    Q_PROPERTY(QFont dialogContentFont READ dialogContentFont NOTIFY themeChanged)
    Q_PROPERTY(QFont snackBarTextFont READ snackBarTextFont NOTIFY themeChanged)

public:
    // The application's instance; the QML singleton is this object.
    static Theme &instance();
    // Called by the QML engine to obtain the singleton. It ignores both engines and returns the
    // shared instance, marked as C++-owned so no JavaScript engine's garbage collector deletes it.
    // Every engine therefore sees the same object and the same state.
    static Theme *create(QQmlEngine *qmlEngine, QJSEngine *jsEngine);

    // The colour-emoji font that every text falls back to.
    static constexpr const char *emojiFamily = "Noto Color Emoji";
    // Adds the colour-emoji font, when installed, to the application font's
    // families; the theme does it once before building its looks.
    static void installEmojiFallback();

    // Carries a family list only after installEmojiFallback has changed the application font. That
    // call returns early when the emoji family is not installed or is already listed. Otherwise it
    // writes the resolved family first, then each listed family that exists, then the emoji
    // family. For example, a font listing X that resolves to Y becomes Y, X (if installed), then
    // the emoji family. Without that change the families stay unset, so controls keep the style's
    // own font families.
    static QFont controlsFont();

    // Whether a mode shows the dark look, given the desktop's preference.
    static bool resolveDark(KVStorePublic::ThemeMode mode, bool systemDark);

    // Changes only through setThemeMode, which emits themeModeChanged just when the new mode
    // differs from the held one.
    int themeMode() const { return int(_mode); }
    // False until the watcher reports prefer-dark, so "no preference" and "prefer light" both read
    // as false here.
    bool systemDark() const { return _systemDark; }
    // Read from the held data rather than recomputed from the mode. A handler of themeModeChanged
    // or systemDarkChanged still sees the old value, because those signals are emitted before
    // apply swaps the data.
    bool isDark() const { return _data.dark; }
    // Derived from the same flag as isDark, so the two always change together under themeChanged.
    int materialTheme() const { return _data.dark ? 1 : 0; }
    // The base length before scaling. switchDuration multiplies it by motionScale and rounds with
    // qRound, which rounds halves away from zero.
    static constexpr int switchDurationMs = 200;
    // Worked values: scale 1 gives 200, 0.5 gives 100, 0.0025 gives 0.5 and rounds to 1, and 0
    // gives 0.
    int switchDuration() const { return qRound(switchDurationMs * _motionScale); }
    // setMotionScale clamps below 0 and then compares both values plus 1 with qFuzzyCompare,
    // because qFuzzyCompare fails when one side is exactly 0. Setting 0 again, or a value within
    // that tolerance, emits nothing.
    double motionScale() const { return _motionScale; }
    // Below 0 counts as 0.
    void setMotionScale(double scale);
    // The scale the theme starts with, for a process that sets it before the theme exists
    // (the tests: 0).
    static void setInitialMotionScale(double scale);
    // The whole current look, for C++ callers; QML reads the individual properties instead. apply
    // assigns this member wholesale, so a reference kept across a switch sees the new look's
    // values.
    const ThemeData &data() const { return _data; }

    // Re-reads "themeMode" from the public store and applies it.
    Q_INVOKABLE void reload();
    // Applies a mode without reading the store.
    void setThemeMode(KVStorePublic::ThemeMode mode);
    // The desktop's preference; normally fed from the desktop portal, set by tests.
    void setSystemDark(bool dark);

    // Each getter below returns a copy of one field of _data, and all of their properties notify
    // through themeChanged. apply emits that once after replacing the whole ThemeData, so a
    // binding to any of them re-evaluates on every switch, even for fields that are equal in both
    // looks.
    QColor pageBackground() const { return _data.pageBackground; }
    QColor primary() const { return _data.primary; }
    QColor onPrimary() const { return _data.onPrimary; }
    QColor secondary() const { return _data.secondary; }
    QColor onSecondary() const { return _data.onSecondary; }
    QColor error() const { return _data.error; }
    QColor onError() const { return _data.onError; }
    QColor surface() const { return _data.surface; }
    QColor onSurface() const { return _data.onSurface; }
    QColor primaryContainer() const { return _data.primaryContainer; }
    QColor onPrimaryContainer() const { return _data.onPrimaryContainer; }
    QColor secondaryContainer() const { return _data.secondaryContainer; }
    QColor onSecondaryContainer() const { return _data.onSecondaryContainer; }
    QColor surfaceContainerHighest() const { return _data.surfaceContainerHighest; }
    QColor onSurfaceVariant() const { return _data.onSurfaceVariant; }
    QColor outline() const { return _data.outline; }
    QColor outlineVariant() const { return _data.outlineVariant; }
    QColor shadow() const { return _data.shadow; }
    QColor scrim() const { return _data.scrim; }
    QColor inverseSurface() const { return _data.inverseSurface; }
    QColor onInverseSurface() const { return _data.onInverseSurface; }
    QColor inversePrimary() const { return _data.inversePrimary; }
    // Holds the same colour as onSurface; both come from the one onSurface neutral when the look
    // is built.
    QColor mainText() const { return _data.mainText; }
    // Holds the same colour as onSurfaceVariant; both come from the secondaryText neutral.
    QColor secondaryText() const { return _data.secondaryText; }
    QColor displayLargeColor() const { return _data.displayLargeColor; }
    QColor displayMediumColor() const { return _data.displayMediumColor; }
    QColor displaySmallColor() const { return _data.displaySmallColor; }
    QColor headlineLargeColor() const { return _data.headlineLargeColor; }
    QColor headlineMediumColor() const { return _data.headlineMediumColor; }
    QColor headlineSmallColor() const { return _data.headlineSmallColor; }
    QColor titleLargeColor() const { return _data.titleLargeColor; }
    QColor titleMediumColor() const { return _data.titleMediumColor; }
    QColor titleSmallColor() const { return _data.titleSmallColor; }
    QColor bodyLargeColor() const { return _data.bodyLargeColor; }
    QColor bodyMediumColor() const { return _data.bodyMediumColor; }
    QColor bodySmallColor() const { return _data.bodySmallColor; }
    QColor labelLargeColor() const { return _data.labelLargeColor; }
    QColor labelMediumColor() const { return _data.labelMediumColor; }
    QColor labelSmallColor() const { return _data.labelSmallColor; }
    // The component colours below are assembled from a few shared colours at build time. Changing
    // a component therefore means changing the build step, not these getters.
    QColor appBarBackground() const { return _data.appBarBackground; }
    QColor appBarForeground() const { return _data.appBarForeground; }
    QColor appBarIcon() const { return _data.appBarIcon; }
    QColor navigationBarBackground() const { return _data.navigationBarBackground; }
    QColor navigationIndicator() const { return _data.navigationIndicator; }
    QColor navigationSelected() const { return _data.navigationSelected; }
    QColor navigationUnselected() const { return _data.navigationUnselected; }
    QColor cardColor() const { return _data.cardColor; }
    QColor listRowIcon() const { return _data.listRowIcon; }
    QColor listRowText() const { return _data.listRowText; }
    QColor listRowSubtitle() const { return _data.listRowSubtitle; }
    QColor listRowBackground() const { return _data.listRowBackground; }
    QColor listRowSelectedBackground() const { return _data.listRowSelectedBackground; }
    QColor divider() const { return _data.divider; }
    QColor raisedButtonBackground() const { return _data.raisedButtonBackground; }
    QColor raisedButtonForeground() const { return _data.raisedButtonForeground; }
    QColor raisedButtonDisabledBackground() const { return _data.raisedButtonDisabledBackground; }
    QColor raisedButtonDisabledForeground() const { return _data.raisedButtonDisabledForeground; }
    QColor textButtonForeground() const { return _data.textButtonForeground; }
    QColor textFieldFill() const { return _data.textFieldFill; }
    QColor textFieldFocusedBorder() const { return _data.textFieldFocusedBorder; }
    QColor textFieldErrorBorder() const { return _data.textFieldErrorBorder; }
    QColor textFieldHint() const { return _data.textFieldHint; }
    QColor textFieldIcon() const { return _data.textFieldIcon; }
    QColor iconButtonEnabled() const { return _data.iconButtonEnabled; }
    QColor iconButtonDisabled() const { return _data.iconButtonDisabled; }
    QColor bottomSheetBackground() const { return _data.bottomSheetBackground; }
    QColor dialogBackground() const { return _data.dialogBackground; }
    QColor dialogTitle() const { return _data.dialogTitle; }
    QColor dialogContent() const { return _data.dialogContent; }
    QColor snackBarBackground() const { return _data.snackBarBackground; }
    QColor snackBarText() const { return _data.snackBarText; }
    QColor checkBoxChecked() const { return _data.checkBoxChecked; }
    QColor checkBoxUnchecked() const { return _data.checkBoxUnchecked; }
    QColor checkMark() const { return _data.checkMark; }
    QColor switchThumb() const { return _data.switchThumb; }
    QColor switchTrackOn() const { return _data.switchTrackOn; }
    QColor switchTrackOff() const { return _data.switchTrackOff; }
    // Of the measures below, only appBarScrolledUnderElevation differs between the two looks. The
    // rest are fixed values, yet they still notify on themeChanged like the colours.
    qreal appBarElevation() const { return _data.appBarElevation; }
    qreal appBarScrolledUnderElevation() const { return _data.appBarScrolledUnderElevation; }
    qreal cardElevation() const { return _data.cardElevation; }
    qreal cardRadius() const { return _data.cardRadius; }
    qreal listRowRadius() const { return _data.listRowRadius; }
    qreal listRowPaddingHorizontal() const { return _data.listRowPaddingHorizontal; }
    qreal listRowPaddingVertical() const { return _data.listRowPaddingVertical; }
    qreal dividerThickness() const { return _data.dividerThickness; }
    qreal raisedButtonElevation() const { return _data.raisedButtonElevation; }
    qreal raisedButtonHoveredElevation() const { return _data.raisedButtonHoveredElevation; }
    qreal raisedButtonPressedElevation() const { return _data.raisedButtonPressedElevation; }
    qreal raisedButtonDisabledElevation() const { return _data.raisedButtonDisabledElevation; }
    qreal raisedButtonPaddingHorizontal() const { return _data.raisedButtonPaddingHorizontal; }
    qreal raisedButtonPaddingVertical() const { return _data.raisedButtonPaddingVertical; }
    qreal raisedButtonRadius() const { return _data.raisedButtonRadius; }
    qreal textFieldRadius() const { return _data.textFieldRadius; }
    qreal textFieldFocusedBorderWidth() const { return _data.textFieldFocusedBorderWidth; }
    qreal textFieldErrorBorderWidth() const { return _data.textFieldErrorBorderWidth; }
    qreal textFieldPaddingHorizontal() const { return _data.textFieldPaddingHorizontal; }
    qreal textFieldPaddingVertical() const { return _data.textFieldPaddingVertical; }
    qreal bottomSheetElevation() const { return _data.bottomSheetElevation; }
    qreal bottomSheetRadius() const { return _data.bottomSheetRadius; }
    qreal dialogElevation() const { return _data.dialogElevation; }
    qreal dialogRadius() const { return _data.dialogRadius; }
    qreal snackBarRadius() const { return _data.snackBarRadius; }
    qreal checkBoxRadius() const { return _data.checkBoxRadius; }
    // Text styles are built from the application font as it is when a look is built, so they carry
    // the emoji fallback that the constructor installs first. A later change of the application
    // font reaches them only when apply builds a new look.
    QFont displayLarge() const { return _data.displayLarge; }
    QFont displayMedium() const { return _data.displayMedium; }
    QFont displaySmall() const { return _data.displaySmall; }
    QFont headlineLarge() const { return _data.headlineLarge; }
    QFont headlineMedium() const { return _data.headlineMedium; }
    QFont headlineSmall() const { return _data.headlineSmall; }
    QFont titleLarge() const { return _data.titleLarge; }
    QFont titleMedium() const { return _data.titleMedium; }
    QFont titleSmall() const { return _data.titleSmall; }
    QFont bodyLarge() const { return _data.bodyLarge; }
    QFont bodyMedium() const { return _data.bodyMedium; }
    QFont bodySmall() const { return _data.bodySmall; }
    QFont labelLarge() const { return _data.labelLarge; }
    QFont labelMedium() const { return _data.labelMedium; }
    QFont labelSmall() const { return _data.labelSmall; }
    // The component fonts from here on are built directly at fixed sizes, not from the type-scale
    // roles above.
    QFont appBarTitle() const { return _data.appBarTitle; }
    QFont navigationLabelSelected() const { return _data.navigationLabelSelected; }
    QFont navigationLabelUnselected() const { return _data.navigationLabelUnselected; }
    QFont listRowSubtitleFont() const { return _data.listRowSubtitleFont; }
    QFont raisedButtonText() const { return _data.raisedButtonText; }
    QFont textButtonText() const { return _data.textButtonText; }
    QFont textFieldHintFont() const { return _data.textFieldHintFont; }
    QFont dialogTitleFont() const { return _data.dialogTitleFont; }
    QFont dialogContentFont() const { return _data.dialogContentFont; }
    QFont snackBarTextFont() const { return _data.snackBarTextFont; }

signals:
    // Emitted only by apply, and only when the resolved look flips. For example, moving from dark
    // mode to system mode while the desktop prefers dark emits themeModeChanged but not this
    // signal.
    void themeChanged();
    // Emitted by setThemeMode before apply runs, and only when the mode differs. A reload with an
    // unchanged store emits nothing at all.
    void themeModeChanged();
    // Emitted by setSystemDark before apply. In dark or light mode it reports the new desktop flag
    // while the look stays the same.
    void systemDarkChanged();
    // Covers both motionScale and switchDuration, since switchDuration is computed from
    // motionScale.
    void motionScaleChanged();

private:
    // Private: instance() makes the one object. The emoji fallback is installed before any text
    // style is built. The watcher's preferenceChanged is connected before start, and _systemDark
    // is read from the watcher after start. The first look is then assigned directly rather than
    // through apply. The watcher is created as a child, so Qt deletes it with the theme.
    explicit Theme(QObject *parent = nullptr);
    // Compares the resolved answer with the held data's flag, not with the previous inputs, so any
    // input change may call it and redundant calls return early. For example, system mode with
    // systemDark true and dark data already in place does nothing.
    void apply();

    // Placeholder until the constructor reads the mode from the public store.
    KVStorePublic::ThemeMode _mode = KVStorePublic::ThemeMode::system;
    // Placeholder until the constructor reads the watcher after start.
    bool _systemDark = false;
    // Taken from the process-wide starting scale when the single instance is built; later calls to
    // setInitialMotionScale do not reach it. Calling initialMotionScale here compiles even though
    // it is declared below, because default member initializers see the whole class.
    double _motionScale = initialMotionScale();
    // Returns a function-local static that starts at 1 and that setInitialMotionScale sets,
    // clamped to at least 0.
    static double initialMotionScale();
    // Default-constructed until the constructor assigns the light or dark data; afterwards apply
    // replaces it as a whole.
    ThemeData _data;
    // Created in the constructor with this theme as parent; its preferenceChanged feeds
    // setSystemDark.
    SystemColorScheme *_systemScheme = nullptr;
    // Holds the subscription made in the constructor, whose uiThemeUpdate handler calls reload.
    GlobalEventSubscription _events;
};
