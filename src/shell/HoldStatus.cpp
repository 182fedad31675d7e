#include "shell/HoldStatus.h"

#include "catalogue/Localization.h"

CountdownFigures heldFigures(const CountdownFigures &figures, HoldReason reason) {
    if (reason == HoldReason::none || figures.kind != CountdownFigures::Kind::due) {
        return figures;
    }
    CountdownFigures held;
    held.kind = CountdownFigures::Kind::held;
    held.mode = figures.mode;
    held.reason = reason;
    return held;
}

QString holdReasonText(HoldReason reason) {
    switch (reason) {
    case HoldReason::none:
        return {};
    case HoldReason::locked:
        return localizedText(QStringLiteral("quiet.reason.locked"));
    case HoldReason::doNotDisturb:
        return localizedText(QStringLiteral("quiet.reason.doNotDisturb"));
    case HoldReason::inhibitor:
        return localizedText(QStringLiteral("quiet.reason.inhibitor"));
    case HoldReason::fullScreen:
        return localizedText(QStringLiteral("quiet.reason.fullScreen"));
    case HoldReason::away:
        return localizedText(QStringLiteral("quiet.reason.away"));
    }
    return {};
}

CountdownTexts heldTexts(const CountdownFigures &figures, const ManifestTable &manifests, bool hasImage) {
    CountdownTexts texts;
    texts.itemTitle = localizedText(QStringLiteral("quiet.held"),
                                    {holdReasonText(figures.reason), actionTitle(figures.mode, manifests)});
    const QString prefix = hasImage ? QString() : fallbackStatusTitle;
    texts.buttonTitle = prefix + QLatin1Char(' ') + localizedText(QStringLiteral("quiet.heldShort"));
    texts.toolTip = localizedText(QStringLiteral("menu.tip")) + QLatin1Char('\n') + texts.itemTitle;
    texts.icon.badge = StatusIcon::Badge::held;
    return texts;
}

QList<MenuEntry> quietMenuEntries() {
    MenuEntry busy;
    busy.title = localizedText(QStringLiteral("quiet.menu.whileBusy"));
    busy.command = MenuCommand::toggleHoldWhileBusy;
    busy.checkable = true;
    busy.checked = true;
    busy.slot = MenuSlot::holdWhileBusy;
    MenuEntry away = busy;
    away.title = localizedText(QStringLiteral("quiet.menu.whileAway"));
    away.command = MenuCommand::toggleHoldWhileAway;
    away.slot = MenuSlot::holdWhileAway;
    return {busy, away};
}
