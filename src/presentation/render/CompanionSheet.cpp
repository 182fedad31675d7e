/*
 * Draws one reference image of the companion: proportions, faces, hands, props and palette.
 * companionCharacterSheet owns the image and its painter and places each section at fixed pixel
 * positions. The helpers before it map SVG units to those pixels, translating and scaling between
 * save and restore so that no transform carries over into the next section. Figures and parts are
 * painted by companionArt(), whose SVG main loads before asking for the sheet.
 */
#include "presentation/render/CompanionSheet.h"

#include "presentation/render/CompanionAnimation.h"

#include <QFont>
#include <QPainter>

namespace {

const QColor paper(0xee, 0xec, 0xf3);
const QColor ink(0x3a, 0x36, 0x4a);
const QColor guide(0x9d, 0x97, 0xb8);

// Her proportions, in SVG units (see data/companion/companion.svg).
constexpr qreal hairTop = 35.8;
constexpr qreal chin = 143.7;
constexpr qreal floorLine = 302;

void label(QPainter &painter, const QRectF &box, const QString &text, int size = 15) {
    QFont font = painter.font();
    font.setPixelSize(size);
    painter.setFont(font);
    painter.setPen(ink);
    painter.drawText(box, Qt::AlignHCenter | Qt::AlignTop, text);
}

// The front view at `scale` pixels a unit, its SVG top-left corner at `origin`, with lines at every head height.
void frontView(QPainter &painter, QPointF origin, qreal scale) {
    // One head is 143.7 - 35.8 = 107.9 units. Guides are converted to pixels by hand instead of
    // under a scaled painter, so pen widths and label sizes do not grow with `scale`.
    const qreal head = chin - hairTop;
    painter.save();
    painter.setPen(QPen(guide, 1, Qt::DashLine));
    for (int i = 0;; ++i) {
        const qreal y = hairTop + i * head;
        // Guides fall at 35.8, 143.7 and 251.6; the next, at 359.5, is past the floor and ends the
        // loop. The loop only ends because `chin` is greater than `hairTop`. The extra unit keeps
        // a guide that lands just past the floor.
        if (y > floorLine + 1) {
            break;
        }
        const qreal at = origin.y() + y * scale;
        painter.drawLine(QPointF(origin.x() + 70 * scale, at), QPointF(origin.x() + 230 * scale, at));
        label(painter, QRectF(origin.x() + 232 * scale, at - 10, 30, 20), QStringLiteral("%1").arg(i), 13);
    }
    const qreal floorAt = origin.y() + floorLine * scale;
    painter.setPen(QPen(ink, 1.5));
    painter.drawLine(QPointF(origin.x() + 70 * scale, floorAt), QPointF(origin.x() + 230 * scale, floorAt));
    // (302 - 35.8) / 107.9 is about 2.47, shown as "2.5 heads".
    label(painter, QRectF(origin.x() + 232 * scale, floorAt - 10, 80, 20),
          QStringLiteral("%1 heads").arg((floorLine - hairTop) / head, 0, 'f', 1), 13);
    painter.restore();
    painter.save();
    // Same origin and scale as the guides, so the figure lines up with them.
    painter.translate(origin);
    painter.scale(scale, scale);
    companionArt().paint(painter, RigPose());
    painter.restore();
}

// The last two fields have defaults, so a row gives them only when it departs from them; "sleepy"
// has to spell out false to reach its brow tilt of 8.
struct Expression {
    const char *name;
    const char *eyes;
    const char *mouth;
    bool puffed = false;
    qreal browTilt = 0;
};

void expressionHead(QPainter &painter, QPointF origin, qreal scale, const Expression &expression) {
    RigPose pose;
    pose.headOnly = true;
    pose.eyes = QLatin1String(expression.eyes);
    pose.mouth = QLatin1String(expression.mouth);
    pose.puffedCheeks = expression.puffed;
    pose.browTilt = expression.browTilt;
    painter.save();
    painter.translate(origin);
    painter.scale(scale, scale);
    // Comes after the scaling, so it is in SVG units: the point (70, 28) lands on `origin`, and
    // the cell starts near the head instead of at the drawing's corner.
    painter.translate(-70, -28);
    companionArt().paint(painter, pose);
    painter.restore();
}

// A part as drawn in the file, moved so that its bounds' centre is at `centre`.
void part(QPainter &painter, const QString &id, QPointF drawnCentre, QPointF centre, qreal scale) {
    // `drawnCentre` is passed in SVG units, not measured, so it has to follow any move of the part
    // in the SVG. At scale 2.2, a point 10 units right of the cup's centre (250, 198) lands 22
    // pixels right of (1320, 320).
    painter.save();
    painter.translate(centre);
    painter.scale(scale, scale);
    painter.translate(-drawnCentre);
    companionArt().paintPart(painter, id);
    painter.restore();
}

} // namespace

QImage companionCharacterSheet() {
    QImage sheet(1600, 980, QImage::Format_ARGB32_Premultiplied);
    sheet.fill(paper);
    QPainter painter(&sheet);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);

    label(painter, QRectF(0, 14, 560, 30), QStringLiteral("Front view"), 20);
    frontView(painter, QPointF(-150, 60), 2.4);

    label(painter, QRectF(600, 14, 640, 30), QStringLiteral("Expressions"), 20);
    const Expression expressions[] = {
        {"neutral", "eyes-open", "mouth-soft"},
        {"smiling", "eyes-happy", "mouth-ah"},
        {"eyes closed, content", "eyes-closed", "mouth-smile"},
        {"sleepy", "eyes-half", "mouth-soft", false, 8},
        {"effort", "eyes-squeeze", "mouth-sip"},
        {"chewing", "eyes-happy", "mouth-chew", true},
    };
    for (int i = 0; i < 6; ++i) {
        // Three columns by two rows: entry 4 is column 1, row 1, at (815, 295).
        const QPointF at(600 + (i % 3) * 215, 50 + (i / 3) * 245);
        expressionHead(painter, at, 1.3, expressions[i]);
        label(painter, QRectF(at.x(), at.y() + 212, 210, 24), QLatin1String(expressions[i].name));
    }

    label(painter, QRectF(1260, 14, 330, 30), QStringLiteral("Hands"), 20);
    const struct {
        const char *id;
        QPointF centre;
    } hands[] = {{"hand-open-l", {119, 206}},
                 {"hand-hold-l", {119, 206}},
                 {"hand-hold-r", {181, 206}},
                 {"hand-open-r", {181, 206}}};
    for (int i = 0; i < 4; ++i) {
        part(painter, QLatin1String(hands[i].id), hands[i].centre, QPointF(1300 + i * 78, 110), 3.2);
    }
    label(painter, QRectF(1260, 175, 160, 24), QStringLiteral("open"));
    label(painter, QRectF(1420, 175, 160, 24), QStringLiteral("holding"));

    label(painter, QRectF(1260, 230, 330, 30), QStringLiteral("Props"), 20);
    part(painter, QStringLiteral("cup"), {250, 198}, {1320, 320}, 2.2);
    part(painter, QStringLiteral("apple"), {250, 250}, {1420, 320}, 2.2);
    part(painter, QStringLiteral("apple-bitten"), {250, 250}, {1520, 320}, 2.2);
    part(painter, QStringLiteral("mask"), {150, 116}, {1420, 440}, 1.9);

    label(painter, QRectF(600, 560, 990, 30), QStringLiteral("Palette: base, shadow, highlight, line"), 20);
    const char *materials[] = {"hair", "skin", "dress", "white", "bow", "shoe", "eye", "mask", "cup", "apple"};
    const auto colours = companionArt().palette();
    for (int m = 0; m < 10; ++m) {
        const QString material = QLatin1String(materials[m]);
        const QPointF at(600 + (m % 5) * 200, 610 + (m / 5) * 170);
        int k = 0;
        for (const QString &suffix : {QString(), QStringLiteral("-shadow"), QStringLiteral("-light"),
                                     QStringLiteral("-line")}) {
            // Classes match by exact name. A shade missing from the palette does not advance `k`,
            // so the swatches close up: with only a base and a line colour, the line swatch sits
            // 44 pixels along, not 132.
            for (const auto &[name, colour] : colours) {
                if (name == material + suffix) {
                    painter.setPen(QPen(ink, 1));
                    painter.setBrush(colour);
                    painter.drawRoundedRect(QRectF(at.x() + k * 44, at.y(), 40, 60), 6, 6);
                    ++k;
                    break;
                }
            }
        }
        label(painter, QRectF(at.x(), at.y() + 66, 180, 24), material);
    }
    return sheet;
}
