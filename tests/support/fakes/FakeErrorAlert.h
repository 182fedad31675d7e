/*
 * Keeps the text of each error in order and displays nothing.
 */
#pragma once

#include "platform/ErrorAlert.h"

#include <QStringList>

class FakeErrorAlert final : public ErrorAlert {
public:
    void showError(const QString &text) override { shown << text; }
    QStringList shown;
};
