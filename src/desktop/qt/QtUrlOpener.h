/*
 * Declares the URL opener that works through Qt's desktop services.
 */
#pragma once

#include "platform/UrlOpener.h"

class QtUrlOpener final : public UrlOpener {
public:
    void open(const QUrl &url) override;
};
