#pragma once

#include <QUrl>

// Hands an address to the desktop's default handler (the web browser).
class UrlOpener {
public:
    virtual ~UrlOpener() = default;
    virtual void open(const QUrl &url) = 0;
};
