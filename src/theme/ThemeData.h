/*
 * Holds one whole look as a plain aggregate of colours, metrics and fonts that callers read field
 * by field. LightTheme and DarkTheme cannot be instantiated; each gives out its look only through
 * the static theme(). Because the look is returned by value, each caller owns its copy and may
 * adjust fields without affecting anyone else.
 */
#pragma once

#include <QColor>
#include <QFont>

// One complete look: brightness, colour roles, the type scale and the settings
// of the common components. Text styles use the platform's default
// user-interface font; their colours are the *Color members.
struct ThemeData
{
    // Starts false, so a value whose builder never sets it reads as light.
    bool dark = false;

    // Colour roles, text colours of the type scale and component colours.
    QColor pageBackground;
    // A default-constructed QColor is invalid rather than black, so QColor::isValid() shows
    // whether theme() filled a role in.
    QColor primary;
    QColor onPrimary;
    QColor secondary;
    QColor onSecondary;
    QColor error;
    QColor onError;
    QColor surface;
    QColor onSurface;
    QColor primaryContainer;
    QColor onPrimaryContainer;
    QColor secondaryContainer;
    QColor onSecondaryContainer;
    QColor surfaceContainerHighest;
    QColor onSurfaceVariant;
    QColor outline;
    QColor outlineVariant;
    QColor shadow;
    QColor scrim;
    QColor inverseSurface;
    QColor onInverseSurface;
    QColor inversePrimary;
    QColor mainText;
    QColor secondaryText;
    QColor displayLargeColor;
    QColor displayMediumColor;
    QColor displaySmallColor;
    QColor headlineLargeColor;
    QColor headlineMediumColor;
    QColor headlineSmallColor;
    QColor titleLargeColor;
    QColor titleMediumColor;
    QColor titleSmallColor;
    QColor bodyLargeColor;
    QColor bodyMediumColor;
    QColor bodySmallColor;
    QColor labelLargeColor;
    QColor labelMediumColor;
    QColor labelSmallColor;
    QColor appBarBackground;
    QColor appBarForeground;
    QColor appBarIcon;
    QColor navigationBarBackground;
    QColor navigationIndicator;
    QColor navigationSelected;
    QColor navigationUnselected;
    QColor cardColor;
    QColor listRowIcon;
    QColor listRowText;
    QColor listRowSubtitle;
    QColor listRowBackground;
    QColor listRowSelectedBackground;
    QColor divider;
    QColor raisedButtonBackground;
    QColor raisedButtonForeground;
    QColor raisedButtonDisabledBackground;
    QColor raisedButtonDisabledForeground;
    QColor textButtonForeground;
    QColor textFieldFill;
    QColor textFieldFocusedBorder;
    QColor textFieldErrorBorder;
    QColor textFieldHint;
    QColor textFieldIcon;
    QColor iconButtonEnabled;
    QColor iconButtonDisabled;
    QColor bottomSheetBackground;
    QColor dialogBackground;
    QColor dialogTitle;
    QColor dialogContent;
    QColor snackBarBackground;
    QColor snackBarText;
    QColor checkBoxChecked;
    QColor checkBoxUnchecked;
    QColor checkMark;
    QColor switchThumb;
    QColor switchTrackOn;
    QColor switchTrackOff;
    // Elevations, radii, paddings and widths, in logical pixels.
    qreal appBarElevation = 0;
    // Like every metric below, this stays 0 unless theme() sets it.
    qreal appBarScrolledUnderElevation = 0;
    qreal cardElevation = 0;
    qreal cardRadius = 0;
    qreal listRowRadius = 0;
    qreal listRowPaddingHorizontal = 0;
    qreal listRowPaddingVertical = 0;
    qreal dividerThickness = 0;
    qreal raisedButtonElevation = 0;
    // Hovered, pressed and disabled elevations are separate fields, so each button state can sit
    // at its own height.
    qreal raisedButtonHoveredElevation = 0;
    qreal raisedButtonPressedElevation = 0;
    qreal raisedButtonDisabledElevation = 0;
    qreal raisedButtonPaddingHorizontal = 0;
    qreal raisedButtonPaddingVertical = 0;
    qreal raisedButtonRadius = 0;
    qreal textFieldRadius = 0;
    qreal textFieldFocusedBorderWidth = 0;
    qreal textFieldErrorBorderWidth = 0;
    qreal textFieldPaddingHorizontal = 0;
    qreal textFieldPaddingVertical = 0;
    qreal bottomSheetElevation = 0;
    qreal bottomSheetRadius = 0;
    qreal dialogElevation = 0;
    qreal dialogRadius = 0;
    qreal snackBarRadius = 0;
    qreal checkBoxRadius = 0;
    // The type scale and the component text styles.
    QFont displayLarge;
    // A default-constructed QFont takes the application's default font as it stands when the
    // ThemeData is made.
    QFont displayMedium;
    QFont displaySmall;
    QFont headlineLarge;
    QFont headlineMedium;
    QFont headlineSmall;
    QFont titleLarge;
    QFont titleMedium;
    QFont titleSmall;
    QFont bodyLarge;
    QFont bodyMedium;
    QFont bodySmall;
    QFont labelLarge;
    QFont labelMedium;
    QFont labelSmall;
    QFont appBarTitle;
    QFont navigationLabelSelected;
    QFont navigationLabelUnselected;
    // The Font suffix is needed here and on the fields below because listRowSubtitle,
    // textFieldHint, dialogTitle, dialogContent and snackBarText already name colour members.
    QFont listRowSubtitleFont;
    QFont raisedButtonText;
    QFont textButtonText;
    QFont textFieldHintFont;
    QFont dialogTitleFont;
    QFont dialogContentFont;
    QFont snackBarTextFont;
};

// The light look; every call builds a new value.
class LightTheme
{
public:
    // With no usable constructor, the class only groups theme().
    LightTheme() = delete;
    // The look comes back by value, so edits a caller makes to it stay local to that copy.
    static ThemeData theme();
};

// The dark look; every call builds a new value.
class DarkTheme
{
public:
    DarkTheme() = delete;
    static ThemeData theme();
};
