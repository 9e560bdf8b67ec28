/*
 * Builds both looks from one recipe. LightTheme::theme and DarkTheme::theme each fill a Neutrals
 * record with the values that differ between the looks and pass it to build. build adds the fixed
 * accent colours, measures and text styles. Text styles start from the Material Design 3 type
 * scale, replace size, weight or spacing where a call gives one, and always sit on top of the
 * current application font. Nothing is cached: each call builds a fresh value, and Theme copies it
 * on every switch.
 */
#include "theme/ThemeData.h"

#include <QGuiApplication>

#include <optional>

namespace {

// fromRgba keeps the alpha byte of the 0xAARRGGBB value, so translucent entries such as shadow,
// scrim and indicator stay translucent. The QColor(QRgb) constructor would ignore the alpha.
QColor argb(QRgb value)
{
    return QColor::fromRgba(value);
}

// A text style in the platform's user-interface font.
QFont textStyle(qreal pixelSize, int weight, qreal letterSpacing)
{
    // Copied from the application font at call time, so its families, including any emoji
    // fallback, carry over; only the three attributes below are replaced.
    QFont font = QGuiApplication::font();
    // Truncates rather than rounds, so 16.9 would become 16. Every size given in this file is a
    // whole number.
    font.setPixelSize(int(pixelSize));
    // Cast straight to QFont::Weight, whose values follow the 100–900 scale used here: 400 normal,
    // 500 medium, 600 demibold, 700 bold.
    font.setWeight(QFont::Weight(weight));
    // AbsoluteSpacing adds the amount in pixels between characters, and a negative value tightens;
    // for example, -0.5 brings each pair half a pixel closer.
    font.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing);
    return font;
}

// The design system's defaults of one role, overridden where the theme sets a value.
struct Role
{
    // The three values follow textStyle's parameter order: pixel size, 100–900 weight, then
    // absolute letter spacing in pixels.
    qreal size;
    int weight;
    qreal spacing;
};

// Each optional left empty keeps the role's default. For example, role(m3TitleSmall, 15, 600,
// nullopt) gives size 15, weight 600 and the default spacing 0.1.
QFont role(
    Role base, std::optional<qreal> size, std::optional<int> weight, std::optional<qreal> spacing)
{
    return textStyle(
        size.value_or(base.size), weight.value_or(base.weight), spacing.value_or(base.spacing));
}

// Material Design 3 type scale: size, weight, letter spacing.
constexpr Role m3DisplayLarge {57, 400, -0.25};
constexpr Role m3DisplayMedium {45, 400, 0};
constexpr Role m3DisplaySmall {36, 400, 0};
constexpr Role m3HeadlineLarge {32, 400, 0};
constexpr Role m3HeadlineMedium {28, 400, 0};
constexpr Role m3HeadlineSmall {24, 400, 0};
constexpr Role m3TitleLarge {22, 400, 0};
constexpr Role m3TitleMedium {16, 500, 0.15};
constexpr Role m3TitleSmall {14, 500, 0.1};
constexpr Role m3BodyLarge {16, 400, 0.5};
constexpr Role m3BodyMedium {14, 400, 0.25};
constexpr Role m3BodySmall {12, 400, 0.4};
constexpr Role m3LabelLarge {14, 500, 0.1};
constexpr Role m3LabelMedium {12, 500, 0.5};
constexpr Role m3LabelSmall {11, 500, 0.5};

// The neutral values in which the two looks differ.
struct Neutrals
{
    // Copied into ThemeData::dark, which Theme::apply compares to decide whether to switch, so it
    // must match the look that the other values describe.
    bool dark;
    // Several of these neutrals feed more than one field. primaryContainer fills both
    // primaryContainer and listRowSelectedBackground, and surfaceHighest fills both
    // surfaceContainerHighest and textFieldFill.
    QRgb page, surface, onSurface, primaryContainer, onPrimaryContainer, secondaryContainer,
        onSecondaryContainer, surfaceHighest, disabledFill, disabledText, secondaryText, outline, outlineVariant, shadow, scrim,
        inverseSurface, onInverseSurface, inversePrimary, indicator, divider, snackBar, switchOff;
    // The only measure that differs between the two looks.
    qreal scrolledUnderElevation;
};

// The accents (primary, secondary, error and white) are the same in both looks; everything read
// from n varies. primary, main, secondary and surface each fill many fields, so changing one of
// these locals changes every component that uses it.
ThemeData build(const Neutrals &n)
{
    const QColor primary = argb(0xFF0A84FF);
    const QColor white = argb(0xFFFFFFFF);
    const QColor main = argb(n.onSurface);
    const QColor secondary = argb(n.secondaryText);
    const QColor surface = argb(n.surface);

    // Any ThemeData field that is not assigned below keeps whatever its default initialization
    // gives, in both looks.
    ThemeData t;
    t.dark = n.dark;

    t.pageBackground = argb(n.page);
    t.primary = primary;
    t.onPrimary = white;
    t.secondary = argb(0xFF34C759);
    t.onSecondary = white;
    // textFieldErrorBorder repeats this literal separately, so changing one does not change the
    // other.
    t.error = argb(0xFFFF3B30);
    t.onError = white;
    t.surface = surface;
    t.onSurface = main;
    t.primaryContainer = argb(n.primaryContainer);
    t.onPrimaryContainer = argb(n.onPrimaryContainer);
    t.secondaryContainer = argb(n.secondaryContainer);
    t.onSecondaryContainer = argb(n.onSecondaryContainer);
    t.surfaceContainerHighest = argb(n.surfaceHighest);
    t.onSurfaceVariant = secondary;
    t.outline = argb(n.outline);
    t.outlineVariant = argb(n.outlineVariant);
    t.shadow = argb(n.shadow);
    t.scrim = argb(n.scrim);
    t.inverseSurface = argb(n.inverseSurface);
    t.onInverseSurface = argb(n.onInverseSurface);
    t.inversePrimary = argb(n.inversePrimary);
    t.mainText = main;
    t.secondaryText = secondary;

    // Type scale.
    using std::nullopt;
    // The overrides shrink the display roles well below the scale defaults. For example,
    // displayLarge goes from 57 px, weight 400, spacing -0.25 to 34 px, weight 700, spacing -1.0.
    t.displayLarge = role(m3DisplayLarge, 34, 700, -1.0);
    t.displayMedium = role(m3DisplayMedium, 28, 700, -0.5);
    // With all three left empty, these roles keep the type-scale size, weight and spacing
    // unchanged.
    t.displaySmall = role(m3DisplaySmall, nullopt, nullopt, nullopt);
    t.headlineLarge = role(m3HeadlineLarge, nullopt, nullopt, nullopt);
    t.headlineMedium = role(m3HeadlineMedium, nullopt, nullopt, nullopt);
    t.headlineSmall = role(m3HeadlineSmall, nullopt, nullopt, nullopt);
    t.titleLarge = role(m3TitleLarge, 22, 700, -0.5);
    t.titleMedium = role(m3TitleMedium, 17, 600, -0.3);
    t.titleSmall = role(m3TitleSmall, 15, 600, nullopt);
    t.bodyLarge = role(m3BodyLarge, 17, nullopt, -0.2);
    t.bodyMedium = role(m3BodyMedium, 15, nullopt, nullopt);
    t.bodySmall = role(m3BodySmall, 13, nullopt, nullopt);
    t.labelLarge = role(m3LabelLarge, 15, 600, nullopt);
    t.labelMedium = role(m3LabelMedium, 13, nullopt, nullopt);
    t.labelSmall = role(m3LabelSmall, 11, nullopt, 0.2);

    // Most roles use the main text colour. bodySmall, labelMedium and labelSmall use the secondary
    // colour, and labelLarge uses the primary accent.
    t.displayLargeColor = main;
    t.displayMediumColor = main;
    t.displaySmallColor = main;
    t.headlineLargeColor = main;
    t.headlineMediumColor = main;
    t.headlineSmallColor = main;
    t.titleLargeColor = main;
    t.titleMediumColor = main;
    t.titleSmallColor = main;
    t.bodyLargeColor = main;
    t.bodyMediumColor = main;
    t.bodySmallColor = secondary;
    t.labelLargeColor = primary;
    t.labelMediumColor = secondary;
    t.labelSmallColor = secondary;

    // App bar.
    t.appBarBackground = surface;
    t.appBarForeground = main;
    t.appBarIcon = primary;
    t.appBarElevation = 0;
    // At rest the app bar sits at 0; when content scrolls under it, the light look gives 0.5 and
    // the dark look gives 0.
    t.appBarScrolledUnderElevation = n.scrolledUnderElevation;
    t.appBarTitle = textStyle(17, 600, -0.4);

    // Navigation bar (tabs).
    t.navigationBarBackground = surface;
    t.navigationIndicator = argb(n.indicator);
    t.navigationSelected = primary;
    t.navigationUnselected = secondary;
    t.navigationLabelSelected = textStyle(10, 600, 0);
    t.navigationLabelUnselected = textStyle(10, 400, 0);

    // Card and list row.
    t.cardColor = surface;
    t.cardElevation = 0;
    t.cardRadius = 12;
    t.listRowRadius = 10;
    t.listRowIcon = primary;
    t.listRowText = main;
    t.listRowSubtitle = secondary;
    t.listRowSubtitleFont = textStyle(14, 400, 0);
    t.listRowPaddingHorizontal = 16;
    t.listRowPaddingVertical = 2;
    t.listRowBackground = surface;
    // Selected rows reuse the primary container neutral, so the selection matches primaryContainer
    // in each look.
    t.listRowSelectedBackground = argb(n.primaryContainer);

    // Divider.
    t.divider = argb(n.divider);
    t.dividerThickness = 0.5;

    // Buttons.
    // Disabled, solid greys that still read (about 5:1), in place of a faded fill.
    t.raisedButtonBackground = primary;
    t.raisedButtonForeground = white;
    t.raisedButtonDisabledBackground = argb(n.disabledFill);
    t.raisedButtonDisabledForeground = argb(n.disabledText);
    t.raisedButtonElevation = 0;
    // Elevation rises from 0 at rest to 2 when hovered and 6 when pressed, while the disabled
    // state stays at 0.
    t.raisedButtonHoveredElevation = 2;
    t.raisedButtonPressedElevation = 6;
    t.raisedButtonDisabledElevation = 0;
    t.raisedButtonPaddingHorizontal = 24;
    t.raisedButtonPaddingVertical = 14;
    t.raisedButtonRadius = 12;
    t.raisedButtonText = textStyle(16, 600, 0);
    t.textButtonForeground = primary;
    t.textButtonText = textStyle(16, 500, 0);

    // Text field.
    t.textFieldFill = argb(n.surfaceHighest);
    t.textFieldRadius = 24;
    t.textFieldFocusedBorder = primary;
    t.textFieldFocusedBorderWidth = 1.5;
    t.textFieldErrorBorder = argb(0xFFFF3B30);
    t.textFieldErrorBorderWidth = 1;
    t.textFieldHint = secondary;
    t.textFieldHintFont = textStyle(15, 400, 0);
    t.textFieldIcon = secondary;
    t.textFieldPaddingHorizontal = 16;
    t.textFieldPaddingVertical = 12;

    // Icon button.
    t.iconButtonEnabled = primary;
    t.iconButtonDisabled = secondary;

    // Bottom sheet and dialog.
    t.bottomSheetBackground = surface;
    t.bottomSheetElevation = 0;
    t.bottomSheetRadius = 16;
    t.dialogBackground = surface;
    t.dialogElevation = 8;
    t.dialogRadius = 14;
    t.dialogTitle = main;
    t.dialogTitleFont = textStyle(17, 600, 0);
    t.dialogContent = main;
    t.dialogContentFont = textStyle(13, 400, 0);

    // Snack bar.
    t.snackBarBackground = argb(n.snackBar);
    t.snackBarText = white;
    t.snackBarTextFont = textStyle(14, 400, 0);
    t.snackBarRadius = 10;

    // Check box and switch.
    t.checkBoxChecked = primary;
    // Fully transparent, so an unchecked box shows whatever lies behind it.
    t.checkBoxUnchecked = QColor(Qt::transparent);
    t.checkMark = white;
    t.checkBoxRadius = 4;
    t.switchThumb = white;
    t.switchTrackOn = primary;
    t.switchTrackOff = argb(n.switchOff);

    return t;
}

} // namespace

// Designated initializers must follow the member order of Neutrals. A member left out would be
// zero-initialized, which argb turns into fully transparent black.
ThemeData LightTheme::theme()
{
    return build({
        .dark = false,
        .page = 0xFFF2F2F7,
        .surface = 0xFFFFFFFF,
        .onSurface = 0xFF1C1C1E,
        .primaryContainer = 0xFFD6EAFF,
        .onPrimaryContainer = 0xFF003D80,
        .secondaryContainer = 0xFFD4F5DD,
        .onSecondaryContainer = 0xFF00461A,
        .surfaceHighest = 0xFFE4E4E4,
        .disabledFill = 0xFFE3E3E8,
        .disabledText = 0xFF5C5C61,
        .secondaryText = 0xFF8A8A8E,
        .outline = 0xFFC6C6C8,
        .outlineVariant = 0xFFE5E5EA,
        .shadow = 0x1A000000,
        .scrim = 0x33000000,
        .inverseSurface = 0xFF1C1C1E,
        .onInverseSurface = 0xFFFFFFFF,
        .inversePrimary = 0xFF61B5FF,
        .indicator = 0x1F0A84FF, // primary at 0.12
        .divider = 0x99C6C6C8, // outline at 0.6
        .snackBar = 0xFF1C1C1E,
        .switchOff = 0xFFE5E5EA,
        .scrolledUnderElevation = 0.5,
    });
}

// Lists the same members in the same order as the light look with other values, and its
// scrolledUnderElevation of 0 gives appBarScrolledUnderElevation 0.
ThemeData DarkTheme::theme()
{
    return build({
        .dark = true,
        .page = 0xFF000000,
        .surface = 0xFF1C1C1E,
        .onSurface = 0xFFFFFFFF,
        .primaryContainer = 0xFF003D80,
        .onPrimaryContainer = 0xFFADD6FF,
        .secondaryContainer = 0xFF00461A,
        .onSecondaryContainer = 0xFF9EEDB9,
        .surfaceHighest = 0xFF2C2C2E,
        .disabledFill = 0xFF3A3A3C,
        .disabledText = 0xFFAEAEB2,
        .secondaryText = 0xFF8D8D93,
        .outline = 0xFF38383A,
        .outlineVariant = 0xFF48484A,
        .shadow = 0x40000000,
        .scrim = 0x66000000,
        .inverseSurface = 0xFFF2F2F7,
        .onInverseSurface = 0xFF1C1C1E,
        .inversePrimary = 0xFF0066CC,
        .indicator = 0x2E0A84FF, // primary at 0.18
        .divider = 0xFF38383A,
        .snackBar = 0xFF2C2C2E,
        .switchOff = 0xFF3A3A3C,
        .scrolledUnderElevation = 0,
    });
}
