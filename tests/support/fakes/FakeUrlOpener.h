/*
 * Records each requested URL in call order, repeats included, and launches nothing.
 */
#pragma once

#include "platform/UrlOpener.h"

#include <QList>

class FakeUrlOpener final : public UrlOpener {
public:
    void open(const QUrl &url) override { opened << url; }
    QList<QUrl> opened;
};
