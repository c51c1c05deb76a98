// Fonts and icons embedded at build time: Geist registered at start, and the icon code points the
// views name, each drawn from one Fluent System Icons SVG.
#pragma once

#include <QColor>
#include <QPixmap>
#include <QRectF>
#include <QString>

class QPainter;

// Registers the embedded Geist faces with the font database; idempotent. Returns false when none
// could be registered (the Inter fallback then applies).
bool registerAppFonts();

// Code points of the icons the views name.
namespace Icons {
inline constexpr char32_t bulletList = 0xE8FD;
inline constexpr char32_t alignLeft = 0xE8E4;
inline constexpr char32_t chevronDown = 0xE70D;
inline constexpr char32_t chevronUp = 0xE70E;
inline constexpr char32_t chevronLeft = 0xE76B;
inline constexpr char32_t chevronRight = 0xE76C;
inline constexpr char32_t edit = 0xE70F;
inline constexpr char32_t add = 0xE710;
inline constexpr char32_t calendar = 0xE787;
inline constexpr char32_t cancel = 0xE711;
inline constexpr char32_t settings = 0xE713;
inline constexpr char32_t mail = 0xE715;
inline constexpr char32_t phone = 0xE717;
inline constexpr char32_t microphone = 0xE720;
inline constexpr char32_t search = 0xE721;
inline constexpr char32_t camera = 0xE722;
inline constexpr char32_t checkMark = 0xE73E;
inline constexpr char32_t backToWindow = 0xE73F;
inline constexpr char32_t deleteIcon = 0xE74D;
inline constexpr char32_t keyboard = 0xE765;
inline constexpr char32_t volume = 0xE767;
inline constexpr char32_t people = 0xE772;
inline constexpr char32_t contact = 0xE77B;
inline constexpr char32_t redEye = 0xE7B3;
inline constexpr char32_t warning = 0xE7BA;
inline constexpr char32_t power = 0xE7E8;
inline constexpr char32_t monitor = 0xE7F4;
inline constexpr char32_t upload = 0xE898;
inline constexpr char32_t openPane = 0xE8A0;
inline constexpr char32_t document = 0xE8A5;
inline constexpr char32_t close = 0xE8BB;
inline constexpr char32_t library = 0xE8F1;
inline constexpr char32_t lightning = 0xE945;
inline constexpr char32_t info = 0xE946;
inline constexpr char32_t unknown = 0xE9CE;
inline constexpr char32_t shield = 0xEA18;
inline constexpr char32_t errorBadge = 0xEA39;
inline constexpr char32_t lightbulb = 0xEA80;
inline constexpr char32_t completedSolid = 0xEC61;
inline constexpr char32_t hide = 0xED1A;
inline constexpr char32_t diagram = 0xEF90;
inline constexpr char32_t completed = 0xF13E;
inline constexpr char32_t signOut = 0xF3B1;
inline constexpr char32_t company = 0xE821;
}  // namespace Icons

// The resource path of the SVG for a code point, or an empty string when the table has none.
QString iconResource(char32_t codePoint);

// Paints the icon centred in `rect` at `size` logical pixels in `color`. Unknown code points
// paint nothing.
void paintIcon(QPainter& painter, char32_t codePoint, const QRectF& rect, double size, const QColor& color);

// The icon as a pixmap of `size` logical pixels at the given device pixel ratio (cached).
QPixmap iconPixmap(char32_t codePoint, double size, const QColor& color, qreal devicePixelRatio = 1.0);
